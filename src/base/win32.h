// What the Windows implementations of base, net and win share at the Win32 boundary: paths and texts
// are UTF-8 in the code and UTF-16 here, system errors keep the errno kinds the callers test
// (kNotExist, kExist, ENOSPC...), and handles close themselves. Included by the Windows twins only.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/result.h"

namespace vrel::win32 {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The errno a POSIX system gives for the same failure; EIO for one it has no twin of.
int errnoOf(DWORD code);
// The cause of a failed Win32 call, as systemError() gives it for an errno.
Error systemErrorOf(DWORD code);
// fileError's Win32 form: operation, path and the last error kept apart.
Error lastFileError(std::string op, const std::string& path);

// Winsock, started once for the whole process on first use.
Result<void> startWinsock();
// The cause of a failed Winsock call (WSAGetLastError), with the errno kinds kept.
Error socketError();

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A descriptor of the C runtime over `handle`, which it then owns (binary, never inherited), or
// -1 with errno set and `handle` closed.
int adoptHandle(UniqueHandle handle, int flags);

}  // namespace vrel::win32
