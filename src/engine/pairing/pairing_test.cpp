// Two engines in one process pair through their listeners: alpha on 127.0.0.1 dials beta on
// 127.0.0.2, which it found through discovery; each user answers the prompt with a decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>

#include "discovery/test_support.h"
#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "engine/pairing/pairing.h"
#include "net/udp.h"

namespace vrel::engine {
namespace {

using testing::EventLog;
using testing::findEachOther;
using testing::freeTcpPort;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::Running;
using testing::textOf;

bool flagOf(const Event& e, std::string_view key) {
  const json::Value* v = ev::find(e, key);
  return v != nullptr && v->asBool() == true;
}

std::function<bool(const Event&)> errorEvent(std::string message) {
  return [message](const Event& e) { return nameOf(e) == "error" && textOf(e, "message") == message; };
}

class EnginePairing : public testing::EngineFolders {
 protected:
  void start(const Clock& clock = systemClock()) {
    Config a = configFor("alpha", logA);
    Config b = configFor("beta", logB);
    betaPort = freeTcpPort("127.0.0.2");
    b.ListenAddress = "127.0.0.2:" + std::to_string(betaPort);
    b.testAdvertisedPort = betaPort;
    findEachOther(a, b);
    discoveryPort = a.testDiscoveryPort;
    alpha = newEngine(a);
    beta = newEngine(b);
    ASSERT_TRUE(alpha && beta);
    idA = alpha->identity().ID;
    idB = beta->identity().ID;
    runA.emplace(*alpha, clock);
    runB.emplace(*beta, clock);
    ASSERT_GE(logA.waitFor(named("engine_ready")), 0);
    ASSERT_GE(logB.waitFor(named("engine_ready")), 0);
  }

  // Waits until alpha's discovery table holds `id`; a manual clock is moved on to the next
  // announcement while it waits.
  void awaitFound(const std::string& id, ManualClock* clock = nullptr) {
    auto found = [&](const Event& e) {
      const json::Value* peer = ev::find(e, "peer");
      const json::Value* peerID = peer != nullptr ? peer->find("id") : nullptr;
      return nameOf(e) == "peer" && peerID != nullptr && *peerID->asString() == id;
    };
    for (int i = 0; i < 20; ++i) {
      if (logA.waitFor(found, 500ms) >= 0) return;
      if (clock != nullptr) clock->advance(discovery::DefaultInterval);
    }
    FAIL() << "alpha never found " << id;
  }

  // Runs "pair" on alpha as the user interface would, with the id in upper case.
  void pairFromAlpha(const std::string& id) {
    Command pair;
    pair.Command = "pair";
    for (char c : id) pair.PeerID += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(alpha->Handle(pair));
  }

  Result<void> decide(Engine& engine, const std::string& requestID, bool accept) {
    Command decision;
    decision.Command = "pair_decision";
    decision.RequestID = requestID;
    decision.Accept = accept;
    return engine.Handle(decision);
  }

  // The next prompt of `log` from index `from`.
  Event prompt(EventLog& log, size_t from = 0) {
    const int at = log.waitFor(named("pair_prompt"), 10s, from);
    EXPECT_GE(at, 0);
    return at >= 0 ? log.events()[at] : Event{};
  }

  ManualClock clock;  // outlives the engines, whose contexts may run on it
  EventLog logA, logB;
  std::unique_ptr<Engine> alpha, beta;
  std::string idA, idB;
  int betaPort = 0;
  int discoveryPort = 0;
  std::optional<Running> runA, runB;
};

TEST_F(EnginePairing, BothAcceptAndEachStoresThePair) {
  start();
  awaitFound(idB);
  pairFromAlpha(idB);

  const Event onA = prompt(logA);
  const Event onB = prompt(logB);
  EXPECT_EQ(textOf(onA, "request_id"), textOf(onB, "request_id"));
  EXPECT_EQ(textOf(onA, "request_id").size(), 22u);
  EXPECT_TRUE(std::regex_match(textOf(onA, "code"), std::regex("[0-9]{6}")));
  EXPECT_EQ(textOf(onA, "code"), textOf(onB, "code"));
  EXPECT_FALSE(flagOf(onA, "incoming"));
  EXPECT_TRUE(flagOf(onB, "incoming"));
  EXPECT_EQ(textOf(onA, "peer_id"), idB);
  EXPECT_EQ(textOf(onB, "peer_id"), idA);
  EXPECT_EQ(textOf(onA, "name"), "beta");
  EXPECT_EQ(textOf(onB, "name"), "alpha");
  EXPECT_EQ(textOf(onA, "platform"), "windows");

  const std::string request = textOf(onA, "request_id");
  ASSERT_TRUE(decide(*beta, request, true));
  ASSERT_TRUE(decide(*alpha, request, true));

  for (const auto& [log, peer, name] : {std::tuple{&logA, idB, std::string("beta")},
                                        std::tuple{&logB, idA, std::string("alpha")}}) {
    SCOPED_TRACE(name);
    const int paired = log->waitFor(named("paired"));
    ASSERT_GE(paired, 0);
    const Event event = log->events()[paired];
    EXPECT_EQ(textOf(event, "peer_id"), peer);
    EXPECT_EQ(textOf(event, "name"), name);
    EXPECT_EQ(textOf(event, "platform"), "windows");
    ASSERT_GE(log->waitFor(logged("info", std::string(kPairFinished) + name), 1s), 0);
    // A snapshot another task made before the pair was stored may still go out after "paired";
    // the one the pairing sends follows it.
    const std::string& expected = peer;
    const auto listsThePair = [&](const Event& e) {
      if (!named("snapshot")(e)) return false;
      const auto& peers = *ev::find(e, "peers")->asArray();
      return std::ranges::any_of(peers, [&](const json::Value& p) {
        return *p.find("id")->asString() == expected && p.find("paired")->asBool() == true;
      });
    };
    EXPECT_GE(log->waitFor(listsThePair, 5s, paired + 1), 0);
  }
  const auto pairOnA = alpha->store().Pair(idB);
  const auto pairOnB = beta->store().Pair(idA);
  ASSERT_TRUE(pairOnA && pairOnB);
  EXPECT_EQ(pairOnA->Fingerprint, hex::encode(beta->identity().Fingerprint));
  EXPECT_EQ(pairOnB->Fingerprint, hex::encode(alpha->identity().Fingerprint));
  EXPECT_EQ(pairOnA->Secret, pairOnB->Secret);
  EXPECT_EQ(pairOnA->Secret.size(), 43u);

  // The prompts have ended: a late answer finds nothing to answer.
  for (Engine* engine : {alpha.get(), beta.get()}) {
    auto late = decide(*engine, request, true);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), kErrPairingExpired);
  }
}

// One side's user refuses, or the asking node goes away: the other side's question ends at
// once (pair_prompt_ended), long before its minute, and both report the pairing unfinished.
TEST_F(EnginePairing, ARefusalOrTheAskingNodesLeavingEndsTheOtherQuestion) {
  struct Case {
    std::string name;
    std::function<void(const std::string& request)> act;
    EventLog* ended;  // whose question ends by itself
    std::string alphaError;
    std::string betaWarning;  // its start
  };
  const Case cases[] = {
      {"beta refuses", [&](const std::string& r) { ASSERT_TRUE(decide(*beta, r, false)); }, &logA,
       "pairing rejected: refusé sur l’appareil distant", "pairing rejected locally"},
      {"alpha refuses", [&](const std::string& r) { ASSERT_TRUE(decide(*alpha, r, false)); }, &logB,
       "pairing cancelled locally", "pairing cancelled by client"},
      {"alpha goes away", [&](const std::string&) { EXPECT_TRUE(runA->stop()); }, &logB, "",
       "read client pairing confirmation: "},
  };
  start();
  awaitFound(idB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t fromA = logA.events().size();
    const size_t fromB = logB.events().size();
    pairFromAlpha(idB);
    const std::string request = textOf(prompt(logA, fromA), "request_id");
    ASSERT_EQ(textOf(prompt(logB, fromB), "request_id"), request);
    c.act(request);
    auto ended = [&](const Event& e) { return nameOf(e) == "pair_prompt_ended" && textOf(e, "request_id") == request; };
    EXPECT_GE(c.ended->waitFor(ended, 10s, c.ended == &logA ? fromA : fromB), 0) << "the question closes by itself";
    if (!c.alphaError.empty()) {
      EXPECT_GE(logA.waitFor(errorEvent(std::string(kPairNotFinished) + c.alphaError), 10s, fromA), 0);
    }
    EXPECT_GE(logB.waitFor([&](const Event& e) {
      return nameOf(e) == "log" && textOf(e, "level") == "warning" &&
             textOf(e, "message").starts_with(std::string(kIncomingPairNotFinished) + c.betaWarning);
    }, 10s, fromB), 0);
    auto late = decide(c.ended == &logA ? *alpha : *beta, request, true);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), kErrPairingExpired);
  }
  EXPECT_TRUE(alpha->store().Pairs().empty());
  EXPECT_TRUE(beta->store().Pairs().empty());
  EXPECT_LT(logA.waitFor(named("paired"), 0ms), 0);
  EXPECT_LT(logB.waitFor(named("paired"), 0ms), 0);
}

TEST_F(EnginePairing, PromptsExpireAfterAMinuteOnBothSides) {
  start(clock);
  awaitFound(idB, &clock);
  pairFromAlpha(idB);
  const std::string request = textOf(prompt(logA), "request_id");
  ASSERT_EQ(textOf(prompt(logB), "request_id"), request);

  clock.advance(pairing::PairingTimeout);
  auto ended = [&](const Event& e) { return nameOf(e) == "pair_prompt_ended" && textOf(e, "request_id") == request; };
  EXPECT_GE(logA.waitFor(ended), 0);
  EXPECT_GE(logB.waitFor(ended), 0);
  EXPECT_GE(logA.waitFor(errorEvent(std::string(kPairNotFinished) + "pairing cancelled locally")), 0);
  // Beta's minute, or alpha's closing the connection a moment before it: unfinished either way.
  EXPECT_GE(logB.waitFor([](const Event& e) {
    return nameOf(e) == "log" && textOf(e, "level") == "warning" &&
           textOf(e, "message").starts_with(std::string(kIncomingPairNotFinished));
  }), 0);
  for (Engine* engine : {alpha.get(), beta.get()}) {
    auto late = decide(*engine, request, true);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), kErrPairingExpired);
  }
  EXPECT_TRUE(alpha->store().Pairs().empty());
  EXPECT_TRUE(beta->store().Pairs().empty());
}

TEST_F(EnginePairing, TwoPairingsAtOnceAreAnsweredApart) {
  start();
  awaitFound(idB);
  pairFromAlpha(idB);
  pairFromAlpha(idB);
  const int first = logB.waitFor(named("pair_prompt"));
  ASSERT_GE(first, 0);
  const Event promptB1 = logB.events()[first];
  const Event promptB2 = prompt(logB, first + 1);
  const std::string kept = textOf(promptB1, "request_id");
  const std::string dropped = textOf(promptB2, "request_id");
  ASSERT_NE(kept, dropped);
  // Each of alpha's prompts shows the code of the beta prompt with the same request id.
  for (const Event& onB : {promptB1, promptB2}) {
    const int onA = logA.waitFor([&](const Event& e) {
      return nameOf(e) == "pair_prompt" && textOf(e, "request_id") == textOf(onB, "request_id");
    });
    ASSERT_GE(onA, 0);
    EXPECT_EQ(textOf(logA.events()[onA], "code"), textOf(onB, "code"));
  }

  ASSERT_TRUE(decide(*beta, dropped, false));
  // Beta's refusal may have closed alpha's question already.
  (void)decide(*alpha, dropped, true);
  ASSERT_TRUE(decide(*beta, kept, true));
  // A second answer never replaces the first: it is refused while the first waits to be
  // taken, and once the prompt has ended.
  auto second = decide(*beta, kept, false);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().text() == kErrDecisionSupplied || second.error().text() == kErrPairingExpired)
      << second.error().text();
  ASSERT_TRUE(decide(*alpha, kept, true));

  EXPECT_GE(logA.waitFor(named("paired")), 0);
  EXPECT_GE(logB.waitFor(named("paired")), 0);
  EXPECT_GE(logA.waitFor(errorEvent(std::string(kPairNotFinished) + "pairing rejected: refusé sur l’appareil distant")),
            0);
  EXPECT_TRUE(alpha->store().Pair(idB));
  EXPECT_TRUE(beta->store().Pair(idA));
}

TEST_F(EnginePairing, EngineStopEndsTheListeningPromptAsARefusal) {
  start();
  awaitFound(idB);
  pairFromAlpha(idB);
  const std::string request = textOf(prompt(logA), "request_id");
  ASSERT_EQ(textOf(prompt(logB), "request_id"), request);

  EXPECT_TRUE(runB->stop());
  EXPECT_GE(logB.waitFor(logged("warning", std::string(kIncomingPairNotFinished) + "pairing rejected locally")), 0);
  EXPECT_GE(logB.waitFor([&](const Event& e) {
    return nameOf(e) == "pair_prompt_ended" && textOf(e, "request_id") == request;
  }, 0ms), 0) << "the question closes with the node's giving up";
  // Beta's leaving ends alpha's question too.
  EXPECT_GE(logA.waitFor([&](const Event& e) {
    return nameOf(e) == "pair_prompt_ended" && textOf(e, "request_id") == request;
  }), 0);
  const int failed = logA.waitFor([](const Event& e) {
    return nameOf(e) == "error" && textOf(e, "message").starts_with(std::string(kPairNotFinished));
  });
  EXPECT_GE(failed, 0);
  EXPECT_TRUE(alpha->store().Pairs().empty());
}

TEST_F(EnginePairing, DiallingSideFailuresAreErrorEvents) {
  start();
  awaitFound(idB);  // alpha's discovery listens
  // Announcements sent from beta's address, for nodes that are not what they announce.
  auto sender = net::UdpSocket::listen("127.0.0.2:0");
  ASSERT_TRUE(sender) << sender.error().text();
  auto announce = [&](const discovery::testing::FakeNode& node, int controlPort) {
    auto ad = node.advertisement("faux");
    ad.ControlPort = controlPort;
    auto datagram = discovery::encodeAdvertisement(ad);
    ASSERT_TRUE(datagram);
    net::SocketAddress to{*net::IPAddress::parse("127.0.0.1"), static_cast<uint16_t>(discoveryPort)};
    ASSERT_TRUE((*sender)->writeTo(Context::background(), *datagram, to));
  };
  const discovery::testing::FakeNode pinnedElsewhere("other certificate");
  const discovery::testing::FakeNode nobodyListens("no listener");
  announce(pinnedElsewhere, betaPort);
  announce(nobodyListens, freeTcpPort("127.0.0.2"));
  awaitFound(pinnedElsewhere.deviceID);
  awaitFound(nobodyListens.deviceID);

  struct Case {
    std::string name;
    std::string peer;
    std::string_view error;
  };
  const Case cases[] = {
      {"not discovered", std::string(32, 'a'), kPairPeerNotFound},
      {"certificate is not the announced one", pinnedElsewhere.deviceID, kPairTlsRefused},
      {"nothing listens", nobodyListens.deviceID, kPairConnectFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = logA.events().size();
    pairFromAlpha(c.peer);
    EXPECT_GE(logA.waitFor(errorEvent(std::string(c.error)), 10s, from), 0);
    EXPECT_GE(logA.waitFor(logged("error", std::string(c.error)), 1s, from), 0);
  }
  EXPECT_LT(logA.waitFor(named("pair_prompt"), 0ms), 0);
}

}  // namespace
}  // namespace vrel::engine
