// TCP connections and the listener of the LAN channels.
#pragma once

#include <memory>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "net/address.h"
#include "net/conn.h"
#include "net/socket.h"

namespace vrel::net {

inline constexpr Duration kKeepAlivePeriod = 30s;

struct DialOptions {
  // Bound on connecting, beside the context; zero means none.
  Duration timeout{0};
  // TCP keep-alive probes every kKeepAlivePeriod.
  bool keepAlive = false;
};

class TcpConnection final : public Conn {
 public:
  // Connects to "host:port" (an IP literal or a name the resolver knows).
  static Result<std::unique_ptr<TcpConnection>> dial(const Context& ctx, std::string_view address,
                                                     DialOptions options = {});
  // Adopts a connected non-blocking descriptor.
  static Result<std::unique_ptr<TcpConnection>> adopt(int fd);
  static Result<std::unique_ptr<TcpConnection>> adopt(std::unique_ptr<Socket> socket);

  using Conn::read;
  using Conn::write;
  Result<size_t> read(const Context& ctx, std::span<char> buf) override;
  Result<void> write(const Context& ctx, std::string_view data) override;
  void close() override;
  void setReadDeadline(Deadline d) override { socket_->setReadDeadline(d); }
  void setWriteDeadline(Deadline d) override { socket_->setWriteDeadline(d); }
  SocketAddress localAddress() const override { return local_; }
  SocketAddress remoteAddress() const override { return remote_; }

  // Keep-alive probes after `period` of silence and every `period` after that.
  Result<void> setKeepAlive(Duration period = kKeepAlivePeriod);
  // The descriptor under this connection, for the TLS layer and for option queries.
  Socket& socket() { return *socket_; }

 private:
  explicit TcpConnection(std::unique_ptr<Socket> socket);
  std::unique_ptr<Socket> socket_;
  std::mutex writeMu_;
  SocketAddress local_;
  SocketAddress remote_;
};

class TcpListener {
 public:
  // Listens on "ip:port" (an IP literal or an empty host). An unspecified IPv4 host ("0.0.0.0:port" or ":port") listens on
  // IPv4 and IPv6 together where the system has IPv6.
  static Result<std::unique_ptr<TcpListener>> listen(std::string_view address);

  // The next connection. Transient failures are retried (after a short pause when the system
  // ran short of descriptors or memory); kClosed once close() was called.
  Result<std::unique_ptr<TcpConnection>> accept(const Context& ctx);
  void close() { socket_->close(); }
  SocketAddress address() const { return address_; }

 private:
  TcpListener(std::unique_ptr<Socket> socket, SocketAddress address)
      : socket_(std::move(socket)), address_(address) {}
  std::unique_ptr<Socket> socket_;
  SocketAddress address_;
};

}  // namespace vrel::net
