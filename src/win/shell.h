// What the shell tells about the user's situation: SHQueryUserNotificationState.
#pragma once

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

// QUERY_USER_NOTIFICATION_STATE values.
inline constexpr int QUNS_NOT_PRESENT = 1;
inline constexpr int QUNS_BUSY = 2;
inline constexpr int QUNS_RUNNING_D3D_FULL_SCREEN = 3;
inline constexpr int QUNS_PRESENTATION_MODE = 4;
inline constexpr int QUNS_ACCEPTS_NOTIFICATIONS = 5;
inline constexpr int QUNS_QUIET_TIME = 6;
inline constexpr int QUNS_APP = 7;

class Shell {
 public:
  virtual ~Shell() = default;

  // One of the QUNS_* values; a failing call's error carries its system code.
  virtual Result<int> shQueryUserNotificationState() = 0;
};

}  // namespace vrel::win
