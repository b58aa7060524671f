// Managers on real sockets, side by side on loopback addresses of this computer.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include "base/testing_platform.h"
#include "discovery/manager.h"
#include "discovery/test_support.h"
#include "net/net_testing.h"
#include "net/socket_calls.h"

namespace vrel::discovery {
namespace {

using testing::FakeNode;

// Why the tests of several loopback hosts skip on the Windows build.
constexpr const char* kLoopbackHosts =
    "Wine binds a UDP socket to its whole loopback device, so loopback hosts cannot be told apart";

net::IPAddress ip(std::string_view text) { return net::IPAddress::parse(text).value(); }

// A UDP port that is free on the loopback addresses right now.
uint16_t freePort() {
  auto probe = net::UdpSocket::listen("127.0.0.1:0").value();
  uint16_t port = probe->localAddress().port;
  probe->close();
  return port;
}

// The events one manager reports, waited for in real time.
class Events {
 public:
  std::function<void(const Event&)> sink() {
    return [this](const Event& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
      cv_.notify_all();
    };
  }
  // The first event of `kind` about `deviceID`, waiting up to `wait`.
  std::optional<Event> waitFor(EventKind kind, const std::string& deviceID, Duration wait = 5s) {
    std::unique_lock lock(mu_);
    std::optional<Event> found;
    cv_.wait_for(lock, wait, [&] {
      for (const Event& e : events_) {
        if (e.Kind == kind && e.Peer.DeviceID == deviceID) found = e;
      }
      return found.has_value();
    });
    return found;
  }
  size_t count() {
    std::lock_guard lock(mu_);
    return events_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// One manager with its own clock, running on its own thread until stopped.
struct Node {
  FakeNode identity;
  Events events;
  ManualClock clock;
  std::unique_ptr<Manager> manager;
  std::optional<CancelSource> cancel;
  std::future<Result<void>> run;

  Node(std::string seed, std::string_view bindHost, uint16_t port, std::vector<net::IPAddress> targets,
       std::set<std::string> paired = {}, std::function<void(net::UdpSocket&)> socketReady = {})
      : identity(seed) {
    Config config;
    config.DeviceID = identity.deviceID;
    config.Name = seed;
    config.Platform = "linux";
    config.Fingerprint = identity.fingerprint;
    config.DiscoveryPort = port;
    config.OnEvent = events.sink();
    config.IsPaired = [paired](std::string_view id, std::string_view) { return paired.contains(std::string(id)); };
    config.testBindHost = std::string(bindHost);
    config.testTargets = std::move(targets);
    config.testSocketReady = std::move(socketReady);
    manager = New(std::move(config)).value();
  }
  ~Node() { stop(); }

  void start() {
    cancel.emplace(Context::background(clock));
    run = std::async(std::launch::async, [this] { return manager->Run(cancel->context()); });
  }
  std::optional<Error> stop() {
    if (!run.valid()) return std::nullopt;
    cancel->cancel();
    auto r = run.get();
    return r ? std::nullopt : std::optional<Error>(r.error());
  }
  // Moves this node's clock a second at a time, so each tick's broadcast and sweep run.
  void advance(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock.advance(1s);
      std::this_thread::sleep_for(20ms);
    }
  }
};

TEST(Run, TwoManagersFindAndLoseEachOther) {
  SKIP_ON_WINDOWS(kLoopbackHosts);
  net::testing::TestBound bound(30s);
  const uint16_t port = freePort();
  Node a("alpha", "127.0.0.1", port, {ip("127.0.0.2")});
  Node b("beta", "127.0.0.2", port, {ip("127.0.0.1")});
  a.start();
  std::this_thread::sleep_for(100ms);  // a's first broadcast finds nobody
  b.start();

  auto found = a.events.waitFor(EventKind::kFound, b.identity.deviceID);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Peer.Address, "127.0.0.2:39482");
  EXPECT_EQ(found->Peer.Name, "beta");
  EXPECT_EQ(found->Peer.BootID, b.manager->bootID());

  // Unpaired, a does not answer b's announcement: b learns of a at a's next broadcast only.
  EXPECT_FALSE(b.events.waitFor(EventKind::kFound, a.identity.deviceID, 300ms).has_value());
  a.advance(1);
  ASSERT_TRUE(b.events.waitFor(EventKind::kFound, a.identity.deviceID).has_value());
  EXPECT_EQ(b.manager->Peer(a.identity.deviceID)->Address, "127.0.0.1:39482");

  // b goes silent (a's clock stood still at b's one sighting, and has moved 1 s since): a
  // sweeps it out at the first sweep more than 4 s after that sighting.
  const size_t before = a.events.count();
  std::optional<Error> stopped = b.stop();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_TRUE(stopped->is(kCancelled));
  a.advance(3);
  EXPECT_FALSE(a.events.waitFor(EventKind::kLost, b.identity.deviceID, 100ms).has_value());
  a.advance(1);
  auto lost = a.events.waitFor(EventKind::kLost, b.identity.deviceID);
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->Peer.Name, "beta");
  EXPECT_EQ(a.events.count(), before + 1);
  EXPECT_TRUE(a.manager->Peers().empty());
}

TEST(Run, PairedSenderIsAnsweredAtOnce) {
  SKIP_ON_WINDOWS(kLoopbackHosts);
  net::testing::TestBound bound(30s);
  const uint16_t port = freePort();
  FakeNode beta("beta");
  Node a("alpha", "127.0.0.1", port, {ip("127.0.0.2")}, {beta.deviceID});
  Node b("beta", "127.0.0.2", port, {ip("127.0.0.1")});
  a.start();
  std::this_thread::sleep_for(100ms);
  b.start();
  // No clock moves: b hears a only through a's reply to b's first announcement.
  ASSERT_TRUE(b.events.waitFor(EventKind::kFound, a.identity.deviceID).has_value());
  EXPECT_TRUE(a.manager->Peer(beta.deviceID).has_value());
}

TEST(Run, StartFailures) {
  net::testing::TestBound bound;
  const uint16_t port = freePort();
  auto holder = net::UdpSocket::listen("127.0.0.1:" + std::to_string(port)).value();
  Node busy("busy", "127.0.0.1", port, {});
  auto err = busy.manager->Run(Context::background());
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().text().rfind("listen for LAN discovery: ", 0), 0u) << err.error().text();
  holder->close();

  Config config;
  config.DeviceID = std::string(2000, 'a');  // too long to announce
  config.Platform = "windows";
  config.Fingerprint = FakeNode("big").fingerprint;
  config.DiscoveryPort = freePort();
  config.testBindHost = "127.0.0.1";
  auto big = New(config).value();
  EXPECT_EQ(big->Run(Context::background()).error().text(), "discovery packet exceeds limit");
}

int socketOption(net::UdpSocket& s, int name) {
  auto use = s.socket().use().value();
  return net::sys::intOption(use.fd(), SOL_SOCKET, name).value_or(-1);
}

TEST(Run, SocketBroadcastsWithItsBufferSizes) {
  net::testing::TestBound bound;
  std::promise<std::array<int, 3>> seen;
  Node a("alpha", "127.0.0.1", freePort(), {}, {}, [&](net::UdpSocket& s) {
    seen.set_value({socketOption(s, SO_BROADCAST), socketOption(s, SO_RCVBUF), socketOption(s, SO_SNDBUF)});
  });
  a.start();
  // Linux reports twice the sizes asked, for its own bookkeeping.
  const int reported = kWindowsBuild ? 1 : 2;
  EXPECT_EQ(seen.get_future().get(), (std::array<int, 3>{1, reported * 65536, reported * 16384}));
}

TEST(Run, CancellationEndsRunWithItsError) {
  net::testing::TestBound bound;
  Node a("alpha", "127.0.0.1", freePort(), {});
  a.start();
  std::this_thread::sleep_for(50ms);
  auto err = a.stop();
  ASSERT_TRUE(err.has_value());
  EXPECT_TRUE(err->is(kCancelled));
}

// Sends a datagram from 127.0.0.4 to `to`.
void sendFromElsewhere(std::string_view datagram, const net::SocketAddress& to) {
  auto s = net::UdpSocket::listen("127.0.0.4:0").value();
  ASSERT_TRUE(s->writeTo(net::noContext(), datagram, to).has_value());
}

TEST(Run, ReceiverOutlivesTransientErrorsAndQuietSeconds) {
  SKIP_ON_WINDOWS(kLoopbackHosts);
  net::testing::TestBound bound(30s);
  const uint16_t port = freePort();
  // Refusals of earlier sends surface on the next read once IP_RECVERR is on. Nobody listens on
  // the target, so every broadcast is refused. Windows sockets of ours never report them (the
  // socket layer turns that off), so there the quiet seconds and the sizes alone are tested.
  auto reportRefusals = [](net::UdpSocket& s) {
#ifdef __linux__
    auto use = s.socket().use().value();
    ASSERT_TRUE(net::sys::setIntOption(use.fd(), IPPROTO_IP, IP_RECVERR, 1, "set IP_RECVERR"));
#else
    (void)s;
#endif
  };
#ifdef __linux__
  {
    auto premise = net::UdpSocket::listen("127.0.0.1:0").value();
    reportRefusals(*premise);
    ASSERT_TRUE(premise->writeTo(net::noContext(), "x", net::SocketAddress{ip("127.0.0.3"), port}).has_value());
    std::this_thread::sleep_for(50ms);
    char buf[8];
    auto use = premise->socket().use().value();
    EXPECT_EQ(::recv(use.fd(), buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
  }
#endif
  Node a("alpha", "127.0.0.1", port, {ip("127.0.0.3")}, {}, reportRefusals);
  a.start();
  a.advance(2);  // more refused broadcasts
  std::this_thread::sleep_for(1200ms);  // past one read wait

  const net::SocketAddress to{ip("127.0.0.1"), port};
  const FakeNode peer("peer");
  std::string padded = peer.datagram("peer");
  padded.insert(padded.size() - 1, 2000 - padded.size(), ' ');
  sendFromElsewhere(padded, to);  // over the limit: dropped
  EXPECT_FALSE(a.events.waitFor(EventKind::kFound, peer.deviceID, 200ms).has_value());
  padded.erase(padded.size() - 1 - (2000 - MaxPacketBytes), 2000 - MaxPacketBytes);
  ASSERT_EQ(padded.size(), MaxPacketBytes);
  sendFromElsewhere(padded, to);
  auto found = a.events.waitFor(EventKind::kFound, peer.deviceID);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Peer.Address, "127.0.0.4:39482");
  EXPECT_TRUE(a.stop()->is(kCancelled));  // still running until now
}

}  // namespace
}  // namespace vrel::discovery
