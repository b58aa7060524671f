#include "engine/keyboard/keyboard_state.h"

#include <gtest/gtest.h>

#include <future>

#include "command/exchange.h"
#include "command/frame.h"
#include "lanline/tls_loopback.h"

namespace vrel::engine {
namespace {

const std::string kPeer = "0123456789abcdef0123456789abcdef";
const std::string kOther = "fedcba9876543210fedcba9876543210";

keymap::DeviceProfile profileAt(uint64_t revision, std::string letter = "a") {
  keymap::DeviceProfile p;
  p.Revision = revision;
  p.Layout[20].Normal = std::move(letter);
  return p;
}

// A node's keyboard state over pairs and a local keyboard that the test changes at will.
struct Node {
  explicit Node(std::string platform = "windows")
      : local(localKeyboardOf("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "Poste", std::move(platform), {})),
        state(
            [this](std::string_view id) -> std::optional<store::Pair> {
              auto it = pairs.find(std::string(id));
              if (it == pairs.end()) return std::nullopt;
              return it->second;
            },
            [this] { return local; }) {}

  void pair(const std::string& id, std::string name, std::string platform) {
    store::Pair& p = pairs[id];
    p.DeviceID = id;
    p.Name = std::move(name);
    p.Platform = std::move(platform);
  }

  std::map<std::string, store::Pair> pairs;
  KeyboardDevice local;
  KeyboardState state;
};

KeyboardDevice sent(std::string id, std::string platform, keymap::DeviceProfile profile, bool flags = false) {
  return KeyboardDevice{.KeyboardRetention = flags, .TextKeyIdentity = flags, .ID = std::move(id),
                        .Name = "Nom choisi par le pair", .Platform = std::move(platform), .Profile = std::move(profile)};
}

class KeyboardCache : public ::testing::Test {
 protected:
  void SetUp() override {
    node.pair(kPeer, "Bureau", "windows");
    node.pair(kOther, "Portable", "linux");
  }
  Node node;
};

TEST_F(KeyboardCache, KeepsAPairedPeersKeyboardUnderItsStoredName) {
  ASSERT_TRUE(node.state.cache(kPeer, sent(kPeer, "windows", profileAt(1))));
  auto cached = node.state.remote(kPeer);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->Name, "Bureau");
  EXPECT_EQ(cached->Profile, profileAt(1));
  EXPECT_FALSE(node.state.remote(kOther));

  // The copy is the caller's own.
  cached->Profile.Layout.clear();
  EXPECT_EQ(node.state.remote(kPeer)->Profile, profileAt(1));
}

TEST_F(KeyboardCache, RefusesAnotherIdentityOrAnInvalidProfileAndKeepsTheRecord) {
  ASSERT_TRUE(node.state.cache(kPeer, sent(kPeer, "windows", profileAt(1))));
  std::string upper = kPeer;
  upper[10] = 'A';
  keymap::DeviceProfile badLegend = profileAt(2);
  badLegend.Layout[3].Normal = "x";
  struct Case {
    const char* name;
    std::string peer;
    KeyboardDevice device;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another device's id", kPeer, sent(kOther, "windows", profileAt(2)), std::string(kErrKeyboardIdentity)},
      {"the id in another letter case", kPeer, sent(upper, "windows", profileAt(2)), std::string(kErrKeyboardIdentity)},
      {"another platform than paired", kPeer, sent(kPeer, "darwin", profileAt(2)), std::string(kErrKeyboardIdentity)},
      {"a peer that is not paired", "11111111111111111111111111111111",
       sent("11111111111111111111111111111111", "windows", profileAt(2)), std::string(kErrKeyboardIdentity)},
      {"a legend on no key", kPeer, sent(kPeer, "windows", badLegend), std::string(keymap::kErrLegend)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cached = node.state.cache(c.peer, c.device);
    ASSERT_FALSE(cached);
    EXPECT_EQ(cached.error().text(), c.error);
    EXPECT_EQ(node.state.remote(kPeer)->Profile, profileAt(1));
  }
}

TEST_F(KeyboardCache, StaleRevisionRefusedEqualOneAccepted) {
  ASSERT_TRUE(node.state.cache(kPeer, sent(kPeer, "windows", profileAt(7, "a"))));
  auto stale = node.state.cache(kPeer, sent(kPeer, "windows", profileAt(5, "b")));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text(), "profil clavier reçu obsolète");
  EXPECT_EQ(node.state.remote(kPeer)->Profile, profileAt(7, "a"));

  ASSERT_TRUE(node.state.cache(kPeer, sent(kPeer, "windows", profileAt(7, "c"))));
  EXPECT_EQ(node.state.remote(kPeer)->Profile, profileAt(7, "c"));
}

// A peer that answers "keyboard_info" with its keyboard, or fails as told.
struct FakeAsk {
  Result<command::Response> answer = command::Response{};
  std::vector<command::Request> seen{};
  // What the cache held while the request was out.
  std::optional<KeyboardDevice> cachedDuring{};
  const KeyboardState* state = nullptr;

  PeerAsk fn() {
    return [this](const Context&, std::string_view, const command::Request& r) -> Result<command::Response> {
      seen.push_back(r);
      if (state != nullptr) cachedDuring = state->remote(kPeer);
      return answer;
    };
  }
};

command::Response infoReply(const KeyboardDevice& device) {
  return command::Response{.Data = keyboardInfoReply(device).value(), .Accepted = true};
}

TEST_F(KeyboardCache, CapabilitiesOnlyTurnOnUntilTheNextFetch) {
  FakeAsk peer{.answer = infoReply(sent(kPeer, "windows", profileAt(1), true))};
  ASSERT_TRUE(node.state.fetch(Context::background(), kPeer, peer.fn()));
  ASSERT_EQ(peer.seen.size(), 1u);
  EXPECT_EQ(peer.seen[0], (command::Request{.Type = "keyboard_info"}));

  // A pushed profile carries no flags: the ones learnt stay.
  ASSERT_TRUE(node.state.cache(kPeer, sent(kPeer, "windows", profileAt(2))));
  auto cached = node.state.remote(kPeer);
  EXPECT_TRUE(cached->KeyboardRetention);
  EXPECT_TRUE(cached->TextKeyIdentity);
  EXPECT_EQ(cached->Profile.Revision, 2u);

  // The next fetch forgets them before it asks; a refusal leaves them forgotten and the
  // profile as it was.
  FakeAsk refusing{.answer = command::Response{.Reason = std::string(kRefuseNotSharing)}, .state = &node.state};
  EXPECT_FALSE(node.state.fetch(Context::background(), kPeer, refusing.fn()));
  ASSERT_TRUE(refusing.cachedDuring);
  EXPECT_FALSE(refusing.cachedDuring->KeyboardRetention);
  EXPECT_FALSE(refusing.cachedDuring->TextKeyIdentity);
  cached = node.state.remote(kPeer);
  EXPECT_FALSE(cached->KeyboardRetention);
  EXPECT_FALSE(cached->TextKeyIdentity);
  EXPECT_EQ(cached->Profile.Revision, 2u);

  // A reply with one flag sets that one only.
  KeyboardDevice retentionOnly = sent(kPeer, "windows", profileAt(2));
  retentionOnly.KeyboardRetention = true;
  FakeAsk answering{.answer = infoReply(retentionOnly)};
  ASSERT_TRUE(node.state.fetch(Context::background(), kPeer, answering.fn()));
  EXPECT_TRUE(node.state.remote(kPeer)->KeyboardRetention);
  EXPECT_FALSE(node.state.remote(kPeer)->TextKeyIdentity);
}

TEST_F(KeyboardCache, FailedFetchesLeaveTheCacheAsItWas) {
  ASSERT_TRUE(node.state.cache(kPeer, sent(kPeer, "windows", profileAt(4))));
  struct Case {
    const char* name;
    Result<command::Response> answer;
  };
  const std::vector<Case> cases = {
      {"no answer", Error("appareil hors ligne")},
      {"refused", command::Response{.Reason = std::string(kRefuseNotSharing)}},
      {"accepted without data", command::Response{.Accepted = true}},
      {"data that is no keyboard", command::Response{.Data = R"({"id":1})", .Accepted = true}},
      {"another computer's keyboard", infoReply(sent(kOther, "linux", profileAt(9)))},
      {"an older profile", infoReply(sent(kPeer, "windows", profileAt(3)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAsk peer{.answer = c.answer};
    EXPECT_FALSE(node.state.fetch(Context::background(), kPeer, peer.fn()));
    EXPECT_EQ(node.state.remote(kPeer)->Profile, profileAt(4));
  }
}

TEST(KeyboardInfoAnswer, RefusedOutsideASessionElseTheLocalKeyboardAndAWatcher) {
  Node node;
  node.local.Profile = profileAt(6);
  node.pair(kPeer, "Bureau", "windows");

  const command::Response refused = node.state.answerInfo(kPeer, false);
  EXPECT_EQ(refused, (command::Response{.Reason = "démarrez le partage avec cet appareil avant la configuration distante"}));
  EXPECT_TRUE(node.state.profileWatchers().empty());

  const command::Response accepted = node.state.answerInfo(kPeer, true);
  EXPECT_TRUE(accepted.Accepted);
  EXPECT_EQ(accepted.Data, keyboardInfoReply(node.local).value());
  EXPECT_EQ(node.state.profileWatchers(), std::vector<std::string>{kPeer});

  // A watcher with a cached keyboard is listed once.
  ASSERT_TRUE(node.state.cache(kPeer, sent(kPeer, "windows", profileAt(1))));
  (void)node.state.answerInfo(kOther, true);
  EXPECT_EQ(node.state.profileWatchers(), (std::vector<std::string>{kPeer, kOther}));
}

// Two nodes over a real command channel on loopback: Alice asks, Bob's state answers.
TEST(KeyboardFetch, OverTheCommandChannel) {
  static const identity::Identity alice = lanline::testing::makeIdentity("Alice");
  static const identity::Identity bob = lanline::testing::makeIdentity("Bob");
  const std::string secret(32, 's');

  Node aliceNode, bobNode;
  aliceNode.pair(bob.ID, "Bureau de Bob", "windows");
  bobNode.local = localKeyboardOf(bob.ID, bob.Name, "windows", profileAt(3));
  bool bobSharing = false;
  std::vector<command::Request> bobSaw;

  const PeerAsk askBob = [&](const Context& ctx, std::string_view peerID,
                             const command::Request& request) -> Result<command::Response> {
    EXPECT_EQ(peerID, bob.ID);
    auto conn = TRY(lanline::testing::connect(alice, bob, std::string(command::kProtocolID)));
    // Bounds a hang only: under Wine on a loaded machine an exchange takes seconds.
    conn.client->setReadDeadline(Deadline::after(systemClock(), 30s));
    conn.server->setReadDeadline(Deadline::after(systemClock(), 30s));
    auto serving = std::async(std::launch::async, [&] {
      auto served = command::Server(Context::background(), *conn.server, secret, bob.Fingerprint.substr(0, 16),
                                    [&](const Context&, const command::Request& r) {
                                      bobSaw.push_back(r);
                                      return bobNode.state.answerInfo(alice.ID, bobSharing);
                                    });
      conn.server->close();
      return served;
    });
    auto response = command::Client(ctx, *conn.client, secret, request);
    conn.client->close();
    EXPECT_TRUE(serving.get());
    return response;
  };

  EXPECT_FALSE(aliceNode.state.fetch(Context::background(), bob.ID, askBob));
  EXPECT_FALSE(aliceNode.state.remote(bob.ID));

  bobSharing = true;
  ASSERT_TRUE(aliceNode.state.fetch(Context::background(), bob.ID, askBob));
  EXPECT_EQ(aliceNode.state.remote(bob.ID),
            (KeyboardDevice{.KeyboardRetention = true, .TextKeyIdentity = true, .ID = bob.ID,
                            .Name = "Bureau de Bob", .Platform = "windows", .Profile = profileAt(3)}));
  ASSERT_EQ(bobSaw.size(), 2u);
  EXPECT_EQ(bobSaw[1], (command::Request{.Type = "keyboard_info"}));
  EXPECT_EQ(bobNode.state.profileWatchers(), std::vector<std::string>{alice.ID});
}

TEST(KeyboardMode, DevicePathNeedsACachedKeyboardAndLegendsOnLinux) {
  keymap::DeviceProfile noLegend;
  noLegend.Revision = 1;
  struct Case {
    const char* name;
    std::string localPlatform;
    keymap::DeviceProfile localProfile;
    std::optional<KeyboardDevice> peer;
    bool want;
  };
  const std::vector<Case> cases = {
      {"nothing cached", "windows", {}, std::nullopt, false},
      {"a windows peer", "windows", {}, sent(kPeer, "windows", noLegend), true},
      {"a darwin peer without flags", "windows", {}, sent(kPeer, "darwin", noLegend), true},
      {"a linux peer without text key identity", "windows", {}, sent(kPeer, "linux", profileAt(1)), false},
      {"a linux peer without legends", "windows", {}, sent(kPeer, "linux", noLegend, true), false},
      {"a linux peer with both", "windows", {}, sent(kPeer, "linux", profileAt(1), true), true},
      {"this node on linux without legends", "linux", noLegend, sent(kPeer, "windows", profileAt(1), true), false},
      {"this node on linux with legends", "linux", profileAt(1), sent(kPeer, "windows", noLegend), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node(c.localPlatform);
    node.local.Profile = c.localProfile;
    if (c.peer) {
      node.pair(kPeer, "Bureau", c.peer->Platform);
      ASSERT_TRUE(node.state.cache(kPeer, *c.peer));
    }
    EXPECT_EQ(node.state.modeAtBoundary(kPeer, {}, !c.want), c.want);
    // While a key is held on the peer the current path stays, whichever it is.
    EXPECT_EQ(node.state.modeAtBoundary(kPeer, {4}, !c.want), !c.want);
    EXPECT_EQ(node.state.modeAtBoundary(kPeer, {4, 225}, c.want), c.want);
  }
}

}  // namespace
}  // namespace vrel::engine
