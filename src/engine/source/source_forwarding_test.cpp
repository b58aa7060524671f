#include "engine/source/source_forwarding.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cmath>

#include "adapter/capabilities.h"
#include "adapter/test_support.h"
#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "engine/source/live_input_test_support.h"
#include "engine/target/target.h"
#include "keymap/hotkey.h"
#include "lanline/tls_loopback.h"
#include "mouseclient/tracker.h"
#include "win/errors.h"

namespace vrel::engine {
namespace {

using namespace testing;
using Frames = std::vector<std::string>;

constexpr int kPeerWidth = 1920;
constexpr int kPeerHeight = 1080;
constexpr uint16_t kQ = 20;  // prints "a" on this computer's device keyboard in the tests that set it
constexpr uint16_t kA = 4;
constexpr uint16_t kB = 5;
constexpr uint16_t kLeftControl = 224;

// One frame as a short line: type, cycle, then the keys its type carries.
std::string describe(const mouseproto::Message& m) {
  std::string line = fmt::format("{} {}", m.Type, m.Cycle);
  if (m.Type == "enter") line += fmt::format(" y={}", m.Y) + (m.DragID.empty() ? "" : " drag=" + m.DragID);
  if (m.Type == "pointer_resume") line += fmt::format(" y={} {}", m.Y, m.ReturnEdge);
  if (m.Type == "exit") line += fmt::format(" y={}", m.Y);
  if (m.Type == "move") line += fmt::format(" {},{}", m.DX, m.DY);
  if (m.Type == "button") line += fmt::format(" {} {}", m.Button, m.Down.value_or(false) ? "down" : "up");
  if (m.Type == "wheel") line += fmt::format(" {},{}", m.Vertical, m.Horizontal);
  if (m.Type == "key") {
    line += fmt::format(" {} {}{}", m.KeyUsage, m.Down.value_or(false) ? "down" : "up", m.Repeat ? " repeat" : "");
  }
  if (m.Type == "text" || m.Type == "action") line += fmt::format(" \"{}\" \"{}\" {}", m.Text, m.Action, m.KeyUsage);
  return line;
}

// The events the forwarding rules emit, as short lines; the rest is left out.
std::string describe(const Event& e) {
  const std::string name = nameOf(e);
  auto flagOf = [&](std::string_view key) {
    const json::Value* v = ev::find(e, key);
    return v != nullptr && v->asBool() == true ? "true" : "false";
  };
  auto numberOf = [&](std::string_view key) {
    const json::Value* v = ev::find(e, key);
    return v != nullptr ? v->numberLiteral() : std::string("-");
  };
  if (name == "session") return "session " + textOf(e, "state");
  if (name == "drag_edge") {
    return fmt::format("drag_edge {} {} {}..{}", flagOf("enabled"), textOf(e, "edge"), numberOf("minimum"),
                       numberOf("maximum"));
  }
  if (name == "typing_guard") {
    return fmt::format("typing_guard {}{}", flagOf("active"), textOf(e, "peer_id").empty() ? "" : " peer");
  }
  if (name == "sharing") return fmt::format("sharing {} {}", flagOf("armed"), textOf(e, "peer_id").substr(0, 4));
  if (name == "log" && textOf(e, "level") != "error") {
    return fmt::format("log {} {}", textOf(e, "level"), textOf(e, "message"));
  }
  return {};
}

// The live connection's SendInput as the test sees it: numbered, checked, recorded; a chosen
// frame type fails.
struct Sender {
  LiveSend live() {
    return [this](std::string_view type, const std::function<void(mouseproto::Message&)>& fill) -> Result<void> {
      if (type == failType) return Error("write tcp: broken pipe");
      sent.push_back(describe(liveFrame(type, ++seq, fill)));
      return ok();
    };
  }
  Frames take() { return std::exchange(sent, {}); }

  std::string failType;
  uint64_t seq = 0;
  Frames sent;
};

adapter::Event enter(double y, int32_t dx = 0, int32_t dy = 0, std::string dragID = {}) {
  adapter::Event e = captured("enter");
  e.Edge = "right";
  e.DragID = std::move(dragID);
  e.DX = dx;
  e.DY = dy;
  e.Y = y;
  return e;
}
mouseproto::Message leave(uint64_t cycle, double y) {
  mouseproto::Message m = mouseproto::frameOf("leave");
  m.Cycle = cycle;
  m.Y = y;
  return m;
}

// Where the adapter puts the cursor back on this 1920 × 1080 screen, 3 px inside its right edge.
win::POINT homeAt(double y) { return {1916, static_cast<int32_t>(std::lround(y * 1079))}; }

// The peer's position along its left edge where the tracker lets the pointer out after entering at `y`.
double leftAt(double y) { return static_cast<double>(std::llround(y * (kPeerHeight - 1))) / (kPeerHeight - 1); }

// A running engine on a simulated desktop whose capture runs at its right edge, paired with
// Bob, and source sessions to Bob whose frames are recorded.
class SourceForwarding : public EngineFolders {
 protected:
  void SetUp() override {
    EngineFolders::SetUp();
    Config config = configFor("poste", log);
    config.testAdapter = [this](std::unique_ptr<adapter::Mouse> made) {
      mouse = made.get();
      return made;
    };
    engine = newEngine(std::move(config));
    ASSERT_TRUE(engine);
    pair = testing::storedPair(peer(), "Bureau de Bob");
    ASSERT_TRUE(engine->store().PutPair(pair));
    running.emplace(*engine, clock);
    ASSERT_GE(log.waitFor(named("engine_ready")), 0);
    auto capture = engine->startNativeSource(Context::background(), "right");
    ASSERT_TRUE(capture) << capture.error().text();
    captured = *capture;
    mark = log.events().size();
  }
  void TearDown() override {
    attempt.reset();
    running.reset();
    engine.reset();
    EngineFolders::TearDown();
  }
  static const identity::Identity& peer() {
    static const identity::Identity bob = lanline::testing::makeIdentity("Bob");
    return bob;
  }

  SourceAttempt& start(ScreenLayout layout = {}, bool retention = false) {
    auto tracker = mouseclient::NewRemoteTracker(kPeerWidth, kPeerHeight, "left");
    EXPECT_TRUE(tracker);
    attempt.reset(new SourceAttempt{
        .peerID = peer().ID,
        .pair = pair,
        .edge = "right",
        .returnEdge = "left",
        .layout = layout,
        .send = sender.live(),
        .cancel = [this] { ++cancels; },
        .remoteButtons = {},
        .remoteKeys = {},
        .typingGuard = {},
        .tracker = *tracker,
        .nativeRetention = retention ? dynamic_cast<adapter::KeyboardPointerSource*>(mouse) : nullptr,
        .retentionSupported = retention,
        .keys = KeyPipeline(keyboards, peer().ID, "windows", "windows"),
        .notice = KeyboardNotice(),
    });
    return *attempt;
  }
  void forward(const adapter::Event& event) {
    auto done = engine->forwardSourceEvent(*attempt, event);
    ASSERT_TRUE(done) << done.error().text();
  }
  std::string failure(const adapter::Event& event) {
    auto done = engine->forwardSourceEvent(*attempt, event);
    return done ? "no error" : done.error().text();
  }
  // The described events since the last call.
  std::vector<std::string> events() {
    std::vector<std::string> lines;
    const auto all = log.events();
    for (size_t i = mark; i < all.size(); ++i) {
      if (std::string line = describe(all[i]); !line.empty()) lines.push_back(line);
    }
    mark = all.size();
    return lines;
  }
  void configure(const std::function<void(store::Configuration&)>& change) {
    store::Configuration settings = engine->store().Configuration();
    change(settings);
    ASSERT_TRUE(engine->store().SetConfiguration(settings));
  }
  // Waits until the capture has handled the person's input, then forwards what it produced.
  void pump() {
    const auto hooks = desktop().driver().hooks();
    const auto hook = std::ranges::find(hooks, win::WH_MOUSE_LL, &win::HookInfo::type);
    ASSERT_NE(hook, hooks.end());
    ASSERT_TRUE(desktop().driver().waitIdle(hook->threadId));
    while (auto event = captured->tryReceive()) forward(*event);
  }
  win::Desktop& desktop() { return *desktops.back(); }
  win::POINT cursor() { return desktop().driver().cursorPos(); }

  ManualClock clock;  // the engine's time, which the typing guard reads
  EventLog log;
  std::unique_ptr<Engine> engine;
  adapter::Mouse* mouse = nullptr;  // the engine's own adapter
  std::optional<Running> running;
  std::shared_ptr<adapter::EventQueue> captured;
  store::Pair pair;
  KeyboardState keyboards{[this](std::string_view id) { return engine->store().Pair(id); },
                          [this] { return engine->localKeyboard(); }};
  Sender sender;
  int cancels = 0;
  std::unique_ptr<SourceAttempt> attempt;
  size_t mark = 0;
};

const std::string kOnPeer = "session remote_active";
const std::string kHere = "session connected_local";

TEST_F(SourceForwarding, AnEnterBeginsAVisitWhereTheLayoutPutsThePeersScreen) {
  struct Case {
    std::string name;
    ScreenLayout layout;
    double mouseScale;
    adapter::Event event;
    Frames frames;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"same size, movement carried", {0, 1, 1}, 1, enter(0.4, 3), {"enter 1 y=0.4", "move 1 3,0"},
       {kOnPeer, "drag_edge false right 0..1"}},
      {"no movement", {0, 1, 1}, 1, enter(0.4), {"enter 1 y=0.4"}, {kOnPeer, "drag_edge false right 0..1"}},
      {"movement scaled", {0, 1, 1}, 2, enter(0.5, 3, -1), {"enter 1 y=0.5", "move 1 6,-2"},
       {kOnPeer, "drag_edge false right 0..1"}},
      {"movement halved, rounded away from zero", {0, 1, 1}, 0.5, enter(0.5, 3, -1), {"enter 1 y=0.5", "move 1 2,-1"},
       {kOnPeer, "drag_edge false right 0..1"}},
      {"on a smaller peer screen", {0.25, 1, 0.5}, 1, enter(0.75), {"enter 1 y=0.5"},
       {kOnPeer, "drag_edge false right 0.5..1"}},
      {"beside the peer's screen", {0.25, 1, 0.5}, 1, enter(0.3, 3), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure([&](store::Configuration& s) { s.MouseScale = c.mouseScale; });
    events();
    SourceAttempt& a = start(c.layout);
    forward(c.event);
    EXPECT_EQ(sender.take(), c.frames);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(a.remoteActive, !c.frames.empty());
    if (c.frames.empty()) {
      EXPECT_EQ(cursor(), homeAt(0.3));  // put back where it crossed
    }
  }
}

TEST_F(SourceForwarding, ThePersonsPointerAndKeysGoOverAndThePointerComesBack) {
  start();
  win::Driver& person = desktop().driver();
  ASSERT_TRUE(desktop().setCursorPos(1900, 270));
  ASSERT_TRUE(person.moveBy(0, 0));
  pump();
  ASSERT_TRUE(person.moveBy(30, 0));
  pump();
  const double crossed = 270.0 / 1079;
  // The capture also reports the crossing step as a move of its own, so only the first
  // frames are certain.
  const Frames entered = sender.take();
  ASSERT_GE(entered.size(), 2u);
  EXPECT_EQ(entered[0], fmt::format("enter 1 y={}", crossed));
  EXPECT_EQ(entered[1], "move 1 30,0");
  EXPECT_TRUE(adapter::eventually([&] { return person.cursorHidden(); }));

  person.clearLocalInput();
  ASSERT_TRUE(person.keyVk('A', true));
  ASSERT_TRUE(person.keyVk('A', false));
  pump();
  EXPECT_EQ(sender.take(), (Frames{"key 1 4 down", "key 1 4 up"}));
  // The key went to the peer only.
  EXPECT_TRUE(std::ranges::none_of(person.localInput(), [](const win::SeenInput& seen) {
    return seen.message == win::WM_KEYDOWN || seen.message == win::WM_KEYUP;
  }));

  clock.advance(1s);
  ASSERT_TRUE(person.moveBy(-100, 0));
  pump();
  EXPECT_EQ(sender.take(), Frames{fmt::format("exit 1 y={}", crossed)});
  EXPECT_EQ(cursor(), homeAt(crossed));
  EXPECT_TRUE(adapter::eventually([&] { return !person.cursorHidden(); }));
}

TEST_F(SourceForwarding, ASecondEnterOnlyWarns) {
  SourceAttempt& a = start();
  forward(enter(0.4));
  sender.take();
  events();
  forward(enter(0.6, 5));
  EXPECT_TRUE(sender.take().empty());
  EXPECT_EQ(events(), std::vector<std::string>{"log warning " + std::string(kLogDuplicateEnter)});
  EXPECT_EQ(a.activeCycle, 1u);
  EXPECT_EQ(a.nextCycle, 2u);
}

TEST_F(SourceForwarding, MovingOutThroughTheReturnEdgeBringsThePointerHomeAndEndsTheCycle) {
  start();
  forward(enter(0.4, 3));
  forward(button("right", true));
  forward(button("right", false));
  forward(wheel(240, -120));
  forward(move(0, 10));
  clock.advance(1s);
  events();
  forward(move(-10));  // 3 px in, so this crosses the peer's left edge
  const double out = static_cast<double>(std::llround(0.4 * 1079) + 10) / 1079;
  EXPECT_EQ(sender.take(), (Frames{"enter 1 y=0.4", "move 1 3,0", "button 1 right down", "button 1 right up",
                                   "wheel 1 240,-120", "move 1 0,10", fmt::format("exit 1 y={}", out)}));
  EXPECT_EQ(events(), (std::vector<std::string>{kHere, "drag_edge true right 0..1"}));
  EXPECT_EQ(cursor(), homeAt(out));

  // Here, the pointer is this computer's own again.
  forward(move(-10));
  forward(button("left", true));
  EXPECT_TRUE(sender.take().empty());
  forward(enter(0.2));
  EXPECT_EQ(sender.take(), Frames{"enter 2 y=0.2"});
}

TEST_F(SourceForwarding, OnlyAMoveThatStaysOnThePeerIsForwardedOnTheCapturesThread) {
  SourceAttempt& a = start();
  const auto direct = [&](const adapter::Event& e) { return engine->forwardMoveOnPeer(a, e, a.send); };
  EXPECT_FALSE(direct(move(5)));  // the pointer is still here
  forward(enter(0.5, 3));
  sender.take();

  auto sent = direct(move(5, -2));
  ASSERT_TRUE(sent && *sent);
  EXPECT_EQ(sender.take(), Frames{"move 1 5,-2"});
  EXPECT_EQ(a.tracker.x(), 8);

  // Leaving needs the whole rules, so it is left as it was, for the event loop.
  EXPECT_FALSE(direct(move(-20)));
  EXPECT_TRUE(sender.take().empty());
  EXPECT_EQ(a.tracker.x(), 8);
  EXPECT_TRUE(a.remoteActive);

  // A held button keeps the pointer on the peer's edge: an ordinary move again.
  forward(button("left", true));
  sender.take();
  sent = direct(move(-20));
  ASSERT_TRUE(sent && *sent);
  EXPECT_EQ(sender.take(), Frames{"move 1 -20,0"});
  EXPECT_EQ(a.tracker.x(), 0);

  sender.failType = "move";
  sent = direct(move(4));
  ASSERT_TRUE(sent);
  EXPECT_FALSE(*sent);
}

TEST_F(SourceForwarding, AHeldButtonOrRecentTypingHoldsThePointerAtTheEdge) {
  struct Case {
    std::string name;
    std::vector<adapter::Event> before;  // right after entering
    Duration wait;                       // before the first push out
    std::vector<adapter::Event> release;
    Duration releaseWait;  // before the second push out
  };
  const std::vector<Case> cases = {
      {"left button held", {button("left", true)}, 1s, {button("left", false)}, 0ms},
      {"key typed 200 ms ago", {key(kA, true), key(kA, false)}, 200ms, {}, 550ms},
      {"key held", {key(kA, true)}, 2s, {key(kA, false)}, 750ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceAttempt& a = start();
    forward(enter(0.5));
    for (const auto& e : c.before) forward(e);
    clock.advance(c.wait);
    sender.take();
    forward(move(-20));
    // Held: the move goes to the peer, whose pointer stays on its edge.
    EXPECT_EQ(sender.take(), Frames{"move 1 -20,0"});
    EXPECT_TRUE(a.remoteActive);
    EXPECT_EQ(a.tracker.x(), 0);
    for (const auto& e : c.release) forward(e);
    clock.advance(c.releaseWait);
    sender.take();
    forward(move(-20));
    EXPECT_EQ(sender.take(), Frames{fmt::format("exit 1 y={}", leftAt(0.5))});
    EXPECT_FALSE(a.remoteActive);
  }
}

TEST_F(SourceForwarding, TypingWithTheRetainedKeyboardPausesThePointerAndExitsOnceTypingStops) {
  SourceAttempt& a = start({}, true);
  ASSERT_NE(a.nativeRetention, nullptr);
  forward(enter(0.5));
  forward(key(kA, true));
  forward(key(kA, false));
  clock.advance(200ms);
  sender.take();
  events();

  forward(move(-5));
  EXPECT_EQ(sender.take(), Frames{"pointer_pause 1"});
  EXPECT_EQ(events(), (std::vector<std::string>{"typing_guard true peer", kHere, "drag_edge true right 0..1"}));
  EXPECT_EQ(cursor(), homeAt(leftAt(0.5)));
  EXPECT_TRUE(a.keyboardPending);
  EXPECT_FALSE(a.remoteActive);

  // Keys still go to the peer with the visit's cycle; the pointer's own input stays here.
  forward(key(kB, true));
  forward(key(kB, false));
  forward(button("left", true));
  forward(button("left", false));
  EXPECT_EQ(sender.take(), (Frames{"key 1 5 down", "key 1 5 up"}));
  clock.advance(700ms);
  ASSERT_TRUE(engine->finishRetainedKeyboard(a));
  EXPECT_TRUE(sender.take().empty());
  events();

  clock.advance(50ms);  // 750 ms after the last key
  ASSERT_TRUE(engine->finishRetainedKeyboard(a));
  EXPECT_EQ(sender.take(), Frames{"exit 1 y=0.5"});
  EXPECT_EQ(events(), std::vector<std::string>{"typing_guard false"});
  EXPECT_FALSE(a.keyboardPending);
  EXPECT_EQ(a.lastClosedCycle, 1u);
  forward(key(kB, true));
  forward(enter(0.5));
  EXPECT_EQ(sender.take(), Frames{"enter 2 y=0.5"});
}

TEST_F(SourceForwarding, EnteringAgainDuringARetainedVisitResumesItsCycle) {
  SourceAttempt& a = start({}, true);
  forward(enter(0.5));
  forward(key(kA, true));
  forward(move(-5));
  ASSERT_TRUE(a.keyboardPending);
  sender.take();
  events();

  forward(enter(0.25, 4));
  EXPECT_EQ(sender.take(), (Frames{"pointer_resume 1 y=0.25 left", "move 1 4,0"}));
  EXPECT_EQ(events(), (std::vector<std::string>{"typing_guard false", kOnPeer, "drag_edge false right 0..1"}));
  EXPECT_TRUE(a.remoteActive);
  EXPECT_FALSE(a.keyboardPending);
  // The key went down in this visit and still holds the peer's keyboard.
  forward(key(kA, false));
  EXPECT_EQ(sender.take(), Frames{"key 1 4 up"});
}

TEST_F(SourceForwarding, TheRetainedKeyboardNeedsThePeersSupport) {
  SourceAttempt& a = start({}, false);
  a.nativeRetention = dynamic_cast<adapter::KeyboardPointerSource*>(mouse);
  forward(enter(0.5));
  forward(key(kA, true));
  forward(key(kA, false));
  sender.take();
  forward(move(-5));
  EXPECT_EQ(sender.take(), Frames{"move 1 -5,0"});
  EXPECT_FALSE(a.keyboardPending);
}

TEST_F(SourceForwarding, ThePeersLeaveFollowsTheCycleRules) {
  struct Case {
    std::string name;
    bool remoteActive;
    uint64_t activeCycle;
    uint64_t lastClosed;
    mouseproto::Message leave;
    std::string error;  // empty: accepted
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"the active cycle", true, 2, 1, leave(2, 0.75), "", {kHere, "drag_edge true right 0..1"}},
      {"another cycle while on the peer", true, 2, 1, leave(1, 0.5), "cycle de retour invalide : actif 2, reçu 1", {}},
      {"late, after an immediate return", false, 0, 1, leave(1, 0.5), "",
       {"log debug " + std::string(kLogLateLeave)}},
      {"while here, not the last closed", false, 0, 4, leave(5, 0.5), std::string(kErrLeaveWhileLocal), {}},
      {"cycle 0 while here", false, 0, 0, leave(0, 0.5), std::string(kErrLeaveWhileLocal), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceAttempt& a = start();
    a.remoteActive = c.remoteActive;
    a.activeCycle = c.activeCycle;
    a.lastClosedCycle = c.lastClosed;
    if (c.remoteActive) a.tracker.Enter(0.5);
    events();
    auto applied = engine->applyRemoteLeave(a, c.leave);
    EXPECT_EQ(applied ? "" : applied.error().text(), c.error);
    EXPECT_EQ(events(), c.events);
    EXPECT_TRUE(sender.take().empty());  // never an "exit": the peer closed the visit
    if (c.name == "the active cycle") {
      EXPECT_FALSE(a.remoteActive);
      EXPECT_FALSE(a.tracker.active());
      EXPECT_EQ(a.lastClosedCycle, 2u);
      EXPECT_EQ(cursor(), homeAt(0.75));
    }
  }
}

TEST_F(SourceForwarding, ALeaveCrossingTheImmediateReturnIsOnlyNoted) {
  SourceAttempt& a = start();
  forward(enter(0.5));
  forward(move(-1));
  ASSERT_EQ(a.lastClosedCycle, 1u);
  events();
  ASSERT_TRUE(engine->applyRemoteLeave(a, leave(1, 0.5)));
  EXPECT_EQ(events(), std::vector<std::string>{"log debug " + std::string(kLogLateLeave)});
}

TEST_F(SourceForwarding, TheSharingHotkeyAloneStopsSharing) {
  const uint16_t f14 = keymap::HotkeyUsage("F14");
  struct Case {
    std::string name;
    bool enabled;
    std::vector<uint16_t> held;
    bool stops;
    Frames frames;
  };
  const std::vector<Case> cases = {
      {"alone", true, {}, true, {}},
      {"with Ctrl held", true, {kLeftControl}, false, {"key 1 224 down", fmt::format("key 1 {} down", f14)}},
      {"with a letter held", true, {kA}, true, {"key 1 4 down"}},
      {"switched off", false, {}, false, {fmt::format("key 1 {} down", f14)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure([&](store::Configuration& s) { s.SharingHotkeyEnabled = c.enabled; });
    const auto [generation, armed] = engine->armSourceIntent(peer().ID, "right", {});
    start();
    cancels = 0;
    forward(enter(0.5));
    sender.take();
    for (uint16_t usage : c.held) forward(key(usage, true));
    events();
    forward(key(f14, true));
    EXPECT_EQ(sender.take(), c.frames);
    EXPECT_EQ(cancels, c.stops ? 1 : 0);
    EXPECT_EQ(engine->sourceIntentCurrent(generation, peer().ID, "right", {}), !c.stops);
    const std::vector<std::string> stopped = {"sharing false " + peer().ID.substr(0, 4),
                                              "log info " + std::string(kLogSharingHotkey) + "F14"};
    EXPECT_EQ(events(), c.stops ? stopped : std::vector<std::string>{});
  }
}

TEST_F(SourceForwarding, AKeyUpGoesThroughTheLogicalKeyOfItsDown) {
  configure([](store::Configuration& s) { s.DeviceKeyboard.Layout[kQ].Normal = "a"; });
  ASSERT_TRUE(keyboards.cache(peer().ID, KeyboardDevice{.ID = peer().ID, .Platform = "windows"}));
  start();
  forward(enter(0.5));
  forward(key(kQ, true));
  configure([](store::Configuration& s) { s.DeviceKeyboard.Layout[kQ].Normal = "b"; });
  forward(key(kQ, false));
  forward(key(kQ, true));
  EXPECT_EQ(sender.take(), (Frames{"enter 1 y=0.5", "key 1 4 down", "key 1 4 up", "key 1 5 down"}));
}

TEST_F(SourceForwarding, TextsCarryTheirKeyOnlyWhenThePeerTakesIt) {
  configure([](store::Configuration& s) { s.DeviceKeyboard.Layout[kQ].Normal = "a"; });
  keymap::DeviceProfile bob;
  bob.Bindings[kA].Normal = "é";
  for (bool identity : {false, true}) {
    SCOPED_TRACE(identity);
    ASSERT_TRUE(keyboards.cache(peer().ID, KeyboardDevice{.TextKeyIdentity = identity, .ID = peer().ID,
                                                          .Platform = "windows", .Profile = bob}));
    start();
    forward(enter(0.5));
    forward(key(kQ, true));
    EXPECT_EQ(sender.take(), (Frames{"enter 1 y=0.5", fmt::format("text 1 \"é\" \"\" {}", identity ? kA : 0)}));
  }
}

TEST_F(SourceForwarding, ThisComputersRetainedKeyboardIsOnlyAnnounced) {
  start();
  forward(retained(true));
  forward(retained(false));
  EXPECT_TRUE(sender.take().empty());
  EXPECT_EQ(events(), (std::vector<std::string>{"typing_guard true", "typing_guard false"}));
  const auto all = log.events();
  const auto notice = std::find_if(all.begin(), all.end(), named("typing_guard"));
  ASSERT_NE(notice, all.end());
  EXPECT_EQ(textOf(*notice, "message"), std::string(kTypingGuardMessage) + "poste");
}

TEST_F(SourceForwarding, FailuresEndTheSessionWithTheirCause) {
  struct Case {
    std::string name;
    ScreenLayout layout;
    std::string failFrame;
    bool cursorFails;
    std::vector<adapter::Event> events;  // the last one fails
    std::string error;
  };
  const std::string cursorFailed = "SetCursorPos failed: ";
  const std::vector<Case> cases = {
      {"drag that was never handed over", {}, "", false, {enter(0.5, 0, 0, "d1")},
       std::string(kErrDragCancelledBeforeCrossing)},
      {"beside the peer, cursor not placed", {0.25, 1, 0.5}, "", true, {enter(0.3)},
       std::string(kErrReturnBesideScreen) + ": " + cursorFailed},
      {"immediate return, cursor not placed", {}, "", true, {enter(0.5), move(-1)},
       std::string(kErrImmediateReturn) + ": " + cursorFailed},
      {"immediate return, exit not sent", {}, "exit", false, {enter(0.5), move(-1)},
       std::string(kErrNotifyReturn) + ": write tcp: broken pipe"},
      {"enter not sent", {}, "enter", false, {enter(0.5)}, "write tcp: broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.layout);
    sender.failType = c.failFrame;
    for (size_t i = 0; i + 1 < c.events.size(); ++i) forward(c.events[i]);
    if (c.cursorFails) desktop().failCall("SetCursorPos", win::ERROR_ACCESS_DENIED);
    const std::string error = failure(c.events.back());
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    desktop().clearFailures();
    sender.failType.clear();
  }
}

}  // namespace
}  // namespace vrel::engine
