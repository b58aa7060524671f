// The engine's listener as a client meets it: admission limits, the handshake bound, the
// channels in the order the server prefers them, and who a paired channel's client is.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/encoding.h"
#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "engine/pairing/channels.h"
#include "identity/certificate.h"
#include "identity/pinning.h"
#include "lanline/tls_loopback.h"
#include "net/tls.h"

namespace vrel::engine {
namespace {

using testing::EventLog;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::Running;
using testing::textOf;

// The channels in the order the server offers them.
const std::vector<std::string> kOffered = {
    "vrel-sync-pair/3",      "vrel-sync-mouse/5-live", "vrel-sync-mouse/5",     "vrel-sync-command/4",
    "vrel-sync-clipboard/3", "vrel-sync-clipboard/1",  "vrel-sync-clipboard/2", "vrel-sync-files/1",
    "vrel-sync-drag/1",
};

enum class Seen { kClosed, kWaiting, kData };

// What a connection gets from the engine within `wait`: the end of the stream, nothing, or bytes.
Seen await(net::Conn& conn, Duration wait) {
  conn.setReadDeadline(Deadline::after(systemClock(), wait));
  char byte;
  auto read = conn.read(std::span<char>(&byte, 1));
  if (read) return Seen::kData;
  if (read.error().is(kTimedOut)) return Seen::kWaiting;
  return Seen::kClosed;
}

class EngineAdmission : public testing::EngineFolders {
 protected:
  void start(const Clock& clock = systemClock()) {
    engine = newEngine(configFor("poste", log));
    ASSERT_TRUE(engine);
    running.emplace(*engine, clock);
    ASSERT_GE(log.waitFor(named("engine_ready")), 0);
    address = engine->listenAddress()->toString();
  }

  std::unique_ptr<net::TcpConnection> dial() {
    auto conn = net::TcpConnection::dial(Context::background(), address, {.timeout = 2s});
    EXPECT_TRUE(conn) << conn.error().text();
    return conn ? std::move(*conn) : nullptr;
  }

  // A TLS client of `as`, pinning the engine's certificate and offering `protocols`.
  Result<std::unique_ptr<net::TlsStream>> dialTls(const identity::Identity& as, std::vector<std::string> protocols) {
    auto config = TRY(identity::ClientTLSConfig(as, engine->identity().Fingerprint, "unused"));
    config.protocols = std::move(protocols);
    config.handshakeTimeout = 5s;
    auto tcp = TRY(net::TcpConnection::dial(Context::background(), address, {.timeout = 2s}));
    return net::TlsStream::client(Context::background(), std::move(tcp), config);
  }

  // The log lines at `level` from index `from` on.
  size_t logsAt(std::string_view level, size_t from) const {
    auto events = log.events();
    return std::count_if(events.begin() + static_cast<ptrdiff_t>(from), events.end(),
                         [&](const Event& e) { return nameOf(e) == "log" && textOf(e, "level") == level; });
  }

  ManualClock clock;  // outlives the engine, whose contexts may run on it
  EventLog log;
  std::unique_ptr<Engine> engine;
  std::optional<Running> running;
  std::string address;
};

TEST_F(EngineAdmission, RateAndSlotLimitsThenTheHandshakeBoundFreesSlots) {
  start(clock);
  const size_t started = log.events().size();

  // One host, one window: twelve connections wait for their handshake, the thirteenth is closed.
  std::vector<std::unique_ptr<net::TcpConnection>> first;
  for (int i = 0; i < 13; ++i) first.push_back(dial());
  EXPECT_EQ(await(*first.back(), 2s), Seen::kClosed);
  first.pop_back();
  for (auto& conn : first) EXPECT_EQ(await(*conn, 50ms), Seen::kWaiting);

  // A new window: four more fill the host's sixteen slots; the seventeenth takes the slot of
  // the oldest connection still in its handshake, which is closed for it.
  clock.advance(kIncomingWindow);
  std::vector<std::unique_ptr<net::TcpConnection>> second;
  for (int i = 0; i < 5; ++i) second.push_back(dial());
  EXPECT_EQ(await(*first.front(), 2s), Seen::kClosed);
  first.erase(first.begin());
  for (auto& conn : first) EXPECT_EQ(await(*conn, 50ms), Seen::kWaiting);
  for (auto& conn : second) EXPECT_EQ(await(*conn, 50ms), Seen::kWaiting);

  // Eight seconds after they came, the other eleven handshakes are abandoned and their slots freed.
  clock.advance(kHandshakeLimit - kIncomingWindow);
  for (auto& conn : first) EXPECT_EQ(await(*conn, 2s), Seen::kClosed);
  for (auto& conn : second) EXPECT_EQ(await(*conn, 50ms), Seen::kWaiting);
  auto again = dial();
  EXPECT_EQ(await(*again, 200ms), Seen::kWaiting);

  // Admission refusals and abandoned handshakes say nothing.
  EXPECT_EQ(logsAt("warning", started), 0u);
}

TEST_F(EngineAdmission, FourthPairingConnectionWithinAMinuteIsClosedAfterItsHandshake) {
  start(clock);
  const identity::Identity client = lanline::testing::makeIdentity("client");

  std::vector<std::unique_ptr<net::TlsStream>> waiting;
  for (int i = 0; i < 3; ++i) {
    auto stream = dialTls(client, {"vrel-sync-pair/3"});
    ASSERT_TRUE(stream) << stream.error().text();
    EXPECT_EQ(await(**stream, 100ms), Seen::kWaiting);  // the pairing server waits for the hello
    waiting.push_back(std::move(*stream));
  }
  auto fourth = dialTls(client, {"vrel-sync-pair/3"});
  ASSERT_TRUE(fourth) << fourth.error().text();
  EXPECT_EQ((*fourth)->protocol(), "vrel-sync-pair/3");
  EXPECT_EQ(await(**fourth, 2s), Seen::kClosed);  // not a byte of pairing

  // The minute ends: the three waiting connections reach the end of their life, and a new
  // window admits pairing again.
  clock.advance(kPairingWindow);
  for (auto& conn : waiting) EXPECT_EQ(await(*conn, 2s), Seen::kClosed);
  auto next = dialTls(client, {"vrel-sync-pair/3"});
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(await(**next, 100ms), Seen::kWaiting);
}

TEST_F(EngineAdmission, ChannelsRoutedInTheServersOrder) {
  start();
  const identity::Identity client = lanline::testing::makeIdentity("client");

  // Offered in reverse, the table without its first k ids negotiates the id at k.
  for (size_t k = 0; k < kOffered.size(); ++k) {
    SCOPED_TRACE(kOffered[k]);
    std::vector<std::string> offered(kOffered.begin() + static_cast<ptrdiff_t>(k), kOffered.end());
    std::ranges::reverse(offered);
    auto stream = dialTls(client, offered);
    ASSERT_TRUE(stream) << stream.error().text();
    EXPECT_EQ((*stream)->protocol(), kOffered[k]);
  }

  // No id offered: the handshake completes and the channel is refused as unknown.
  auto bare = dialTls(client, {});
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_EQ((*bare)->protocol(), "");
  EXPECT_GE(log.waitFor(logged("warning", std::string(kUnknownChannelRefused))), 0);
  EXPECT_EQ(await(**bare, 2s), Seen::kClosed);

  // Only ids outside the table: the handshake itself fails.
  EXPECT_FALSE(dialTls(client, {"vrel-sync-mouse/4"}));
}

TEST_F(EngineAdmission, RefusalsThatComeFastAreSummarisedOncePerSecond) {
  start(clock);
  const identity::Identity client = lanline::testing::makeIdentity("client");
  const size_t from = log.events().size();
  for (int i = 0; i < 6; ++i) {
    auto bare = dialTls(client, {});
    ASSERT_TRUE(bare) << bare.error().text();
    EXPECT_EQ(await(**bare, 2s), Seen::kClosed);
  }
  // The first is told at once, the five others in one line when the second has ended.
  EXPECT_EQ(logsAt("warning", from), 1u);
  clock.advance(kRefusalSummaryWindow);
  EXPECT_GE(log.waitFor(logged("warning", refusalSummary(kUnknownChannelRefused, 5)), 2s, from), 0);
  EXPECT_EQ(logsAt("warning", from), 2u);
}

// The timer the kernel runs for the IPv4 TCP socket from `localPort` to `remotePort` (the
// "tr" column of /proc/net/tcp: 2 is the keep-alive timer), or -1 when there is no such socket.
int tcpTimer(uint16_t localPort, uint16_t remotePort) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer;
    fields >> slot >> local >> remote >> state >> queues >> timer;
    auto portOf = [](const std::string& address) { return std::stoi(address.substr(address.find(':') + 1), nullptr, 16); };
    if (portOf(local) == localPort && portOf(remote) == remotePort) return std::stoi(timer.substr(0, 2), nullptr, 16);
  }
  return -1;
}

TEST_F(EngineAdmission, AcceptedConnectionsAreKeptAlive) {
  start();
  auto conn = dial();
  ASSERT_TRUE(conn);
  const uint16_t enginePort = engine->listenAddress()->port;
  const uint16_t clientPort = conn->localAddress().port;
  int timer = -1;
  for (int i = 0; i < 100 && timer != 2; ++i) {
    std::this_thread::sleep_for(20ms);
    timer = tcpTimer(enginePort, clientPort);
  }
  EXPECT_EQ(timer, 2);
}

// A pair of `id` as the engine stores it after pairing, with `fingerprint` in place of its own.
store::Pair pairOf(const identity::Identity& id, std::string_view fingerprint) {
  return testing::storedPair(id.ID, id.Name, hex::encode(fingerprint));
}

TEST_F(EngineAdmission, PairedChannelPeersByTheirCertificate) {
  auto made = newEngine(configFor("poste", log));
  ASSERT_TRUE(made);
  Engine& node = *made;
  const identity::Identity server = lanline::testing::makeIdentity("serveur");
  const identity::Identity paired = lanline::testing::makeIdentity("appairé");
  const identity::Identity stranger = lanline::testing::makeIdentity("inconnu");
  const identity::Identity renewed = lanline::testing::makeIdentity("renouvelé");
  ASSERT_TRUE(node.store().PutPair(pairOf(paired, paired.Fingerprint)));
  // Same device id, other bytes after the first sixteen.
  std::string changed = renewed.Fingerprint;
  changed.back() = static_cast<char>(changed.back() ^ 0x01);
  ASSERT_TRUE(node.store().PutPair(pairOf(renewed, changed)));

  auto extra = identity::createCertificate("autre", systemClock().wallNow()).value();
  auto own = identity::createCertificate("chaîne", systemClock().wallNow()).value();
  auto twoCertificates = net::TlsCertificate::fromDer({own.der, extra.der}, own.keyPkcs8).value();

  struct Case {
    std::string name;
    std::optional<net::TlsCertificate> certificate;
    std::string deviceID;
    bool paired;
    std::string warning;  // empty: no log line
  };
  const Case cases[] = {
      {"paired with its certificate", paired.Certificate, paired.ID, true, ""},
      {"not paired", stranger.Certificate, stranger.ID, false, std::string(kUnpairedRefused)},
      {"paired with another certificate", renewed.Certificate, renewed.ID, false,
       std::string(kPairedFingerprintChanged)},
      {"no certificate", std::nullopt, "", false, ""},
      {"two certificates", twoCertificates, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = identity::ClientTLSConfig(server, server.Fingerprint, "vrel-sync-command/4");
    ASSERT_TRUE(client);
    client->certificate = c.certificate;
    auto conn = lanline::testing::connectWith(*client, identity::ServerTLSConfig(server, {"vrel-sync-command/4"}));
    ASSERT_TRUE(conn) << conn.error().text();
    const size_t before = log.events().size();

    const AuthenticatedPeer peer = node.authenticatedPair(*conn->server);
    EXPECT_EQ(peer.deviceID, c.deviceID);
    EXPECT_EQ(peer.paired, c.paired);
    if (c.paired) {
      EXPECT_EQ(peer.pair, *node.store().Pair(c.deviceID));
    } else {
      EXPECT_EQ(peer.pair, store::Pair{});
    }
    auto events = log.events();
    if (c.warning.empty()) {
      EXPECT_EQ(events.size(), before);
      continue;
    }
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(textOf(events.back(), "level"), "warning");
    EXPECT_EQ(textOf(events.back(), "message"), c.warning);
    EXPECT_EQ(textOf(events.back(), "peer"), c.deviceID.substr(0, 8));
  }
}

}  // namespace
}  // namespace vrel::engine
