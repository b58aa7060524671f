// The launcher: finds the payload folder, reads the install state, checks the installation
// against its signed inventory and starts the versioned user interface with its own
// arguments, without waiting for it. Any failure ends in the error log and exit code 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "base/result.h"
#include "installlayout/install_root.h"
#include "installlayout/state.h"
#include "updatefeed/settings.h"

namespace vrel::launcher {

// Set for the user interface: the absolute payload folder, its install root.
using installlayout::kInstallRootVariable;

inline constexpr char kReadState[] = "read current.json";
inline constexpr char kErrUIMissing[] = "versioned UI missing: ";  // followed by the "ui" name
inline constexpr char kLaunch[] = "launch ";                        // the "ui" name, ": " and the cause

// The payload folder of a launcher whose program file is `executable`: its own folder when
// that holds `current.json` (the copy inside the payload), else that folder joined with
// `payloadDir` (the copy at the install root). So both copies are one program.
std::string payloadFolderFor(const std::string& executable, std::string_view payloadDir);

// Starts the state's user interface from `payloadFolder` with `args`, the payload folder as
// working folder and the inherited environment plus VREL_DARIRO_INSTALL_ROOT. The process
// is released: nothing waits for it.
Result<Process> startVersionedUI(const std::string& payloadFolder, const installlayout::State& state,
                                 const std::vector<std::string>& args);

// Every step up to the started user interface and its child record; the error that ends
// the launcher otherwise.
Result<void> launch(const updatefeed::UpdateSettings& settings, const std::vector<std::string>& args);

// The program: launch, and on failure the error log; the exit code.
int run(const updatefeed::UpdateSettings& settings, const std::vector<std::string>& args);

}  // namespace vrel::launcher
