// The reconnection loop of an armed source intent and the two remote ways to start sharing.
// Pauses run on a manual clock; the remote start runs between two engines over real TLS.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/commands/command_channel.h"
#include "engine/core/paired_engines_test_support.h"
#include "engine/core/running_engine_test_support.h"
#include "engine/source/source_session.h"

namespace vrel::engine {
namespace {

using testing::isDisarmed;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::textOf;

constexpr std::string_view kPeerName = "Bureau";
const ScreenLayout kFlat{.offset = 0, .localScale = 1, .remoteScale = 1};

using testing::uiCommand;

std::string upperCase(std::string_view id) {
  std::string out;
  for (char c : id) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool isReconnecting(const Event& e) { return nameOf(e) == "session" && textOf(e, "state") == "reconnecting"; }
bool isArmed(const Event& e) {
  const json::Value* armed = ev::find(e, "armed");
  return nameOf(e) == "sharing" && armed != nullptr && armed->asBool() == true;
}
const std::string kNotVisible = std::string(kPeerName) + std::string(kLogPeerNotVisible);

// One engine whose peer is paired but never discovered: every attempt ends at once, and the
// pauses between attempts run on a clock the test moves.
class SourceLoop : public testing::RunningEngine {
 protected:
  void configure(Config& config) override { config.testReconnectClock = &pauses; }
  void SetUp() override {
    RunningEngine::SetUp();
    ASSERT_TRUE(
        engine->store().PutPair(testing::storedPair(testing::kPeerA, std::string(kPeerName), std::string(64, 'f'))));
  }

  Result<void> start(std::string_view peer) { return engine->Handle(uiCommand("start", peer, "local", "right")); }
  void changeOffset(double offset) {
    store::Configuration c = engine->store().Configuration();
    c.ScreenOffset = offset;
    ASSERT_TRUE(engine->store().SetConfiguration(c));
  }
  // Waits until `count` loops wait in their pause.
  void awaitPaused(size_t count = 1) {
    const MonoTime until = systemClock().now() + 5s;
    while (pauses.pendingTimers() != count && systemClock().now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(pauses.pendingTimers(), count);
  }
  size_t countSince(size_t from, const std::function<bool(const Event&)>& match) const {
    size_t n = 0;
    for (const Event& e : since(from)) n += match(e) ? 1 : 0;
    return n;
  }
  // The events from `from` on, as lines, without snapshots.
  std::vector<std::string> renderedSince(size_t from) const {
    std::vector<std::string> out;
    for (const Event& e : since(from)) {
      const std::string name = nameOf(e);
      if (name == "snapshot" || name == "first_run") continue;
      if (name == "log") {
        out.push_back("log " + textOf(e, "level") + " " + textOf(e, "peer") + " " + textOf(e, "message"));
      } else if (name == "session") {
        out.push_back("session " + textOf(e, "role") + " " + textOf(e, "name") + " " + textOf(e, "state"));
      } else {
        out.push_back(name);
      }
    }
    return out;
  }

  ManualClock pauses;
  const std::string tag = std::string(testing::kPeerA.substr(0, 8));
};

TEST_F(SourceLoop, AnUndiscoveredPeerOnlyWarnsAndThePausesGrowTo2s) {
  const size_t from = mark();
  ASSERT_TRUE(start(testing::kPeerA));
  ASSERT_GE(log.waitFor(isReconnecting, 5s, from), 0);
  awaitPaused();
  EXPECT_EQ(renderedSince(from), (std::vector<std::string>{
                                     "sharing",
                                     "log warning " + tag + " " + kNotVisible,
                                     "session source Bureau reconnecting",
                                     "log warning " + tag + " " + std::string(kLogReconnecting) + "Bureau",
                                 }));
  const int armed = log.waitFor(isArmed, 1s, from);
  ASSERT_GE(armed, 0);
  EXPECT_EQ(textOf(log.events()[armed], "peer_id"), testing::kPeerA);

  for (Duration pause : {350ms, 700ms, 1400ms, 2000ms, 2000ms}) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count());
    const size_t before = mark();
    pauses.advance(pause - 1ms);
    EXPECT_LT(log.waitFor(logged("warning", kNotVisible), 50ms, before), 0) << "an attempt came early";
    pauses.advance(1ms);
    ASSERT_GE(log.waitFor(logged("warning", kNotVisible), 5s, before), 0);
    ASSERT_GE(log.waitFor(isReconnecting, 5s, before), 0);
    awaitPaused();
  }
  EXPECT_EQ(countSince(from, isArmed), 1u);
}

TEST_F(SourceLoop, ArmingTheSameIntentStartsNoSecondLoopAndAnotherOneRetiresTheOld) {
  const size_t from = mark();
  ASSERT_TRUE(start(upperCase(testing::kPeerA)));
  ASSERT_GE(log.waitFor(isReconnecting, 5s, from), 0);
  awaitPaused();

  // The same id in lower case, the same edge and layout: the same arming.
  ASSERT_TRUE(start(testing::kPeerA));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(countSince(from, isArmed), 1u);
  EXPECT_EQ(pauses.pendingTimers(), 1u);

  // An offset that differs in its last bit is another arming with a loop of its own.
  changeOffset(std::nextafter(0.0, 1.0));
  ASSERT_TRUE(start(testing::kPeerA));
  awaitPaused(2);
  EXPECT_EQ(countSince(from, isArmed), 2u);

  // Both pauses end; only the newer loop tries again.
  const size_t after = mark();
  pauses.advance(350ms);
  ASSERT_GE(log.waitFor(isReconnecting, 5s, after), 0);
  awaitPaused(1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(countSince(after, logged("warning", kNotVisible)), 1u);
  EXPECT_EQ(pauses.pendingTimers(), 1u);
}

TEST_F(SourceLoop, StopDuringAPauseEndsTheLoopSilently) {
  ASSERT_TRUE(start(testing::kPeerA));
  ASSERT_GE(log.waitFor(isReconnecting, 5s), 0);
  awaitPaused();

  const size_t stopped = mark();
  ASSERT_TRUE(engine->Handle(uiCommand("stop")));
  ASSERT_GE(log.waitFor(isDisarmed, 1s, stopped), 0);
  const size_t after = mark();
  // The pause is not shortened: the loop is still waiting, and says nothing when it ends.
  EXPECT_EQ(pauses.pendingTimers(), 1u);
  pauses.advance(350ms);
  awaitPaused(0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(renderedSince(after), std::vector<std::string>{});
}

TEST_F(SourceLoop, ShutdownDuringAPauseEndsTheLoopAtOnce) {
  ASSERT_TRUE(start(testing::kPeerA));
  ASSERT_GE(log.waitFor(isReconnecting, 5s), 0);
  awaitPaused();
  const MonoTime began = systemClock().now();
  running.reset();
  engine.reset();  // waits for the loop's task
  EXPECT_LT(systemClock().now() - began, 2s);
}

TEST_F(SourceLoop, AStartAskedByThePeerIsCheckedBeforeAnythingIsArmed) {
  struct Case {
    std::string name;
    std::string peer;
    std::string edge;
    ScreenLayout layout;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"edge before layout", std::string(testing::kPeerA), "center", {0, 0, 0}, std::string(kErrScreenPosition)},
      {"layout", std::string(testing::kPeerA), "left", {0, 0, 1}, std::string(kErrScreenArrangement)},
      {"not paired", std::string(testing::kPeerB), "left", kFlat, std::string(kErrPairFirst)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = mark();
    engine->startSourceWithLayout(c.peer, c.edge, c.layout);
    const auto events = since(from);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(nameOf(events[0]), "error");
    EXPECT_EQ(textOf(events[0], "message"), c.error);
    EXPECT_EQ(countSince(from, isArmed), 0u);
  }

  engine->armSourceIntent(testing::kPeerA, "left", kFlat);
  const size_t from = mark();
  engine->startSourceWithLayout(upperCase(testing::kPeerA), "left", kFlat);  // returns at once
  EXPECT_EQ(renderedSince(from),
            std::vector<std::string>{"log debug " + tag + " " + std::string(kLogAlreadyArmed) + "Bureau"});
}

TEST_F(SourceLoop, AskingAPeerThatCannotBeReachedIsAnError) {
  const size_t from = mark();
  engine->requestRemoteStart(testing::kPeerA, "left");
  const int error = log.waitFor(named("error"), 1s, from);
  ASSERT_GE(error, 0);
  EXPECT_EQ(textOf(log.events()[error], "message"),
            std::string(kErrRemoteStartFailed) + std::string(kErrPeerOffline));
}

// Alpha asks beta to drive it ("start" with the controller "remote").
class RemoteStart : public testing::PairedEngines {
 protected:
  void startRemote(std::string edge) { ASSERT_TRUE(alpha->Handle(uiCommand("start", idB, "remote", std::move(edge)))); }
  static std::function<bool(const Event&)> sessionIs(std::string role, std::string state) {
    return [=](const Event& e) {
      return nameOf(e) == "session" && textOf(e, "role") == role && textOf(e, "state") == state;
    };
  }
};

TEST_F(RemoteStart, ThePeerArmsTheOppositeEdgeWithTheLayoutSeenFromThere) {
  start();
  changeSettings(*alpha, [](store::Configuration& c) {
    c.ScreenOffset = 0.5;
    c.ScreenLocalScale = 1;
    c.ScreenRemoteScale = 2;
  });
  const size_t fromA = logA.events().size();
  const size_t fromB = logB.events().size();
  startRemote("left");

  ASSERT_GE(logA.waitFor(logged("info", std::string(kLogRemoteStartSent)), 10s, fromA), 0);
  ASSERT_GE(logB.waitFor(isArmed, 10s, fromB), 0);
  // Beta's arming is exactly this one, so arming it again changes nothing.
  const auto [generation, changed] =
      beta->armSourceIntent(idA, "right", ScreenLayout{.offset = -0.25, .localScale = 2, .remoteScale = 1});
  EXPECT_FALSE(changed);
  EXPECT_NE(generation, 0u);

  // Beta then drives alpha as any source does.
  EXPECT_GE(logB.waitFor(sessionIs("source", "connected_local"), 10s, fromB), 0);
  EXPECT_GE(logA.waitFor(sessionIs("target", "connected_local"), 10s, fromA), 0);
  ASSERT_TRUE(beta->Handle(uiCommand("stop")));
  EXPECT_GE(logA.waitFor(testing::isIdle, 10s, fromA), 0);
}

TEST_F(RemoteStart, APeerWithRemoteControlOffRefuses) {
  start();
  changeSettings(*beta, [](store::Configuration& c) { c.AllowRemoteControl = false; });
  const size_t fromA = logA.events().size();
  const size_t fromB = logB.events().size();
  startRemote("top");

  const int error = logA.waitFor(named("error"), 10s, fromA);
  ASSERT_GE(error, 0);
  EXPECT_EQ(textOf(logA.events()[error], "message"),
            std::string(kErrRemoteStartRefused) + std::string(kRefuseRemoteControlOff));
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(logB.waitFor(isArmed, 0ms, fromB), 0);
}

}  // namespace
}  // namespace vrel::engine
