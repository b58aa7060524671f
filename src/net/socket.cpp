#include "net/socket.h"

#include <cerrno>
#include <memory>

#include "base/thread_slot.h"
#include "net/socket_calls.h"

namespace vrel::net {

namespace {

// The descriptor a context's end signals to wake this thread's wait; a thread waits on one
// socket at a time. Shared with the callbacks, so one that runs late never writes to a reused
// descriptor; a late signal only makes one spurious wake-up.
std::shared_ptr<WakeFd> threadWakeFd() {
  static ThreadSlot<std::shared_ptr<WakeFd>> slot;
  std::shared_ptr<WakeFd>& wake = slot.get();
  if (!wake) {
    // Null when no descriptor could be made; waits then poll in short slices instead.
    if (auto made = WakeFd::create()) wake = std::make_shared<WakeFd>(std::move(*made));
  }
  return wake;
}

constexpr Duration kSliceWithoutWakeFd = 20ms;
// The kernel counts receive time-outs in scheduler ticks: this close to a deadline, a receive
// waits in poll(), which keeps it to the microsecond.
constexpr Duration kPreciseWaitBefore = 50ms;

pollfd entry(int fd, short events) {
  pollfd e{};
  e.fd = static_cast<decltype(e.fd)>(fd);
  e.events = events;
  return e;
}

}  // namespace

Result<std::unique_ptr<Socket>> Socket::adopt(int fd) {
  auto closeEvent = WakeFd::create();
  if (!closeEvent) {
    sys::closeSocket(fd);
    return closeEvent.error();
  }
  return std::unique_ptr<Socket>(new Socket(fd, std::move(*closeEvent)));
}

Socket::~Socket() { closeDescriptor(); }

void Socket::closeDescriptor() {
  if (fd_ >= 0) sys::closeSocket(std::exchange(fd_, -1));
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
  if (--users_ == 0 && closed_) closeDescriptor();
}

void Socket::close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  closeEvent_.signal();
  if (users_ == 0) {
    closeDescriptor();
  } else if (waitingReceive_ == WaitingReceive::allowed) {
    sys::shutdownReceive(fd_);
  }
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
  std::shared_ptr<WakeFd> wake = threadWakeFd();
  CancelCallback onCancel;
  // The shared context that never ends needs no callback (and its lock stays uncontended).
  if (wake && &ctx != &noContext()) onCancel = ctx.onDone([wake] { wake->signal(); });
  for (;;) {
    if (!lateIsError && until.passed(systemClock())) return ok();
    TRY(check(ctx, lateIsError ? until : Deadline::never()));
    Use use = TRY(this->use());
    pollfd fds[3] = {
        entry(events != 0 ? use.fd() : -1, events),
        entry(closeEvent_.fd(), POLLIN),
        entry(wake ? wake->fd() : -1, POLLIN),
    };
    std::optional<Duration> left = until.remaining(systemClock());
    if (!wake) left = left ? std::min(*left, kSliceWithoutWakeFd) : kSliceWithoutWakeFd;
    int n = sys::pollSockets(fds, left);
    if (n < 0 && sys::lastError() != EINTR) return sys::lastErrorAs("poll");
    if (n <= 0) continue;
    if (fds[2].revents != 0) wake->drain();
    // An error or hang-up also counts as ready: the next attempt reports it.
    if (fds[0].revents != 0) return ok();
  }
}

Result<size_t> Socket::receiveWaiting(std::span<char> out, Deadline deadline) {
  for (;;) {
    TRY(check(noContext(), deadline));
    const std::optional<Duration> left = deadline.remaining(systemClock());
    Use use = TRY(this->use());
    if ((left && *left <= kPreciseWaitBefore) || !allowWaitingReceive(use.fd())) break;
    TRY(fitReceiveTimeout(use.fd(), left));
    const long n = sys::receiveWaiting(use.fd(), out.data(), out.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) {
      if (closed()) return Error::of(kClosed);
      return 0;
    }
    if (!sys::retryLater(sys::lastError())) return sys::lastErrorAs("read");
  }
  return run<size_t>(noContext(), deadline, [&](int fd) -> Step<size_t> {
    const long n = sys::receiveBytes(fd, out.data(), out.size());
    if (n >= 0) return Result<size_t>(static_cast<size_t>(n));
    if (sys::retryLater(sys::lastError())) return Want::read;
    return Result<size_t>(sys::lastErrorAs("read"));
  });
}

bool Socket::allowWaitingReceive(int fd) {
  std::lock_guard lock(mu_);
  if (waitingReceive_ == WaitingReceive::untried) {
    waitingReceive_ = sys::allowWaitingReceive(fd) == 0 ? WaitingReceive::allowed : WaitingReceive::unsupported;
  }
  return waitingReceive_ == WaitingReceive::allowed;
}

Result<void> Socket::fitReceiveTimeout(int fd, std::optional<Duration> left) {
  std::optional<Duration> wanted;
  if (left) {
    // Ends early enough that the last stretch is waited for precisely, and is set again only
    // when it would end too close to the deadline (ticks round it up) or wake the receive long
    // before it.
    if (receiveTimeout_ && *receiveTimeout_ <= *left - kPreciseWaitBefore / 5 && *receiveTimeout_ >= *left / 2) {
      return ok();
    }
    wanted = *left - kPreciseWaitBefore / 2;
  } else if (!receiveTimeout_) {
    return ok();
  }
  if (sys::setReceiveTimeout(fd, wanted) != 0) return sys::lastErrorAs("set SO_RCVTIMEO");
  receiveTimeout_ = wanted;
  return ok();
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
#if defined(EHOSTDOWN) && defined(ENONET)  // errors of Linux's own
    case EHOSTDOWN:
    case ENONET:
#endif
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

int openLibrarySocket(int family, int type) { return sys::openSocket(family, type); }

}  // namespace vrel::net
