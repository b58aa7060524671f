#include <cmath>

#include <gtest/gtest.h>

#include "engine/core/running_engine_test_support.h"
#include "engine/engine.h"

namespace vrel::engine {
namespace {

using testing::isDisarmed;
using testing::isIdle;
using testing::kPeerA;
using testing::kPeerB;
using testing::logged;
using testing::nameOf;
using testing::textOf;

class SessionSlot : public testing::RunningEngine {};

TEST_F(SessionSlot, ReservationReportsConnectingAndRefusesASecondSessionOfAnyRole) {
  const size_t from = mark();
  SessionReservation first = reserve(kRoleTarget, kPeerA);
  auto events = since(from);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(textOf(events[0], "state"), "connecting");
  EXPECT_EQ(textOf(events[0], "role"), "target");
  EXPECT_EQ(textOf(events[0], "peer_id"), kPeerA);
  EXPECT_EQ(textOf(events[0], "name"), "Poste distant");

  for (std::string_view role : {kRoleSource, kRoleTarget}) {
    SCOPED_TRACE(role);
    const size_t before = mark();
    auto refused = engine->reserveSessionWithReason(role, kPeerB, "B", {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (SessionRefusal{"session_busy", std::string(kDetailSessionBusy)}));
    auto after = since(before);
    ASSERT_EQ(after.size(), 1u);  // the warning only: no "session" event, the slot stays
    EXPECT_TRUE(logged("warning", "Une autre session souris est déjà active")(after[0]));
    EXPECT_EQ(textOf(after[0], "peer"), "bbbbbbbb");
  }
  EXPECT_FALSE(first.context.done());
  EXPECT_EQ(engine->peerSessionContext(kPeerA).has_value(), true);
}

TEST_F(SessionSlot, StopSessionDisarmsAndReportsIdleOnEveryCall) {
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    const size_t from = mark();
    engine->stopSession("arrêt demandé");
    EXPECT_EQ(namesSince(from), (std::vector<std::string>{"sharing", "session"}));
    auto events = since(from);
    EXPECT_TRUE(isDisarmed(events[0]));
    EXPECT_TRUE(isIdle(events[1]));
  }
}

TEST_F(SessionSlot, StopSessionCancelsClosesAndLogsButLeavesTheTaskRegistered) {
  bool closed = false;
  SessionReservation session = reserve(kRoleSource, kPeerA, [&] { closed = true; });
  const size_t from = mark();
  engine->stopSession("appareil dissocié");
  EXPECT_TRUE(session.context.done());
  EXPECT_TRUE(closed);
  auto events = since(from);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(isDisarmed(events[0]));
  EXPECT_TRUE(isIdle(events[1]));
  EXPECT_TRUE(logged("info", "Session arrêtée : appareil dissocié")(events[2]));
  EXPECT_EQ(textOf(events[2], "peer"), "aaaaaaaa");

  // The slot is free at once, but the stopped task still counts until it finishes.
  EXPECT_FALSE(engine->clipboardPermitted());
  auto late = engine->waitInputWorkers(std::chrono::milliseconds(50));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(kTimedOut));

  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine->finishSession(session.id, kPeerA, kRoleSource);
  });
  const size_t beforeFinish = mark();
  EXPECT_TRUE(engine->waitInputWorkers(std::chrono::seconds(5)));
  finisher.join();
  // The stop reported "idle" already: the end of the task brings only a snapshot.
  EXPECT_EQ(namesSince(beforeFinish), (std::vector<std::string>{"snapshot"}));
  EXPECT_TRUE(engine->waitInputWorkers(std::chrono::milliseconds(0)));
}

TEST_F(SessionSlot, LateFinishOfAnOlderSessionLeavesTheNewOneAlone) {
  SessionReservation old = reserve(kRoleTarget, kPeerA);
  engine->stopSession("arrêt demandé");
  SessionReservation current = reserve(kRoleTarget, kPeerA);

  const size_t from = mark();
  engine->finishSession(old.id, kPeerA, kRoleTarget);
  EXPECT_TRUE(since(from).empty());
  EXPECT_FALSE(current.context.done());
  EXPECT_TRUE(engine->clipboardPermitted());
  ASSERT_TRUE(engine->peerSessionContext(kPeerA).has_value());

  // The older task is no longer waited for; the current one is.
  EXPECT_FALSE(engine->waitInputWorkers(std::chrono::milliseconds(20)));
  engine->finishSession(current.id, kPeerA, kRoleTarget);
  EXPECT_TRUE(engine->waitInputWorkers(std::chrono::milliseconds(0)));
  EXPECT_FALSE(engine->clipboardPermitted());

  // A second call for a finished session changes nothing and emits nothing.
  const size_t again = mark();
  engine->finishSession(current.id, kPeerA, kRoleTarget);
  EXPECT_TRUE(since(again).empty());
}

TEST_F(SessionSlot, FinishMatchesPeerAndRoleToo) {
  SessionReservation session = reserve(kRoleSource, kPeerA);
  // A finish that names another role still ends the task but leaves the slot as it is.
  const size_t from = mark();
  engine->finishSession(session.id, kPeerA, kRoleTarget);
  EXPECT_TRUE(since(from).empty());
  EXPECT_TRUE(engine->clipboardPermitted());
  EXPECT_TRUE(engine->waitInputWorkers(std::chrono::milliseconds(0)));
}

TEST_F(SessionSlot, ConnectionAttachesOnlyToTheSessionThatHoldsTheSlot) {
  SessionReservation old = reserve(kRoleSource, kPeerA);
  engine->stopSession("arrêt demandé");
  SessionReservation current = reserve(kRoleSource, kPeerA);
  int closedOld = 0;
  int closedCurrent = 0;
  engine->setSessionConnection(old.id, [&] { ++closedOld; });
  engine->setSessionConnection(current.id, [&] { ++closedCurrent; });
  engine->stopSession("arrêt demandé");
  EXPECT_EQ(closedOld, 0);
  EXPECT_EQ(closedCurrent, 1);
}

TEST_F(SessionSlot, GatesCompareIdsExactlyAndDropAStoppedSession) {
  EXPECT_FALSE(engine->clipboardPermitted());
  EXPECT_FALSE(engine->peerSessionContext(kPeerA));
  EXPECT_FALSE(engine->transferContext(kPeerA));

  SessionReservation session = reserve(kRoleTarget, kPeerA);
  EXPECT_TRUE(engine->clipboardPermitted());
  auto context = engine->peerSessionContext(kPeerA);
  ASSERT_TRUE(context);
  EXPECT_TRUE(engine->transferContext(kPeerA));
  EXPECT_FALSE(engine->peerSessionContext("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
  EXPECT_FALSE(engine->peerSessionContext(kPeerB));
  EXPECT_FALSE(engine->peerSessionContext(kGroupPeerID));

  // The context handed out is the session's own: it ends with the session.
  engine->stopSession("arrêt demandé");
  EXPECT_TRUE(context->done());
  EXPECT_FALSE(engine->peerSessionContext(kPeerA));
  engine->finishSession(session.id, kPeerA, kRoleTarget);
}

TEST_F(SessionSlot, NativeSourceWithACancelledContextLeavesTheAdapterAlone) {
  CancelSource cancelled(Context::background());
  cancelled.cancel();
  auto started = engine->startNativeSource(cancelled.context(), "right");
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().is(kCancelled));

  // The adapter was not asked: a real start at the same edge still works, and only once.
  CancelSource live(Context::background());
  auto queue = engine->startNativeSource(live.context(), "right");
  ASSERT_TRUE(queue) << queue.error().text();
  auto second = engine->startNativeSource(live.context(), "right");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "Windows mouse source is already running");
}

TEST_F(SessionSlot, IntentArmsOncePerPeerEdgeAndExactLayout) {
  const ScreenLayout layout{.offset = 0, .localScale = 1, .remoteScale = 1};
  auto [first, armed] = engine->armSourceIntent("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "right", layout);
  EXPECT_TRUE(armed);
  EXPECT_NE(first, 0u);
  auto [same, again] = engine->armSourceIntent(kPeerA, "right", layout);
  EXPECT_EQ(same, first);
  EXPECT_FALSE(again);
  EXPECT_TRUE(engine->sourceIntentCurrent(first, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "right", layout));

  ScreenLayout nudged = layout;
  nudged.offset = std::nextafter(0.0, 1.0);
  auto [next, changed] = engine->armSourceIntent(kPeerA, "right", nudged);
  EXPECT_TRUE(changed);
  EXPECT_EQ(next, first + 1);
  EXPECT_FALSE(engine->sourceIntentCurrent(first, kPeerA, "right", layout));
  EXPECT_TRUE(engine->sourceIntentCurrent(next, kPeerA, "right", nudged));
  EXPECT_FALSE(engine->sourceIntentCurrent(next, kPeerA, "left", nudged));

  // Every stop clears the intent.
  engine->stopSession("arrêt demandé");
  EXPECT_FALSE(engine->sourceIntentCurrent(next, kPeerA, "right", nudged));
  auto [rearmed, fresh] = engine->armSourceIntent(kPeerA, "right", nudged);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(rearmed, next + 2);  // clearing counted one generation too
}

}  // namespace
}  // namespace vrel::engine
