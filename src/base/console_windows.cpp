#include <winsock2.h>
#include <windows.h>

#include "base/console.h"
#include "base/console_detail.h"
#include "base/win32.h"

namespace vrel::detail {

namespace {

// The system calls this on a thread of its own for each event. FALSE lets the next handler,
// in the end the system's own, which ends the process.
BOOL WINAPI onConsoleEvent(DWORD event) { return dispatchConsoleEvent(event) ? TRUE : FALSE; }

}  // namespace

Result<void> startConsoleNotifications() {
  if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
    return wrap(win32::systemErrorOf(::GetLastError()), "SetConsoleCtrlHandler");
  }
  return ok();
}

}  // namespace vrel::detail
