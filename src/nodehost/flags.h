// The node program's command line: its flags, their defaults and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::nodehost {

inline constexpr std::string_view kProgramName = "vrel-sync-node";

struct NodeFlags {
  int64_t watchdogPid = 0;         // above 0: run as the watchdog of that process
  std::string watchdogReadyEvent;  // watchdog mode only
  std::string dataDir;
  std::string name;
  std::string platform = "windows";
  std::string listen = "0.0.0.0:39482";
  std::string mouseAgent;
  std::string clipboardAgent;
  int64_t parentPid = 0;  // above 1: stop when the parent process changes
};

// Parses the arguments after the program's name. Flags take one or two dashes and their value
// after a blank or after "="; a later flag of the same name wins. No value means a request for
// help. Errors read like "flag provided but not defined: -x".
Result<std::optional<NodeFlags>> parseFlags(std::span<const std::string> args);

// "Usage of vrel-sync-node:" and one entry per flag with its kind, help text and default.
std::string usage();

}  // namespace vrel::nodehost
