// The files of a payload folder: the programs of one version, the install state and the
// signed inventory. Versioned names come from the version; they are never matched.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vrel::installlayout {

inline constexpr char kStateFile[] = "current.json";
inline constexpr char kAttestationFile[] = "payload-attestation.json";
inline constexpr char kLauncherFile[] = "Vrel Fernlink.exe";
inline constexpr char kUpdaterFile[] = "VrelSyncUpdater.exe";

// "VrelDariroUI-<version>.exe", "VrelSyncNode-<version>.exe", "VrelClipboardAgent-<version>.exe".
std::string VersionedUI(std::string_view version);
std::string VersionedNode(std::string_view version);
std::string VersionedClipboardAgent(std::string_view version);

// Whether `fileName` (compared without case) names one of the installed programs of any
// version: the launcher, the update client, a versioned or unversioned user interface, node
// or clipboard agent.
bool IsProgramFile(std::string_view fileName);

// The six names every payload of `version` must list in its inventory: the launcher, the
// versioned user interface, node and clipboard agent, the update client and the install state.
std::array<std::string, 6> requiredPayloadNames(std::string_view version);

}  // namespace vrel::installlayout
