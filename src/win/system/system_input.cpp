#include <cstddef>
#include <cstring>
#include <vector>

#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;

namespace {

static_assert(sizeof(::INPUT) == kInputSize && sizeof(::MSLLHOOKSTRUCT) == sizeof(MSLLHOOKSTRUCT) &&
              sizeof(::KBDLLHOOKSTRUCT) == sizeof(KBDLLHOOKSTRUCT));

// Our record has the system's layout, byte for byte.
::INPUT nativeInput(const INPUT& in) {
  static_assert(offsetof(::INPUT, mi) == offsetof(INPUT, mi) && sizeof(::MOUSEINPUT) == sizeof(MOUSEINPUT) &&
                sizeof(::KEYBDINPUT) == sizeof(KEYBDINPUT));
  ::INPUT out;
  std::memcpy(&out, &in, sizeof out);
  return out;
}

}  // namespace

Result<UINT> SystemDesktop::sendInput(std::span<const INPUT> inputs, int cbSize) {
  if (cbSize != kInputSize) return systemError(ERROR_INVALID_PARAMETER);
  std::vector<::INPUT> records;
  records.reserve(inputs.size());
  for (const INPUT& in : inputs) records.push_back(nativeInput(in));
  const ::UINT sent = ::SendInput(static_cast<::UINT>(records.size()), records.data(), sizeof(::INPUT));
  // Nothing went in: no records, or blocked by another program (UIPI) or the secure desktop.
  if (sent == 0) return lastError();
  return sent;
}

Result<POINT> SystemDesktop::getCursorPos() {
  ::POINT p{};
  if (!::GetCursorPos(&p)) return lastError();
  return POINT{p.x, p.y};
}

Result<void> SystemDesktop::setCursorPos(int x, int y) {
  if (!::SetCursorPos(x, y)) return lastError();
  return {};
}

int16_t SystemDesktop::getAsyncKeyState(int vk) {
  if (vk <= 0 || vk > 254) return 0;
  return ::GetAsyncKeyState(vk);
}

int SystemDesktop::getSystemMetrics(int index) { return ::GetSystemMetrics(index); }

Result<UINT> SystemDesktop::getMouseSpeed() {
  int speed = 0;
  if (!::SystemParametersInfoW(SPI_GETMOUSESPEED, 0, &speed, 0)) return lastError();
  return static_cast<UINT>(speed);
}

Result<void> SystemDesktop::setProcessDpiAwarenessContext(intptr_t context) {
  using Function = ::BOOL(WINAPI*)(::DPI_AWARENESS_CONTEXT);
  static const auto set = system::optionalFunction<Function>(L"user32.dll", "SetProcessDpiAwarenessContext");
  if (set == nullptr) return systemError(ERROR_PROC_NOT_FOUND);
  if (!set(reinterpret_cast<::DPI_AWARENESS_CONTEXT>(context))) return lastError();
  return {};
}

Result<void> SystemDesktop::setProcessDPIAware() {
  if (!::SetProcessDPIAware()) return lastError();
  return {};
}

UINT SystemDesktop::mapVirtualKeyEx(UINT code, UINT mapType, HKL layout) {
  return ::MapVirtualKeyExW(code, mapType, native(layout));
}

int SystemDesktop::toUnicodeEx(UINT vk, UINT scan, std::span<const uint8_t, 256> keyState, std::span<char16_t> buffer,
                               UINT flags, HKL layout) {
  return ::ToUnicodeEx(vk, scan, keyState.data(), reinterpret_cast<wchar_t*>(buffer.data()),
                       static_cast<int>(buffer.size()), flags, native(layout));
}

int SystemDesktop::getKeyNameText(LPARAM lParam, std::span<char16_t> buffer) {
  return ::GetKeyNameTextW(static_cast<::LONG>(lParam), reinterpret_cast<wchar_t*>(buffer.data()),
                           static_cast<int>(buffer.size()));
}

Result<void> SystemDesktop::registerHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  if (!::RegisterHotKey(native(hwnd), id, modifiers, vk)) return lastError();
  return {};
}

Result<void> SystemDesktop::unregisterHotKey(HWND hwnd, int id) {
  if (!::UnregisterHotKey(native(hwnd), id)) return lastError();
  return {};
}

}  // namespace vrel::win
