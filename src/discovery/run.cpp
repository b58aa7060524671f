// The manager's two tasks on its socket: the receiver and the announcer.
#include <string>

#include "base/channel.h"
#include "base/task.h"
#include "discovery/manager.h"
#include "discovery/targets.h"

namespace vrel::discovery {

namespace {

constexpr int kReceiveBufferBytes = 65536;
constexpr int kSendBufferBytes = 16384;
constexpr Duration kReadWait = 1s;          // how often an idle receiver looks at its context
constexpr Duration kWriteDeadline = 250ms;  // every datagram sent
constexpr Duration kSweepPeriod = 1s;

// Socket deadlines are on the system clock, whatever clock the table runs on.
Deadline socketDeadline(Duration d) { return Deadline::after(systemClock(), d); }

// The first tick after `now` of a ticker that last fired at `last`; missed ticks are dropped.
MonoTime nextTick(MonoTime last, Duration period, MonoTime now) {
  MonoTime next = last + period;
  if (next <= now) next += ((now - next) / period + 1) * period;
  return next;
}

}  // namespace

Result<std::unique_ptr<net::UdpSocket>> Manager::openSocket() const {
  const std::string host = config_.testBindHost.empty() ? "0.0.0.0" : config_.testBindHost;
  auto listened = net::UdpSocket::listen(net::joinHostPort(host, std::to_string(config_.DiscoveryPort)));
  if (!listened) return wrap(listened.error(), "listen for LAN discovery");
  std::unique_ptr<net::UdpSocket> socket = std::move(*listened);
  auto failed = [&](Error err, std::string_view context) {
    socket->close();
    return wrap(std::move(err), context);
  };
  if (auto r = socket->setBroadcast(true); !r) return failed(r.error(), "listen for LAN discovery");
  if (auto r = socket->setReceiveBuffer(kReceiveBufferBytes); !r) return failed(r.error(), "configure discovery read buffer");
  if (auto r = socket->setSendBuffer(kSendBufferBytes); !r) return failed(r.error(), "configure discovery write buffer");
  if (config_.testSocketReady) config_.testSocketReady(*socket);
  return socket;
}

Result<void> Manager::Run(const Context& ctx) {
  std::unique_ptr<net::UdpSocket> socket = TRY(openSocket());
  auto packet = encodeAdvertisement(own_);
  if (!packet) {
    socket->close();
    return packet.error();
  }

  // Room for both results, so a task never blocks on posting its own.
  Channel<std::optional<Error>> results(2);
  CancelSource tasks(ctx);
  bool cancelled = false;
  {
    TaskLauncher launcher([&](std::string_view name, std::string_view what) {
      results.trySend(Error("discovery " + std::string(name) + " failed: " + std::string(what)));
    });
    auto post = [&](Result<void> r) { results.trySend(r ? std::nullopt : std::optional<Error>(r.error())); };
    launcher.launch("receiver", [&] { post(receiveLoop(tasks.context(), *socket, *packet)); });
    launcher.launch("announcer", [&] { post(announceLoop(tasks.context(), *socket, *packet)); });
    cancelled = waitFirst({&ctx, &results}) == 0;
    socket->close();
    tasks.cancel();
    launcher.waitAll();
  }
  if (cancelled) return *ctx.err();
  std::optional<Error> first = results.tryReceive().value_or(std::nullopt);
  if (!first || first->is(kClosed) || first->is(kCancelled)) return ok();
  return *std::move(first);
}

Result<void> Manager::receiveLoop(const Context& ctx, net::UdpSocket& socket, const std::string& packet) {
  char buffer[MaxPacketBytes + 1];  // one byte more shows a datagram over the limit
  for (;;) {
    socket.setReadDeadline(socketDeadline(kReadWait));
    // Transient failures (a signal, short buffers, an earlier send's refusal) are retried there.
    auto got = socket.readFrom(ctx, buffer);
    if (!got) {
      if (!got.error().is(kTimedOut)) return got.error();
      if (auto err = ctx.err()) return *err;
      continue;
    }
    auto reply = receive(std::string_view(buffer, got->size), got->from, ctx.clock().now());
    if (!reply) continue;
    socket.setWriteDeadline(socketDeadline(kWriteDeadline));
    (void)socket.writeTo(ctx, packet, *reply);  // a lost reply is made good by the next broadcast
  }
}

Result<void> Manager::announceLoop(const Context& ctx, net::UdpSocket& socket, const std::string& packet) {
  const Clock& clock = ctx.clock();
  broadcast(ctx, socket, packet);
  MonoTime nextAnnounce = clock.now() + config_.Interval;
  MonoTime nextSweep = clock.now() + kSweepPeriod;
  for (;;) {
    waitFirst({&ctx}, Deadline::at(std::min(nextAnnounce, nextSweep)), clock);
    if (auto err = ctx.err()) return *err;
    const MonoTime now = clock.now();
    if (now >= nextAnnounce) {
      broadcast(ctx, socket, packet);
      nextAnnounce = nextTick(nextAnnounce, config_.Interval, now);
    }
    if (now >= nextSweep) {
      sweep(now);
      nextSweep = nextTick(nextSweep, kSweepPeriod, now);
    }
  }
}

void Manager::broadcast(const Context& ctx, net::UdpSocket& socket, const std::string& packet) const {
  // Computed each time, so interfaces that come up later are used.
  std::vector<net::IPAddress> targets;
  if (config_.testTargets) {
    targets = *config_.testTargets;
  } else if (auto current = currentBroadcastTargets()) {
    targets = std::move(*current);
  }
  const auto port = static_cast<uint16_t>(config_.DiscoveryPort);
  for (const net::IPAddress& target : targets) {
    socket.setWriteDeadline(socketDeadline(kWriteDeadline));
    (void)socket.writeTo(ctx, packet, net::SocketAddress{target, port});  // the next round tries again
  }
}

}  // namespace vrel::discovery
