// A byte-stream connection shared by the LAN channels: one task reads, several may write, and
// any task may close it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/io.h"
#include "base/result.h"
#include "net/address.h"
#include "net/socket.h"

namespace vrel::net {

class Conn : public Reader, public Writer {
 public:

  // Reads at least one byte (nothing for an empty buffer). Errors: kEndOfStream when the peer
  // closed its side, kTimedOut past the read deadline, the context's error once it ended,
  // kClosed after close().
  virtual Result<size_t> read(const Context& ctx, std::span<char> buf) = 0;
  // Writes every byte, whole with respect to other writers. Errors as read(); a write that
  // moves nothing is kEndOfStream ("unexpected EOF").
  virtual Result<void> write(const Context& ctx, std::string_view data) = 0;
  // Wakes blocked reads and writes with kClosed; safe from any thread, more than once.
  virtual void close() = 0;

  // For a reader about to take a long stream in large reads: where the connection can, a thread
  // of its own receives ahead of the reads until stopReceivingAhead(). Meanwhile reads end by
  // close() and the read deadline, not by their context, as reads without one do. Both are
  // called by the reading task.
  virtual void receiveAhead() {}
  virtual void stopReceivingAhead() {}

  // True when bytes already received wait to be read, so that a read now would not wait for the
  // network. False where the connection cannot tell.
  virtual bool bytesWaiting() { return false; }
  virtual void setReadDeadline(Deadline d) = 0;
  virtual void setWriteDeadline(Deadline d) = 0;
  void setDeadline(Deadline d) {
    setReadDeadline(d);
    setWriteDeadline(d);
  }
  virtual SocketAddress localAddress() const = 0;
  virtual SocketAddress remoteAddress() const = 0;

  // Reader and Writer without a context: only the deadlines and close() bound them.
  Result<size_t> read(std::span<char> buf) final { return read(noContext(), buf); }
  Result<void> write(std::string_view data) final { return write(noContext(), data); }
};

// The error of a write that moved nothing.
Error unexpectedEndOfStream();

}  // namespace vrel::net
