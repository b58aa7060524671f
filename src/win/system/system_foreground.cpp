#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;
using system::ours;

HWND SystemDesktop::getForegroundWindow() { return ours(::GetForegroundWindow()); }

Result<void> SystemDesktop::setForegroundWindow(HWND hwnd) {
  // The system refuses without an error code when another program keeps the foreground.
  if (!::SetForegroundWindow(native(hwnd))) return systemError(ERROR_ACCESS_DENIED);
  return {};
}

WindowThreadProcess SystemDesktop::getWindowThreadProcessId(HWND hwnd) {
  ::DWORD process = 0;
  const ::DWORD thread = ::GetWindowThreadProcessId(native(hwnd), &process);
  if (thread == 0) return {};
  return WindowThreadProcess{thread, process};
}

HKL SystemDesktop::getKeyboardLayout(DWORD threadId) { return ours(::GetKeyboardLayout(threadId)); }

HWND SystemDesktop::windowFromPoint(POINT point) { return ours(::WindowFromPoint(::POINT{point.x, point.y})); }

DWORD SystemDesktop::getCurrentProcessId() { return ::GetCurrentProcessId(); }

Result<std::u16string> SystemDesktop::queryFullProcessImageName(DWORD processId) {
  const win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process.valid()) return lastError();
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    ::DWORD size = static_cast<::DWORD>(name.size());
    if (::QueryFullProcessImageNameW(process.get(), 0, name.data(), &size)) {
      return system::u16Of(name.data(), size);
    }
    // Long paths: the system says only that the buffer was short.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || name.size() >= 32768) return lastError();
    name.resize(name.size() * 2);
  }
}

Result<void> SystemDesktop::setPriorityClass(DWORD priorityClass) {
  if (!::SetPriorityClass(::GetCurrentProcess(), priorityClass)) return lastError();
  return {};
}

bool SystemDesktop::showWindow(HWND hwnd, int cmdShow) { return ::ShowWindow(native(hwnd), cmdShow) != 0; }

bool SystemDesktop::showWindowAsync(HWND hwnd, int cmdShow) { return ::ShowWindowAsync(native(hwnd), cmdShow) != 0; }

bool SystemDesktop::isIconic(HWND hwnd) { return ::IsIconic(native(hwnd)) != 0; }

bool SystemDesktop::isWindowVisible(HWND hwnd) { return ::IsWindowVisible(native(hwnd)) != 0; }

Result<void> SystemDesktop::setLayeredWindowAttributes(HWND hwnd, DWORD colorKey, uint8_t alpha, DWORD flags) {
  if (!::SetLayeredWindowAttributes(native(hwnd), colorKey, alpha, flags)) return lastError();
  return {};
}

Result<std::u16string> SystemDesktop::getClassName(HWND hwnd) {
  // A class name has at most 256 characters.
  wchar_t name[257];
  const int size = ::GetClassNameW(native(hwnd), name, 257);
  if (size == 0) return lastError();
  return system::u16Of(name, static_cast<size_t>(size));
}

Result<HWND> SystemDesktop::getParent(HWND hwnd) {
  ::SetLastError(0);
  const ::HWND parent = ::GetParent(native(hwnd));
  if (parent == nullptr && ::GetLastError() != 0) return lastError();
  return ours(parent);
}

Result<void> SystemDesktop::getGUIThreadInfo(DWORD threadId, GUITHREADINFO& info) {
  static_assert(sizeof(::GUITHREADINFO) == kGuiThreadInfoSize);
  if (info.cbSize != kGuiThreadInfoSize) return systemError(ERROR_INVALID_PARAMETER);
  ::GUITHREADINFO g{};
  g.cbSize = sizeof g;
  if (!::GetGUIThreadInfo(threadId, &g)) return lastError();
  info.flags = g.flags;
  info.hwndActive = ours(g.hwndActive);
  info.hwndFocus = ours(g.hwndFocus);
  info.hwndCapture = ours(g.hwndCapture);
  info.hwndMenuOwner = ours(g.hwndMenuOwner);
  info.hwndMoveSize = ours(g.hwndMoveSize);
  info.hwndCaret = ours(g.hwndCaret);
  info.rcCaret = RECT{g.rcCaret.left, g.rcCaret.top, g.rcCaret.right, g.rcCaret.bottom};
  return {};
}

Result<std::u16string> SystemDesktop::getWindowsDirectory() {
  wchar_t folder[MAX_PATH + 1];
  const ::UINT size = ::GetWindowsDirectoryW(folder, MAX_PATH + 1);
  if (size == 0 || size > MAX_PATH) return lastError();
  return system::u16Of(folder, size);
}

}  // namespace vrel::win
