// The node's main task ends in a known way when it fails inside: a best-effort release of the
// input it injected, a crash report, the notice on standard error, and exit code 3.
//
// The guard is the process's terminate handler. A failure that nothing catches reaches it
// before any unwinding, so the report carries the stack where the failure happened.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace vrel::nodehost {

inline constexpr int kCrashExitCode = 3;
// How long the crash path waits for the release: it may need a lock the failed task holds.
inline constexpr Duration kCrashReleaseWait = 1s;

// Installs the guard; crash reports go under `dataDir` as the flag gave it.
void installMainGuard(std::string dataDir);
// What to release before the report; replaced by each call, empty: nothing.
void setCrashRelease(std::function<void()> release);
// The crash path itself, for a failure the caller has already caught.
[[noreturn]] void crashExit(std::string_view failure);

}  // namespace vrel::nodehost
