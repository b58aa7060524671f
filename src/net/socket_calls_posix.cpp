#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "net/socket_calls.h"

namespace vrel::net::sys {

int openSocket(int family, int type) { return ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

int acceptConnection(int listenFd) { return ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }

void closeSocket(int fd) { ::close(fd); }

int lastError() { return errno; }

Error lastErrorAs(std::string_view op) { return Error::fromErrno(op, errno); }

bool retryLater(int errnum) { return errnum == EAGAIN || errnum == EWOULDBLOCK || errnum == EINTR; }

bool connectPending(int errnum) { return errnum == EINPROGRESS; }

int connectSocket(int fd, const sockaddr* to, socklen_t length) { return ::connect(fd, to, length); }

int bindSocket(int fd, const sockaddr* at, socklen_t length) { return ::bind(fd, at, length); }

int listenSocket(int fd) { return ::listen(fd, SOMAXCONN); }

int localName(int fd, sockaddr* out, socklen_t* length) { return ::getsockname(fd, out, length); }

int peerName(int fd, sockaddr* out, socklen_t* length) { return ::getpeername(fd, out, length); }

Result<void> connectResult(int fd) {
  int soError = 0;
  socklen_t len = sizeof soError;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return Error::fromErrno("connect", errno);
  if (soError != 0) return Error::fromErrno("connect", soError);
  return ok();
}

long sendBytes(int fd, const char* data, size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT); }

long receiveBytes(int fd, char* out, size_t size) { return ::recv(fd, out, size, MSG_DONTWAIT); }

int allowWaitingReceive(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

long receiveWaiting(int fd, char* out, size_t size) { return ::recv(fd, out, size, 0); }

int setReceiveTimeout(int fd, std::optional<Duration> timeout) {
  timeval tv{};  // zero: no time-out
  if (timeout) {
    const auto us = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(*timeout).count());
    tv.tv_sec = static_cast<time_t>(us / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  }
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// A sleeping receive wakes with the end of the stream; nothing is sent to the peer.
void shutdownReceive(int fd) { ::shutdown(fd, SHUT_RD); }

long sendTo(int fd, const char* data, size_t size, const sockaddr* to, socklen_t length) {
  return ::sendto(fd, data, size, MSG_NOSIGNAL, to, length);
}

long receiveFrom(int fd, char* out, size_t size, sockaddr* from, socklen_t* length) {
  return ::recvfrom(fd, out, size, 0, from, length);
}

Result<void> setIntOption(int fd, int level, int name, int value, std::string_view what) {
  if (::setsockopt(fd, level, name, &value, sizeof value) != 0) return Error::fromErrno(what, errno);
  return ok();
}

std::optional<int> intOption(int fd, int level, int name) {
  int value = 0;
  socklen_t len = sizeof value;
  if (::getsockopt(fd, level, name, &value, &len) != 0) return std::nullopt;
  return value;
}

Result<void> setKeepAlive(int fd, int seconds) {
  TRY(setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1, "set SO_KEEPALIVE"));
  TRY(setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, seconds, "set TCP_KEEPIDLE"));
  TRY(setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, seconds, "set TCP_KEEPINTVL"));
  return ok();
}

Result<void> prepareListener(int fd) { return setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "set SO_REUSEADDR"); }

int pollSockets(std::span<pollfd> fds, std::optional<Duration> timeout) {
  timespec ts{};
  if (timeout) {
    ts.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(*timeout).count();
    ts.tv_nsec = (*timeout - std::chrono::seconds(ts.tv_sec)).count();
  }
  return ::ppoll(fds.data(), fds.size(), timeout ? &ts : nullptr, nullptr);
}

}  // namespace vrel::net::sys
