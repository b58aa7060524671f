// The update client's run: one verb, one JSON line on standard output, exit code 0 or 1.
#pragma once

#include <string>
#include <vector>

#include "updateclient/config.h"

namespace vrel::updateclient {

inline constexpr char kErrCheckFlags[] = "check requires --current-version";
inline constexpr char kErrDownloadFlags[] = "download requires --manifest-url and --destination";

inline constexpr Duration kCheckDeadline = 8s;
inline constexpr Duration kDownloadDeadline = 180s;

struct Outcome {
  std::string line;   // the result object and its line feed
  std::string usage{};  // for standard error, after a flag error only
  int exitCode = 1;
};

// Runs the verb that `args` (without the program's name) names.
Outcome runCommand(const std::vector<std::string>& args, const ProgramConfig& config);

// runCommand, its usage on standard error and its line on standard output; the exit code.
int run(const std::vector<std::string>& args, const ProgramConfig& config);

}  // namespace vrel::updateclient
