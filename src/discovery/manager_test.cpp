// The manager's table, limits and replies, driven datagram by datagram without sockets.
#include "discovery/manager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <mutex>
#include <set>

#include "discovery/test_support.h"
#include "net/net_testing.h"

namespace vrel::discovery {
namespace {

using testing::FakeNode;

const MonoTime t0 = MonoTime{} + 1000h;
const FakeNode kSelf("self");

Config configOf(std::string deviceID, std::string platform, std::string fingerprint) {
  Config config;
  config.DeviceID = std::move(deviceID);
  config.Platform = std::move(platform);
  config.Fingerprint = std::move(fingerprint);
  return config;
}

net::SocketAddress from(std::string_view ip, uint16_t port = 50000) {
  return net::SocketAddress{net::IPAddress::parse(ip).value(), port};
}

// A sender address of its own for each number, all on the local network.
std::string senderIP(int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

class ManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<Manager> make(Config config = {}) {
    config.DeviceID = kSelf.deviceID;
    config.Name = "Moi";
    config.Platform = "windows";
    config.Fingerprint = kSelf.fingerprint;
    config.OnEvent = [this](const Event& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    };
    config.IsPaired = [this](std::string_view id, std::string_view fingerprint) {
      std::lock_guard lock(mu_);
      asked_.emplace_back(id, fingerprint);
      return pairAll_ || paired_.contains(std::string(id));
    };
    return New(std::move(config)).value();
  }

  std::vector<Event> takeEvents() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }

  std::mutex mu_;
  std::vector<Event> events_;
  std::vector<std::pair<std::string, std::string>> asked_;
  std::set<std::string> paired_;
  bool pairAll_ = false;
};

TEST_F(ManagerTest, NewChecksItsConfiguration) {
  EXPECT_EQ(New(configOf("", "windows", kSelf.fingerprint)).error().text(),
            "discovery requires a device id and SHA-256 fingerprint");
  EXPECT_EQ(New(configOf(kSelf.deviceID, "windows", kSelf.fingerprint.substr(1))).error().text(),
            "discovery requires a device id and SHA-256 fingerprint");
  EXPECT_EQ(New(configOf(kSelf.deviceID, "ios", kSelf.fingerprint)).error().text(),
            "unsupported discovery platform \"ios\"");

  auto a = make();
  auto b = make();
  EXPECT_EQ(a->bootID().size(), 16u);
  EXPECT_EQ(a->bootID().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(a->bootID(), b->bootID());
}

TEST_F(ManagerTest, DropsWhatIsNotAnAnnouncementOfAnotherLocalNode) {
  auto m = make();
  const FakeNode peer("peer");
  std::string big = peer.datagram("Salon");
  big.insert(big.size() - 1, MaxPacketBytes + 1 - big.size(), ' ');
  struct Case {
    const char* name;
    std::string datagram;
    net::SocketAddress sender;
  };
  const Case cases[] = {
      {"over the limit", big, from("192.168.1.10")},
      {"public sender", peer.datagram("Salon"), from("8.8.8.8")},
      {"multicast sender", peer.datagram("Salon"), from("224.0.0.1")},
      {"own announcement", kSelf.datagram("Moi"), from("192.168.1.10")},
      {"not JSON", "hello", from("192.168.1.10")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(m->receive(c.datagram, c.sender, t0).has_value());
  }
  EXPECT_TRUE(m->Peers().empty());
  EXPECT_TRUE(takeEvents().empty());

  // One byte less than the oversized one is fine.
  big.erase(big.size() - 2, 1);
  m->receive(big, from("192.168.1.10"), t0);
  EXPECT_EQ(m->Peers().size(), 1u);
}

TEST_F(ManagerTest, SightingsFoundUpdatedAndSilent) {
  auto m = make();
  const FakeNode peer("peer");
  m->receive(peer.datagram("Salon"), from("192.168.1.10", 61000), t0);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, EventKind::kFound);
  EXPECT_EQ(events[0].Peer.Address, "192.168.1.10:39482");  // the advertised port, not the source port
  EXPECT_EQ(events[0].Peer.LastSeen, t0);
  EXPECT_EQ(events[0].Peer.Name, "Salon");

  // 400 ms later: ignored, even with a new boot id.
  m->receive(peer.datagram("Salon", "boot-0002"), from("192.168.1.10"), t0 + 400ms);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(m->Peer(peer.deviceID)->LastSeen, t0);

  // 600 ms after the first, nothing that matters changed: stored silently.
  Advertisement bigger = peer.advertisement("Salon");
  bigger.ScreenWidth = 2560;
  m->receive(encodeAdvertisement(bigger).value(), from("192.168.1.10"), t0 + 600ms);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(m->Peer(peer.deviceID)->LastSeen, t0 + 600ms);
  EXPECT_EQ(m->Peer(peer.deviceID)->ScreenWidth, 2560);

  struct Change {
    const char* name;
    std::string datagram;
    const char* ip;
  };
  const Change changes[] = {
      {"boot id", peer.datagram("Salon", "boot-0002"), "192.168.1.10"},
      {"address", peer.datagram("Salon", "boot-0002"), "192.168.1.11"},
      {"name", peer.datagram("Salon bleu", "boot-0002"), "192.168.1.11"},
  };
  MonoTime at = t0 + 600ms;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    at += 600ms;
    m->receive(c.datagram, from(c.ip), at);
    events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, EventKind::kUpdated);
    EXPECT_EQ(events[0].Peer, m->Peer(peer.deviceID).value());
  }
  EXPECT_EQ(m->Peer(peer.deviceID)->Address, "192.168.1.11:39482");
}

TEST_F(ManagerTest, LookUpAndOrder) {
  auto m = make();
  const FakeNode a("a"), b("b"), c("c"), d("d"), v6("v6");
  m->receive(a.datagram("salon"), from("10.0.0.1"), t0);
  m->receive(b.datagram("Bureau"), from("10.0.0.2"), t0);
  m->receive(c.datagram("Salon"), from("10.0.0.3"), t0);
  m->receive(d.datagram("bureau"), from("10.0.0.4"), t0);
  m->receive(v6.datagram("Atelier"), from("fd00::5"), t0);

  std::vector<std::string> names;
  for (const Peer& p : m->Peers()) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Atelier", "Bureau", "bureau", "Salon", "salon"}));

  // Two peers with exactly the same name go by device id.
  const FakeNode e("e");
  m->receive(e.datagram("Bureau"), from("10.0.0.5"), t0);
  std::vector<std::string> bureaus;
  for (const Peer& p : m->Peers()) {
    if (p.Name == "Bureau") bureaus.push_back(p.DeviceID);
  }
  ASSERT_EQ(bureaus.size(), 2u);
  EXPECT_LT(bureaus[0], bureaus[1]);

  std::string upperID = a.deviceID;
  for (char& ch : upperID) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(m->Peer(upperID)->Name, "salon");
  EXPECT_EQ(m->Peer(v6.deviceID)->Address, "[fd00::5]:39482");
  EXPECT_FALSE(m->Peer(kSelf.deviceID).has_value());
}

TEST(Manager, EventsAreToldOutsideTheLock) {
  net::testing::TestBound bound;  // under the lock, the callback below would never return
  Manager* manager = nullptr;
  std::vector<size_t> sizes;
  // The callback reads the table back, as the engine's snapshot does.
  Config config = configOf(kSelf.deviceID, "windows", kSelf.fingerprint);
  config.OnEvent = [&](const Event&) { sizes.push_back(manager->Peers().size()); };
  auto m = New(std::move(config)).value();
  manager = m.get();
  m->receive(FakeNode("peer").datagram("Salon"), from("10.0.0.9"), t0);
  m->sweep(t0 + 10s);
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 0}));
}

TEST_F(ManagerTest, PacketLimitsPerSenderAndInAll) {
  auto m = make();
  std::vector<FakeNode> nodes;
  for (int i = 0; i < 103; ++i) nodes.emplace_back("node-" + std::to_string(i));
  // Paired, so that the table takes all of them; the first 20 are not, since the address of a
  // paired peer has no share in the total.
  for (int i = 21; i < 103; ++i) paired_.insert(nodes[i].deviceID);

  // The 21st datagram within one second from one address is dropped before decoding.
  for (int i = 0; i < 21; ++i) m->receive(nodes[i].datagram("n"), from("192.168.7.7"), t0 + i * 10ms);
  EXPECT_EQ(m->Peers().size(), 20u);
  EXPECT_FALSE(m->Peer(nodes[20].deviceID).has_value());

  // The 101st admitted from all addresses within one second too (this window opened at t0).
  for (int i = 21; i < 101; ++i) m->receive(nodes[i].datagram("n"), from(senderIP(i)), t0 + 500ms);
  EXPECT_EQ(m->Peers().size(), 100u);
  m->receive(nodes[101].datagram("n"), from(senderIP(101)), t0 + 999ms);
  EXPECT_FALSE(m->Peer(nodes[101].deviceID).has_value());

  // A new window admits them again.
  m->receive(nodes[102].datagram("n"), from("192.168.7.7"), t0 + 1s);
  EXPECT_TRUE(m->Peer(nodes[102].deviceID).has_value());
}

TEST_F(ManagerTest, AFloodFromOtherAddressesNeverSilencesAPairedPeer) {
  auto m = make();
  const FakeNode friendNode("friend"), impostor("impostor");
  paired_.insert(friendNode.deviceID);
  std::vector<FakeNode> strangers;
  for (int i = 0; i < 200; ++i) strangers.emplace_back("stranger-" + std::to_string(i));
  const std::string friendIP = "192.168.1.30";
  // Heard once before the flood: its address is now known as a paired peer's.
  m->receive(friendNode.datagram("ami"), from(friendIP), t0);
  EXPECT_TRUE(m->PairedHost(net::IPAddress::parse(friendIP).value()));
  EXPECT_FALSE(m->PairedHost(net::IPAddress::parse(senderIP(0)).value()));
  takeEvents();

  // Ten seconds of 200 addresses sending 5 datagrams a second each, 1,000 a second in all;
  // each window's first 100 take the whole total, and the paired peer speaks once a second
  // after them.
  for (int second = 1; second <= 10; ++second) {
    const MonoTime start = t0 + std::chrono::seconds(second);
    for (int round = 0; round < 5; ++round) {
      for (int i = 0; i < 200; ++i) m->receive(strangers[i].datagram("x"), from(senderIP(i)), start + round * 100ms);
    }
    m->receive(friendNode.datagram("ami"), from(friendIP), start + 600ms);
    m->sweep(start + 700ms);
  }
  for (const Event& e : takeEvents()) {
    EXPECT_FALSE(e.Kind == EventKind::kLost && e.Peer.DeviceID == friendNode.deviceID);
  }
  EXPECT_TRUE(m->Peer(friendNode.deviceID).has_value());

  // Another device at its address shares the total with everyone else, and the paired peer
  // keeps its own per-sender limit: 20 of 21 datagrams in one window reach the table.
  const MonoTime later = t0 + 20s;
  for (int i = 0; i < 100; ++i) m->receive(strangers[i].datagram("x"), from(senderIP(i)), later);
  m->receive(impostor.datagram("x"), from(friendIP), later + 10ms);
  EXPECT_FALSE(m->Peer(impostor.deviceID).has_value());
  auto friendAsked = [&] {
    std::lock_guard lock(mu_);
    return std::ranges::count(asked_, friendNode.deviceID, &std::pair<std::string, std::string>::first);
  };
  const auto before = friendAsked();
  for (int i = 0; i < 21; ++i) m->receive(friendNode.datagram("ami"), from(friendIP), later + 2s + i * 10ms);
  EXPECT_EQ(friendAsked() - before, 20);
}

TEST_F(ManagerTest, TableCapacity) {
  auto m = make();
  std::vector<FakeNode> nodes;
  for (int i = 0; i < 131; ++i) nodes.emplace_back("node-" + std::to_string(i));
  MonoTime at = t0;
  auto sight = [&](int i) {
    at += 20ms;  // 50 a second, each from its own address: under every packet limit
    m->receive(nodes[i].datagram("n"), from(senderIP(i)), at);
  };
  for (int i = 0; i < 96; ++i) sight(i);
  ASSERT_EQ(m->Peers().size(), 96u);
  takeEvents();

  sight(96);  // unpaired newcomer: ignored
  EXPECT_FALSE(m->Peer(nodes[96].deviceID).has_value());
  EXPECT_TRUE(takeEvents().empty());
  paired_.insert(nodes[97].deviceID);
  sight(97);  // paired newcomer: added
  EXPECT_TRUE(m->Peer(nodes[97].deviceID).has_value());

  for (int i = 98; i < 130; ++i) paired_.insert(nodes[i].deviceID);
  for (int i = 98; i < 129; ++i) sight(i);
  ASSERT_EQ(m->Peers().size(), 128u);
  sight(129);  // paired, but the table is full
  EXPECT_FALSE(m->Peer(nodes[129].deviceID).has_value());

  // Known peers are still refreshed when the table is full.
  takeEvents();
  m->receive(nodes[0].datagram("renamed"), from(senderIP(0)), at + 1s);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, EventKind::kUpdated);
}

TEST_F(ManagerTest, RepliesOnlyToPairedSendersWithinTheBudget) {
  auto m = make();
  const FakeNode stranger("stranger"), friendNode("friend");
  paired_.insert(friendNode.deviceID);

  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(m->receive(stranger.datagram("x"), from("192.168.1.20"), t0 + i * 600ms).has_value());
  }

  // Five datagrams within one second from a paired sender: one reply, to its discovery port.
  int replies = 0;
  for (int i = 0; i < 5; ++i) {
    auto reply = m->receive(friendNode.datagram("ami"), from("192.168.1.30", 61000), t0 + i * 150ms);
    if (reply) {
      ++replies;
      EXPECT_EQ(reply->toString(), "192.168.1.30:39480");
    }
  }
  EXPECT_EQ(replies, 1);
  EXPECT_TRUE(m->receive(friendNode.datagram("ami"), from("192.168.1.30"), t0 + 1s).has_value());

  // IsPaired saw the id and the fingerprint as advertised.
  std::lock_guard lock(mu_);
  ASSERT_FALSE(asked_.empty());
  EXPECT_EQ(asked_.back(), (std::pair<std::string, std::string>{friendNode.deviceID, friendNode.fingerprintHex}));
}

TEST_F(ManagerTest, ReplyBudgetInAllAndIPv6Senders) {
  pairAll_ = true;
  auto m = make();
  std::vector<FakeNode> nodes;
  for (int i = 0; i < 18; ++i) nodes.emplace_back("paired-" + std::to_string(i));
  int replies = 0;
  for (int i = 0; i < 17; ++i) replies += m->receive(nodes[i].datagram("p"), from(senderIP(i)), t0 + i * 10ms).has_value();
  EXPECT_EQ(replies, 16);
  // The next window has room again.
  EXPECT_TRUE(m->receive(nodes[17].datagram("p"), from(senderIP(17)), t0 + 1s).has_value());

  // A local IPv6 sender is stored but gets no reply: replies go to IPv4 hosts only.
  const FakeNode v6("v6");
  EXPECT_FALSE(m->receive(v6.datagram("p"), from("fe80::1"), t0 + 3s).has_value());
  EXPECT_TRUE(m->Peer(v6.deviceID).has_value());
}

TEST_F(ManagerTest, SilentPeersExpire) {
  auto m = make();
  Config twoSeconds;
  twoSeconds.Expiry = 2s;
  auto shortLived = make(twoSeconds);
  const FakeNode peer("peer");
  m->receive(peer.datagram("Salon"), from("10.0.0.2"), t0);
  shortLived->receive(peer.datagram("Salon"), from("10.0.0.2"), t0);
  takeEvents();

  m->sweep(t0 + 4s);  // exactly the expiry: kept
  shortLived->sweep(t0 + 2s);
  EXPECT_TRUE(takeEvents().empty());
  shortLived->sweep(t0 + 2001ms);
  m->sweep(t0 + 4001ms);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 2u);
  for (const Event& e : events) {
    EXPECT_EQ(e.Kind, EventKind::kLost);
    EXPECT_EQ(e.Peer.DeviceID, peer.deviceID);
  }
  EXPECT_TRUE(m->Peers().empty());

  // Seen again after it was lost: found anew.
  m->receive(peer.datagram("Salon"), from("10.0.0.2"), t0 + 5s);
  events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, EventKind::kFound);
}

TEST(EventKind, Texts) {
  EXPECT_EQ(kindText(EventKind::kFound), "found");
  EXPECT_EQ(kindText(EventKind::kUpdated), "updated");
  EXPECT_EQ(kindText(EventKind::kLost), "lost");
}

}  // namespace
}  // namespace vrel::discovery
