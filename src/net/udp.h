// UDP sockets for discovery: broadcast, buffer sizes, deadlines.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "net/address.h"
#include "net/socket.h"

namespace vrel::net {

struct Datagram {
  size_t size = 0;  // a datagram longer than the buffer fills it and its rest is lost
  SocketAddress from;
};

class UdpSocket {
 public:
  // Binds "host:port": IPv4 for an IPv4 or empty host ("0.0.0.0:39480", ":39480"), else IPv6.
  static Result<std::unique_ptr<UdpSocket>> listen(std::string_view address);

  Result<void> setBroadcast(bool on);
  Result<void> setReceiveBuffer(int bytes);
  Result<void> setSendBuffer(int bytes);

  // The next datagram. Transient receive failures are retried; errors as Conn::read.
  Result<Datagram> readFrom(const Context& ctx, std::span<char> buf);
  Result<void> writeTo(const Context& ctx, std::string_view data, const SocketAddress& to);

  void setReadDeadline(Deadline d) { socket_->setReadDeadline(d); }
  void setWriteDeadline(Deadline d) { socket_->setWriteDeadline(d); }
  void close() { socket_->close(); }
  SocketAddress localAddress() const { return local_; }
  // The descriptor under this socket, for option queries.
  Socket& socket() { return *socket_; }

 private:
  UdpSocket(std::unique_ptr<Socket> socket, int family, SocketAddress local)
      : socket_(std::move(socket)), family_(family), local_(local) {}
  Result<void> setOption(int name, int value, std::string_view what);

  std::unique_ptr<Socket> socket_;
  int family_;
  SocketAddress local_;
};

}  // namespace vrel::net
