#include "adapter/windows_mouse.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "adapter/test_support.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/kernel_objects.h"

namespace vrel::adapter {
namespace {

win::DesktopOptions withMonitors(std::vector<win::RECT> monitors, win::UINT speed = 10) {
  win::DesktopOptions o;
  o.monitors = std::move(monitors);
  o.mouseSpeed = speed;
  return o;
}

std::unique_ptr<WindowsMouse> build(win::Desktop& desktop, AgentLogFunc log = nullptr) {
  auto mouse = WindowsMouse::create(desktop, std::move(log), systemClock());
  EXPECT_TRUE(mouse) << mouse.error().text();
  return mouse ? std::move(*mouse) : nullptr;
}

// True when the computer's one cursor controller is free again (no thread of a failed
// adapter kept it).
bool cursorControllerFree(win::Desktop& desktop) {
  auto log = std::make_shared<LogSink>(nullptr);
  return WindowsCursorController::start(platformOf(desktop), log).has_value();
}

TEST(NewWindowsMouse, StartsWithItsDefaults) {
  auto desktop = win::Desktop::create(withMonitors({{0, 0, 1920, 1080}, {-1280, -200, 0, 824}}, 20));
  auto platform = NewPlatform(*desktop, nullptr);
  ASSERT_TRUE(platform) << platform.error().text();
  auto* mouse = dynamic_cast<WindowsMouse*>(platform->get());
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(desktop->driver().dpiAwareness(), win::DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  EXPECT_EQ(mouse->Screen(), (Screen{-1280, -200, 3200, 1280}));
  auto s = mouse->state();
  EXPECT_EQ(s.crossingKey, 43);
  EXPECT_EQ(s.crossingScan, 15u);
  EXPECT_EQ(s.returnEdge, "left");
  EXPECT_FALSE(s.sourceRunning);
  EXPECT_FALSE(s.capturing);
  EXPECT_FALSE(s.targetActive);
  EXPECT_DOUBLE_EQ(s.sourceGain, 2);
  EXPECT_NE(dynamic_cast<CursorIdle*>(platform->get()), nullptr);
  EXPECT_EQ(mouse->PressedCount(), 0);
}

TEST(NewWindowsMouse, GainFromThePointerSpeed) {
  struct Case {
    win::UINT speed;
    bool fails;
    double gain;
  } cases[] = {{20, false, 2}, {10, false, 1}, {3, false, 0.3}, {1, false, 0.25}, {20, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + (c.fails ? " failing" : ""));
    auto desktop = win::Desktop::create(withMonitors({{0, 0, 1920, 1080}}, c.speed));
    if (c.fails) desktop->failCall("SystemParametersInfoW", win::ERROR_ACCESS_DENIED);
    auto mouse = build(*desktop);
    ASSERT_TRUE(mouse);
    EXPECT_DOUBLE_EQ(mouse->state().sourceGain, c.gain);
  }
}

TEST(NewWindowsMouse, DpiAwarenessFallsBackToTheSystemWideCall) {
  auto older = win::Desktop::create();
  older->failCall("SetProcessDpiAwarenessContext", win::ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(build(*older));
  EXPECT_EQ(older->driver().dpiAwareness(), win::DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);

  auto oldest = win::Desktop::create();
  oldest->failCall("SetProcessDpiAwarenessContext", win::ERROR_PROC_NOT_FOUND);
  oldest->failCall("SetProcessDPIAware", win::ERROR_PROC_NOT_FOUND);
  auto none = WindowsMouse::create(*oldest, nullptr, systemClock());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "DPI awareness API unavailable");

  auto refusing = win::Desktop::create();
  refusing->failCall("SetProcessDpiAwarenessContext", win::ERROR_ACCESS_DENIED);
  refusing->failCall("SetProcessDPIAware", win::ERROR_INVALID_PARAMETER);
  auto refused = WindowsMouse::create(*refusing, nullptr, systemClock());
  ASSERT_FALSE(refused);
  EXPECT_EQ(win::errorCode(refused.error()), win::ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(refusing->driver().hooks().empty());
}

TEST(NewWindowsMouse, InvalidScreenLeavesNoCursorThread) {
  auto desktop = win::Desktop::create(withMonitors({{0, 0, 0, 1080}}));
  auto mouse = WindowsMouse::create(*desktop, nullptr, systemClock());
  ASSERT_FALSE(mouse);
  EXPECT_EQ(mouse.error().text(), "Windows virtual screen has invalid dimensions");
  EXPECT_TRUE(desktop->driver().hooks().empty());
  EXPECT_TRUE(cursorControllerFree(*desktop));
}

TEST(NewWindowsMouse, RouteEventFailureClosesTheCursorController) {
  auto desktop = win::Desktop::create();
  win::processNamedEvents().failCall("CreateEventW", win::ERROR_ACCESS_DENIED);
  auto mouse = WindowsMouse::create(*desktop, nullptr, systemClock());
  ASSERT_FALSE(mouse);
  EXPECT_EQ(mouse.error().text(), "keyboard routing flag: " + win::systemError(win::ERROR_ACCESS_DENIED).text());
  EXPECT_EQ(win::errorCode(mouse.error()), win::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(desktop->driver().hooks().empty());
  EXPECT_TRUE(cursorControllerFree(*desktop));
}

TEST(NewWindowsMouse, GameFocusTestOnlyForExactlyOne) {
  struct Case {
    const char* value;  // null: unset
    bool on;
  } cases[] = {{nullptr, false}, {"1", true}, {"1 ", false}, {" 1", false}, {"11", false},
               {"true", false},  {"0", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "unset");
    if (c.value) {
      setenv("VREL_CS2_FOCUS_TEST", c.value, 1);
    } else {
      unsetenv("VREL_CS2_FOCUS_TEST");
    }
    auto desktop = win::Desktop::create();
    auto mouse = build(*desktop);
    ASSERT_TRUE(mouse);
    EXPECT_EQ(mouse->state().cs2FocusTest, c.on);
  }
  unsetenv("VREL_CS2_FOCUS_TEST");
}

TEST(WindowsMouseClose, EndsEveryThreadAndShowsTheCursor) {
  auto desktop = win::Desktop::create();
  auto& driver = desktop->driver();
  auto mouse = build(*desktop);
  ASSERT_TRUE(mouse);
  ASSERT_TRUE(mouse->StartSource(Context::background(), "left"));
  ASSERT_TRUE(mouse->SetCursorIdle(true));
  ASSERT_TRUE(eventually([&] { return driver.cursorHidden(); }));
  EXPECT_EQ(driver.hooks().size(), 2u);  // the capture's and the cursor controller's

  EXPECT_TRUE(mouse->Close());
  EXPECT_FALSE(driver.cursorHidden());
  EXPECT_TRUE(driver.hooks().empty());
  EXPECT_FALSE(mouse->state().capturing);
  EXPECT_TRUE(cursorControllerFree(*desktop));
}

TEST(WindowsMouseClose, WithoutCaptureOrTargetSucceeds) {
  auto desktop = win::Desktop::create();
  auto mouse = build(*desktop);
  ASSERT_TRUE(mouse);
  EXPECT_TRUE(mouse->Close());
  EXPECT_TRUE(desktop->driver().hooks().empty());
}

}  // namespace
}  // namespace vrel::adapter
