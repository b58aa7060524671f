// Crash reports of the node: a text file in the "crashes" folder of the data folder that says
// what failed, when, and where.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace vrel::nodehost {

inline constexpr std::string_view kMainComponent = "node_main";
inline constexpr std::string_view kReportFailedPrefix = "rapport impossible: ";

struct CrashFacts {
  std::string component;
  std::string failure;  // what failed, as its text reads
  std::string stack;    // the failing task's stack, one frame a line
  WallTime when;
};

// Six lines ending in CR LF (version, component, UTC time, runtime, failure, a blank line), then
// the stack.
std::string crashReportText(const CrashFacts& facts);

// Writes the report into "crashes" under `dataDir` (blank: "Vrel Fernlink" under $LOCALAPPDATA,
// else under the roaming configuration folder). The report's path, or kReportFailedPrefix and
// the reason it could not be written.
std::string writeNodeCrashReport(std::string_view dataDir, const CrashFacts& facts);

// "Vrel Fernlink engine recovered from an internal failure; report: <result>" and a line feed.
std::string crashNotice(std::string_view reportResult);

}  // namespace vrel::nodehost
