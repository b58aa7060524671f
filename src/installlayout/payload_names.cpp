#include "installlayout/payload_names.h"

namespace vrel::installlayout {
namespace {

std::string versioned(std::string_view prefix, std::string_view version) {
  std::string name(prefix);
  name += version;
  name += ".exe";
  return name;
}

}  // namespace

std::string VersionedUI(std::string_view version) { return versioned("VrelDariroUI-", version); }
std::string VersionedNode(std::string_view version) { return versioned("VrelSyncNode-", version); }
std::string VersionedClipboardAgent(std::string_view version) { return versioned("VrelClipboardAgent-", version); }

std::array<std::string, 6> requiredPayloadNames(std::string_view version) {
  return {kLauncherFile,         VersionedUI(version), VersionedNode(version), VersionedClipboardAgent(version),
          kUpdaterFile,          kStateFile};
}

}  // namespace vrel::installlayout
