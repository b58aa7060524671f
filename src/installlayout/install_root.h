// The install root of the user interface: where it checks its installation and finds the
// node, the clipboard agent and the update client.
#pragma once

#include <string>

namespace vrel::installlayout {

inline constexpr char kInstallRootVariable[] = "VREL_DARIRO_INSTALL_ROOT";

// VREL_DARIRO_INSTALL_ROOT trimmed, made absolute against the current folder (as given when
// that fails); the folder of `executable` when the variable is empty or unset.
std::string InstallRootFromExecutable(const std::string& executable);

}  // namespace vrel::installlayout
