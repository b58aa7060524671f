#include "net/udp.h"

#include <sys/socket.h>

#include <cerrno>

#include "net/sockaddr.h"

namespace vrel::net {

namespace {
constexpr Duration kReceivePause = 5ms;
}  // namespace

Result<std::unique_ptr<UdpSocket>> UdpSocket::listen(std::string_view address) {
  auto fail = [&](Error cause) { return wrap(std::move(cause), "listen udp " + std::string(address)); };
  auto at = parseSocketAddress(address);
  if (!at) return fail(at.error());
  int family = at->ip.is4() ? AF_INET : AF_INET6;
  int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(Error::fromErrno("socket", errno));
  auto socket = Socket::adopt(fd);
  if (!socket) return fail(socket.error());
  detail::RawAddress raw = detail::toRaw(*at, family);
  if (::bind(fd, raw.get(), raw.length) != 0) return fail(Error::fromErrno("bind", errno));
  SocketAddress local = detail::localAddressOf(fd);
  return std::unique_ptr<UdpSocket>(new UdpSocket(std::move(*socket), family, local));
}

Result<void> UdpSocket::setOption(int name, int value, std::string_view what) {
  Socket::Use use = TRY(socket_->use());
  if (::setsockopt(use.fd(), SOL_SOCKET, name, &value, sizeof value) != 0) return Error::fromErrno(what, errno);
  return ok();
}

Result<void> UdpSocket::setBroadcast(bool on) { return setOption(SO_BROADCAST, on ? 1 : 0, "set SO_BROADCAST"); }
Result<void> UdpSocket::setReceiveBuffer(int bytes) { return setOption(SO_RCVBUF, bytes, "set SO_RCVBUF"); }
Result<void> UdpSocket::setSendBuffer(int bytes) { return setOption(SO_SNDBUF, bytes, "set SO_SNDBUF"); }

Result<Datagram> UdpSocket::readFrom(const Context& ctx, std::span<char> buf) {
  for (;;) {
    auto got = socket_->run<Datagram>(ctx, socket_->readDeadline(), [&](int fd) -> Step<Datagram> {
      detail::RawAddress from;
      from.length = sizeof from.storage;
      ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, from.get(), &from.length);
      if (n >= 0) return Result<Datagram>(Datagram{static_cast<size_t>(n), detail::fromRaw(from.get())});
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Want::read;
      return Result<Datagram>(Error::fromErrno("read", errno));
    });
    if (got) return got;
    std::optional<int> errnum = got.error().sysErrno();
    // An earlier send's refusal (ICMP) surfaces here too; it says nothing about this socket.
    if (!errnum || !(isTransientError(*errnum) || *errnum == ECONNREFUSED)) return got;
    if (isResourceError(*errnum)) TRY(socket_->pause(ctx, kReceivePause));
  }
}

Result<void> UdpSocket::writeTo(const Context& ctx, std::string_view data, const SocketAddress& to) {
  if (family_ == AF_INET && !to.ip.is4()) return Error("write udp " + to.toString() + ": IPv6 address on an IPv4 socket");
  detail::RawAddress raw = detail::toRaw(to, family_);
  return socket_->run<void>(ctx, socket_->writeDeadline(), [&](int fd) -> Step<void> {
    ssize_t n = ::sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, raw.get(), raw.length);
    if (n >= 0) return ok();
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Want::write;
    return Result<void>(Error::fromErrno("write udp " + to.toString(), errno));
  });
}

}  // namespace vrel::net
