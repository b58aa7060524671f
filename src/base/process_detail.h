// What the POSIX and the Windows child processes share: the check of the options and the
// child's environment. Included by the process sources only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"

namespace vrel::detail {

Result<void> checkProcessOptions(const ProcessOptions& options);

// The inherited "NAME=value" entries less the removed and replaced names, then the added
// variables. Windows compares names without case; an entry without "=" keeps its whole text
// as its name.
std::vector<std::string> childEnvironment(const std::vector<std::string_view>& inherited, const ProcessOptions& options,
                                          bool namesIgnoreCase);

}  // namespace vrel::detail
