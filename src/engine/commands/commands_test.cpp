#include <gtest/gtest.h>

#include "base/format.h"
#include "engine/core/running_engine_test_support.h"

namespace vrel::engine {
namespace {

using testing::isDisarmed;
using testing::isIdle;
using testing::kPeerA;
using testing::kPeerB;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::textOf;

store::Pair pairWith(std::string_view id, std::string name) {
  return testing::storedPair(id, std::move(name), std::string(64, 'f'));
}

Command commandNamed(std::string name) {
  Command c;
  c.Command = std::move(name);
  return c;
}

class Commands : public testing::RunningEngine {
 protected:
  Result<void> handle(const Command& c) { return engine->Handle(c); }
  std::string refusal(const Command& c) {
    auto r = handle(c);
    return r ? std::string("(accepted)") : r.error().text();
  }
};

TEST_F(Commands, NamesAreCaseSensitive) {
  for (std::string name : {"Snapshot", "STOP", "release_All", "", "snapshot "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refusal(commandNamed(name)), "unsupported UI command " + quote(name));
  }
  EXPECT_EQ(refusal(commandNamed("bogus\n")), "unsupported UI command \"bogus\\n\"");
  // A name as long as a command line may be is quoted cut to its first 64 characters.
  EXPECT_EQ(refusal(commandNamed(std::string(63, 'a') + "é" + std::string(500000, '\x01'))),
            "unsupported UI command \"" + std::string(63, 'a') + "é\"…");
  const size_t from = mark();
  EXPECT_TRUE(handle(commandNamed("snapshot")));
  EXPECT_GE(log.waitFor(named("snapshot"), std::chrono::seconds(5), from), 0);
}

TEST_F(Commands, ArgumentChecks) {
  struct Case {
    std::string name;
    Command command;
    std::string error;
  };
  auto with = [](std::string name, auto edit) {
    Command c = commandNamed(std::move(name));
    edit(c);
    return c;
  };
  const std::vector<Case> cases = {
      {"start without peer", with("start", [](Command& c) { c.Edge = "left"; }), "start requires peer_id and valid edge"},
      {"start without edge", with("start", [](Command& c) { c.PeerID = kPeerA; }), "start requires peer_id and valid edge"},
      {"start at the centre", with("start", [](Command& c) { c.PeerID = kPeerA; c.Edge = "center"; }),
       "start requires peer_id and valid edge"},
      {"start at Left", with("start", [](Command& c) { c.PeerID = kPeerA; c.Edge = "Left"; }),
       "start requires peer_id and valid edge"},
      {"pair without peer", commandNamed("pair"), "peer_id is required"},
      {"unpair without peer", commandNamed("unpair"), "peer_id is required"},
      {"decision without accept", with("pair_decision", [](Command& c) { c.RequestID = "r1"; }),
       "pair decision requires request_id and accept"},
      {"decision without request", with("pair_decision", [](Command& c) { c.Accept = false; }),
       "pair decision requires request_id and accept"},
      {"capture without flag", commandNamed("diagnostic_capture"), "missing capture flag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.command), c.error);
  }
}

Command start(std::string_view peer, std::string controller, std::string edge) {
  Command c = commandNamed("start");
  c.PeerID = peer;
  c.Controller = std::move(controller);
  c.Edge = std::move(edge);
  return c;
}

TEST_F(Commands, StartChecksThePlanBeforeItStoresIt) {
  EXPECT_EQ(refusal(start(kPeerA, "local", "left")), "appairez d’abord l’ordinateur à partager");
  ASSERT_TRUE(engine->store().PutPair(pairWith(kPeerA, "Bureau")));
  EXPECT_EQ(refusal(start(kPeerA, "sideways", "left")), "choisissez le sens du contrôle et le bord de l’écran");
  EXPECT_FALSE(engine->store().Configuration().LastSharing);
}

TEST_F(Commands, StartRemembersThePlanUnderTheLowerCaseId) {
  ASSERT_TRUE(engine->store().PutPair(pairWith(kPeerA, "Bureau")));
  const std::string upper = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

  const size_t from = mark();
  EXPECT_EQ(refusal(start(upper, "local", "left")), "(accepted)");
  EXPECT_EQ(engine->store().Configuration().LastSharing,
            (store::SharingPlan{.Mode = "local", .PeerID = std::string(kPeerA), .Edge = "left"}));
  // The stored plan shows in a snapshot at once, before the sharing it arms says anything.
  auto events = since(from);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(nameOf(events.front()), "snapshot");

  EXPECT_EQ(refusal(start(upper, "remote", "top")), "(accepted)");
  EXPECT_EQ(engine->store().Configuration().LastSharing,
            (store::SharingPlan{.Mode = "remote", .PeerID = std::string(kPeerA), .Edge = "top"}));
}

TEST_F(Commands, AChangedArrangementRefusesEverySessionUntilStart) {
  ASSERT_TRUE(engine->store().PutPair(pairWith(kPeerA, "Bureau")));
  const store::Configuration previous = engine->store().Configuration();
  store::Configuration moved = previous;
  moved.ScreenOffset = 0.5;
  engine->armSourceIntent(kPeerA, "right", layoutFromConfiguration(previous));
  ASSERT_TRUE(engine->stopSharingAfterLayoutChange(previous, moved));

  for (std::string_view role : {kRoleSource, kRoleTarget}) {
    SCOPED_TRACE(role);
    const size_t from = mark();
    auto refused = engine->reserveSessionWithReason(role, kPeerA, "Bureau", {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (SessionRefusal{"layout_restart_required", std::string(kDetailLayoutRestartRequired)}));
    auto events = since(from);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(logged("info", "Disposition modifiée : cliquez sur Démarrer le partage.")(events[0]));
  }
  // "start" clears the flag, also when it only asks the peer.
  EXPECT_TRUE(handle(start(kPeerA, "remote", "left")));
  SessionReservation session = reserve(kRoleTarget, kPeerA);
  engine->finishSession(session.id, kPeerA, kRoleTarget);
}

TEST_F(Commands, StopStopsLocallyWhateverRuns) {
  const size_t idleFrom = mark();
  EXPECT_TRUE(handle(commandNamed("stop")));
  auto idle = since(idleFrom);
  ASSERT_EQ(idle.size(), 2u);
  EXPECT_TRUE(isDisarmed(idle[0]));
  EXPECT_TRUE(isIdle(idle[1]));

  SessionReservation session = reserve(kRoleTarget, kPeerB);
  const size_t from = mark();
  EXPECT_TRUE(handle(commandNamed("stop")));
  EXPECT_TRUE(session.context.done());
  EXPECT_GE(log.waitFor(logged("info", "Session arrêtée : arrêt demandé"), std::chrono::seconds(5), from), 0);
  engine->finishSession(session.id, kPeerB, kRoleTarget);
}

TEST_F(Commands, ReleaseAllReleasesHereAndLogsWithThePeer) {
  Command release = commandNamed("release_all");
  release.PeerID = kPeerA;
  const size_t from = mark();
  EXPECT_TRUE(handle(release));
  const int line = log.waitFor(logged("info", "Toutes les touches et tous les boutons ont été relâchés"),
                               std::chrono::seconds(5), from);
  ASSERT_GE(line, 0);
  EXPECT_EQ(textOf(log.events()[line], "peer"), "aaaaaaaa");
  // Without a running group nothing is stopped.
  for (const Event& e : since(from)) EXPECT_NE(nameOf(e), "session");
}

TEST_F(Commands, UnpairStopsAnySessionForgetsThePairAndReportsTheIdAsGiven) {
  ASSERT_TRUE(engine->store().PutPair(pairWith(kPeerA, "Bureau")));
  ASSERT_TRUE(engine->store().PutPair(pairWith(kPeerB, "Salon")));
  SessionReservation other = reserve(kRoleSource, kPeerB);

  Command unpair = commandNamed("unpair");
  unpair.PeerID = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  const size_t from = mark();
  ASSERT_TRUE(handle(unpair));
  EXPECT_TRUE(other.context.done());
  EXPECT_FALSE(engine->store().Pair(kPeerA));
  EXPECT_TRUE(engine->store().Pair(kPeerB));

  auto events = since(from);
  std::vector<std::string> tail;
  for (const Event& e : events) {
    if (nameOf(e) == "unpaired" || nameOf(e) == "snapshot") tail.push_back(nameOf(e));
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"unpaired", "snapshot"}));
  const int unpaired = log.waitFor(named("unpaired"), std::chrono::seconds(1), from);
  ASSERT_GE(unpaired, 0);
  EXPECT_EQ(textOf(log.events()[unpaired], "peer_id"), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_GE(log.waitFor(logged("info", "Session arrêtée : appareil dissocié"), std::chrono::seconds(1), from), 0);
  engine->finishSession(other.id, kPeerB, kRoleSource);
}

TEST_F(Commands, OnlyTheNewestDiagnosticRequestIsAnswered) {
  auto capture = [](bool on) {
    Command c = commandNamed("diagnostic_capture");
    c.Capture = on;
    return c;
  };
  gate.holdNext("diagnostic_capture");
  const size_t from = mark();
  ASSERT_TRUE(handle(capture(true)));
  // The first answer is held inside its task while two newer requests are counted.
  ASSERT_TRUE(gate.waitHolding());
  ASSERT_TRUE(handle(capture(false)));
  ASSERT_TRUE(handle(capture(true)));
  gate.release();

  // Two answers: the held one, then the newest; the middle request gives none.
  const Deadline limit = Deadline::after(systemClock(), std::chrono::seconds(5));
  auto answers = [&] {
    int n = 0;
    for (const Event& e : since(from)) n += nameOf(e) == "diagnostic_capture" ? 1 : 0;
    return n;
  };
  while (answers() < 2 && !limit.passed(systemClock())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int count = 0;
  for (const Event& e : since(from)) {
    if (nameOf(e) != "diagnostic_capture") continue;
    ++count;
    // No clipboard controller in this build: accepted, and no worker.
    EXPECT_EQ(ev::find(e, "enabled")->asBool(), true);
    EXPECT_EQ(ev::find(e, "ok")->asBool(), true);
    EXPECT_EQ(ev::find(e, "worker_present")->asBool(), false);
  }
  EXPECT_EQ(count, 2);
}

TEST_F(Commands, ShutdownEndsTheRun) {
  ASSERT_TRUE(handle(commandNamed("shutdown")));
  EXPECT_TRUE(running->wait());
}

}  // namespace
}  // namespace vrel::engine
