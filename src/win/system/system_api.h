// What the Windows desktop's sources share at the system boundary. Include it after every
// win/ header: the system's headers define as macros names that win/types.h and win/errors.h
// declare (HWND_MESSAGE, ERROR_*), which then still read as the same values.
#pragma once

#include <string>
#include <string_view>

#include "win/errors.h"
#include "win/types.h"
// After them.
#include "base/win32.h"

namespace vrel::win::system {

inline ::HWND native(HWND hwnd) { return reinterpret_cast<::HWND>(static_cast<uintptr_t>(hwnd)); }
inline HWND ours(::HWND hwnd) { return HWND{reinterpret_cast<uintptr_t>(hwnd)}; }
inline ::HINSTANCE native(HINSTANCE instance) {
  return reinterpret_cast<::HINSTANCE>(static_cast<uintptr_t>(instance));
}
inline ::HKL native(HKL layout) { return reinterpret_cast<::HKL>(static_cast<uintptr_t>(layout)); }
inline HKL ours(::HKL layout) { return HKL{reinterpret_cast<uintptr_t>(layout)}; }
inline ::HANDLE native(HANDLE handle) { return reinterpret_cast<::HANDLE>(static_cast<uintptr_t>(handle)); }
inline HANDLE ours(::HANDLE handle) { return HANDLE{reinterpret_cast<uintptr_t>(handle)}; }
// The system's HGLOBAL is its HANDLE, so the way back has a name of its own.
inline ::HGLOBAL native(HGLOBAL memory) { return reinterpret_cast<::HGLOBAL>(static_cast<uintptr_t>(memory)); }
inline HGLOBAL ourMemory(::HGLOBAL memory) { return HGLOBAL{reinterpret_cast<uintptr_t>(memory)}; }

// Drawing handles. The system's HGDIOBJ and HCURSOR are its HANDLE and HICON, so the ways back
// have names of their own.
inline ::HDC native(HDC dc) { return reinterpret_cast<::HDC>(static_cast<uintptr_t>(dc)); }
inline HDC ours(::HDC dc) { return HDC{reinterpret_cast<uintptr_t>(dc)}; }
inline ::HGDIOBJ native(HGDIOBJ object) { return reinterpret_cast<::HGDIOBJ>(static_cast<uintptr_t>(object)); }
inline HGDIOBJ ourObject(::HGDIOBJ object) { return HGDIOBJ{reinterpret_cast<uintptr_t>(object)}; }
inline ::HICON native(HICON icon) { return reinterpret_cast<::HICON>(static_cast<uintptr_t>(icon)); }
inline HICON ours(::HICON icon) { return HICON{reinterpret_cast<uintptr_t>(icon)}; }
inline ::HCURSOR native(HCURSOR cursor) { return reinterpret_cast<::HCURSOR>(static_cast<uintptr_t>(cursor)); }
inline HCURSOR ourCursor(::HCURSOR cursor) { return HCURSOR{reinterpret_cast<uintptr_t>(cursor)}; }

// INVALID_HANDLE_VALUE, whose macro would name our HANDLE inside our namespace.
inline ::HANDLE invalidHandle() { return reinterpret_cast<::HANDLE>(static_cast<intptr_t>(-1)); }

inline const wchar_t* wideOf(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline std::u16string u16Of(const wchar_t* text, size_t size) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), size);
}

inline ::MSG nativeMessage(const MSG& msg) {
  ::MSG m{};
  m.hwnd = native(msg.hwnd);
  m.message = msg.message;
  m.wParam = msg.wParam;
  m.lParam = msg.lParam;
  m.time = msg.time;
  m.pt = ::POINT{msg.pt.x, msg.pt.y};
  return m;
}

// The failure of the call that just failed: the stand-in's error for a code it knows, so that
// errorCode() reads it back, else the system's own text.
inline Error errorOf(DWORD code) {
  if (code == 0) return Error("the system reported a failure without its code");
  if (knownErrorCode(code)) return systemError(code);
  return wrap(win32::systemErrorOf(code), "system error " + std::to_string(code));
}
inline Error lastError() { return errorOf(::GetLastError()); }
// A failed HRESULT: a Win32 failure carried in it reads as its own code.
inline Error errorOfResult(::HRESULT hr) {
  const auto code = static_cast<DWORD>(hr);
  return errorOf(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : code);
}

// A function that older systems lack, looked up in its library (loaded once, kept for the
// process); null when the library or the function is missing.
template <typename Function>
Function optionalFunction(const wchar_t* library, const char* name) {
  const ::HMODULE module = ::LoadLibraryW(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace vrel::win::system
