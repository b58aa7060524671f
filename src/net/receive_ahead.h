// A thread of its own receives a connected socket's bytes ahead of the reader into a buffer. A
// reader that decrypts a long stream then spends its time decrypting instead of in the kernel's
// receive, which on loopback also carries the sender's acknowledgements and frees its buffers:
// in a bulk transfer that was about a quarter of the reading thread's time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "net/socket.h"

namespace vrel::net {

inline constexpr size_t kReceiveAheadBytes = 2 << 20;

class ReceiveAhead {
 public:
  // Starts receiving from `socket`, which must outlive this. Receiving ends at the end of the
  // stream, at the first failure (the socket's close() included), past the socket's read
  // deadline while nothing comes, or at stop().
  explicit ReceiveAhead(Socket& socket, size_t capacity = kReceiveAheadBytes);
  ReceiveAhead(const ReceiveAhead&) = delete;
  ReceiveAhead& operator=(const ReceiveAhead&) = delete;
  ~ReceiveAhead();

  // Takes up to out.size() of the bytes received so far, in order; 0 when none are there now.
  size_t take(std::span<char> out);
  // Waits until there are bytes to take or receiving has ended, or `deadline` passes (kTimedOut).
  // After the end of the stream, or a stop(), success with nothing to take; after a failure, the
  // failure.
  Result<void> waitForBytes(Deadline deadline);
  // True while the thread receives, or bytes it received wait to be taken.
  bool active();
  // Ends receiving; the bytes received stay to be taken.
  void stop();
  // The stream's end reached, with every byte taken.
  bool endedAndEmpty();

 private:
  void loop();
  // Under mu_: the room left, and where it starts.
  std::span<char> room();

  Socket& socket_;
  CancelSource cancel_{Context::background()};
  std::mutex mu_;
  std::condition_variable changed_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t taken_ = 0;     // bytes taken since the start; the buffer is a ring
  size_t received_ = 0;  // bytes received since the start
  bool ended_ = false;   // the peer ended the stream
  bool receiving_ = true;
  bool stopping_ = false;
  bool readerWaits_ = false;
  bool receiverWaits_ = false;
  std::optional<Error> failure_;
  std::thread thread_;
};

}  // namespace vrel::net
