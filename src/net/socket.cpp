#include "net/socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace vrel::net {

namespace {

// One eventfd per thread that a context's end writes to; a thread waits on one socket at a time.
// Shared with the callbacks, so a callback running late never writes to a reused descriptor.
struct WakeEvent {
  int fd;
  explicit WakeEvent(int f) : fd(f) {}
  ~WakeEvent() { ::close(fd); }
  void signal() const {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  }
  void drain() const {
    uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof value);
  }
};

// Null when no descriptor could be made; waits then poll in short slices instead.
std::shared_ptr<WakeEvent> threadWakeEvent() {
  thread_local std::shared_ptr<WakeEvent> event;
  if (!event) {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd >= 0) event = std::make_shared<WakeEvent>(fd);
  }
  return event;
}

constexpr Duration kSliceWithoutWakeEvent = 20ms;

}  // namespace

Result<std::unique_ptr<Socket>> Socket::adopt(int fd) {
  int closeEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (closeEvent < 0) {
    int e = errno;
    ::close(fd);
    return Error::fromErrno("eventfd", e);
  }
  return std::unique_ptr<Socket>(new Socket(fd, closeEvent));
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
  ::close(closeEvent_);
}

Socket::Use::~Use() {
  if (socket_ != nullptr) socket_->release();
}

int Socket::Use::fd() const { return socket_->fd_; }

Result<Socket::Use> Socket::use() {
  std::lock_guard lock(mu_);
  if (closed_) return Error::of(kClosed);
  ++users_;
  return Use(this);
}

void Socket::release() {
  std::lock_guard lock(mu_);
  if (--users_ == 0 && closed_ && fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void Socket::close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(closeEvent_, &one, sizeof one);
  if (users_ == 0 && fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool Socket::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

Result<void> Socket::check(const Context& ctx, Deadline deadline) {
  if (closed()) return Error::of(kClosed);
  if (auto err = ctx.err()) return std::move(*err);
  if (deadline.passed(systemClock())) return Error::of(kTimedOut);
  return ok();
}

Result<void> Socket::wait(const Context& ctx, Want want, Deadline deadline) {
  return waitUntil(ctx, want == Want::read ? POLLIN : POLLOUT, deadline, true);
}

Result<void> Socket::pause(const Context& ctx, Duration d) {
  return waitUntil(ctx, 0, Deadline::after(systemClock(), d), false);
}

Result<void> Socket::waitUntil(const Context& ctx, short events, Deadline until, bool lateIsError) {
  std::shared_ptr<WakeEvent> wake = threadWakeEvent();
  CancelCallback onCancel;
  if (wake) onCancel = ctx.onDone([wake] { wake->signal(); });
  for (;;) {
    if (!lateIsError && until.passed(systemClock())) return ok();
    TRY(check(ctx, lateIsError ? until : Deadline::never()));
    Use use = TRY(this->use());
    pollfd fds[3] = {
        {events != 0 ? use.fd() : -1, events, 0},
        {closeEvent_, POLLIN, 0},
        {wake ? wake->fd : -1, POLLIN, 0},
    };
    std::optional<Duration> left = until.remaining(systemClock());
    if (!wake) left = left ? std::min(*left, kSliceWithoutWakeEvent) : kSliceWithoutWakeEvent;
    timespec ts{};
    if (left) {
      ts.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(*left).count();
      ts.tv_nsec = (*left - std::chrono::seconds(ts.tv_sec)).count();
    }
    int n = ::ppoll(fds, 3, left ? &ts : nullptr, nullptr);
    if (n < 0 && errno != EINTR) return Error::fromErrno("poll", errno);
    if (n <= 0) continue;
    if (fds[2].revents != 0) wake->drain();
    // An error or hang-up also counts as ready: the next attempt reports it.
    if (fds[0].revents != 0) return ok();
  }
}

int64_t Socket::encode(Deadline d) {
  auto t = d.time();
  return t ? t->time_since_epoch().count() : INT64_MAX;
}

Deadline Socket::decode(int64_t ticks) {
  if (ticks == INT64_MAX) return Deadline::never();
  return Deadline::at(MonoTime(MonoTime::duration(ticks)));
}

bool isTransientError(int errnum) {
  switch (errnum) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:  // a firewall rule refused one connection
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EOPNOTSUPP:
      return true;
    default:
      return isResourceError(errnum);
  }
}

bool isResourceError(int errnum) {
  return errnum == EMFILE || errnum == ENFILE || errnum == ENOBUFS || errnum == ENOMEM;
}

const Context& noContext() {
  static const Context background = Context::background();
  return background;
}

}  // namespace vrel::net
