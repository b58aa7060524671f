// A byte-stream connection shared by the LAN channels: one task reads, several may write, and
// any task may close it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "net/address.h"
#include "net/socket.h"

namespace vrel::net {

class Conn {
 public:
  virtual ~Conn() = default;

  // Reads at least one byte (nothing for an empty buffer). Errors: kEndOfStream when the peer
  // closed its side, kTimedOut past the read deadline, the context's error once it ended,
  // kClosed after close().
  virtual Result<size_t> read(const Context& ctx, std::span<std::byte> buf) = 0;
  // Writes every byte, whole with respect to other writers. Errors as read(); a write that
  // moves nothing is kEndOfStream ("unexpected EOF").
  virtual Result<void> write(const Context& ctx, std::span<const std::byte> data) = 0;
  // Wakes blocked reads and writes with kClosed; safe from any thread, more than once.
  virtual void close() = 0;

  virtual void setReadDeadline(Deadline d) = 0;
  virtual void setWriteDeadline(Deadline d) = 0;
  void setDeadline(Deadline d) {
    setReadDeadline(d);
    setWriteDeadline(d);
  }
  virtual SocketAddress localAddress() const = 0;
  virtual SocketAddress remoteAddress() const = 0;

  Result<size_t> read(std::span<std::byte> buf) { return read(noContext(), buf); }
  Result<void> write(std::span<const std::byte> data) { return write(noContext(), data); }
  Result<void> write(const Context& ctx, std::string_view text) { return write(ctx, std::as_bytes(std::span(text))); }
  Result<void> write(std::string_view text) { return write(noContext(), text); }
};

// The error of a write that moved nothing.
Error unexpectedEndOfStream();

}  // namespace vrel::net
