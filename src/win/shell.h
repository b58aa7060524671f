// What the shell tells about the user's situation, SHQueryUserNotificationState, and the
// drag-query function that reads a file drop, DragQueryFileW.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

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

// A notification-area icon's record, NOTIFYICONDATAW, in its 976-byte layout.
struct NOTIFYICONDATAW {
  DWORD cbSize = 976;
  HWND hWnd{};
  UINT uID = 0;
  UINT uFlags = 0;  // NIF_*
  UINT uCallbackMessage = 0;
  HICON hIcon{};
  char16_t szTip[128] = {};
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  char16_t szInfo[256] = {};
  UINT uVersion = 0;
  char16_t szInfoTitle[64] = {};
  DWORD dwInfoFlags = 0;
  uint8_t guidItem[16] = {};
  uint64_t hBalloonIcon = 0;
};
static_assert(sizeof(NOTIFYICONDATAW) == 976 && offsetof(NOTIFYICONDATAW, szTip) == 40);
inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x01;
inline constexpr UINT NIF_ICON = 0x02;
inline constexpr UINT NIF_TIP = 0x04;
// The registered window message (RegisterWindowMessageW) that the shell sends every top-level
// window once its taskbar is there again, its notification-area icons lost.
inline constexpr std::u16string_view kTaskbarCreated = u"TaskbarCreated";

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
  // The drop point in the client area of the window that took the drop.
  virtual Result<POINT> dragQueryPoint(HDROP drop) = 0;
  // Frees the drop's block.
  virtual void dragFinish(HDROP drop) = 0;
  // WS_EX_ACCEPTFILES: the window takes dropped files as WM_DROPFILES.
  virtual void dragAcceptFiles(HWND hwnd, bool accept) = 0;

  // Shell_NotifyIconW: NIM_ADD (ERROR_ALREADY_EXISTS for a window and id that have an icon),
  // NIM_MODIFY, NIM_DELETE (ERROR_FILE_NOT_FOUND for none). cbSize must be 976.
  virtual Result<void> shellNotifyIcon(DWORD message, const NOTIFYICONDATAW& data) = 0;
  // ShellExecuteW, recorded for the driver; the result a test scripted (above 32 is success),
  // else 42. A program attached to a desktop host hands the call to its host, which records it
  // and answers. Unscripted "runas" at a host starts the program elevated on that computer (2
  // when it does not exist, 5 when it cannot start). A failure of the call itself is its error.
  virtual Result<intptr_t> shellExecute(HWND hwnd, std::u16string_view verb, std::u16string_view file,
                                        std::u16string_view parameters, std::u16string_view directory, int show) = 0;
};

}  // namespace vrel::win
