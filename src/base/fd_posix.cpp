#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/fd.h"
#include "base/poll_timeout.h"

namespace vrel {

void UniqueFd::reset(int fd) {
  // Linux releases the descriptor even when close reports an error, so there is no retry.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<WakeFd> WakeFd::create() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return Error::fromErrno("eventfd", errno);
  return WakeFd(fd);
}

WakeFd::~WakeFd() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeFd::signal() const {
  uint64_t one = 1;
  // Only a full counter can refuse this, and a full counter is already readable.
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeFd::drain() const {
  uint64_t value;
  [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

Result<FdWait> waitFd(int fd, short events, const WakeFd* wake, Deadline deadline) {
  pollfd fds[2] = {{.fd = fd, .events = events, .revents = 0}, {.fd = wake ? wake->fd() : -1, .events = POLLIN, .revents = 0}};
  for (;;) {
    int timeoutMs = -1;
    if (auto left = deadline.remaining(systemClock())) {
      if (*left <= Duration::zero()) return FdWait::kTimedOut;
      timeoutMs = pollMilliseconds(*left);
    }
    int n = ::poll(fds, wake ? 2 : 1, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::fromErrno("poll", errno);
    }
    if (fds[0].revents & POLLNVAL) return Error::fromErrno("poll", EBADF);
    if (wake && fds[1].revents != 0) return FdWait::kWoken;
    if (fds[0].revents != 0) return FdWait::kReady;
  }
}

}  // namespace vrel
