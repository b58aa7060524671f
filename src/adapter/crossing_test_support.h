// Two simulated computers in one test: A shares its mouse and keyboard, B is driven. A small
// relay plays A's source events on B's adapter as the engines would: "enter" becomes B's
// Enter at the opposite edge, "move" becomes B's Move, and when B's pointer pushes out
// through its return edge, A's ReturnLocal brings the pointer home.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "adapter/test_support.h"
#include "adapter/windows_mouse.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"

namespace vrel::adapter {

// Process ids of the two computers: their own per test process (their named events are
// shared by every process of the user), and above any real process id.
inline const win::DWORD kProcessA = 0x40000000 + static_cast<win::DWORD>(::getpid()) * 2;
inline const win::DWORD kProcessB = kProcessA + 1;

inline std::shared_ptr<win::Desktop> simulatedComputer(win::DWORD processId, win::RECT screen, win::UINT speed) {
  win::DesktopOptions o;
  o.monitors = {screen};
  o.mouseSpeed = speed;
  o.processId = processId;
  return win::Desktop::create(o);
}

class TwoComputers : public ::testing::Test {
 protected:
  // A's pointer speed, read once when its adapter is made (the starting gain is speed/10).
  virtual win::UINT speedA() const { return 10; }

  void SetUp() override {
    a = simulatedComputer(kProcessA, {0, 0, 1920, 1080}, speedA());
    b = simulatedComputer(kProcessB, {0, 0, 1280, 1024}, 10);
    auto madeA = WindowsMouse::create(*a, logA.func(), clock);
    auto madeB = WindowsMouse::create(*b, nullptr, systemClock());
    ASSERT_TRUE(madeA) << madeA.error().text();
    ASSERT_TRUE(madeB) << madeB.error().text();
    mouseA = std::move(*madeA);
    mouseB = std::move(*madeB);
  }

  void start(std::string_view edge = "right") {
    auto started = mouseA->StartSource(Context::background(clock), edge);
    ASSERT_TRUE(started) << started.error().text();
    queue = *started;
  }

  win::Driver& driverA() { return a->driver(); }
  win::Driver& driverB() { return b->driver(); }

  // A window of another program, `image` run as process `pid`, brought to A's foreground.
  win::HWND showProgramOnA(std::u16string_view image, win::DWORD pid, win::RECT rect) {
    win::ForeignWindow w;
    w.className = u"Program";
    w.processId = pid;
    w.imageName = std::u16string(image);
    w.rect = rect;
    win::HWND window = driverA().createWindow(w);
    EXPECT_TRUE(driverA().setForeground(window));
    return window;
  }

  // Puts A's cursor at an inner point and lets the hook learn it with a motionless move.
  void placeA(int x, int y) {
    ASSERT_TRUE(a->setCursorPos(x, y));
    ASSERT_TRUE(driverA().moveBy(0, 0));
    relay();
  }
  // A's physical mouse and keyboard; each waits until A's capture has handled everything
  // and relays what it produced.
  void push(int dx, int dy) {
    ASSERT_TRUE(driverA().moveBy(dx, dy));
    relay();
  }
  void key(uint16_t scan, bool extended, bool down) {
    ASSERT_TRUE(driverA().key(scan, extended, down));
    relay();
  }
  void tap(uint16_t scan, bool extended = false) {
    key(scan, extended, true);
    key(scan, extended, false);
  }

  void relay() {
    if (win::DWORD thread = mouseA->state().hookThread; thread != 0) {
      ASSERT_TRUE(driverA().waitIdle(thread));
    }
    while (queue) {
      auto event = queue->tryReceive();
      if (!event) break;
      events.push_back(*event);
      if (event->Type == "enter") {
        ASSERT_TRUE(mouseB->SetReturnEdge(OppositeEdge(event->Edge)));
        ASSERT_TRUE(mouseB->Enter(event->Y));
        onB = true;
        // The step that crossed goes on on B.
        if (event->DX != 0 || event->DY != 0) {
          ASSERT_NO_FATAL_FAILURE(moveB(event->DX, event->DY));
        }
      } else if (event->Type == "move" && onB) {
        ASSERT_NO_FATAL_FAILURE(moveB(event->DX, event->DY));
      }
    }
  }

  // B's pointer moves; when it pushes out through B's return edge it comes home on A.
  void moveB(int32_t dx, int32_t dy) {
    auto leave = mouseB->Move(dx, dy);
    ASSERT_TRUE(leave) << leave.error().text();
    if (leave->ShouldLeave) {
      onB = false;
      ASSERT_TRUE(mouseB->ReleaseAll());
      ASSERT_TRUE(mouseA->ReturnLocal(leave->Y));
    }
  }

  // B's side of a return that the test makes itself: the visit on B ends.
  void leaveB() {
    ASSERT_TRUE(mouseB->ReleaseAll());
    onB = false;
  }

  // The relayed events of one type, taken out of `events`.
  std::vector<Event> take(std::string_view type) {
    std::vector<Event> out;
    std::erase_if(events, [&](const Event& e) {
      if (e.Type != type) return false;
      out.push_back(e);
      return true;
    });
    return out;
  }

  size_t keyboardHooks(win::Driver& driver) {
    size_t n = 0;
    for (const auto& h : driver.hooks()) n += h.type == win::WH_KEYBOARD_LL;
    return n;
  }

  // Moves A's clock on in small steps until `condition` holds; false after `limit` of
  // simulated time. Each step waits until the capture's retention poller waits for its next
  // tick, so that it sees every step.
  bool advanceUntil(const std::function<bool()>& condition, Duration limit = 2s) {
    for (Duration spent{}; spent <= limit; spent += 10ms) {
      relay();
      if (condition()) return true;
      (void)eventually([&] { return clock.pendingTimers() > 0; }, std::chrono::milliseconds(200));
      clock.advance(10ms);
    }
    return false;
  }

  ManualClock clock;
  RecordingLog logA;
  std::shared_ptr<win::Desktop> a;
  std::shared_ptr<win::Desktop> b;
  std::unique_ptr<WindowsMouse> mouseA;
  std::unique_ptr<WindowsMouse> mouseB;
  std::shared_ptr<EventQueue> queue;
  std::vector<Event> events;
  bool onB = false;
};

}  // namespace vrel::adapter
