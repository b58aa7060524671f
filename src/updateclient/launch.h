// Starting the launcher inside the payload folder: once with the hand-over paths of an update,
// and again, without them, to bring the previous version back after a failure.
#pragma once

#include <string>

#include "base/result.h"

namespace vrel::updateclient {

// Starts current/"Vrel Fernlink.exe" from `current` with no arguments and this process's
// environment plus VREL_DARIRO_UPDATE_READY and VREL_DARIRO_UPDATE_CHILD_PID; not waited for.
Result<void> startUpdatedLauncher(const std::string& current, const std::string& markerPath,
                                  const std::string& childRecordPath);

// The same start with this process's environment less those two variables, which a user
// interface that ran this client may have passed on from an earlier update; not waited for.
Result<void> relaunchPrevious(const std::string& current);

}  // namespace vrel::updateclient
