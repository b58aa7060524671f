// File descriptors: ownership, waiting for readiness, and their failures as errors.
#pragma once

#include <utility>

#include "base/clock.h"
#include "base/result.h"

namespace vrel {

// Owns one descriptor (on Windows, one of the C runtime's) and closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The cause of a failed system call: the system's text alone (the operation and path go in
// the error around it), with the errno and the kNotExist/kExist kinds kept.
Error systemError(int errnum);

// An event descriptor that one thread signals to wake another's poll. Once signalled it
// stays readable until drained. On Windows it is a socket, so that a socket wait can watch it.
class WakeFd {
 public:
  static Result<WakeFd> create();
  WakeFd(WakeFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  WakeFd& operator=(WakeFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~WakeFd();
  void signal() const;
  // Takes the signals back, so the next wait blocks again.
  void drain() const;
  int fd() const { return fd_; }

 private:
  explicit WakeFd(int fd) : fd_(fd) {}
  int fd_ = -1;
};

enum class FdWait { kReady, kWoken, kTimedOut };

// Waits until `fd` is ready for `events` (poll's POLLIN or POLLOUT; hang-up and error count
// as ready), `wake` is signalled, or `deadline` passes on the system clock. On Windows `fd`
// must be a socket.
Result<FdWait> waitFd(int fd, short events, const WakeFd* wake, Deadline deadline);

}  // namespace vrel
