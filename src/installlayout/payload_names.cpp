#include "installlayout/payload_names.h"

#include <algorithm>

namespace vrel::installlayout {
namespace {

// The versioned programs' names begin with these, followed by "-", the version and ".exe".
constexpr std::string_view kUIProgram = "VrelDariroUI";
constexpr std::string_view kNodeProgram = "VrelSyncNode";
constexpr std::string_view kAgentProgram = "VrelClipboardAgent";

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string versioned(std::string_view prefix, std::string_view version) {
  std::string name(prefix);
  name += '-';
  name += version;
  name += ".exe";
  return name;
}

}  // namespace

std::string VersionedUI(std::string_view version) { return versioned(kUIProgram, version); }
std::string VersionedNode(std::string_view version) { return versioned(kNodeProgram, version); }
std::string VersionedClipboardAgent(std::string_view version) { return versioned(kAgentProgram, version); }

bool IsProgramFile(std::string_view fileName) {
  const std::string name = lowered(fileName);
  if (name == lowered(kLauncherFile) || name == lowered(kUpdaterFile)) return true;
  if (!name.ends_with(".exe")) return false;
  const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
  for (std::string_view program : {kUIProgram, kNodeProgram, kAgentProgram}) {
    const std::string prefix = lowered(program);
    if (stem == prefix || (stem.starts_with(prefix) && stem.substr(prefix.size()).starts_with('-'))) return true;
  }
  return false;
}

std::array<std::string, 6> requiredPayloadNames(std::string_view version) {
  return {kLauncherFile,         VersionedUI(version), VersionedNode(version), VersionedClipboardAgent(version),
          kUpdaterFile,          kStateFile};
}

}  // namespace vrel::installlayout
