// One source session between two engines over real TLS: alpha sends its pointer to beta. The
// tests read both engines' events and what each simulated desktop saw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "adapter/test_support.h"
#include "adapter/windows_mouse.h"
#include "base/format.h"
#include "engine/core/paired_engines_test_support.h"
#include "engine/core/running_engine_test_support.h"
#include "engine/source/forwarding_mouse_test_support.h"
#include "engine/source/source_session.h"
#include "mouseclient/receiver_error.h"
#include "mouseproto/message.h"
#include "win/constants.h"
#include "win/driver.h"

namespace vrel::engine {
namespace {

using testing::isIdle;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::textOf;
using Lines = std::vector<std::string>;

using testing::uiCommand;

std::function<bool(const Event&)> sessionIs(std::string role, std::string state) {
  return [=](const Event& e) { return nameOf(e) == "session" && textOf(e, "role") == role && textOf(e, "state") == state; };
}
// The warning that follows the "reconnecting" event: the attempt is over and reported.
const auto reconnectWarning = logged("warning", std::string(kLogReconnecting) + "beta");
std::function<bool(const Event&)> warningStarting(std::string prefix) {
  return [prefix](const Event& e) {
    return nameOf(e) == "log" && textOf(e, "level") == "warning" && textOf(e, "message").starts_with(prefix);
  };
}

// The events that tell a session's course, as lines: sessions, sharing, the drag edge, the
// typing guard and warnings.
Lines course(const std::vector<Event>& events, size_t from) {
  Lines out;
  for (size_t i = from; i < events.size(); ++i) {
    const Event& e = events[i];
    const std::string name = nameOf(e);
    if (name == "session") {
      out.push_back("session " + textOf(e, "role") + " " + textOf(e, "name") + " " + textOf(e, "state"));
    } else if (name == "sharing") {
      const json::Value* armed = ev::find(e, "armed");
      out.push_back(std::string("sharing ") + (armed != nullptr && armed->asBool() == true ? "armed" : "disarmed"));
    } else if (name == "drag_edge" || name == "typing_guard") {
      const json::Value* flag = ev::find(e, name == "drag_edge" ? "enabled" : "active");
      out.push_back(name + (flag != nullptr && flag->asBool() == true ? " on" : " off"));
    } else if (name == "log" && (textOf(e, "level") == "warning" || textOf(e, "level") == "info")) {
      out.push_back(textOf(e, "level") + " " + textOf(e, "message"));
    } else if (name == "error") {
      out.push_back("error " + textOf(e, "message"));
    }
  }
  return out;
}

adapter::Event captured(std::string type, int32_t dx = 0) {
  adapter::Event e;
  e.Type = std::move(type);
  e.DX = dx;
  return e;
}

bool capturing(adapter::Mouse* mouse) {
  auto* windows = dynamic_cast<adapter::WindowsMouse*>(mouse);
  EXPECT_NE(windows, nullptr);
  return windows != nullptr && windows->state().capturing;
}

// Alpha's adapter with a capture the test scripts: the first start hands out the queue the
// test filled, later starts an empty one; stopping the capture closes the queue handed out.
class ScriptedCapture final : public testing::ForwardingMouse {
 public:
  ScriptedCapture(std::unique_ptr<adapter::Mouse> inner, std::shared_ptr<adapter::EventQueue> script)
      : ForwardingMouse(std::move(inner)), script_(std::move(script)) {}
  Result<void> Close() override {
    (void)StopSource();
    return inner().Close();
  }
  Result<std::shared_ptr<adapter::EventQueue>> StartSource(const Context&, std::string_view) override {
    std::lock_guard lock(mu_);
    current_ = script_ ? std::exchange(script_, nullptr) : std::make_shared<adapter::EventQueue>(16);
    return current_;
  }
  Result<void> StopSource() override {
    std::lock_guard lock(mu_);
    if (current_) current_->close();
    return ok();
  }

 private:
  std::mutex mu_;
  std::shared_ptr<adapter::EventQueue> script_;
  std::shared_ptr<adapter::EventQueue> current_;
};

class SourceAttemptTest : public testing::PairedEngines {
 protected:
  void startSharing(std::string edge = "right") {
    ASSERT_TRUE(alpha->Handle(uiCommand("start", idB, "local", std::move(edge))));
  }
  // Alpha's session up to "connected_local" on both sides; the index after it in alpha's log.
  size_t connect(size_t fromA = 0, size_t fromB = 0) {
    startSharing();
    const int up = logA.waitFor(sessionIs("source", "connected_local"), 10s, fromA);
    EXPECT_GE(up, 0) << "alpha never connected";
    EXPECT_GE(logB.waitFor(sessionIs("target", "connected_local"), 10s, fromB), 0) << "beta never connected";
    return up < 0 ? fromA : static_cast<size_t>(up) + 1;
  }
  // Connects, then pushes alpha's pointer across its right edge onto beta.
  void crossToBeta() {
    const size_t up = connect();
    ASSERT_TRUE(alphaDesktop->setCursorPos(1915, 540));
    ASSERT_TRUE(alphaDesktop->driver().moveBy(10, 0));
    ASSERT_GE(logB.waitFor(sessionIs("target", "remote_active"), 5s), 0);
    ASSERT_GE(logA.waitFor(sessionIs("source", "remote_active"), 5s, up), 0);
  }
};

TEST_F(SourceAttemptTest, StartConnectsBothSidesAndStopTearsDownWithoutReconnecting) {
  start();
  const size_t fromA = logA.events().size();
  const size_t fromB = logB.events().size();
  connect(fromA, fromB);
  EXPECT_EQ(course(logA.events(), fromA),
            (Lines{"sharing armed", "session source beta connecting", "drag_edge on",
                   "info Souris prête : franchis le bord right pour contrôler beta",
                   "session source beta connected_local"}));
  EXPECT_EQ(course(logB.events(), fromB), (Lines{"session target alpha connecting", "session target  connected_local"}));
  // The capture runs on alpha's desktop, and beta's keyboard was fetched while the heartbeat ran.
  EXPECT_TRUE(capturing(alphaMouse));
  const std::optional<KeyboardDevice> keyboard = alpha->remoteKeyboard(idB);
  ASSERT_TRUE(keyboard);
  EXPECT_EQ(keyboard->ID, idB);

  // Without input, only the heartbeat keeps beta's 1.5 s lease and alpha's 3 s reply watchdog.
  const size_t quiet = logA.events().size();
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(course(logA.events(), quiet), Lines{});
  EXPECT_LT(logB.waitFor(isIdle, 0ms, fromB), 0);

  const size_t stopped = logA.events().size();
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
  ASSERT_GE(logA.waitFor(named("drag_edge"), 5s, stopped), 0);
  std::this_thread::sleep_for(1s);
  // Stopping cancels the session: no "interrupted" warning, no reconnection, the drag edge last.
  // The stop's own log line runs alongside the teardown, so it is looked for apart.
  Lines stopping = course(logA.events(), stopped);
  EXPECT_EQ(std::erase(stopping, "info " + std::string(kLogSessionStopped) + "arrêt demandé"), 1u);
  EXPECT_EQ(stopping, (Lines{"sharing disarmed", "session   idle", "typing_guard off", "drag_edge off"}));
  EXPECT_FALSE(capturing(alphaMouse));
  EXPECT_GE(logB.waitFor(isIdle, 5s, fromB), 0);
}

TEST_F(SourceAttemptTest, TheEndOfTheCaptureReleasesThePeerBeforeTheConnectionCloses) {
  start();
  // Across alpha's right edge, then the left button down on beta.
  ASSERT_NO_FATAL_FAILURE(crossToBeta());
  win::Driver& driver = alphaDesktop->driver();
  betaDesktop->driver().clearInjected();
  ASSERT_TRUE(driver.button(win::MouseButton::kLeft, true));
  const MonoTime until = systemClock().now() + 5s;
  while (betaMouse->PressedCount() == 0 && systemClock().now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(betaMouse->PressedCount(), 1);

  const size_t ended = logA.events().size();
  ASSERT_TRUE(alphaMouse->StopSource());
  ASSERT_GE(logA.waitFor(reconnectWarning, 5s, ended), 0);
  EXPECT_EQ(course(logA.events(), ended),
            (Lines{"warning " + std::string(kLogCaptureEnded), "typing_guard off", "session   idle", "drag_edge off",
                   "session source beta reconnecting", "warning " + std::string(kLogReconnecting) + "beta"}));
  // The "release_all" frame reached beta before the connection closed: its button went up,
  // once beta's receiver has read it.
  const MonoTime released = systemClock().now() + 5s;
  while (betaMouse->PressedCount() != 0 && systemClock().now() < released) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(betaMouse->PressedCount(), 0);
  const auto injected = betaDesktop->driver().injected();
  ASSERT_FALSE(injected.empty());
  EXPECT_EQ(injected.back().input.mi.dwFlags & win::MOUSEEVENTF_LEFTUP, win::MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
}

TEST_F(SourceAttemptTest, MovesSentFromTheCaptureKeepTheirPlaceAmongTheOtherEvents) {
  start();
  ASSERT_NO_FATAL_FAILURE(crossToBeta());
  win::Driver& driver = alphaDesktop->driver();
  // Where the entry left beta's pointer, once nothing more arrives.
  win::Driver& beta = betaDesktop->driver();
  size_t injected = 0;
  for (size_t now = beta.injected().size(); now == 0 || now != injected; now = beta.injected().size()) {
    injected = now;
    std::this_thread::sleep_for(50ms);
  }
  const int32_t x0 = beta.cursorPos().x;
  beta.clearLocalInput();

  // Moves leave from alpha's capture thread, clicks through the event loop; beta sees each
  // click where the moves before it, and none after it, took its pointer.
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(driver.moveBy(1, 0));
    ASSERT_TRUE(driver.click(win::MouseButton::kLeft));
  }
  std::vector<int32_t> clicks;
  const MonoTime until = systemClock().now() + 5s;
  while (clicks.size() < kRounds && systemClock().now() < until) {
    std::this_thread::sleep_for(5ms);
    clicks.clear();
    for (const win::SeenInput& in : beta.localInput()) {
      if (in.message == win::WM_LBUTTONDOWN) clicks.push_back(in.pt.x);
    }
  }
  EXPECT_EQ(clicks, (std::vector<int32_t>{x0 + 5, x0 + 10, x0 + 15, x0 + 20}));
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
}

TEST_F(SourceAttemptTest, MovesQueuedWhenTheCaptureEndsGoOutAsOneMoveBeforeTheWarning) {
  auto script = std::make_shared<adapter::EventQueue>(16);
  adapter::Event enter = captured("enter");
  enter.Edge = "right";
  enter.Y = 0.5;
  ASSERT_TRUE(script->trySend(enter));
  for (int32_t dx : {1, 2, 3}) ASSERT_TRUE(script->trySend(captured("move", dx)));
  script->close();
  start([&](Config& a, Config&) {
    a.testAdapter = [this, script](std::unique_ptr<adapter::Mouse> mouse) {
      auto scripted = std::make_unique<ScriptedCapture>(std::move(mouse), script);
      alphaMouse = scripted.get();
      return scripted;
    };
  });
  startSharing();
  ASSERT_GE(logA.waitFor(logged("warning", std::string(kLogCaptureEnded)), 10s), 0);
  ASSERT_GE(logB.waitFor(isIdle, 5s), 0);
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));

  // Beta entered at its left edge (2 pixels in) and moved once, by the three moves together.
  int moves = 0;
  for (const win::InjectedRecord& r : betaDesktop->driver().injected()) {
    if (r.input.type == win::INPUT_MOUSE && (r.input.mi.dwFlags & win::MOUSEEVENTF_MOVE) != 0) ++moves;
  }
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(betaDesktop->driver().cursorPos().x, 2 + 6);
  const Lines seen = course(logA.events(), 0);
  const auto remote = std::ranges::find(seen, "session source beta remote_active");
  ASSERT_NE(remote, seen.end());
  EXPECT_EQ(std::find(remote, seen.end(), "warning " + std::string(kLogCaptureEnded)) - remote, 2)
      << "the visit's drag edge, then the warning";
}

TEST_F(SourceAttemptTest, ABusyPeerRefusesTheDialWithItsCode) {
  start();
  auto other = beta->reserveSessionWithReason(kRoleTarget, std::string(32, 'c'), "autre");
  ASSERT_TRUE(other.has_value());
  const size_t fromA = logA.events().size();
  startSharing();
  const mouseclient::ReceiverError busy{.Code = std::string(kRefusalSessionBusy), .Detail = std::string(kDetailSessionBusy)};
  ASSERT_GE(logA.waitFor(reconnectWarning, 10s, fromA), 0);
  EXPECT_EQ(course(logA.events(), fromA),
            (Lines{"sharing armed", "session source beta connecting", "session   idle",
                   "warning " + std::string(kLogDialFailed) + busy.Error(), "session source beta reconnecting",
                   "warning " + std::string(kLogReconnecting) + "beta"}));
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
  beta->finishSession(other->id, std::string(32, 'c'), kRoleTarget);
}

TEST_F(SourceAttemptTest, ThisComputerBusyDialsNothing) {
  start();
  auto other = alpha->reserveSessionWithReason(kRoleTarget, std::string(32, 'c'), "autre");
  ASSERT_TRUE(other.has_value());
  const size_t fromA = logA.events().size();
  const size_t fromB = logB.events().size();
  startSharing();
  ASSERT_GE(logA.waitFor(reconnectWarning, 10s, fromA), 0);
  EXPECT_EQ(course(logA.events(), fromA),
            (Lines{"sharing armed", "warning " + std::string(kLogSessionBusy), "session source beta reconnecting",
                   "warning " + std::string(kLogReconnecting) + "beta"}));
  EXPECT_LT(logB.waitFor(named("session"), 200ms, fromB), 0);
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
  alpha->finishSession(other->id, std::string(32, 'c'), kRoleTarget);
}

TEST_F(SourceAttemptTest, AReadyFrameWithoutWidthEndsTheAttemptWithTheTrackersError) {
  start([](Config& a, Config&) { a.testReadyFrame = [](mouseproto::Message& ready) { ready.ScreenWidth = 0; }; });
  const size_t fromA = logA.events().size();
  const size_t fromB = logB.events().size();
  startSharing();
  ASSERT_GE(logA.waitFor(reconnectWarning, 10s, fromA), 0);
  EXPECT_EQ(course(logA.events(), fromA),
            (Lines{"sharing armed", "session source beta connecting", "session   idle",
                   "error " + std::string(kErrRemoteGeometry) + "remote tracker requires positive screen dimensions",
                   "session source beta reconnecting", "warning " + std::string(kLogReconnecting) + "beta"}));
  // The connection was closed: beta's session ends too.
  EXPECT_GE(logB.waitFor(isIdle, 5s, fromB), 0);
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
}

TEST_F(SourceAttemptTest, ANewScreenSizeOnBetaEndsTheSessionAndTheRedialCarriesIt) {
  std::mutex mu;
  std::vector<std::pair<int64_t, int64_t>> readies;
  start([&](Config& a, Config&) {
    a.testReadyFrame = [&](mouseproto::Message& ready) {
      std::lock_guard lock(mu);
      readies.emplace_back(ready.ScreenWidth, ready.ScreenHeight);
    };
  });
  const size_t up = connect();
  betaDesktop->driver().setMonitors({win::RECT{0, 0, 1280, 720}});
  ASSERT_GE(logA.waitFor(warningStarting(std::string(kLogConnectionInterrupted)), 10s, up), 0);
  ASSERT_GE(logA.waitFor(sessionIs("source", "connected_local"), 10s, up), 0);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(readies, (std::vector<std::pair<int64_t, int64_t>>{{1920, 1080}, {1280, 720}}));
  }
  // Out of alpha's right edge at mid-height onto the middle of beta's smaller screen.
  const size_t reconnected = logA.events().size();
  ASSERT_TRUE(alphaDesktop->setCursorPos(1915, 540));
  ASSERT_TRUE(alphaDesktop->driver().moveBy(10, 0));
  ASSERT_GE(logA.waitFor(sessionIs("source", "remote_active"), 5s, reconnected), 0);
  EXPECT_TRUE(adapter::eventually([&] { return std::abs(betaDesktop->driver().cursorPos().y - 360) <= 1; }))
      << betaDesktop->driver().cursorPos().y;
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
}

TEST_F(SourceAttemptTest, APeerThatStopsIsRetriedWithGrowingPausesUntilDiscoveryLosesIt) {
  start();
  const size_t up = connect();
  runB.reset();  // beta's node ends: its listener closes and its session stops

  ASSERT_GE(logA.waitFor(warningStarting(std::string(kLogConnectionInterrupted)), 10s, up), 0);
  const std::string notVisible = "beta" + std::string(kLogPeerNotVisible);
  ASSERT_GE(logA.waitFor(logged("warning", notVisible), 15s, up), 0);
  const auto events = logA.events();
  std::vector<WallTime> retries;
  bool dialRefused = false;
  for (size_t i = up; i < events.size(); ++i) {
    dialRefused = dialRefused || warningStarting(std::string(kLogDialFailed))(events[i]);
    if (logged("warning", std::string(kLogReconnecting) + "beta")(events[i])) {
      auto at = parseTime(textOf(events[i], "time_utc"));
      ASSERT_TRUE(at && *at);
      retries.push_back(**at);
    }
  }
  EXPECT_TRUE(dialRefused) << "while discovery still saw beta, the dial was refused";
  ASSERT_GE(retries.size(), 3u);
  const Duration pauses[] = {350ms, 700ms, 1400ms};
  for (size_t i = 0; i + 1 < retries.size() && i < std::size(pauses); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(retries[i + 1] - retries[i], pauses[i]);
    EXPECT_LT(retries[i + 1] - retries[i], pauses[i] + 1500ms);
  }
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
}

}  // namespace
}  // namespace vrel::engine
