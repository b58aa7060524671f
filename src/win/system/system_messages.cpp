#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "win/system/system_controls.h"
#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;
using system::nativeMessage;
using system::ours;

namespace {

// The procedures of the classes this program registered, by class atom.
struct ClassProcedures {
  std::shared_mutex mu;
  std::map<ATOM, WNDCLASSEXW> classes;
};

ClassProcedures& classProcedures() {
  static ClassProcedures procedures;
  return procedures;
}

LRESULT CALLBACK classTrampoline(::HWND hwnd, ::UINT msg, ::WPARAM wParam, ::LPARAM lParam) {
  const auto atom = static_cast<ATOM>(::GetClassWord(hwnd, GCW_ATOM));
  WNDPROC proc;
  {
    ClassProcedures& all = classProcedures();
    std::shared_lock lock(all.mu);
    if (auto it = all.classes.find(atom); it != all.classes.end()) proc = it->second.lpfnWndProc;
  }
  if (!proc) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  return proc(ours(hwnd), msg, wParam, lParam);
}

MSG ourMessage(const ::MSG& m) {
  MSG msg;
  msg.hwnd = ours(m.hwnd);
  msg.message = m.message;
  msg.wParam = m.wParam;
  msg.lParam = m.lParam;
  msg.time = m.time;
  msg.pt = POINT{m.pt.x, m.pt.y};
  msg.extraInfo = static_cast<ULONG_PTR>(::GetMessageExtraInfo());
  return msg;
}

}  // namespace

std::shared_ptr<SystemDesktop> SystemDesktop::create() {
  system::registerCommonControls();
  return std::shared_ptr<SystemDesktop>(new SystemDesktop());
}

SystemDesktop& SystemDesktop::processDefault() {
  // Never destroyed: threads of the program may still call it while static objects go.
  static SystemDesktop* desktop = (new std::shared_ptr<SystemDesktop>(create()))->get();
  return *desktop;
}

std::weak_ptr<const void> SystemDesktop::lifetime() { return weak_from_this(); }

Gdi& SystemDesktop::gdi() { return gdi_; }

ProgramDesktop& processDesktop() { return SystemDesktop::processDefault(); }

InterfaceDesktop& processInterfaceDesktop() { return SystemDesktop::processDefault(); }

DWORD SystemDesktop::getCurrentThreadId() { return ::GetCurrentThreadId(); }

Result<HINSTANCE> SystemDesktop::getModuleHandle() {
  const ::HMODULE module = ::GetModuleHandleW(nullptr);
  if (module == nullptr) return lastError();
  return HINSTANCE{reinterpret_cast<uintptr_t>(module)};
}

Result<bool> SystemDesktop::getMessage(MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  ::MSG m{};
  const ::BOOL got = ::GetMessageW(&m, native(hwnd), filterMin, filterMax);
  if (got == -1) return lastError();
  msg = ourMessage(m);
  return got != 0;
}

bool SystemDesktop::peekMessage(MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  ::MSG m{};
  if (!::PeekMessageW(&m, native(hwnd), filterMin, filterMax, removeMsg)) return false;
  msg = ourMessage(m);
  return true;
}

bool SystemDesktop::translateMessage(const MSG& msg) {
  const ::MSG m = nativeMessage(msg);
  return ::TranslateMessage(&m) != 0;
}

LRESULT SystemDesktop::dispatchMessage(const MSG& msg) {
  const ::MSG m = nativeMessage(msg);
  return ::DispatchMessageW(&m);
}

Result<void> SystemDesktop::postThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!::PostThreadMessageW(threadId, msg, wParam, lParam)) return lastError();
  return {};
}

Result<void> SystemDesktop::postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!::PostMessageW(native(hwnd), msg, wParam, lParam)) return lastError();
  return {};
}

void SystemDesktop::postQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

Result<UINT> SystemDesktop::registerWindowMessage(std::u16string_view name) {
  const std::u16string text(name);
  const ::UINT message = ::RegisterWindowMessageW(system::wideOf(text));
  if (message == 0) return lastError();
  return message;
}

Result<ATOM> SystemDesktop::registerClassEx(const WNDCLASSEXW& wc) {
  if (wc.cbSize != kWndClassExWSize) return systemError(ERROR_INVALID_PARAMETER);
  ::WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.style = wc.style;
  c.lpfnWndProc = classTrampoline;
  c.hInstance = native(wc.hInstance);
  c.lpszClassName = system::wideOf(wc.lpszClassName);
  c.hbrBackground = reinterpret_cast<::HBRUSH>(static_cast<uintptr_t>(wc.hbrBackground));
  c.hIcon = reinterpret_cast<::HICON>(static_cast<uintptr_t>(wc.hIcon));
  c.hIconSm = reinterpret_cast<::HICON>(static_cast<uintptr_t>(wc.hIconSm));
  c.hCursor = reinterpret_cast<::HCURSOR>(static_cast<uintptr_t>(wc.hCursor));
  ClassProcedures& all = classProcedures();
  // Held across the registration, so no window of the class runs before its procedure is known.
  std::unique_lock lock(all.mu);
  const ::ATOM atom = ::RegisterClassExW(&c);
  if (atom == 0) return lastError();
  all.classes[atom] = wc;
  return atom;
}

Result<void> SystemDesktop::unregisterClass(std::u16string_view className, HINSTANCE instance) {
  const std::u16string name(className);
  ClassProcedures& all = classProcedures();
  std::unique_lock lock(all.mu);
  ::WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  const ::ATOM atom = static_cast<::ATOM>(::GetClassInfoExW(native(instance), system::wideOf(name), &c));
  if (!::UnregisterClassW(system::wideOf(name), native(instance))) return lastError();
  if (atom != 0) all.classes.erase(atom);
  return {};
}

Result<WNDCLASSEXW> SystemDesktop::getClassInfoEx(HINSTANCE instance, std::u16string_view className) {
  const std::u16string name(className);
  ::WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  const ::ATOM atom = static_cast<::ATOM>(::GetClassInfoExW(native(instance), system::wideOf(name), &c));
  if (atom == 0) return lastError();
  ClassProcedures& all = classProcedures();
  std::shared_lock lock(all.mu);
  auto it = all.classes.find(atom);
  if (it == all.classes.end()) return systemError(ERROR_CLASS_DOES_NOT_EXIST);
  return it->second;
}

Result<HWND> SystemDesktop::createWindowEx(DWORD exStyle, std::u16string_view className,
                                           std::u16string_view windowName, DWORD style, int x, int y, int width,
                                           int height, HWND parent, HINSTANCE instance, uint64_t menu,
                                           void* createParam) {
  const std::u16string cls(className), title(windowName);
  const ::HWND hwnd = ::CreateWindowExW(exStyle, system::wideOf(cls), system::wideOf(title), style, x, y, width,
                                        height, native(parent), reinterpret_cast<::HMENU>(menu), native(instance),
                                        createParam);
  if (hwnd == nullptr) return lastError();
  system::adjustNewControl(ours(hwnd), className, style);
  return ours(hwnd);
}

Result<void> SystemDesktop::destroyWindow(HWND hwnd) {
  if (!::DestroyWindow(native(hwnd))) return lastError();
  return {};
}

LRESULT SystemDesktop::defWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(native(hwnd), msg, wParam, lParam);
}

Result<void> SystemDesktop::registerRawInputDevices(std::span<const RAWINPUTDEVICE> devices, UINT cbSize) {
  static_assert(sizeof(::RAWINPUTDEVICE) == kRawInputDeviceSize);
  if (cbSize != kRawInputDeviceSize) return systemError(ERROR_INVALID_PARAMETER);
  std::vector<::RAWINPUTDEVICE> list;
  for (const RAWINPUTDEVICE& d : devices) {
    list.push_back(::RAWINPUTDEVICE{d.usUsagePage, d.usUsage, d.dwFlags, native(d.hwndTarget)});
  }
  if (!::RegisterRawInputDevices(list.data(), static_cast<::UINT>(list.size()), sizeof(::RAWINPUTDEVICE))) {
    return lastError();
  }
  return {};
}

Result<UINT> SystemDesktop::getRawInputData(HRAWINPUT input, UINT command, std::span<std::byte> data,
                                            UINT headerSize) {
  static_assert(sizeof(::RAWINPUTHEADER) == kRawInputHeaderSize && sizeof(::RAWMOUSE) == sizeof(RAWMOUSE) &&
                sizeof(::RAWKEYBOARD) == sizeof(RAWKEYBOARD));
  const auto handle = reinterpret_cast<::HRAWINPUT>(static_cast<uintptr_t>(input));
  ::UINT size = static_cast<::UINT>(data.size());
  const ::UINT got = ::GetRawInputData(handle, command, data.empty() ? nullptr : data.data(), &size, headerSize);
  if (got == static_cast<::UINT>(-1)) return lastError();
  return data.empty() ? size : got;
}

}  // namespace vrel::win
