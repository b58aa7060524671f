#include "base/pipe.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace vrel {
namespace {
Error closedError() { return Error::of(kClosed, "use of closed pipe"); }
}  // namespace

namespace detail {

Result<std::unique_ptr<ClosableFd>> ClosableFd::create(UniqueFd fd) {
  WakeFd closing = TRY(WakeFd::create());
  return std::unique_ptr<ClosableFd>(new ClosableFd(std::move(fd), std::move(closing)));
}

Result<int> ClosableFd::begin() {
  std::lock_guard lock(mu_);
  if (closed_) return closedError();
  ++users_;
  return fd_.get();
}

void ClosableFd::finish() {
  std::lock_guard lock(mu_);
  if (--users_ == 0 && closed_) fd_.reset();
}

void ClosableFd::close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  if (users_ == 0) {
    fd_.reset();
  } else {
    closing_.signal();
  }
}

}  // namespace detail

namespace {

// Holds one operation's use of a descriptor.
class Use {
 public:
  explicit Use(detail::ClosableFd& fd) : fd_(fd) {}
  ~Use() { fd_.finish(); }

 private:
  detail::ClosableFd& fd_;
};

// write() with SIGPIPE held back for this thread, so a gone reader shows as EPIPE.
ssize_t writeWithoutSigpipe(int fd, std::string_view data) {
  sigset_t pipeOnly, previous, pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  sigpending(&pending);
  bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n = ::write(fd, data.data(), data.size());
  int writeErrno = errno;
  if (n < 0 && writeErrno == EPIPE && !alreadyPending) {
    const timespec now{};
    while (sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = writeErrno;
  return n;
}

}  // namespace

Result<std::unique_ptr<PipeReader>> PipeReader::adopt(UniqueFd fd) {
  return std::unique_ptr<PipeReader>(new PipeReader(TRY(detail::ClosableFd::create(std::move(fd)))));
}

Result<size_t> PipeReader::read(std::span<char> buffer) {
  if (buffer.empty()) return size_t{0};
  int fd = TRY(fd_->begin());
  Use use(*fd_);
  for (;;) {
    // Waiting first keeps a blocking descriptor (standard input) wakeable by close().
    if (TRY(waitFd(fd, POLLIN, &fd_->closing(), Deadline::never())) == FdWait::kWoken) return closedError();
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) return Error::of(kEndOfStream);
    if (errno != EINTR && errno != EAGAIN) return Error::fromErrno("read pipe", errno);
  }
}

Result<std::unique_ptr<PipeWriter>> PipeWriter::adopt(UniqueFd fd) {
  return std::unique_ptr<PipeWriter>(new PipeWriter(TRY(detail::ClosableFd::create(std::move(fd)))));
}

Result<void> PipeWriter::write(std::string_view data) {
  int fd = TRY(fd_->begin());
  Use use(*fd_);
  while (!data.empty()) {
    if (TRY(waitFd(fd, POLLOUT, &fd_->closing(), Deadline::never())) == FdWait::kWoken) return closedError();
    ssize_t n = writeWithoutSigpipe(fd, data);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (n == 0) {
      return Error::of(kEndOfStream);
    } else if (errno != EINTR && errno != EAGAIN) {
      return Error::fromErrno("write pipe", errno);
    }
  }
  return ok();
}

}  // namespace vrel
