// A non-blocking socket descriptor whose waits end on readiness, on the caller's context, on
// the socket's read or write deadline, or on close() from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "base/clock.h"
#include "base/context.h"
#include "base/fd.h"
#include "base/result.h"

namespace vrel::net {

// What a non-blocking attempt needs before it can be tried again.
enum class Want { read, write };
template <typename T>
using Step = std::variant<Result<T>, Want>;

class Socket {
 public:
  // Takes ownership of a socket opened non-blocking; it is closed also when this fails.
  static Result<std::unique_ptr<Socket>> adopt(int fd);
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  // Keeps the descriptor open while a call works on it.
  class Use {
   public:
    Use(Use&& other) noexcept : socket_(std::exchange(other.socket_, nullptr)) {}
    Use& operator=(Use&&) = delete;
    ~Use();
    int fd() const;

   private:
    friend class Socket;
    explicit Use(Socket* socket) : socket_(socket) {}
    Socket* socket_;
  };
  // kClosed once close() was called.
  Result<Use> use();

  // Fails with kClosed after close(), with the context's error once it ended, and with
  // kTimedOut once `deadline` passed; these are checked in that order.
  Result<void> check(const Context& ctx, Deadline deadline);
  // Waits until the descriptor is ready for `want` or check() fails.
  Result<void> wait(const Context& ctx, Want want, Deadline deadline);
  // Sleeps for `d`; fails early like check() (without a deadline).
  Result<void> pause(const Context& ctx, Duration d);
  // Tries `attempt(fd)` and waits for what it wants until it gives a result.
  template <typename T, typename Attempt>
  Result<T> run(const Context& ctx, Deadline deadline, Attempt&& attempt);

  // Receives at least one byte into `out` (none: the peer ended the stream), sleeping in the
  // receive itself rather than in a wait before it, so that a stream of small messages costs one
  // system call each. Only close() and `deadline` end the sleep, which makes it the receive of
  // reads without a context; one thread receives this way at a time. Close to the deadline, and
  // where the platform cannot wake such a receive, it waits for readiness and then receives.
  Result<size_t> receiveWaiting(std::span<char> out, Deadline deadline);

  // Deadlines for the reads and writes that start later; Deadline::never() clears one.
  void setReadDeadline(Deadline d) { readDeadline_.store(encode(d)); }
  void setWriteDeadline(Deadline d) { writeDeadline_.store(encode(d)); }
  Deadline readDeadline() const { return decode(readDeadline_.load()); }
  Deadline writeDeadline() const { return decode(writeDeadline_.load()); }

  // Wakes every waiting call with kClosed; the descriptor itself is closed once the last call
  // using it ends. Safe from any thread, more than once.
  void close();
  bool closed() const;

 private:
  Socket(int fd, WakeFd closeEvent) : fd_(fd), closeEvent_(std::move(closeEvent)) {}
  void closeDescriptor();
  void release();
  // Waits for `events` on the descriptor (none: only the end of the time) until `until`;
  // reaching `until` is kTimedOut when `lateIsError`, else success.
  Result<void> waitUntil(const Context& ctx, short events, Deadline until, bool lateIsError);
  // Makes the descriptor fit receiveWaiting() once; false where it cannot.
  bool allowWaitingReceive(int fd);
  // Keeps the kernel's receive time-out ending before the deadline `left` from now, without a
  // system call per message while the deadline is renewed per message.
  Result<void> fitReceiveTimeout(int fd, std::optional<Duration> left);
  static int64_t encode(Deadline d);
  static Deadline decode(int64_t ticks);

  mutable std::mutex mu_;
  int fd_ = -1;
  WakeFd closeEvent_;
  bool closed_ = false;
  int users_ = 0;
  enum class WaitingReceive { untried, allowed, unsupported };
  WaitingReceive waitingReceive_ = WaitingReceive::untried;  // under mu_
  std::optional<Duration> receiveTimeout_;                    // the receiving thread's
  std::atomic<int64_t> readDeadline_{INT64_MAX};
  std::atomic<int64_t> writeDeadline_{INT64_MAX};
};

template <typename T, typename Attempt>
Result<T> Socket::run(const Context& ctx, Deadline deadline, Attempt&& attempt) {
  for (;;) {
    TRY(check(ctx, deadline));
    Step<T> step = ({
      Use use = TRY(this->use());
      attempt(use.fd());
    });
    if (auto* done = std::get_if<Result<T>>(&step)) return std::move(*done);
    TRY(wait(ctx, std::get<Want>(step), deadline));
  }
}

// Errors that a later attempt may not see again: a signal, a connection that ended before it
// was accepted, or a short lack of descriptors, buffers or memory.
bool isTransientError(int errnum);
// The transient errors that mean the system ran short of a resource (worth a pause).
bool isResourceError(int errnum);

// A context that never ends, for calls made without one.
const Context& noContext();

// A socket for a library that drives it itself (the HTTPS client of the updates opens its
// connections through this), made as ours are: non-blocking and never inherited by a child
// process. `family` and `type` are the system's values; -1 when none can be made.
int openLibrarySocket(int family, int type);

}  // namespace vrel::net
