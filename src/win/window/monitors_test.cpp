// Monitors: rectangles, work areas and DPIs, the optional functions, and what windows hear
// when the screens change or a window moves.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/window/window_test_support.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

using test_support::Recorder;
using test_support::UiThread;

DesktopOptions twoScreens() {
  DesktopOptions o;
  o.monitors = {RECT{0, 0, 1920, 1080}, RECT{1920, 0, 4480, 1440}};
  o.workAreas = {RECT{0, 0, 1920, 1040}};  // the second's is its full rectangle
  o.dpis = {96, 144};
  return o;
}

TEST(Monitors, PointsRectanglesAndWindowsFindTheirMonitor) {
  auto d = Desktop::create(twoScreens());
  struct Case {
    const char* name;
    RECT rect;
    DWORD flags;
    int monitor;  // 0 primary, 1 second, -1 none
  };
  const Case cases[] = {
      {"inside the second", RECT{2000, 10, 2000, 10}, MONITOR_DEFAULTTONULL, 1},
      {"mostly on the second", RECT{1800, 0, 2300, 100}, MONITOR_DEFAULTTONULL, 1},
      {"below both, nearest", RECT{100, 1500, 100, 1500}, MONITOR_DEFAULTTONEAREST, 0},
      {"right of both, nearest", RECT{5000, 100, 5000, 100}, MONITOR_DEFAULTTONEAREST, 1},
      {"off screen, none", RECT{-50, -50, -50, -50}, MONITOR_DEFAULTTONULL, -1},
      {"off screen, primary", RECT{5000, 5000, 5000, 5000}, MONITOR_DEFAULTTOPRIMARY, 0},
  };
  const HMONITOR primary = d->monitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  const HMONITOR second = d->monitorFromPoint(POINT{1920, 0}, MONITOR_DEFAULTTONULL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HMONITOR expected = c.monitor < 0 ? HMONITOR{} : c.monitor == 0 ? primary : second;
    EXPECT_EQ(d->monitorFromRect(c.rect, c.flags), expected);
  }
  MONITORINFO first = d->getMonitorInfo(primary).value();
  EXPECT_EQ(first.rcMonitor, (RECT{0, 0, 1920, 1080}));
  EXPECT_EQ(first.rcWork, (RECT{0, 0, 1920, 1040}));
  EXPECT_EQ(first.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(d->getMonitorInfo(second).value().rcWork, (RECT{1920, 0, 4480, 1440}));
  EXPECT_EQ(d->getMonitorInfo(HMONITOR{}).error().text(), systemError(ERROR_INVALID_PARAMETER).text());
  EXPECT_EQ(d->getDpiForMonitor(second, MDT_EFFECTIVE_DPI).value(), (std::pair<UINT, UINT>{144, 144}));
  EXPECT_EQ(d->getSystemMetricsForDpi(SM_CXVSCROLL, 144).value(), 26);
  EXPECT_EQ(d->getSystemMetricsForDpi(SM_CXVSCROLL, 96).value(), 17);
}

TEST(Monitors, OptionalFunctionsCanBeAbsent) {
  auto d = Desktop::create(twoScreens());
  HWND w = d->createWindowEx(0, WC_STATIC, u"", WS_POPUP | WS_VISIBLE, 2000, 100, 300, 200, kNoWindow, HINSTANCE{}).value();
  EXPECT_EQ(d->getDpiForWindow(w).value(), 144u);
  EXPECT_EQ(d->getDpiForWindow(HWND{1}).value(), 0u);
  for (const char* call : {"GetDpiForWindow", "GetDpiForMonitor", "GetSystemMetricsForDpi",
                           "SetCurrentProcessExplicitAppUserModelID", "SHQueryUserNotificationState"}) {
    d->failCall(call, ERROR_PROC_NOT_FOUND, 0);
  }
  HMONITOR m = d->monitorFromWindow(w, MONITOR_DEFAULTTONEAREST);
  for (const auto& failed : {d->getDpiForWindow(w).error(), d->getDpiForMonitor(m, MDT_EFFECTIVE_DPI).error(),
                             d->getSystemMetricsForDpi(SM_CXVSCROLL, 96).error(),
                             d->setCurrentProcessExplicitAppUserModelID(u"Vrel.Dariro").error(),
                             d->shQueryUserNotificationState().error()}) {
    EXPECT_EQ(errorCode(failed), ERROR_PROC_NOT_FOUND);
  }
  d->clearFailures();
  ASSERT_TRUE(d->setCurrentProcessExplicitAppUserModelID(u"Vrel.Dariro"));
  EXPECT_EQ(d->driver().appUserModelId(), u"Vrel.Dariro");
}

// A window's scroll bars, and those of its children, take the size the metric gives for its
// screen's DPI, and follow the window to a screen of another DPI.
TEST(Monitors, ScrollBarsTakeTheSizeOfTheirScreensDpi) {
  auto d = Desktop::create(twoScreens());
  HWND top = d->createWindowEx(0, WC_STATIC, u"", WS_POPUP | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 100, 100, 300, 200,
                               kNoWindow, HINSTANCE{})
                 .value();
  HWND child = d->createWindowEx(0, WC_STATIC, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 100, 100, top, HINSTANCE{})
                   .value();
  for (UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    const int bar = d->getSystemMetricsForDpi(SM_CXVSCROLL, dpi).value();
    EXPECT_EQ(d->getClientRect(top).value(), (RECT{0, 0, 300 - bar, 200 - bar}));
    EXPECT_EQ(d->getClientRect(child).value(), (RECT{0, 0, 100 - bar, 100}));
    ASSERT_TRUE(d->setWindowPos(top, kNoWindow, 2000, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  }
}

TEST(Monitors, ScreenChangesReachTheTopLevelWindows) {
  auto d = Desktop::create(twoScreens());
  Recorder rec(*d);
  UiThread ui(*d);
  HWND onSecond{}, onPrimary{};
  ui.run([&] {
    rec.registerClass();
    onSecond = d->createWindowEx(0, u"Recorder", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 2000, 100, 300, 200, kNoWindow,
                                 HINSTANCE{})
                   .value();
    onPrimary = d->createWindowEx(0, u"Recorder", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, kNoWindow,
                                  HINSTANCE{})
                    .value();
  });
  std::vector<RECT> suggested;
  rec.answer([&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_DPICHANGED) suggested.push_back(*reinterpret_cast<const RECT*>(l));
    return std::nullopt;
  });
  d->driver().setScreens({MonitorLayout{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                          MonitorLayout{RECT{1920, 0, 4480, 1440}, RECT{1920, 0, 4480, 1400}, 192}});
  ASSERT_TRUE(d->driver().waitIdle(ui.id()));
  auto dpi = rec.heard(WM_DPICHANGED);
  ASSERT_EQ(dpi.size(), 1u);
  EXPECT_EQ(dpi[0].hwnd, onSecond);
  EXPECT_EQ(LOWORD(dpi[0].wParam), 192);
  ASSERT_EQ(suggested.size(), 1u);
  EXPECT_EQ(suggested[0], (RECT{2000, 100, 2400, 366}));  // 300 by 200 at 144 DPI, at 192
  EXPECT_TRUE(rec.heard(WM_DISPLAYCHANGE).empty());  // same rectangles
  d->driver().setMonitors({RECT{0, 0, 1280, 1024}});
  ASSERT_TRUE(d->driver().waitIdle(ui.id()));
  auto display = rec.heard(WM_DISPLAYCHANGE);
  ASSERT_EQ(display.size(), 2u);
  EXPECT_EQ(LOWORD(display[0].lParam), 1280);
  EXPECT_EQ(rec.heard(WM_DPICHANGED).size(), 2u);  // the second screen went: its window is at 96 again
  (void)onPrimary;
}

TEST(Monitors, AMovedWindowRaisesItsLocationChange) {
  auto d = Desktop::create();
  std::vector<HWND> moved;
  UiThread hooks(*d);
  hooks.run([&] {
    ASSERT_TRUE(d->setWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, {},
                                   [&](HWINEVENTHOOK, DWORD, HWND hwnd, int32_t, int32_t, DWORD, DWORD) { moved.push_back(hwnd); },
                                   0, 0, WINEVENT_OUTOFCONTEXT));
  });
  HWND w = d->createWindowEx(0, WC_STATIC, u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, kNoWindow, HINSTANCE{}).value();
  ASSERT_TRUE(d->setWindowPos(w, kNoWindow, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  ASSERT_TRUE(d->setWindowPos(w, kNoWindow, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER));  // no change, no event
  ASSERT_TRUE(d->driver().waitIdle(hooks.id()));
  EXPECT_EQ(moved, std::vector<HWND>{w});
}

// Blocks the thread that passes it until the test opens it.
struct Gate {
  std::promise<void> entered, opened;
  std::shared_future<void> open = opened.get_future().share();
  void pass() {
    entered.set_value();
    open.wait();
  }
};

// A thread waiting for messages is busy with what it runs outside the desktop's lock (a WinEvent,
// a message another thread sent) until that returns, not only until it has taken it: a caller
// waiting for it to go idle reads what it did.
TEST(Monitors, AThreadStaysBusyUntilItsWinEventOrSentMessageReturns) {
  auto d = Desktop::create();
  Recorder rec(*d);
  UiThread ui(*d);
  Gate event, sent;
  HWND w{};
  ui.run([&] {
    rec.registerClass();
    w = d->createWindowEx(0, u"Recorder", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, kNoWindow, HINSTANCE{}).value();
    ASSERT_TRUE(d->setWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, {},
                                   [&](HWINEVENTHOOK, DWORD, HWND, int32_t, int32_t, DWORD, DWORD) { event.pass(); },
                                   0, 0, WINEVENT_OUTOFCONTEXT));
  });
  rec.answer([&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) sent.pass();
    return std::nullopt;
  });
  ASSERT_TRUE(d->driver().waitIdle(ui.id()));
  struct Case {
    const char* name;
    Gate& gate;
    std::function<void()> raise;
  };
  std::future<LRESULT> sender;
  const Case cases[] = {
      {"WinEvent", event, [&] { ASSERT_TRUE(d->setWindowPos(w, kNoWindow, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER)); }},
      {"sent message", sent, [&] { sender = std::async(std::launch::async, [&] { return d->sendMessage(w, WM_USER, 0, 0); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.raise();
    c.gate.entered.get_future().wait();
    auto idle = std::async(std::launch::async, [&] { return d->driver().waitIdle(ui.id()); });
    EXPECT_EQ(idle.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    c.gate.opened.set_value();
    EXPECT_TRUE(idle.get());
  }
  EXPECT_EQ(sender.get(), 0);
}

TEST(Monitors, AResizeByTheFrameDeliversTheLocationChangesOfTheWindowsItMoved) {
  auto d = Desktop::create();
  std::vector<HWND> moved;
  UiThread ui(*d);
  HWND w{};
  ui.run([&] {
    ASSERT_TRUE(d->setWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, {},
                                   [&](HWINEVENTHOOK, DWORD, HWND hwnd, int32_t, int32_t, DWORD, DWORD) { moved.push_back(hwnd); },
                                   0, 0, WINEVENT_OUTOFCONTEXT));
    w = d->createWindowEx(0, WC_STATIC, u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, kNoWindow, HINSTANCE{}).value();
  });
  // The thread resizes the window while it takes the frame's drag from its queue.
  ASSERT_TRUE(d->driver().resizeWindow(w, 300, 200)) << "the thread runs the events and waits again";
  EXPECT_EQ(moved, std::vector<HWND>{w});
}

}  // namespace
}  // namespace vrel::win
