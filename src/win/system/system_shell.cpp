#include <cstddef>
#include <cstring>

#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"
// After windows.h.
#include <shellapi.h>

namespace vrel::win {

using system::lastError;
using system::native;

namespace {

::HDROP nativeDrop(HDROP drop) { return reinterpret_cast<::HDROP>(static_cast<uintptr_t>(drop)); }

// A path or verb the system reads as "none" when empty.
const wchar_t* optionalText(const std::u16string& text) {
  return text.empty() ? nullptr : system::wideOf(text);
}

}  // namespace

Result<int> SystemDesktop::shQueryUserNotificationState() {
  ::QUERY_USER_NOTIFICATION_STATE state{};
  if (const ::HRESULT hr = ::SHQueryUserNotificationState(&state); FAILED(hr)) return system::errorOfResult(hr);
  return static_cast<int>(state);
}

Result<UINT> SystemDesktop::dragQueryFile(HDROP drop, UINT index, std::span<char16_t> buffer) {
  auto* text = buffer.empty() ? nullptr : reinterpret_cast<wchar_t*>(buffer.data());
  return ::DragQueryFileW(nativeDrop(drop), index, text, static_cast<::UINT>(buffer.size()));
}

Result<POINT> SystemDesktop::dragQueryPoint(HDROP drop) {
  ::POINT point{};
  // FALSE only says the point lies outside the client area; the point is still the drop's.
  (void)::DragQueryPoint(nativeDrop(drop), &point);
  return POINT{point.x, point.y};
}

void SystemDesktop::dragFinish(HDROP drop) { ::DragFinish(nativeDrop(drop)); }

void SystemDesktop::dragAcceptFiles(HWND hwnd, bool accept) { ::DragAcceptFiles(native(hwnd), accept ? TRUE : FALSE); }

// The record is copied as it is.
static_assert(sizeof(::NOTIFYICONDATAW) == sizeof(NOTIFYICONDATAW) &&
              offsetof(::NOTIFYICONDATAW, uCallbackMessage) == offsetof(NOTIFYICONDATAW, uCallbackMessage) &&
              offsetof(::NOTIFYICONDATAW, hIcon) == offsetof(NOTIFYICONDATAW, hIcon) &&
              offsetof(::NOTIFYICONDATAW, szTip) == offsetof(NOTIFYICONDATAW, szTip) &&
              offsetof(::NOTIFYICONDATAW, szInfo) == offsetof(NOTIFYICONDATAW, szInfo) &&
              offsetof(::NOTIFYICONDATAW, uVersion) == offsetof(NOTIFYICONDATAW, uVersion) &&
              offsetof(::NOTIFYICONDATAW, dwInfoFlags) == offsetof(NOTIFYICONDATAW, dwInfoFlags) &&
              offsetof(::NOTIFYICONDATAW, guidItem) == offsetof(NOTIFYICONDATAW, guidItem) &&
              offsetof(::NOTIFYICONDATAW, hBalloonIcon) == offsetof(NOTIFYICONDATAW, hBalloonIcon));

Result<void> SystemDesktop::shellNotifyIcon(DWORD message, const NOTIFYICONDATAW& data) {
  ::NOTIFYICONDATAW record;
  std::memcpy(&record, &data, sizeof record);
  ::SetLastError(0);
  if (!::Shell_NotifyIconW(message, &record)) return lastError();
  return ok();
}

Result<intptr_t> SystemDesktop::shellExecute(HWND hwnd, std::u16string_view verb, std::u16string_view file,
                                             std::u16string_view parameters, std::u16string_view directory,
                                             int show) {
  const std::u16string verbText(verb), fileText(file), parameterText(parameters), folder(directory);
  // Values of 32 and below are the call's failure codes; the interface hands them on as its result.
  const ::HINSTANCE result = ::ShellExecuteW(native(hwnd), optionalText(verbText), system::wideOf(fileText),
                                             optionalText(parameterText), optionalText(folder), show);
  return reinterpret_cast<intptr_t>(result);
}

}  // namespace vrel::win
