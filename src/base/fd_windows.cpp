#include <winsock2.h>

#include <io.h>

#include <cerrno>

#include "base/fd.h"
#include "base/poll_timeout.h"
#include "base/win32.h"

namespace vrel {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = fd;
}

// A UDP socket bound to the loopback that sends itself one byte: readable once signalled, and
// a socket, so WSAPoll watches it beside the socket a thread waits on.
Result<WakeFd> WakeFd::create() {
  TRY(win32::startWinsock());
  SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return wrap(win32::socketError(), "wake socket");
  WakeFd wake(static_cast<int>(s));
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof self;
  u_long nonBlocking = 1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 || ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    return wrap(win32::socketError(), "wake socket");
  }
  return wake;
}

WakeFd::~WakeFd() {
  if (fd_ >= 0) ::closesocket(static_cast<SOCKET>(fd_));
}

void WakeFd::signal() const {
  const char one = 1;
  // A full buffer already holds a signal.
  ::send(static_cast<SOCKET>(fd_), &one, 1, 0);
}

void WakeFd::drain() const {
  char buffer[64];
  while (::recv(static_cast<SOCKET>(fd_), buffer, sizeof buffer, 0) > 0) {
  }
}

Result<FdWait> waitFd(int fd, short events, const WakeFd* wake, Deadline deadline) {
  WSAPOLLFD fds[2] = {{.fd = static_cast<SOCKET>(fd), .events = events, .revents = 0},
                      {.fd = wake ? static_cast<SOCKET>(wake->fd()) : INVALID_SOCKET, .events = POLLIN, .revents = 0}};
  for (;;) {
    int timeoutMs = -1;
    if (auto left = deadline.remaining(systemClock())) {
      if (*left <= Duration::zero()) return FdWait::kTimedOut;
      timeoutMs = pollMilliseconds(*left);
    }
    int n = ::WSAPoll(fds, wake ? 2 : 1, timeoutMs);
    if (n == SOCKET_ERROR) return wrap(win32::socketError(), "poll");
    if (fds[0].revents & POLLNVAL) return Error::fromErrno("poll", EBADF);
    if (wake && fds[1].revents != 0) return FdWait::kWoken;
    if (fds[0].revents != 0) return FdWait::kReady;
  }
}

}  // namespace vrel
