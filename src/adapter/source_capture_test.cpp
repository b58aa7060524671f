#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "adapter/tags.h"
#include "adapter/test_support.h"
#include "clipboardroute/route.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::adapter {
namespace {

using std::chrono::milliseconds;

inline constexpr const char* kOverflow = "Windows mouse event queue overflow; source stopped fail-closed";

win::INPUT injectedMouse(win::DWORD flags, win::DWORD data, win::ULONG_PTR extra) {
  win::INPUT in;
  in.type = win::INPUT_MOUSE;
  in.mi = win::MOUSEINPUT{0, 0, data, flags, 0, extra};
  return in;
}

size_t mouseHooks(win::Driver& driver) {
  size_t n = 0;
  for (const auto& h : driver.hooks()) n += h.type == win::WH_MOUSE_LL;
  return n;
}

struct CaptureFixture : ::testing::Test {
  static win::DesktopOptions options() {
    win::DesktopOptions o;
    o.hookTimeout = milliseconds(300);
    return o;
  }
  // A hook that holds input up for longer than this fails the driver's call.
  std::shared_ptr<win::Desktop> desktop = win::Desktop::create(options());
  win::Driver& driver = desktop->driver();
  RecordingLog log;
  std::unique_ptr<WindowsMouse> mouse = make(log.func());

  std::unique_ptr<WindowsMouse> make(AgentLogFunc f) {
    auto m = WindowsMouse::create(*desktop, std::move(f), systemClock());
    EXPECT_TRUE(m) << m.error().text();
    return m ? std::move(*m) : nullptr;
  }
  std::shared_ptr<EventQueue> start(std::string_view edge = "right") {
    auto queue = mouse->StartSource(Context::background(), edge);
    EXPECT_TRUE(queue) << queue.error().text();
    return queue ? *queue : nullptr;
  }
  // Pushes the pointer out through the right edge at height `y`, as a person would, and
  // takes what the crossing put in the queue.
  std::vector<Event> crossRight(EventQueue& queue, int y) {
    EXPECT_TRUE(desktop->setCursorPos(1915, y));
    EXPECT_TRUE(driver.moveBy(10, 0));
    EXPECT_TRUE(mouse->state().remoteActive);
    EXPECT_TRUE(driver.waitIdle(mouse->state().hookThread));
    std::vector<Event> events;
    while (auto e = queue.tryReceive()) events.push_back(*e);
    EXPECT_TRUE(!events.empty() && events.front().Type == "enter");
    return events;
  }
  void sendInjected(win::DWORD flags, win::DWORD data, win::ULONG_PTR extra) {
    win::INPUT in = injectedMouse(flags, data, extra);
    ASSERT_TRUE(desktop->sendInput({&in, 1}, win::kInputSize));
    ASSERT_TRUE(driver.settle());
  }
};

TEST_F(CaptureFixture, RefusesAnEdgeThatIsNotOne) {
  struct Case {
    const char* edge;
    const char* text;
  } cases[] = {
      {"middle", R"(invalid source edge "middle")"},
      {"", R"(invalid source edge "")"},
      {"Left", R"(invalid source edge "Left")"},
      {"top\n\"x\"", R"(invalid source edge "top\n\"x\"")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    auto queue = mouse->StartSource(Context::background(), c.edge);
    ASSERT_FALSE(queue);
    EXPECT_EQ(queue.error().text(), c.text);
  }
  EXPECT_FALSE(mouse->state().capturing);
}

TEST_F(CaptureFixture, RunsOnItsOwnThreadUntilStopped) {
  auto queue = start("top");
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->capacity(), kSourceQueueCapacity);
  // The queue comes back only once the hook is in place.
  EXPECT_EQ(mouseHooks(driver), 1u);
  auto s = mouse->state();
  EXPECT_TRUE(s.sourceRunning && s.capturing);
  EXPECT_EQ(s.sourceEdge, "top");
  EXPECT_FALSE(s.sourceAllEdges);

  ASSERT_TRUE(driver.moveBy(7, 3));
  EXPECT_EQ(mouse->state().last, (winPoint{driver.cursorPos().x, driver.cursorPos().y}));

  auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(mouse->StopSource());
  EXPECT_LT(std::chrono::steady_clock::now() - before, milliseconds(1000));
  EXPECT_TRUE(queue->closed());
  EXPECT_EQ(mouseHooks(driver), 0u);
  EXPECT_FALSE(mouse->state().capturing);

  // The next capture starts afresh; "all" starts at the right edge.
  auto again = start("all");
  ASSERT_TRUE(again);
  EXPECT_EQ(mouse->state().sourceEdge, "right");
  EXPECT_TRUE(mouse->state().sourceAllEdges);
}

TEST_F(CaptureFixture, StopWithoutCaptureSucceeds) {
  EXPECT_TRUE(mouse->StopSource());
  EXPECT_TRUE(mouse->StopSource());
}

TEST_F(CaptureFixture, OneCapturePerAdapter) {
  auto queue = start("left");
  ASSERT_TRUE(queue);
  auto second = mouse->StartSource(Context::background(), "right");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "Windows mouse source is already running");
  EXPECT_FALSE(queue->closed());
  EXPECT_EQ(mouse->state().sourceEdge, "left");
  EXPECT_EQ(mouseHooks(driver), 1u);
}

TEST_F(CaptureFixture, OneCapturePerComputer) {
  auto queue = start("left");
  ASSERT_TRUE(queue);
  // The first adapter closes but its hook thread cannot be told to stop, so it keeps the hooks.
  desktop->failCall("PostThreadMessageW", win::ERROR_NOT_ENOUGH_QUOTA);
  (void)mouse->Close();
  ASSERT_TRUE(mouse->state().capturing);

  auto other = make(nullptr);
  ASSERT_TRUE(other);
  auto refused = other->StartSource(Context::background(), "right");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "another Windows mouse source is active");
  EXPECT_FALSE(other->state().capturing);
  EXPECT_TRUE(mouse->state().capturing);
  EXPECT_EQ(mouseHooks(driver), 1u);  // the first capture's

  mouse.reset();  // ends the stray hook thread
  EXPECT_EQ(mouseHooks(driver), 0u);
  auto now = other->StartSource(Context::background(), "right");
  EXPECT_TRUE(now) << now.error().text();
}

TEST_F(CaptureFixture, ReadinessFailuresAreReturnedAndUndone) {
  struct Case {
    const char* call;
    const char* prefix;
  } cases[] = {
      {"GetModuleHandleW", "GetModuleHandleW failed: "},
      {"RegisterClassExW", "RegisterClassExW for Raw Input failed: "},
      {"CreateWindowExW", "CreateWindowExW for Raw Input failed: "},
      {"RegisterRawInputDevices", "RegisterRawInputDevices failed: "},
      {"SetWindowsHookExW", "SetWindowsHookExW(WH_MOUSE_LL) failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    desktop->failCall(c.call, win::ERROR_NOT_ENOUGH_MEMORY);
    auto queue = mouse->StartSource(Context::background(), "left");
    ASSERT_FALSE(queue);
    EXPECT_EQ(queue.error().text(), c.prefix + win::systemError(win::ERROR_NOT_ENOUGH_MEMORY).text());
    EXPECT_FALSE(mouse->state().capturing);
    EXPECT_EQ(mouseHooks(driver), 0u);
    // Nothing of the failed attempt is left to stop the next one.
    ASSERT_TRUE(start("left"));
    ASSERT_TRUE(mouse->StopSource());
  }
}

TEST_F(CaptureFixture, CancelledBeforeReadyStopsTheStartingThread) {
  CancelSource cancel(Context::background());
  cancel.cancel();
  std::shared_ptr<EventQueue> queue;
  {
    // The hook thread cannot claim the hooks while this is held.
    std::lock_guard hold(globalHookMu);
    auto result = mouse->StartSource(cancel.context(), "left");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(kCancelled));
  }
  EXPECT_FALSE(mouse->state().sourceRunning);
  // The late thread is finished by the next capture, which then runs normally.
  queue = start("bottom");
  ASSERT_TRUE(queue);
  EXPECT_EQ(mouseHooks(driver), 1u);
  ASSERT_TRUE(mouse->StopSource());
  EXPECT_EQ(mouseHooks(driver), 0u);
}

TEST_F(CaptureFixture, InjectedInputNeverReachesTheCapture) {
  auto queue = start("right");
  ASSERT_TRUE(queue);
  // Pointer local: a physical press is tracked, ours (tagged, or only marked injected) is not.
  sendInjected(win::MOUSEEVENTF_LEFTDOWN, 0, vrelMouseExtraInfo);
  sendInjected(win::MOUSEEVENTF_RIGHTDOWN, 0, 0);
  EXPECT_TRUE(mouse->state().sourcePressed.empty());
  ASSERT_TRUE(driver.button(win::MouseButton::kMiddle, true));
  EXPECT_EQ(mouse->state().sourcePressed, (std::set<std::string>{"middle"}));
  ASSERT_TRUE(driver.button(win::MouseButton::kMiddle, false));
  sendInjected(win::MOUSEEVENTF_LEFTUP, 0, vrelMouseExtraInfo);
  sendInjected(win::MOUSEEVENTF_RIGHTUP, 0, 0);

  // Pointer on the peer: physical wheel and buttons become events and stay away from this
  // computer; injected ones pass to it untouched.
  crossRight(*queue, 500);
  driver.clearLocalInput();
  sendInjected(win::MOUSEEVENTF_WHEEL, static_cast<win::DWORD>(-120), vrelMouseExtraInfo);
  sendInjected(win::MOUSEEVENTF_WHEEL, 120, 0);
  EXPECT_EQ(driver.localInput().size(), 2u);
  EXPECT_EQ(queue->size(), 0u);

  driver.clearLocalInput();
  ASSERT_TRUE(driver.wheel(-240));
  ASSERT_TRUE(driver.button(win::MouseButton::kX2, true));
  EXPECT_TRUE(driver.localInput().empty());
  auto wheel = queue->tryReceive();
  ASSERT_TRUE(wheel);
  EXPECT_EQ(wheel->Type, "wheel");
  EXPECT_EQ(wheel->Vertical, -240);
  auto button = queue->tryReceive();
  ASSERT_TRUE(button);
  EXPECT_EQ(button->Type, "button");
  EXPECT_EQ(button->Button, "x2");
  EXPECT_TRUE(button->Down);
  EXPECT_NE(button->OccurredAt.wall, WallTime{});
}

TEST_F(CaptureFixture, RawMotionWhileRemoteBecomesScaledMoves) {
  auto queue = start("right");
  ASSERT_TRUE(queue);
  crossRight(*queue, 500);
  win::POINT parked = driver.cursorPos();
  ASSERT_TRUE(driver.moveBy(4, -3));
  EXPECT_EQ(driver.cursorPos(), parked);  // swallowed: the cursor stays parked
  // Raw Input arrives as a message that the hook thread handles when it next pumps.
  ASSERT_TRUE(eventually([&] { return queue->size() == 1; }));
  auto move = queue->tryReceive();
  ASSERT_TRUE(move);
  EXPECT_EQ(move->Type, "move");
  EXPECT_EQ(move->DX, 4);  // gain 1 at the default pointer speed
  EXPECT_EQ(move->DY, -3);

  // An absolute device never moves the peer's pointer; it is reported once per adapter.
  ASSERT_TRUE(driver.moveTo(100, 100));
  ASSERT_TRUE(driver.moveTo(200, 100));
  EXPECT_EQ(queue->size(), 0u);
  const std::string absolute = "Périphérique souris Windows absolu ignoré pendant le partage";
  EXPECT_TRUE(eventually([&] { return log.count(absolute) == 1; }));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(log.count(absolute), 1u);
}

TEST_F(CaptureFixture, MovesGoStraightToTheConsumerOrElseToTheQueue) {
  auto queue = start("right");
  ASSERT_TRUE(queue);
  crossRight(*queue, 500);
  struct Taken {
    std::mutex mu;
    std::vector<Event> moves;
    std::set<std::thread::id> threads;
    bool accept = true;
  };
  auto taken = std::make_shared<Taken>();
  mouse->SetMoveConsumer(std::make_shared<const MoveConsumer>([taken](const Event& move) {
    std::lock_guard lock(taken->mu);
    if (!taken->accept) return false;
    taken->moves.push_back(move);
    taken->threads.insert(std::this_thread::get_id());
    return true;
  }));
  const auto takenCount = [&] {
    std::lock_guard lock(taken->mu);
    return taken->moves.size();
  };

  ASSERT_TRUE(driver.moveBy(4, -3));
  ASSERT_TRUE(driver.moveBy(2, 0));
  ASSERT_TRUE(eventually([&] { return takenCount() == 2; }));
  EXPECT_EQ(queue->size(), 0u);
  {
    std::lock_guard lock(taken->mu);
    EXPECT_EQ(taken->moves[0].Type, "move");
    EXPECT_EQ(taken->moves[0].DX, 4);
    EXPECT_EQ(taken->moves[0].DY, -3);
    EXPECT_NE(taken->moves[1].OccurredAt.mono, MonoTime{});
    // On the capture's own thread, not the driver's.
    EXPECT_EQ(taken->threads.size(), 1u);
    EXPECT_FALSE(taken->threads.contains(std::this_thread::get_id()));
    taken->accept = false;
  }

  // A move the consumer declines still reaches the engine, through the queue.
  ASSERT_TRUE(driver.moveBy(0, 5));
  ASSERT_TRUE(eventually([&] { return queue->size() == 1; }));
  EXPECT_EQ(queue->tryReceive()->DY, 5);

  // The consumer belongs to one capture: the next one queues its moves again.
  ASSERT_TRUE(mouse->StopSource());
  {
    std::lock_guard lock(taken->mu);
    taken->accept = true;
  }
  queue = start("right");
  ASSERT_TRUE(queue);
  crossRight(*queue, 500);
  ASSERT_TRUE(driver.moveBy(3, 0));
  ASSERT_TRUE(eventually([&] { return queue->size() == 1; }));
  EXPECT_EQ(takenCount(), 2u);
}

TEST_F(CaptureFixture, OverflowStopsTheCaptureOnceWithoutHoldingTheHook) {
  // The engine side is stuck: nobody reads the queue and the log operation blocks.
  std::latch release(1);
  std::atomic<int> overflowLines{0};
  mouse.reset();
  mouse = make([&](const std::string&, const std::string& message) {
    if (message == kOverflow) ++overflowLines;
    release.wait();
  });
  auto queue = start("right");
  ASSERT_TRUE(queue);
  crossRight(*queue, 500);
  for (size_t i = 0; i < kSourceQueueCapacity; ++i) ASSERT_TRUE(queue->trySend(Event{}));

  // Each call fails if a hook held the input up past the desktop's time-out.
  ASSERT_TRUE(driver.moveBy(1, 0));
  ASSERT_TRUE(driver.moveBy(1, 0));
  ASSERT_TRUE(driver.wheel(120));
  EXPECT_TRUE(driver.hookFaults().empty());

  auto s = mouse->state();
  EXPECT_FALSE(s.sourceRunning);
  EXPECT_FALSE(s.remoteActive);
  EXPECT_TRUE(eventually([&] { return queue->closed(); }));
  EXPECT_EQ(queue->size(), 0u);  // what was waiting is discarded
  EXPECT_FALSE(mouse->state().capturing);
  release.count_down();
  EXPECT_TRUE(eventually([&] { return overflowLines.load() == 1; }));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(overflowLines.load(), 1);
  mouse.reset();  // its log operation may still be leaving the latch, which lives no longer than this body
}

TEST_F(CaptureFixture, CallbackFailureEndsTheCaptureFailClosed) {
  auto queue = start("right");
  ASSERT_TRUE(queue);
  crossRight(*queue, 500);
  ASSERT_TRUE(eventually([&] { return driver.cursorHidden(); }));
  HookFailureTestAccess::callbackFailed(*mouse, "bad record");
  auto s = mouse->state();
  EXPECT_FALSE(s.sourceRunning);
  EXPECT_FALSE(s.remoteActive);
  EXPECT_TRUE(eventually([&] { return queue->closed() && !mouse->state().capturing; }));
  EXPECT_TRUE(eventually([&] { return !driver.cursorHidden(); }));
  EXPECT_EQ(mouseHooks(driver), 0u);
  EXPECT_TRUE(eventually(
      [&] { return log.count("Windows mouse hook recovered from an internal failure: bad record") == 1; }));
  // The engine's stop after the closed queue finds nothing left to do.
  EXPECT_TRUE(mouse->StopSource());
}

TEST_F(CaptureFixture, StopWhileRemotePutsTheCursorBackInsideTheEdge) {
  auto queue = start("right");
  ASSERT_TRUE(queue);
  crossRight(*queue, 700);
  ASSERT_TRUE(eventually([&] { return driver.cursorHidden(); }));
  ASSERT_TRUE(mouse->StopSource());
  EXPECT_EQ(driver.cursorPos(), (win::POINT{1916, 700}));
  EXPECT_TRUE(eventually([&] { return !driver.cursorHidden(); }));
  EXPECT_FALSE(mouse->state().sourceCursorHidden);
}

TEST_F(CaptureFixture, RouteEventSignalledOnlyWhileKeysGoToThePeer) {
  auto agent = clipboardroute::Open(platformOf(*desktop).namedEvents, desktop->getCurrentProcessId());
  ASSERT_TRUE(agent) << agent.error().text();
  EXPECT_TRUE(agent->Local());
  auto queue = start("right");
  ASSERT_TRUE(queue);
  EXPECT_TRUE(agent->Local());
  crossRight(*queue, 700);
  EXPECT_FALSE(agent->Local());
  ASSERT_TRUE(mouse->StopSource());
  EXPECT_TRUE(agent->Local());
}

TEST(CaptureReadiness, GivesUpAfterThreeSeconds) {
  auto desktop = win::Desktop::create();
  win::Driver& driver = desktop->driver();
  ManualClock clock;
  auto mouse = WindowsMouse::create(*desktop, nullptr, clock);
  ASSERT_TRUE(mouse);
  const size_t timersBefore = clock.pendingTimers();
  std::vector<win::HookInfo> hooksBefore = driver.hooks();

  // The hook thread cannot install its hook while the test holds the hooks' lock.
  std::unique_lock hold(globalHookMu);
  auto late = std::async(std::launch::async, [&] { return (*mouse)->StartSource(Context::background(), "left"); });
  ASSERT_TRUE(eventually([&] { return clock.pendingTimers() > timersBefore; }, milliseconds(10'000)));
  clock.advance(milliseconds(2999));
  EXPECT_EQ(late.wait_for(milliseconds(50)), std::future_status::timeout);
  EXPECT_TRUE((*mouse)->state().sourceRunning);
  // At three seconds it gives up: it stops what it began...
  clock.advance(milliseconds(1));
  EXPECT_TRUE(eventually([&] { return !(*mouse)->state().sourceRunning; }, milliseconds(10'000)));
  // ...and waits, on the same clock, for a thread the lock keeps from answering: time runs on
  // until the start returns.
  while (late.wait_for(milliseconds(1)) != std::future_status::ready) clock.advance(milliseconds(50));
  auto given = late.get();
  ASSERT_FALSE(given);
  EXPECT_EQ(given.error().text(), "Windows low-level mouse hook did not become ready");
  EXPECT_FALSE((*mouse)->state().sourceRunning);

  // Once free, the late thread installs its hook and waits for messages; from here on every
  // wait of the adapter ends on its thread's answer, so the clock stands still.
  hold.unlock();
  win::DWORD lateThread = 0;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& h : driver.hooks()) {
          bool known = std::ranges::any_of(hooksBefore, [&](const auto& b) { return b.handle == h.handle; });
          if (h.type == win::WH_MOUSE_LL && !known) lateThread = h.threadId;
        }
        return lateThread != 0;
      },
      milliseconds(10'000)));
  ASSERT_TRUE(driver.waitIdle(lateThread));
  auto next = (*mouse)->StartSource(Context::background(), "left");
  EXPECT_TRUE(next) << next.error().text();
  EXPECT_TRUE((*mouse)->StopSource());
  EXPECT_EQ(mouseHooks(driver), 0u);
}

}  // namespace
}  // namespace vrel::adapter
