#include "net/udp.h"

#include <cerrno>

#include "net/sockaddr.h"
#include "net/socket_calls.h"

namespace vrel::net {

namespace {
constexpr Duration kReceivePause = 5ms;
}  // namespace

Result<std::unique_ptr<UdpSocket>> UdpSocket::listen(std::string_view address) {
  auto fail = [&](Error cause) { return wrap(std::move(cause), "listen udp " + std::string(address)); };
  auto at = parseSocketAddress(address);
  if (!at) return fail(at.error());
  int family = at->ip.is4() ? AF_INET : AF_INET6;
  int fd = sys::openSocket(family, SOCK_DGRAM);
  if (fd < 0) return fail(sys::lastErrorAs("socket"));
  auto socket = Socket::adopt(fd);
  if (!socket) return fail(socket.error());
  detail::RawAddress raw = detail::toRaw(*at, family);
  if (sys::bindSocket(fd, raw.get(), raw.length) != 0) return fail(sys::lastErrorAs("bind"));
  SocketAddress local = detail::localAddressOf(fd);
  return std::unique_ptr<UdpSocket>(new UdpSocket(std::move(*socket), family, local));
}

Result<void> UdpSocket::setOption(int name, int value, std::string_view what) {
  Socket::Use use = TRY(socket_->use());
  return sys::setIntOption(use.fd(), SOL_SOCKET, name, value, what);
}

Result<void> UdpSocket::setBroadcast(bool on) { return setOption(SO_BROADCAST, on ? 1 : 0, "set SO_BROADCAST"); }
Result<void> UdpSocket::setReceiveBuffer(int bytes) { return setOption(SO_RCVBUF, bytes, "set SO_RCVBUF"); }
Result<void> UdpSocket::setSendBuffer(int bytes) { return setOption(SO_SNDBUF, bytes, "set SO_SNDBUF"); }

Result<Datagram> UdpSocket::readFrom(const Context& ctx, std::span<char> buf) {
  for (;;) {
    auto got = socket_->run<Datagram>(ctx, socket_->readDeadline(), [&](int fd) -> Step<Datagram> {
      detail::RawAddress from;
      from.length = sizeof from.storage;
      long n = sys::receiveFrom(fd, buf.data(), buf.size(), from.get(), &from.length);
      if (n >= 0) return Result<Datagram>(Datagram{static_cast<size_t>(n), detail::fromRaw(from.get())});
      if (sys::lastError() == EAGAIN || sys::lastError() == EWOULDBLOCK) return Want::read;
      return Result<Datagram>(sys::lastErrorAs("read"));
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
    long n = sys::sendTo(fd, data.data(), data.size(), raw.get(), raw.length);
    if (n >= 0) return ok();
    if (sys::retryLater(sys::lastError())) return Want::write;
    return Result<void>(sys::lastErrorAs("write udp " + to.toString()));
  });
}

}  // namespace vrel::net
