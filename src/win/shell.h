// What the shell tells about the user's situation, SHQueryUserNotificationState, and the
// drag-query function that reads a file drop, DragQueryFileW.
#pragma once

#include <span>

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
  // index 0xFFFFFFFF: the number of paths. An empty buffer: the length of path `index` in units
  // without its NUL. Else copies at most buffer.size() - 1 units and a NUL and returns the units
  // copied. 0 for an index past the last path. `drop` is a global memory block in the file
  // drop layout (win/file_drop.h); a malformed block fails with ERROR_INVALID_DATA, where the
  // real call would read past it.
  virtual Result<UINT> dragQueryFile(HDROP drop, UINT index, std::span<char16_t> buffer) = 0;
};

}  // namespace vrel::win
