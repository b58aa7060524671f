#include "net/tcp.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "net/sockaddr.h"
#include "net/socket_calls.h"

namespace vrel::net {

Error unexpectedEndOfStream() { return Error::of(kEndOfStream, "unexpected EOF"); }

namespace {

constexpr Duration kFirstAcceptPause = 5ms;
constexpr Duration kLongestAcceptPause = 1s;

// The addresses to try for a host: the literal itself, or what the resolver answers.
Result<std::vector<IPAddress>> resolveHost(const std::string& host) {
  if (host.empty()) return std::vector<IPAddress>{IPAddress::v4(127, 0, 0, 1)};
  if (auto ip = IPAddress::parse(host)) return std::vector<IPAddress>{*ip};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0) {
    return Error("lookup " + host + ": " + ::gai_strerror(rc));
  }
  std::vector<IPAddress> out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    IPAddress ip = detail::fromRaw(a->ai_addr).ip;
    if (std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
  }
  ::freeaddrinfo(found);
  return out;
}

Result<std::unique_ptr<TcpConnection>> connectTo(const Context& ctx, const SocketAddress& to, Deadline deadline) {
  int family = to.ip.is4() ? AF_INET : AF_INET6;
  int fd = sys::openSocket(family, SOCK_STREAM);
  if (fd < 0) return sys::lastErrorAs("socket");
  auto socket = TRY(Socket::adopt(fd));
  detail::RawAddress raw = detail::toRaw(to, family);
  if (sys::connectSocket(fd, raw.get(), raw.length) != 0) {
    if (!sys::connectPending(sys::lastError())) return sys::lastErrorAs("connect");
    TRY(socket->wait(ctx, Want::write, deadline));
    TRY(sys::connectResult(fd));
  }
  return TcpConnection::adopt(std::move(socket));
}

}  // namespace

TcpConnection::TcpConnection(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {
  Socket::Use use = socket_->use().value();
  local_ = detail::localAddressOf(use.fd());
  remote_ = detail::remoteAddressOf(use.fd());
}

Result<std::unique_ptr<TcpConnection>> TcpConnection::adopt(int fd) { return adopt(TRY(Socket::adopt(fd))); }

Result<std::unique_ptr<TcpConnection>> TcpConnection::adopt(std::unique_ptr<Socket> socket) {
  {
    Socket::Use use = TRY(socket->use());
    // Frames are small and latency matters more than the number of packets.
    TRY(sys::setIntOption(use.fd(), IPPROTO_TCP, TCP_NODELAY, 1, "set TCP_NODELAY"));
  }
  return std::unique_ptr<TcpConnection>(new TcpConnection(std::move(socket)));
}

Result<std::unique_ptr<TcpConnection>> TcpConnection::dial(const Context& ctx, std::string_view address,
                                                            DialOptions options) {
  auto fail = [&](Error cause) { return wrap(std::move(cause), "dial tcp " + std::string(address)); };
  // A loopback connect completes at once, so an ended context is checked before it.
  if (auto err = ctx.err()) return fail(std::move(*err));
  auto split = splitHostPort(address);
  if (!split) return fail(split.error());
  auto port = parsePort(split->second);
  if (!port) return fail(port.error());
  auto hosts = resolveHost(split->first);
  if (!hosts) return fail(hosts.error());
  Deadline deadline =
      options.timeout > Duration::zero() ? Deadline::after(systemClock(), options.timeout) : Deadline::never();
  std::optional<Error> last;
  for (const IPAddress& ip : *hosts) {
    auto conn = connectTo(ctx, SocketAddress{ip, *port}, deadline);
    if (conn) {
      if (options.keepAlive) {
        if (auto r = (*conn)->setKeepAlive(); !r) return fail(r.error());
      }
      return conn;
    }
    last = conn.error();
    // A cancelled or timed-out dial does not go on to the next address.
    if (last->is(kCancelled) || last->is(kDeadlineExceeded) || last->is(kTimedOut)) break;
  }
  return fail(last.value_or(Error("no address to dial")));
}

Result<size_t> TcpConnection::read(const Context& ctx, std::span<char> buf) {
  if (buf.empty()) return 0;
  return socket_->run<size_t>(ctx, socket_->readDeadline(), [&](int fd) -> Step<size_t> {
    long n = sys::receiveBytes(fd, buf.data(), buf.size());
    if (n > 0) return Result<size_t>(static_cast<size_t>(n));
    if (n == 0) return Result<size_t>(Error::of(kEndOfStream));
    if (sys::retryLater(sys::lastError())) return Want::read;
    return Result<size_t>(sys::lastErrorAs("read"));
  });
}

Result<void> TcpConnection::write(const Context& ctx, std::string_view data) {
  std::lock_guard lock(writeMu_);
  size_t done = 0;
  while (done < data.size()) {
    size_t n = TRY(socket_->run<size_t>(ctx, socket_->writeDeadline(), [&](int fd) -> Step<size_t> {
      long n = sys::sendBytes(fd, data.data() + done, data.size() - done);
      if (n >= 0) return Result<size_t>(static_cast<size_t>(n));
      if (sys::retryLater(sys::lastError())) return Want::write;
      return Result<size_t>(sys::lastErrorAs("write"));
    }));
    if (n == 0) return unexpectedEndOfStream();
    done += n;
  }
  return ok();
}

void TcpConnection::close() { socket_->close(); }

Result<void> TcpConnection::setKeepAlive(Duration period) {
  Socket::Use use = TRY(socket_->use());
  int seconds = static_cast<int>(std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(period).count()));
  return sys::setKeepAlive(use.fd(), seconds);
}

namespace {

Result<int> openListener(const SocketAddress& at, int family) {
  int fd = sys::openSocket(family, SOCK_STREAM);
  if (fd < 0) return sys::lastErrorAs("socket");
  auto fail = [fd](Error cause) {
    sys::closeSocket(fd);
    return cause;
  };
  if (auto prepared = sys::prepareListener(fd); !prepared) return fail(prepared.error());
  if (family == AF_INET6) {
    auto v6only = sys::setIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, at.ip.isUnspecified() ? 0 : 1, "set IPV6_V6ONLY");
    if (!v6only) return fail(v6only.error());
  }
  detail::RawAddress raw = detail::toRaw(at, family);
  if (sys::bindSocket(fd, raw.get(), raw.length) != 0) return fail(sys::lastErrorAs("bind"));
  if (sys::listenSocket(fd) != 0) return fail(sys::lastErrorAs("listen"));
  return fd;
}

}  // namespace

Result<std::unique_ptr<TcpListener>> TcpListener::listen(std::string_view address) {
  auto fail = [&](Error cause) { return wrap(std::move(cause), "listen tcp " + std::string(address)); };
  auto at = parseSocketAddress(address);
  if (!at) return fail(at.error());
  Result<int> fd = Error("no socket");
  if (at->ip.isUnspecified()) {
    fd = openListener(*at, AF_INET6);
    // Without IPv6 on this system the unspecified address listens on IPv4 only.
    if (!fd && (fd.error().sysErrno() == EAFNOSUPPORT || fd.error().sysErrno() == EADDRNOTAVAIL)) {
      fd = openListener(*at, AF_INET);
    }
  } else {
    fd = openListener(*at, at->ip.is4() ? AF_INET : AF_INET6);
  }
  if (!fd) return fail(fd.error());
  auto socket = Socket::adopt(*fd);
  if (!socket) return fail(socket.error());
  SocketAddress bound = detail::localAddressOf(*fd);
  return std::unique_ptr<TcpListener>(new TcpListener(std::move(*socket), bound));
}

Result<std::unique_ptr<TcpConnection>> TcpListener::accept(const Context& ctx) {
  Duration pause{0};
  for (;;) {
    auto fd = socket_->run<int>(ctx, Deadline::never(), [](int listenFd) -> Step<int> {
      int c = sys::acceptConnection(listenFd);
      if (c >= 0) return Result<int>(c);
      if (sys::lastError() == EAGAIN || sys::lastError() == EWOULDBLOCK) return Want::read;
      return Result<int>(sys::lastErrorAs("accept"));
    });
    std::optional<int> errnum;
    if (fd) {
      auto conn = TcpConnection::adopt(*fd);
      if (conn) return conn;
      // A connection that cannot be set up is dropped; the listener goes on.
      errnum = conn.error().sysErrno();
    } else {
      errnum = fd.error().sysErrno();
      if (!errnum || !isTransientError(*errnum)) return fd.error();
    }
    if (errnum && isResourceError(*errnum)) {
      pause = pause == Duration::zero() ? kFirstAcceptPause : std::min(pause * 2, kLongestAcceptPause);
      TRY(socket_->pause(ctx, pause));
    }
  }
}

}  // namespace vrel::net
