#include "adapter/target_injection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

#include "adapter/injection.h"
#include "adapter/injection_test_support.h"
#include "adapter/test_support.h"
#include "adapter/windows_mouse.h"
#include "base/instrumented.h"
#include "win/desktop_test_support.h"

namespace vrel::adapter {

// The return edge is the crossing's to set; these tests only need to choose it.
struct TargetTestAccess {
  static void setReturnEdge(WindowsMouse& mouse, std::string edge) {
    std::lock_guard lock(mouse.mu_);
    mouse.returnEdge_ = std::move(edge);
  }
};

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kAbsoluteMove = 49153;  // absolute | virtual desktop | move
const std::string kDenied = "Access is denied.";

class Target : public testing::Test {
 protected:
  void build(std::vector<win::RECT> monitors = {{0, 0, 1920, 1080}}) {
    mouse.reset();  // before the desktop it runs on
    win::DesktopOptions options;
    options.monitors = std::move(monitors);
    desktop = win::Desktop::create(options);
    auto built = WindowsMouse::create(*desktop, nullptr, systemClock());
    ASSERT_TRUE(built) << built.error().text();
    mouse = std::move(*built);
  }
  void SetUp() override { build(); }
  void TearDown() override { mouse.reset(); }

  std::vector<Sent> sent() { return takeSent(*desktop); }
  void enter(double y, std::string edge = "left") {
    TargetTestAccess::setReturnEdge(*mouse, std::move(edge));
    ASSERT_TRUE(mouse->Enter(y));
    (void)sent();
  }

  std::shared_ptr<win::Desktop> desktop;
  std::unique_ptr<WindowsMouse> mouse;
};

TEST_F(Target, ScriptedSessionInjectsExactlyTheseRecords) {
  ASSERT_TRUE(mouse->Enter(0.5));
  EXPECT_EQ(desktop->driver().cursorPos(), (win::POINT{2, 540}));  // 539.5 rounds up
  EXPECT_TRUE(sent().empty());                                     // placed, not injected
  EXPECT_TRUE(mouse->state().targetActive);

  auto leave = mouse->Move(100, -40);
  ASSERT_TRUE(leave);
  EXPECT_FALSE(leave->ShouldLeave);
  EXPECT_DOUBLE_EQ(leave->Y, 500.0 / 1079);
  ASSERT_TRUE(mouse->Button("LEFT", true));
  ASSERT_TRUE(mouse->Wheel(120, -240));
  ASSERT_TRUE(mouse->Button("Left", false));
  ASSERT_TRUE(mouse->Button("x2", true));
  ASSERT_TRUE(mouse->Button("X2", false));
  ASSERT_TRUE(mouse->Key(4, true, false));    // a
  ASSERT_TRUE(mouse->Key(4, false, false));
  ASSERT_TRUE(mouse->Key(82, true, false));   // Up, extended
  ASSERT_TRUE(mouse->Key(82, false, false));
  ASSERT_TRUE(mouse->Text("é😀"));
  ASSERT_TRUE(mouse->Action("paste"));
  ASSERT_TRUE(mouse->ReleaseAll());

  EXPECT_EQ(sent(), (std::vector<Sent>{
                        mouseSent(3483, 30368, 0, kAbsoluteMove),  // (102, 500)
                        mouseSent(0, 0, 0, 2),
                        mouseSent(0, 0, 120, 2048),
                        mouseSent(0, 0, uint32_t(-240), 4096),
                        mouseSent(0, 0, 0, 4),
                        mouseSent(0, 0, 2, 128),
                        mouseSent(0, 0, 2, 256),
                        keySent(0, 0x1E, 8),
                        keySent(0, 0x1E, 10),
                        keySent(0, 0x48, 9),
                        keySent(0, 0x48, 11),
                        keySent(0, 0xE9, 4),
                        keySent(0, 0xE9, 6),
                        keySent(0, 0xD83D, 4),  // one astral character: two units
                        keySent(0, 0xD83D, 6),
                        keySent(0, 0xDE00, 4),
                        keySent(0, 0xDE00, 6),
                        keySent(17, 0, 0),
                        keySent('V', 0, 0),
                        keySent('V', 0, 2),
                        keySent(17, 0, 2),
                    }));
  EXPECT_EQ(desktop->driver().cursorPos(), (win::POINT{102, 500}));
  EXPECT_FALSE(mouse->state().targetActive);
  EXPECT_EQ(mouse->state().targetPosition, (winPoint{102, 500}));  // kept after the session
}

TEST_F(Target, MovesAreClampedAndNormalisedOverTheVirtualDesktop) {
  build({{0, 0, 1920, 1080}, {-1280, -200, 0, 824}});  // virtual desktop -1280,-200 3200x1280
  enter(0);
  EXPECT_EQ(mouse->state().targetPosition, (winPoint{-1278, -200}));
  struct Step {
    int32_t dx, dy;
    winPoint at;
    int32_t absX, absY;
  } steps[] = {
      {-1000, -1000, {-1280, -200}, 0, 0},             // clamped at the top-left corner
      {1, 0, {-1279, -200}, 20, 0},                    // 20.49
      {INT32_MAX, INT32_MAX, {1919, 1079}, 65535, 65535},
      {INT32_MIN, 0, {-1280, 1079}, 0, 65535},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.dx << "," << s.dy);
    ASSERT_TRUE(mouse->Move(s.dx, s.dy));
    EXPECT_EQ(mouse->state().targetPosition, s.at);
    EXPECT_EQ(sent(), std::vector<Sent>{mouseSent(s.absX, s.absY, 0, kAbsoluteMove)});
    EXPECT_EQ(desktop->driver().cursorPos(), (win::POINT{s.at.X, s.at.Y}));
  }
}

// The screens change while the peer's pointer is here: a monitor is added on the left.
constexpr win::RECT kPrimary{0, 0, 1920, 1080};
constexpr win::RECT kLeftMonitor{-1280, 0, 0, 1024};
const Screen kWider{-1280, 0, 3200, 1080};

TEST_F(Target, MovesKeepTheScreenUntilTheDisplayChangesAndThenFollowTheNewLayout) {
  enter(0.5);  // (2, 540)
  // Kept: moves land right even while the metrics cannot be read.
  desktop->failCall("GetSystemMetrics", win::ERROR_ACCESS_DENIED, 1000);
  ASSERT_TRUE(mouse->Move(100, 0));
  ASSERT_TRUE(mouse->Move(-2000, 0));  // clamped at the left edge
  EXPECT_EQ(sent(), (std::vector<Sent>{mouseSent(3483, 32798, 0, kAbsoluteMove), mouseSent(0, 32798, 0, kAbsoluteMove)}));
  desktop->clearFailures();

  desktop->driver().setMonitors({kPrimary, kLeftMonitor});
  ASSERT_TRUE(eventually([&] { return mouse->Screen() == kWider; }, 10000ms * kInstrumentedSlowdown));
  ASSERT_TRUE(mouse->Move(-98, 0));  // past the old left edge, onto the new monitor
  EXPECT_EQ(mouse->state().targetPosition, (winPoint{-98, 540}));
  EXPECT_EQ(sent(), std::vector<Sent>{mouseSent(24215, 32798, 0, kAbsoluteMove)});

  // And back: the next layout is heard as well.
  desktop->driver().setMonitors({kPrimary});
  ASSERT_TRUE(eventually([&] { return mouse->Screen() == Screen{0, 0, 1920, 1080}; }, 10000ms * kInstrumentedSlowdown));
  ASSERT_TRUE(mouse->Move(-1, 0));
  EXPECT_EQ(mouse->state().targetPosition, (winPoint{0, 540}));
}

TEST_F(Target, WithoutAWindowToHearDisplayChangesEveryMoveReadsTheScreen) {
  mouse.reset();
  win::DesktopOptions options;
  options.monitors = {kPrimary};
  desktop = win::Desktop::create(options);
  desktop->failCall("CreateWindowExW", win::ERROR_NOT_ENOUGH_MEMORY);
  auto built = WindowsMouse::create(*desktop, nullptr, systemClock());
  ASSERT_TRUE(built) << built.error().text();
  mouse = std::move(*built);
  enter(0.5);
  desktop->driver().setMonitors({kPrimary, kLeftMonitor});
  ASSERT_TRUE(mouse->Move(-100, 0));  // at once, with no change to wait for
  EXPECT_EQ(mouse->state().targetPosition, (winPoint{-98, 540}));
  EXPECT_EQ(sent(), std::vector<Sent>{mouseSent(24215, 32798, 0, kAbsoluteMove)});
}

TEST_F(Target, HalvesRoundAwayFromZeroAndAOnePixelDesktopMapsToZero) {
  build({{0, 0, 3, 3}});
  enter(0);  // x = 2
  ASSERT_TRUE(mouse->Move(-1, 0));
  EXPECT_EQ(sent(), std::vector<Sent>{mouseSent(32768, 0, 0, kAbsoluteMove)});  // 32767.5

  build({{0, 0, 1, 1080}});
  enter(1);
  ASSERT_TRUE(mouse->Move(50, 0));
  EXPECT_EQ(mouse->state().targetPosition, (winPoint{0, 1079}));
  EXPECT_EQ(sent(), std::vector<Sent>{mouseSent(0, 65535, 0, kAbsoluteMove)});
}

TEST_F(Target, EntersInsideEachReturnEdge) {
  struct Case {
    const char* edge;
    double y;
    winPoint at;
  } cases[] = {{"left", 0, {2, 0}},         {"right", 1, {1917, 1079}}, {"top", 0.25, {480, 2}},
               {"bottom", 2, {1919, 1077}}, {"middle", 0.5, {2, 540}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    enter(c.y, c.edge);
    EXPECT_EQ(mouse->state().targetPosition, c.at);
    EXPECT_EQ(desktop->driver().cursorPos(), (win::POINT{c.at.X, c.at.Y}));
    ASSERT_TRUE(mouse->ReleaseAll());
  }
}

TEST_F(Target, LeavesOnlyWhenPushingOutThroughTheReturnEdge) {
  struct Case {
    const char* edge;
    double entry;
    int32_t dx, dy;
    Leave want;
  } cases[] = {
      {"right", 0.5, 5, 0, {true, 540.0 / 1079}},  // reaches the border and pushes on
      {"right", 0.5, 0, 3, {false, 543.0 / 1079}},  // along the border: no leave, fraction kept
      {"right", 0.5, -1, 0, {false, 540.0 / 1079}},
      {"right", 0.5, 1, 0, {false, 540.0 / 1079}},  // 1 px short of the border
      {"left", 0.25, -2, 0, {true, 270.0 / 1079}},
      {"left", 0.25, 2, 0, {false, 270.0 / 1079}},
      {"top", 0.5, 0, -9, {true, 960.0 / 1919}},
      {"top", 0.5, 0, -1, {false, 960.0 / 1919}},
      {"bottom", 1, 0, 2, {true, 1}},
      {"bottom", 1, 0, -2, {false, 1}},
      {"middle", 0, -100, 0, {false, 0.5}},  // not an edge: never leaves
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.edge << " " << c.dx << "," << c.dy);
    enter(c.entry, c.edge);
    auto leave = mouse->Move(c.dx, c.dy);
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->ShouldLeave, c.want.ShouldLeave);
    EXPECT_DOUBLE_EQ(leave->Y, c.want.Y);
    EXPECT_TRUE(mouse->state().targetActive);  // the receiver decides to leave
    ASSERT_TRUE(mouse->ReleaseAll());
  }
}

TEST_F(Target, NeverLeavesWhileAButtonIsHeld) {
  enter(0.5, "left");
  ASSERT_TRUE(mouse->Button("left", true));
  EXPECT_EQ(mouse->PressedCount(), 1);
  EXPECT_EQ(mouse->Move(-50, 0), (Leave{false, 0}));
  EXPECT_EQ(mouse->Move(-50, 0), (Leave{false, 0}));
  ASSERT_TRUE(mouse->Button("left", false));
  EXPECT_EQ(mouse->Move(-1, 0), (Leave{true, 540.0 / 1079}));
}

TEST_F(Target, EveryInjectionNeedsAnOpenSession) {
  struct Case {
    const char* name;
    std::function<Result<void>()> call;
    std::string_view want;
  } cases[] = {
      {"move", [&] { return Result<void>(mouse->Move(1, 1).error()); }, kMoveOutsideSession},
      {"button", [&] { return mouse->Button("nonsense", true); }, kButtonOutsideSession},
      {"wheel", [&] { return mouse->Wheel(120, 0); }, kWheelOutsideSession},
      {"key", [&] { return mouse->Key(0, true, false); }, kKeyOutsideSession},
      {"text", [&] { return mouse->Text(""); }, kTextOutsideSession},
      {"action", [&] { return mouse->Action("Copy"); }, kActionOutsideSession},
  };
  for (bool afterSession : {false, true}) {
    if (afterSession) {
      enter(0.5);
      ASSERT_TRUE(mouse->ReleaseAll());
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (afterSession ? " after a session" : ""));
      auto result = c.call();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.want);
    }
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(std::string(kMoveOutsideSession), "Windows target movement received outside an active session");
  // Releasing needs no session.
  EXPECT_TRUE(mouse->ReleaseAllKeys());
  EXPECT_TRUE(mouse->ReleaseAll());
  EXPECT_TRUE(sent().empty());
}

TEST_F(Target, EnterReportsHeldInputBeforeAnOpenSession) {
  ASSERT_TRUE(mouse->Enter(0.5));
  auto again = mouse->Enter(0.5);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "Windows mouse target is already active");

  ASSERT_TRUE(mouse->Key(225, true, false));
  EXPECT_EQ(mouse->Enter(0.5).error().text(), "cannot enter target while input is tracked");
  ASSERT_TRUE(mouse->ReleaseAllKeys());  // keys go, the session stays
  EXPECT_TRUE(mouse->state().targetActive);
  EXPECT_EQ(mouse->Enter(0.5).error().text(), "Windows mouse target is already active");
  ASSERT_TRUE(mouse->Button("middle", true));
  EXPECT_EQ(mouse->Enter(0.5).error().text(), "cannot enter target while input is tracked");
}

TEST_F(Target, EnterStaysClosedWhenTheCursorCannotBePlaced) {
  desktop->failCall("SetCursorPos", win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(mouse->Enter(0.5).error().text(), "SetCursorPos failed: Access is denied.");
  EXPECT_FALSE(mouse->state().targetActive);
  EXPECT_EQ(mouse->Move(1, 0).error().text(), kMoveOutsideSession);
  EXPECT_TRUE(mouse->Enter(0.5));
}

TEST_F(Target, ButtonErrorsLeaveTheHeldSetAlone) {
  enter(0.5);
  EXPECT_EQ(mouse->Button("WHEEL", true).error().text(), "unsupported mouse button \"wheel\"");
  EXPECT_EQ(mouse->Button("right", false).error().text(), "target button-up without down for right");
  ASSERT_TRUE(mouse->Button("Right", true));
  EXPECT_EQ(mouse->Button("RIGHT", true).error().text(), "duplicate target button-down for right");
  EXPECT_EQ(sent(), std::vector<Sent>{mouseSent(0, 0, 0, 8)});

  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(mouse->Button("x1", true).error().text(), "SendInput inserted 0 of 1 event: " + kDenied);
  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(mouse->Button("right", false));
  EXPECT_EQ(mouse->PressedCount(), 1);  // right still held, x1 never was
  EXPECT_EQ(mouse->Button("x1", false).error().text(), "target button-up without down for x1");
}

// A receiver holding several moves injects only where the last one takes the pointer; each
// step is still clamped and judged against the return edge on its own.
TEST_F(Target, DeferredMovesInjectOnlyTheLastPosition) {
  enter(0.5, "right");
  auto first = mouse->MoveDeferred(5000, 0);  // clamped at the right border first
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->ShouldLeave);
  auto second = mouse->MoveDeferred(-100, 20);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->ShouldLeave);
  EXPECT_EQ(mouse->state().targetPosition, (winPoint{1819, 560}));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(desktop->driver().cursorPos(), (win::POINT{1917, 540}));  // where Enter put it

  ASSERT_TRUE(mouse->InjectDeferredMove());
  EXPECT_EQ(sent(), std::vector<Sent>{mouseSent(62120, 34013, 0, kAbsoluteMove)});
  EXPECT_EQ(desktop->driver().cursorPos(), (win::POINT{1819, 560}));
  ASSERT_TRUE(mouse->InjectDeferredMove());  // nothing waits any more
  EXPECT_TRUE(sent().empty());

  // An injected move takes the pointer past a deferred one, and a failed injection keeps it
  // waiting.
  ASSERT_TRUE(mouse->MoveDeferred(1, 0));
  ASSERT_TRUE(mouse->Move(1, 0));
  EXPECT_EQ(sent().size(), 1u);
  ASSERT_TRUE(mouse->InjectDeferredMove());
  EXPECT_TRUE(sent().empty());
  ASSERT_TRUE(mouse->MoveDeferred(1, 0));
  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(mouse->InjectDeferredMove());
  ASSERT_TRUE(mouse->InjectDeferredMove());
  EXPECT_EQ(sent().size(), 1u);
  ASSERT_TRUE(mouse->ReleaseAll());
  EXPECT_FALSE(mouse->MoveDeferred(1, 0));  // outside a session
}

TEST_F(Target, FailedMoveKeepsThePosition) {
  enter(0.5);
  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED);
  auto moved = mouse->Move(10, 10);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), "SendInput inserted 0 of 1 event: " + kDenied);
  EXPECT_EQ(mouse->state().targetPosition, (winPoint{2, 540}));
}

TEST_F(Target, AFailedVerticalTurnSkipsTheHorizontalOne) {
  enter(0.5);
  ASSERT_TRUE(mouse->Wheel(0, 0));
  ASSERT_TRUE(mouse->Wheel(0, 360));
  EXPECT_EQ(sent(), std::vector<Sent>{mouseSent(0, 0, 360, 4096)});
  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(mouse->Wheel(-120, 120));
  EXPECT_TRUE(sent().empty());
}

TEST_F(Target, KeysByScanCodeWithTheirErrors) {
  enter(0.5);
  EXPECT_EQ(mouse->Key(70, true, false).error().text(), "unsupported physical HID key usage 0x46");
  EXPECT_EQ(mouse->Key(0, false, false).error().text(), "unsupported physical HID key usage 0x0");
  EXPECT_EQ(mouse->Key(4, false, false).error().text(), "target key-up without down for usage 0x4");
  ASSERT_TRUE(mouse->Key(228, true, false));  // right Control, extended
  EXPECT_EQ(mouse->Key(228, true, false).error().text(), "duplicate target key-down for usage 0xe4");
  ASSERT_TRUE(mouse->Key(228, true, true));  // auto-repeat: another key-down
  EXPECT_EQ(mouse->PressedKeyCount(), 1);
  EXPECT_TRUE(desktop->driver().keyDown(win::VK_RCONTROL));
  ASSERT_TRUE(mouse->Key(228, false, false));
  EXPECT_FALSE(desktop->driver().keyDown(win::VK_RCONTROL));
  EXPECT_EQ(sent(), (std::vector<Sent>{keySent(0, 0x1D, 9), keySent(0, 0x1D, 9), keySent(0, 0x1D, 11)}));

  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(mouse->Key(5, true, false).error().text(), "SendInput keyboard failed: " + kDenied);
  EXPECT_EQ(mouse->PressedKeyCount(), 0);
  ASSERT_TRUE(mouse->Key(5, true, false));
  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(mouse->Key(5, false, false));
  EXPECT_EQ(mouse->PressedKeyCount(), 1);  // a failed release can be retried
  ASSERT_TRUE(mouse->Key(5, false, false));
}

TEST_F(Target, TextMustBeAShortPrintableText) {
  enter(0.5);
  for (std::string bad : {std::string(), std::string(17, 'a'), std::string("a\tb"), std::string("\xff"),
                          std::string("a\u200Bb")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(mouse->Text(bad).error().text(), "invalid keyboard text correction");
  }
  ASSERT_TRUE(mouse->Text(std::string(16, 'z')));
  EXPECT_EQ(sent().size(), 32u);
  EXPECT_EQ(mouse->PressedKeyCount(), 0);
}

TEST_F(Target, TextStopsAtAFailedPressAndTriesAReleaseTwice) {
  enter(0.5);
  failSendInputAfter(*desktop, 1, 1);  // the release of 'a' fails once
  ASSERT_TRUE(mouse->Text("ab"));
  EXPECT_EQ(sent(), (std::vector<Sent>{keySent(0, 'a', 4), keySent(0, 'a', 6), keySent(0, 'b', 4),
                                       keySent(0, 'b', 6)}));

  failSendInputAfter(*desktop, 1, 2);  // both tries of that release fail
  EXPECT_EQ(mouse->Text("ab").error().text(), "SendInput keyboard failed: " + kDenied);
  EXPECT_EQ(sent(), std::vector<Sent>{keySent(0, 'a', 4)});

  failSendInputAfter(*desktop, 2, 1);  // the press of 'b' fails
  EXPECT_FALSE(mouse->Text("ab"));
  EXPECT_EQ(sent(), (std::vector<Sent>{keySent(0, 'a', 4), keySent(0, 'a', 6)}));
}

TEST_F(Target, ActionsAreControlChordsNamedExactly) {
  enter(0.5);
  struct Case {
    const char* name;
    uint16_t vk;
  } cases[] = {{"copy", 'C'}, {"paste", 'V'}, {"cut", 'X'}, {"undo", 'Z'}, {"redo", 'Y'}, {"select_all", 'A'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(mouse->Action(c.name));
    EXPECT_EQ(sent(), (std::vector<Sent>{keySent(17, 0, 0), keySent(c.vk, 0, 0), keySent(c.vk, 0, 2),
                                         keySent(17, 0, 2)}));
  }
  for (const char* bad : {"Copy", "COPY", "selectall", "", "copy "}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(mouse->Action(bad).error().text(), "unsupported keyboard action");
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(desktop->driver().keyDown(win::VK_CONTROL));
}

TEST_F(Target, ControlIsAlwaysReleased) {
  enter(0.5);
  const Sent ctrlDown = keySent(17, 0, 0), ctrlUp = keySent(17, 0, 2);
  const Sent cDown = keySent('C', 0, 0), cUp = keySent('C', 0, 2);
  struct Case {
    const char* name;
    int successes, failures;
    bool fails;
    std::vector<Sent> want;
  } cases[] = {
      {"control down fails", 0, 1, true, {}},
      {"key down fails", 1, 1, true, {ctrlDown, ctrlUp}},
      {"key up fails once", 2, 1, false, {ctrlDown, cDown, cUp, ctrlUp}},
      {"key up fails twice", 2, 2, true, {ctrlDown, cDown, ctrlUp}},
      {"control up fails once", 3, 1, false, {ctrlDown, cDown, cUp, ctrlUp}},
      {"control up fails twice", 3, 2, true, {ctrlDown, cDown, cUp}},
      {"key up and control up fail", 2, 4, true, {ctrlDown, cDown}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failSendInputAfter(*desktop, c.successes, c.failures);
    auto result = mouse->Action("copy");
    EXPECT_EQ(result.has_value(), !c.fails);
    if (!result) {
      EXPECT_EQ(result.error().text(), "SendInput keyboard failed: " + kDenied);
    }
    EXPECT_EQ(sent(), c.want);
    desktop->clearFailures();
  }
}

TEST_F(Target, ReleaseAllLeavesNothingHeldEvenWhenAReleaseFails) {
  enter(0.5);
  ASSERT_TRUE(mouse->Key(225, true, false));  // left Shift
  ASSERT_TRUE(mouse->Key(80, true, false));   // Left arrow, extended
  ASSERT_TRUE(mouse->Button("left", true));
  ASSERT_TRUE(mouse->Button("x1", true));
  (void)sent();

  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED, 2);  // both key releases fail
  auto released = mouse->ReleaseAll();
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().text(), "SendInput keyboard failed: " + kDenied);
  EXPECT_EQ(sent(), (std::vector<Sent>{mouseSent(0, 0, 0, 4), mouseSent(0, 0, 1, 256)}));
  EXPECT_EQ(mouse->PressedCount(), 0);
  EXPECT_EQ(mouse->PressedKeyCount(), 0);
  EXPECT_FALSE(mouse->state().targetActive);
  EXPECT_FALSE(desktop->driver().keyDown(win::VK_LBUTTON));
  ASSERT_TRUE(mouse->Enter(0.5));  // nothing tracked any more

  ASSERT_TRUE(mouse->Key(225, true, false));
  ASSERT_TRUE(mouse->Key(80, true, false));
  ASSERT_TRUE(mouse->Button("right", true));
  (void)sent();
  ASSERT_TRUE(mouse->ReleaseAll());
  auto all = sent();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.back(), mouseSent(0, 0, 0, 16));  // keys first, in no given order
  for (const Sent& s : {keySent(0, 0x2A, 10), keySent(0, 0x4B, 11)}) EXPECT_NE(std::ranges::find(all, s), all.end());
  for (uint8_t vk : {win::VK_LSHIFT, win::VK_LEFT, win::VK_RBUTTON}) EXPECT_FALSE(desktop->driver().keyDown(vk));
}

TEST_F(Target, ReleaseAllKeysKeepsTheSessionAndTheButtons) {
  enter(0.5);
  ASSERT_TRUE(mouse->Key(4, true, false));
  ASSERT_TRUE(mouse->Button("left", true));
  (void)sent();
  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(mouse->ReleaseAllKeys());
  EXPECT_EQ(mouse->PressedKeyCount(), 0);  // forgotten although its release failed
  EXPECT_EQ(mouse->PressedCount(), 1);
  EXPECT_TRUE(mouse->state().targetActive);
  EXPECT_TRUE(mouse->Move(1, 0));
}

TEST_F(Target, CloseReleasesWhatWasInjected) {
  enter(0.5);
  ASSERT_TRUE(mouse->Key(4, true, false));
  ASSERT_TRUE(mouse->Button("middle", true));
  (void)sent();
  ASSERT_TRUE(mouse->Close());
  EXPECT_EQ(sent(), (std::vector<Sent>{keySent(0, 0x1E, 10), mouseSent(0, 0, 0, 64)}));
  EXPECT_FALSE(desktop->driver().keyDown(win::VK_MBUTTON));
}

TEST_F(Target, EnteringAndEndingClearTheIdleCursorWish) {
  ASSERT_TRUE(mouse->SetCursorIdle(true));
  ASSERT_TRUE(eventually([&] { return desktop->driver().cursorHidden(); }));
  ASSERT_TRUE(mouse->Enter(0.5));
  ASSERT_TRUE(eventually([&] { return !desktop->driver().cursorHidden(); }));
  // The entry's cursor warp reaches the hooks as a move of the mouse, which wakes the cursor;
  // the next idle wish comes after it.
  ASSERT_TRUE(desktop->driver().settle());
  ASSERT_TRUE(mouse->SetCursorIdle(true));
  ASSERT_TRUE(eventually([&] { return desktop->driver().cursorHidden(); }));
  ASSERT_TRUE(mouse->ReleaseAll());
  EXPECT_TRUE(eventually([&] { return !desktop->driver().cursorHidden(); }));
}

TEST_F(Target, TheEntryWarpReachingTheHooksLateKeepsTheIdleCursorHidden) {
  // Another program's hook holds the entry warp back until the idle wish has hidden the cursor.
  desktop->driver().setHookTimeout(std::chrono::seconds(30));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  win::test_support::PumpThread gate(*desktop, [&](win::Desktop& d) {
    auto hook = d.setWindowsHookEx(
        win::WH_MOUSE_LL,
        [&d, released](int code, win::WPARAM w, win::LPARAM l) {
          released.wait();
          return d.callNextHookEx(win::HHOOK{}, code, w, l);
        },
        win::HINSTANCE{}, 0);
    ASSERT_TRUE(hook) << hook.error().text();
  });

  ASSERT_TRUE(mouse->Enter(0.5));
  ASSERT_TRUE(mouse->SetCursorIdle(true));
  ASSERT_TRUE(eventually([&] { return desktop->driver().cursorHidden(); }));
  release.set_value();
  ASSERT_TRUE(desktop->driver().settle());
  EXPECT_TRUE(desktop->driver().cursorHidden());

  // The user's own hand on this mouse shows it again. (The warp's excuse is still pending when
  // the hook came too late to see its echo, so the move goes elsewhere.)
  ASSERT_TRUE(desktop->driver().moveTo(3, 540));
  EXPECT_TRUE(eventually([&] { return !desktop->driver().cursorHidden(); }));
  EXPECT_TRUE(desktop->driver().hookFaults().empty());
}

TEST(TargetCapabilities, TheAdapterIsTheReceiversInjector) {
  auto desktop = win::Desktop::create();
  auto built = NewPlatform(*desktop, nullptr);
  ASSERT_TRUE(built) << built.error().text();
  Mouse* mouse = built->get();
  EXPECT_NE(dynamic_cast<KeyboardInjector*>(mouse), nullptr);
  EXPECT_NE(dynamic_cast<KeyboardCorrectionInjector*>(mouse), nullptr);
  EXPECT_NE(dynamic_cast<CrossingKeySource*>(mouse), nullptr);
}

}  // namespace
}  // namespace vrel::adapter
