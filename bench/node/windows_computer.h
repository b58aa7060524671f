// The Windows computer of the benchmark: the Windows build's node under Wine as B, on a host of
// its own, beside A, the Linux node of this process on another host.
#pragma once

#include <string>

#include "base/result.h"
#include "node.h"
#include "wine_node.h"

namespace vrel::bench {

// The file `relative` of the Windows build's folder `build` (build/windows), once it is there.
Result<std::string> windowsBuildFile(const std::string& build, const std::string& relative);
// The Windows build's programs B runs.
Result<interop::WindowsNodePrograms> windowsProgramsIn(const std::string& build);

// A asks to pair with the Windows node, as its user would after picking the Windows computer
// from those found; both users accept the code at once.
Result<void> pairWithWindows(BenchNode& a, interop::WineNode& windows, const std::string& idWindows);

}  // namespace vrel::bench
