#include <winsock2.h>
// After winsock2.h, whose types they use.
#include <mstcpip.h>
#include <mswsock.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include "base/fd.h"
#include "base/poll_timeout.h"
#include "base/win32.h"
#include "net/socket_calls.h"

namespace vrel::net::sys {

namespace {

thread_local int lastErrno = 0;

int fail(int errnum) {
  lastErrno = errnum;
  return -1;
}

int failFromWinsock() { return fail(win32::socketError().sysErrno().value_or(EIO)); }

SOCKET raw(int fd) { return static_cast<SOCKET>(fd); }

Result<void> makeNonBlocking(SOCKET s) {
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) return win32::socketError();
  return ok();
}

}  // namespace

int openSocket(int family, int type) {
  if (!win32::startWinsock()) return fail(ENETDOWN);
  SOCKET s = ::WSASocketW(family, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return failFromWinsock();
  if (!makeNonBlocking(s)) {
    const int errnum = failFromWinsock();
    ::closesocket(s);
    return errnum;
  }
  if (type == SOCK_DGRAM) {
    // A refused datagram would otherwise fail the socket's next receive.
    BOOL off = FALSE;
    DWORD got = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &off, sizeof off, nullptr, 0, &got, nullptr, nullptr);
  }
  return static_cast<int>(s);
}

int acceptConnection(int listenFd) {
  SOCKET s = ::accept(raw(listenFd), nullptr, nullptr);
  if (s == INVALID_SOCKET) return failFromWinsock();
  // An accepted socket takes its listener's non-blocking mode, but not its inheritance flag.
  if (!::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0) || !makeNonBlocking(s)) {
    const int errnum = failFromWinsock();
    ::closesocket(s);
    return errnum;
  }
  return static_cast<int>(s);
}

void closeSocket(int fd) { ::closesocket(raw(fd)); }

int lastError() { return lastErrno; }

Error lastErrorAs(std::string_view op) { return Error::fromErrno(op, lastErrno); }

bool retryLater(int errnum) { return errnum == EWOULDBLOCK || errnum == EAGAIN || errnum == EINTR; }

bool connectPending(int errnum) { return errnum == EWOULDBLOCK || errnum == EINPROGRESS; }

int connectSocket(int fd, const sockaddr* to, socklen_t length) {
  return ::connect(raw(fd), to, length) == 0 ? 0 : failFromWinsock();
}

int bindSocket(int fd, const sockaddr* at, socklen_t length) {
  return ::bind(raw(fd), at, length) == 0 ? 0 : failFromWinsock();
}

int listenSocket(int fd) { return ::listen(raw(fd), SOMAXCONN) == 0 ? 0 : failFromWinsock(); }

int localName(int fd, sockaddr* out, socklen_t* length) {
  return ::getsockname(raw(fd), out, length) == 0 ? 0 : failFromWinsock();
}

int peerName(int fd, sockaddr* out, socklen_t* length) {
  return ::getpeername(raw(fd), out, length) == 0 ? 0 : failFromWinsock();
}

Result<void> connectResult(int fd) {
  int soError = 0;
  int len = sizeof soError;
  if (::getsockopt(raw(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) != 0) {
    return wrap(win32::socketError(), "connect");
  }
  if (soError != 0) {
    ::WSASetLastError(soError);
    return wrap(win32::socketError(), "connect");
  }
  return ok();
}

long sendBytes(int fd, const char* data, size_t size) {
  const int n = ::send(raw(fd), data, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
  return n == SOCKET_ERROR ? failFromWinsock() : n;
}

long receiveBytes(int fd, char* out, size_t size) {
  const int n = ::recv(raw(fd), out, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
  return n == SOCKET_ERROR ? failFromWinsock() : n;
}

// Winsock has no per-call flag that keeps a blocking socket's send from waiting, so sockets
// stay non-blocking and a receive waits for readiness first.
int allowWaitingReceive(int) { return fail(EOPNOTSUPP); }

long receiveWaiting(int fd, char* out, size_t size) { return receiveBytes(fd, out, size); }

int setReceiveTimeout(int fd, std::optional<Duration> timeout) {
  const DWORD ms = timeout ? static_cast<DWORD>(std::max<int>(1, pollMilliseconds(*timeout))) : 0;
  if (::setsockopt(raw(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0) {
    return failFromWinsock();
  }
  return 0;
}

void shutdownReceive(int fd) { ::shutdown(raw(fd), SD_RECEIVE); }

long sendTo(int fd, const char* data, size_t size, const sockaddr* to, socklen_t length) {
  const int n = ::sendto(raw(fd), data, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0, to, length);
  return n == SOCKET_ERROR ? failFromWinsock() : n;
}

long receiveFrom(int fd, char* out, size_t size, sockaddr* from, socklen_t* length) {
  const int n = ::recvfrom(raw(fd), out, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0, from, length);
  // A datagram larger than the buffer arrives cut, as on POSIX.
  if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEMSGSIZE) return static_cast<long>(size);
  return n == SOCKET_ERROR ? failFromWinsock() : n;
}

Result<void> setIntOption(int fd, int level, int name, int value, std::string_view what) {
  if (::setsockopt(raw(fd), level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
    return wrap(win32::socketError(), std::string(what));
  }
  return ok();
}

std::optional<int> intOption(int fd, int level, int name) {
  int value = 0;
  int len = sizeof value;
  if (::getsockopt(raw(fd), level, name, reinterpret_cast<char*>(&value), &len) != 0) return std::nullopt;
  return value;
}

Result<void> setKeepAlive(int fd, int seconds) {
  tcp_keepalive settings{.onoff = 1,
                         .keepalivetime = static_cast<ULONG>(seconds) * 1000,
                         .keepaliveinterval = static_cast<ULONG>(seconds) * 1000};
  DWORD got = 0;
  if (::WSAIoctl(raw(fd), SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &got, nullptr, nullptr) != 0) {
    return wrap(win32::socketError(), "set SIO_KEEPALIVE_VALS");
  }
  return ok();
}

// SO_REUSEADDR means something else here: it lets another socket take the port over. A port
// left in TIME_WAIT binds again without it.
Result<void> prepareListener(int fd) { return setIntOption(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1, "set SO_EXCLUSIVEADDRUSE"); }

int pollSockets(std::span<pollfd> fds, std::optional<Duration> timeout) {
  // WSAPoll refuses an entry that is no socket, so the unused ones are left out.
  std::vector<WSAPOLLFD> used;
  std::vector<size_t> from;
  for (size_t i = 0; i < fds.size(); ++i) {
    fds[i].revents = 0;
    if (static_cast<SOCKET>(fds[i].fd) == INVALID_SOCKET) continue;
    used.push_back(WSAPOLLFD{.fd = fds[i].fd, .events = fds[i].events, .revents = 0});
    from.push_back(i);
  }
  const int timeoutMs = timeout ? pollMilliseconds(*timeout) : -1;
  if (used.empty()) {
    ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int n = ::WSAPoll(used.data(), static_cast<ULONG>(used.size()), timeoutMs);
  if (n == SOCKET_ERROR) return failFromWinsock();
  for (size_t i = 0; i < used.size(); ++i) fds[from[i]].revents = used[i].revents;
  return n;
}

}  // namespace vrel::net::sys
