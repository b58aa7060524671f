#include "base/pipe.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

namespace vrel {
namespace {
Error closedError() { return Error::of(kClosed, "use of closed pipe"); }
}  // namespace

namespace detail {

// A descriptor whose close wakes the operations waiting on it; the descriptor itself is
// closed once the last of them has left, so a number is never reused under a reader.
class ClosablePipe {
 public:
  static Result<std::unique_ptr<ClosablePipe>> create(UniqueFd fd) {
    WakeFd closing = TRY(WakeFd::create());
    return std::unique_ptr<ClosablePipe>(new ClosablePipe(std::move(fd), std::move(closing)));
  }

  // The descriptor for one operation, kClosed once closed; every success needs a finish().
  Result<int> begin() {
    std::lock_guard lock(mu_);
    if (closed_) return closedError();
    ++users_;
    return fd_.get();
  }

  void finish() {
    std::lock_guard lock(mu_);
    if (--users_ == 0 && closed_) fd_.reset();
  }

  void close() {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    if (users_ == 0) {
      fd_.reset();
    } else {
      closing_.signal();
    }
  }

  const WakeFd& closing() const { return closing_; }

 private:
  ClosablePipe(UniqueFd fd, WakeFd closing) : fd_(std::move(fd)), closing_(std::move(closing)) {}
  std::mutex mu_;
  UniqueFd fd_;
  WakeFd closing_;
  int users_ = 0;
  bool closed_ = false;
};

}  // namespace detail

namespace {

// Holds one operation's use of a descriptor.
class Use {
 public:
  explicit Use(detail::ClosablePipe& fd) : fd_(fd) {}
  ~Use() { fd_.finish(); }

 private:
  detail::ClosablePipe& fd_;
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
  return std::unique_ptr<PipeReader>(new PipeReader(TRY(detail::ClosablePipe::create(std::move(fd)))));
}

PipeReader::PipeReader(std::unique_ptr<detail::ClosablePipe> pipe) : pipe_(std::move(pipe)) {}
PipeReader::~PipeReader() = default;
void PipeReader::close() { pipe_->close(); }

Result<size_t> PipeReader::read(std::span<char> buffer) {
  if (buffer.empty()) return size_t{0};
  int fd = TRY(pipe_->begin());
  Use use(*pipe_);
  for (;;) {
    // Waiting first keeps a blocking descriptor (standard input) wakeable by close().
    if (TRY(waitFd(fd, POLLIN, &pipe_->closing(), Deadline::never())) == FdWait::kWoken) return closedError();
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) return Error::of(kEndOfStream);
    if (errno != EINTR && errno != EAGAIN) return Error::fromErrno("read pipe", errno);
  }
}

Result<std::unique_ptr<PipeWriter>> PipeWriter::adopt(UniqueFd fd) {
  return std::unique_ptr<PipeWriter>(new PipeWriter(TRY(detail::ClosablePipe::create(std::move(fd)))));
}

PipeWriter::PipeWriter(std::unique_ptr<detail::ClosablePipe> pipe) : pipe_(std::move(pipe)) {}
PipeWriter::~PipeWriter() = default;
void PipeWriter::close() { pipe_->close(); }

Result<void> PipeWriter::write(std::string_view data) {
  int fd = TRY(pipe_->begin());
  Use use(*pipe_);
  while (!data.empty()) {
    if (TRY(waitFd(fd, POLLOUT, &pipe_->closing(), Deadline::never())) == FdWait::kWoken) return closedError();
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

void writeStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = writeWithoutSigpipe(STDERR_FILENO, text);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace vrel
