#include "base/win32.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "base/fd.h"
#include "base/result.h"
#include "base/utf16.h"

namespace vrel::win32 {

std::wstring wide(std::string_view utf8) {
  const std::u16string text = utf16::fromUtf8(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string narrow(std::wstring_view utf16) {
  return utf16::toUtf8(std::u16string(utf16.begin(), utf16.end()));
}

int errnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

Error systemErrorOf(DWORD code) { return systemError(errnoOf(code)); }

Error lastFileError(std::string op, const std::string& path) {
  return Error::file(std::move(op), path, systemErrorOf(::GetLastError()));
}

Result<void> startWinsock() {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) return wrap(systemErrorOf(static_cast<DWORD>(started)), "start Winsock");
  return ok();
}

Error socketError() {
  const int code = ::WSAGetLastError();
  switch (code) {
    case WSAEINTR: return systemError(EINTR);
    case WSAEBADF:
    case WSAENOTSOCK: return systemError(EBADF);
    case WSAEACCES: return systemError(EACCES);
    case WSAEINVAL: return systemError(EINVAL);
    case WSAEMFILE: return systemError(EMFILE);
    case WSAEWOULDBLOCK: return systemError(EWOULDBLOCK);
    case WSAEINPROGRESS: return systemError(EINPROGRESS);
    case WSAEALREADY: return systemError(EALREADY);
    case WSAEMSGSIZE: return systemError(EMSGSIZE);
    case WSAEADDRINUSE: return systemError(EADDRINUSE);
    case WSAEADDRNOTAVAIL: return systemError(EADDRNOTAVAIL);
    case WSAENETDOWN: return systemError(ENETDOWN);
    case WSAENETUNREACH: return systemError(ENETUNREACH);
    case WSAECONNABORTED: return systemError(ECONNABORTED);
    case WSAECONNRESET: return systemError(ECONNRESET);
    case WSAENOBUFS: return systemError(ENOBUFS);
    case WSAEISCONN: return systemError(EISCONN);
    case WSAENOTCONN: return systemError(ENOTCONN);
    case WSAETIMEDOUT: return systemError(ETIMEDOUT);
    case WSAECONNREFUSED: return systemError(ECONNREFUSED);
    case WSAEHOSTUNREACH: return systemError(EHOSTUNREACH);
    default: return systemErrorOf(static_cast<DWORD>(code));
  }
}

int adoptHandle(UniqueHandle handle, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags | _O_BINARY | _O_NOINHERIT);
  if (fd >= 0) handle.release();
  return fd;
}

}  // namespace vrel::win32
