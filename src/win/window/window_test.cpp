// Windows: creation and destruction messages, subclasses, geometry, deferred positioning,
// scroll bars, sent messages, timers and the painting bookkeeping.
#include <gtest/gtest.h>

#include <thread>

#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/window/window_test_support.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

using test_support::Recorder;
using test_support::UiThread;

HWND topLevel(Desktop& d, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT r = RECT{100, 100, 400, 300}) {
  return d.createWindowEx(0, u"Recorder", u"top", style, r.left, r.top, r.right - r.left, r.bottom - r.top, kNoWindow,
                          HINSTANCE{})
      .value();
}

TEST(WindowCreation, CreateAndSizeComeInsideTheCallAndAFailedCreateDestroys) {
  auto d = Desktop::create();
  Recorder rec(*d);
  rec.registerClass();
  HWND w = topLevel(*d);
  EXPECT_EQ(rec.messages(w), (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_MOVE}));
  auto size = rec.heard(WM_SIZE).at(0);
  EXPECT_EQ(LOWORD(size.lParam), 300);
  EXPECT_EQ(HIWORD(size.lParam), 200);

  rec.clear();
  rec.answer([](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CREATE) return -1;
    return std::nullopt;
  });
  auto refused = d->createWindowEx(0, u"Recorder", u"", WS_CHILD, 0, 0, 10, 10, w, HINSTANCE{}, 5);
  ASSERT_FALSE(refused);
  auto heard = rec.heard(WM_DESTROY);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_FALSE(d->isWindow(heard[0].hwnd));
  EXPECT_EQ(rec.heard(WM_NCDESTROY).size(), 1u);
  EXPECT_EQ(d->getDlgItem(w, 5), kNoWindow);
}

TEST(WindowCreation, DestroyReachesParentThenChildrenAndEndsChildrenFirst) {
  auto d = Desktop::create();
  Recorder rec(*d);
  rec.registerClass();
  HWND parent = topLevel(*d);
  HWND child = d->createWindowEx(0, u"Recorder", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, HINSTANCE{}, 7).value();
  rec.clear();
  ASSERT_TRUE(d->destroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> order;
  for (UINT m : {WM_DESTROY, WM_NCDESTROY}) {
    for (const auto& h : rec.heard(m)) order.emplace_back(h.hwnd, m);
  }
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                       {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}}));
  EXPECT_FALSE(d->isWindow(child));
}

struct SubclassLog {
  Desktop* desktop = nullptr;
  std::vector<std::string> seen;
};

template <int N>
LRESULT chained(HWND hwnd, UINT msg, WPARAM w, LPARAM l, uint64_t id, uint64_t ref) {
  auto& log = *reinterpret_cast<SubclassLog*>(ref);
  if (msg == WM_APP || msg == WM_NCDESTROY) log.seen.push_back(std::to_string(N) + ":" + std::to_string(msg));
  if (msg == WM_NCDESTROY) {
    EXPECT_TRUE(log.desktop->removeWindowSubclass(hwnd, &chained<N>, id));
  }
  if (msg == WM_APP + 1 && N == 2) return 42;  // swallowed by the outer subclass
  return log.desktop->defSubclassProc(hwnd, msg, w, l);
}

TEST(Subclassing, LastInstalledRunsFirstAndRemovalAtNcDestroyStillPassesOn) {
  auto d = Desktop::create();
  Recorder rec(*d);
  rec.registerClass();
  HWND w = topLevel(*d);
  SubclassLog log{d.get(), {}};
  ASSERT_TRUE(d->setWindowSubclass(w, &chained<1>, 1, reinterpret_cast<uint64_t>(&log)));
  ASSERT_TRUE(d->setWindowSubclass(w, &chained<2>, 1, reinterpret_cast<uint64_t>(&log)));
  EXPECT_EQ(d->sendMessage(w, WM_APP + 1, 0, 0), 42);
  EXPECT_TRUE(rec.heard(WM_APP + 1).empty());
  d->sendMessage(w, WM_APP, 0, 0);
  EXPECT_EQ(rec.heard(WM_APP).size(), 1u);
  ASSERT_TRUE(d->destroyWindow(w));
  const std::string app = std::to_string(WM_APP), nc = std::to_string(WM_NCDESTROY);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"2:" + app, "1:" + app, "2:" + nc, "1:" + nc}));
  EXPECT_EQ(rec.heard(WM_NCDESTROY).size(), 1u);  // the window's own procedure still had it
}

TEST(Geometry, ShownScrollBarsShrinkTheClientAreaAndSizeAtOnce) {
  auto d = Desktop::create();
  Recorder rec(*d);
  rec.registerClass();
  HWND w = topLevel(*d, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL);
  EXPECT_EQ(d->getClientRect(w).value(), (RECT{0, 0, 283, 200}));
  rec.clear();
  ASSERT_TRUE(d->showScrollBar(w, SB_HORZ, true));
  auto sized = rec.heard(WM_SIZE);
  ASSERT_EQ(sized.size(), 1u);
  EXPECT_EQ(LOWORD(sized[0].lParam), 283);
  EXPECT_EQ(HIWORD(sized[0].lParam), 183);
  EXPECT_TRUE(d->getWindowLongPtr(w, GWL_STYLE).value() & WS_HSCROLL);
  ASSERT_TRUE(d->showScrollBar(w, SB_HORZ, true));  // no change, no message
  EXPECT_EQ(rec.heard(WM_SIZE).size(), 1u);
  ASSERT_TRUE(d->showScrollBar(w, SB_BOTH, false));
  EXPECT_EQ(d->getClientRect(w).value(), (RECT{0, 0, 300, 200}));
  EXPECT_EQ(rec.heard(WM_SIZE).size(), 2u);
  EXPECT_EQ(d->getSystemMetrics(SM_CXVSCROLL), 17);
}

TEST(Geometry, ChildPositionsAreInTheParentsClientArea) {
  auto d = Desktop::create();
  Recorder rec(*d);
  rec.registerClass();
  HWND w = topLevel(*d);
  HWND child = d->createWindowEx(0, u"Recorder", u"", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, w, HINSTANCE{}, 3).value();
  EXPECT_EQ(d->getWindowRect(child).value(), (RECT{110, 120, 140, 160}));
  EXPECT_EQ(d->screenToClient(child, POINT{111, 121}).value(), (POINT{1, 1}));
  rec.clear();
  ASSERT_TRUE(d->setWindowPos(child, kNoWindow, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  EXPECT_EQ(rec.messages(child), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_MOVE}));
  ASSERT_TRUE(d->setWindowPos(child, kNoWindow, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER));  // nothing changes
  EXPECT_EQ(rec.messages(child).size(), 2u);
}

TEST(Geometry, ADeferredBatchMovesAtItsEndAndAFailureLosesIt) {
  auto d = Desktop::create();
  Recorder rec(*d);
  rec.registerClass();
  HWND w = topLevel(*d);
  HWND a = d->createWindowEx(0, u"Recorder", u"", WS_CHILD, 0, 0, 10, 10, w, HINSTANCE{}, 1).value();
  HWND b = d->createWindowEx(0, u"Recorder", u"", WS_CHILD, 0, 0, 10, 10, w, HINSTANCE{}, 2).value();
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOCOPYBITS;

  HDWP batch = d->beginDeferWindowPos(2).value();
  batch = d->deferWindowPos(batch, a, kNoWindow, 5, 6, 20, 20, flags).value();
  batch = d->deferWindowPos(batch, b, kNoWindow, 30, 6, 20, 20, flags).value();
  EXPECT_EQ(d->getWindowRect(a).value().left, 100);  // not yet
  ASSERT_TRUE(d->endDeferWindowPos(batch));
  EXPECT_EQ(d->getWindowRect(a).value(), (RECT{105, 106, 125, 126}));
  EXPECT_EQ(d->getWindowRect(b).value(), (RECT{130, 106, 150, 126}));

  struct Case {
    const char* name;
    const char* failing;
  };
  for (const Case& c : {Case{"a move fails", "DeferWindowPos"}, Case{"the end fails", "EndDeferWindowPos"}}) {
    SCOPED_TRACE(c.name);
    batch = d->beginDeferWindowPos(2).value();
    d->failCall(c.failing, ERROR_NOT_ENOUGH_MEMORY);
    auto moved = d->deferWindowPos(batch, a, kNoWindow, 50, 50, 20, 20, flags);
    if (moved) batch = *moved;
    auto ended = d->endDeferWindowPos(batch);
    ASSERT_FALSE(ended);
    EXPECT_EQ(d->getWindowRect(a).value().left, 105);
    EXPECT_EQ(errorCode(d->endDeferWindowPos(batch).error()), ERROR_INVALID_HANDLE);  // the batch is gone
  }
  batch = d->beginDeferWindowPos(1).value();
  ASSERT_TRUE(d->destroyWindow(b));
  EXPECT_EQ(errorCode(d->deferWindowPos(batch, b, kNoWindow, 0, 0, 1, 1, flags).error()), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(SentMessages, RunOnTheWindowsThreadWhileTheSenderWaits) {
  auto d = Desktop::create();
  Recorder rec(*d);
  UiThread ui(*d);
  HWND w{};
  DWORD ranOn = 0;
  rec.answer([&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_APP + 7) return std::nullopt;
    ranOn = d->getCurrentThreadId();
    return 99;
  });
  ui.run([&] {
    rec.registerClass();
    w = topLevel(*d);
  });
  EXPECT_EQ(d->sendMessage(w, WM_APP + 7, 0, 0), 99);
  EXPECT_EQ(ranOn, ui.id());
  EXPECT_EQ(d->getWindowText(w), u"top");
  EXPECT_EQ(d->sendMessage(HWND{12345}, WM_APP + 7, 0, 0), 0);
}

TEST(Timers, FollowTheDesktopsClock) {
  ManualClock clock;
  DesktopOptions options;
  options.clock = &clock;
  auto d = Desktop::create(options);
  Recorder rec(*d);
  UiThread ui(*d);
  HWND w{};
  ui.run([&] {
    rec.registerClass();
    w = topLevel(*d);
    ASSERT_EQ(d->setTimer(w, 601, 100).value(), 601u);
  });
  auto ticks = [&] {
    EXPECT_TRUE(d->driver().waitIdle(ui.id()));
    return rec.heard(WM_TIMER).size();
  };
  clock.advance(std::chrono::milliseconds(99));
  EXPECT_EQ(ticks(), 0u);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ticks(), 1u);
  EXPECT_EQ(rec.heard(WM_TIMER)[0].wParam, 601u);
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(ticks(), 2u);
  ui.run([&] { ASSERT_TRUE(d->killTimer(w, 601)); });
  clock.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(ticks(), 2u);
  ui.run([&] { EXPECT_FALSE(d->killTimer(w, 601)); });
  // Another thread cannot start a timer on the window.
  EXPECT_EQ(errorCode(d->setTimer(w, 1, 100).error()), ERROR_ACCESS_DENIED);
}

TEST(Painting, InvalidPartsBecomeOneWmPaintWhenTheQueueIsEmpty) {
  auto d = Desktop::create();
  Recorder rec(*d);
  UiThread ui(*d);
  HWND w{};
  ui.run([&] {
    rec.registerClass();
    w = topLevel(*d);
  });
  ASSERT_TRUE(d->driver().waitIdle(ui.id()));
  EXPECT_EQ(rec.heard(WM_PAINT).size(), 1u);  // the new visible window
  EXPECT_EQ(rec.heard(WM_ERASEBKGND).size(), 1u);  // painted on its background
  EXPECT_FALSE(d->getUpdateRect(w));
  ui.run([&] {
    RECT a{0, 0, 10, 10}, b{50, 50, 60, 70};
    ASSERT_TRUE(d->invalidateRect(w, &a, true));
    ASSERT_TRUE(d->invalidateRect(w, &b, false));
    EXPECT_EQ(d->getUpdateRect(w).value(), (RECT{0, 0, 60, 70}));
  });
  ASSERT_TRUE(d->driver().waitIdle(ui.id()));
  EXPECT_EQ(rec.heard(WM_PAINT).size(), 2u);
  EXPECT_EQ(rec.heard(WM_ERASEBKGND).size(), 2u);  // BeginPaint of the default procedure erased
  ui.run([&] {
    ASSERT_TRUE(d->invalidateRect(w, nullptr, false));
    ASSERT_TRUE(d->validateRect(w, nullptr));
    ASSERT_TRUE(d->redrawWindow(w, nullptr, RDW_INVALIDATE | RDW_UPDATENOW));
    EXPECT_EQ(rec.heard(WM_PAINT).size(), 3u);  // at once
  });
  ASSERT_TRUE(d->driver().waitIdle(ui.id()));
  EXPECT_EQ(rec.heard(WM_PAINT).size(), 3u);
}

}  // namespace
}  // namespace vrel::win
