// The ends of other processes that `apply` waits for: the old user interface before anything
// is installed, and a new user interface that a roll-back stops.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/result.h"

namespace vrel::updateclient {

inline constexpr char kErrInvalidPid[] = "invalid application pid";
inline constexpr char kErrProcessTimeout[] = "application did not exit before update timeout";

// Success once the process has ended: a pid that no longer exists, or a process that has
// exited and is not yet reaped, counts as ended at once. Attempts to watch it are retried
// every `retry`; at the end of `limit` "application did not exit before update timeout",
// with the last failure to watch it after ": " when there was one.
Result<void> waitForProcessExit(std::int64_t pid, Duration limit, Duration retry, const Clock& clock);

// Stops the user interface that the child record at `path` names, when the record names a
// pid of 1 or more and exactly `targetVersion`, and waits up to `limit` for its end. A
// record that is missing, unreadable or names anything else stops nothing; every failure on
// the way is ignored.
void terminateRecordedChild(const std::string& path, const std::string& targetVersion, Duration limit,
                            const Clock& clock);

}  // namespace vrel::updateclient
