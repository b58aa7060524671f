#include "win/desktop.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

#include "win/constants.h"
#include "win/desktop_state.h"
#include "win/desktop_test_support.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::win {
namespace {

using namespace vrel::win::test_support;

struct Journal {
  std::mutex mu;
  std::vector<std::string> calls;
  std::vector<MSLLHOOKSTRUCT> mouse;
  std::vector<KBDLLHOOKSTRUCT> keys;
  std::vector<UINT> messages;
  void add(std::string s) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(s));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    return std::exchange(calls, {});
  }
};

HOOKPROC recordingMouseHook(Journal& j, std::string name, std::atomic<bool>* swallow = nullptr) {
  return [&j, name, swallow](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (code < 0) return 0;
    std::lock_guard lock(j.mu);
    j.calls.push_back(name);
    j.mouse.push_back(*reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam));
    j.messages.push_back(static_cast<UINT>(wParam));
    return swallow != nullptr && swallow->load() ? 1 : 0;
  };
}

TEST(Hooks, LastInstalledFirstAndASwallowEndsTheChain) {
  auto d = Desktop::create();
  Journal j;
  std::atomic<bool> lastSwallows{false};
  PumpThread a(*d, [&](Desktop& d) { ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, recordingMouseHook(j, "a"), {}, 0)); });
  PumpThread b(*d, [&](Desktop& d) { ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, recordingMouseHook(j, "b"), {}, 0)); });
  PumpThread c(*d, [&](Desktop& d) {
    ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, recordingMouseHook(j, "c", &lastSwallows), {}, 0));
  });
  ASSERT_EQ(d->driver().hooks().size(), 3u);
  EXPECT_EQ(d->driver().hooks().front().threadId, c.id());

  POINT start = d->driver().cursorPos();
  ASSERT_TRUE(d->driver().moveBy(10, -4));
  EXPECT_EQ(j.take(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(d->driver().cursorPos(), (POINT{start.x + 10, start.y - 4}));
  EXPECT_EQ(j.mouse.back().pt, (POINT{start.x + 10, start.y - 4}));  // where the cursor is going
  EXPECT_EQ(j.mouse.back().flags, 0u);

  lastSwallows = true;
  d->driver().clearLocalInput();
  ASSERT_TRUE(d->driver().moveBy(10, 0));
  ASSERT_TRUE(d->driver().button(MouseButton::kLeft, true));
  EXPECT_EQ(j.take(), (std::vector<std::string>{"c", "c"}));
  EXPECT_EQ(d->driver().cursorPos(), (POINT{start.x + 10, start.y - 4}));
  EXPECT_FALSE(d->driver().keyDown(VK_LBUTTON));
  EXPECT_TRUE(d->driver().localInput().empty());
}

TEST(Hooks, ButtonWheelAndKeyRecords) {
  auto d = Desktop::create();
  Journal j;
  PumpThread t(*d, [&](Desktop& d) {
    ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, recordingMouseHook(j, "m"), {}, 0));
    ASSERT_TRUE(d.setWindowsHookEx(WH_KEYBOARD_LL, [&j](int, WPARAM w, LPARAM l) -> LRESULT {
      std::lock_guard lock(j.mu);
      j.keys.push_back(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(l));
      j.messages.push_back(static_cast<UINT>(w));
      return 0;
    }, {}, 0));
  });
  ASSERT_TRUE(d->driver().button(MouseButton::kX2, true));
  ASSERT_TRUE(d->driver().wheel(-120));
  ASSERT_TRUE(d->driver().keyVk(VK_RCONTROL, true));
  ASSERT_TRUE(d->driver().keyVk(VK_LMENU, true));
  ASSERT_TRUE(d->driver().key(0x3E, false, true));  // F4 with Alt held
  std::lock_guard lock(j.mu);
  ASSERT_EQ(j.messages.size(), 5u);
  EXPECT_EQ(j.messages[0], WM_XBUTTONDOWN);
  EXPECT_EQ(j.mouse[0].mouseData >> 16, XBUTTON2);
  EXPECT_EQ(j.messages[1], WM_MOUSEWHEEL);
  EXPECT_EQ(static_cast<int16_t>(j.mouse[1].mouseData >> 16), -120);
  EXPECT_EQ(j.messages[2], WM_KEYDOWN);
  EXPECT_EQ(j.keys[0].vkCode, VK_RCONTROL);
  EXPECT_EQ(j.keys[0].scanCode, 0x1Du);
  EXPECT_EQ(j.keys[0].flags, LLKHF_EXTENDED);
  EXPECT_EQ(j.messages[3], WM_KEYDOWN);  // Alt with Control held is no system key
  EXPECT_EQ(j.keys[2].flags, LLKHF_ALTDOWN);
  EXPECT_TRUE(d->getAsyncKeyState(VK_CONTROL) & 0x8000);
  EXPECT_TRUE(d->getAsyncKeyState(VK_RCONTROL) & 0x8000);
  EXPECT_FALSE(d->getAsyncKeyState(VK_LCONTROL) & 0x8000);
  EXPECT_TRUE(d->getAsyncKeyState(VK_XBUTTON2) & 0x8000);
}

TEST(Hooks, SlowHookIsSkippedAndReported) {
  DesktopOptions options;
  options.hookTimeout = std::chrono::milliseconds(50);
  auto d = Desktop::create(options);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> installed;
  // This thread installs a hook and never pumps until released.
  std::thread idle([&] {
    ASSERT_TRUE(d->setWindowsHookEx(WH_MOUSE_LL, [](int, WPARAM, LPARAM) -> LRESULT { return 1; }, {}, 0));
    installed.set_value();
    released.wait();
  });
  installed.get_future().wait();
  POINT start = d->driver().cursorPos();
  auto moved = d->driver().moveBy(3, 0);
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().text().find("did not return within 50ms"), std::string::npos) << moved.error().text();
  EXPECT_EQ(d->driver().hookFaults().size(), 1u);
  EXPECT_EQ(d->driver().cursorPos().x, start.x + 3);  // the system went on without the hook
  EXPECT_TRUE(d->driver().settle());                   // the driver call reported it already
  INPUT injected = mouse(MOUSEEVENTF_MOVE, 1, 0);
  ASSERT_TRUE(d->sendInput({&injected, 1}, kInputSize));
  auto settled = d->driver().settle();  // the fault of injected input shows here
  ASSERT_FALSE(settled);
  EXPECT_NE(settled.error().text().find("did not return within"), std::string::npos);
  EXPECT_TRUE(d->driver().settle());  // reported once
  release.set_value();
  idle.join();
  EXPECT_TRUE(d->driver().hooks().empty());  // a thread's hooks end with it
}

// Moves the mouse sends on its own schedule, while one thread's hook is the only one: each
// is seen on that thread before it takes effect, and before the next one is seen.
TEST(Hooks, DeviceMovesReachTheOnlyHookInOrderBeforeTheyTakeEffect) {
  auto d = Desktop::create();
  struct Seen {
    std::thread::id thread;
    int32_t aimedAt = 0;
    int32_t cursor = 0;
  };
  std::mutex mu;
  std::vector<Seen> seen;
  std::thread::id pumping;
  PumpThread pump(*d, [&](Desktop& d) {
    pumping = std::this_thread::get_id();
    ASSERT_TRUE(d.setWindowsHookEx(
        WH_MOUSE_LL,
        [&](int, WPARAM, LPARAM lParam) -> LRESULT {
          const auto& r = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
          const int32_t cursor = d.getCursorPos()->x;
          std::lock_guard lock(mu);
          seen.push_back({std::this_thread::get_id(), r.pt.x, cursor});
          return seen.size() % 2 == 0 ? 1 : 0;  // every second move is swallowed
        },
        {}, 0));
  });
  const POINT start = d->driver().cursorPos();
  constexpr int kMoves = 400;
  for (int i = 0; i < kMoves; ++i) d->driver().deviceMoveBy(1, 0);
  ASSERT_TRUE(d->driver().settle());
  std::lock_guard lock(mu);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kMoves));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].thread, pumping);
    EXPECT_EQ(seen[i].cursor, start.x + static_cast<int32_t>((i + 1) / 2));  // the moves passed so far
    EXPECT_EQ(seen[i].aimedAt, seen[i].cursor + 1);
  }
  EXPECT_EQ(d->driver().cursorPos().x, start.x + kMoves / 2);
}

// However the input reaches the hook's thread, an answer later than the system waits counts
// for nothing and is reported.
TEST(Hooks, ALateAnswerOfTheOnlyHookIsSkippedAndReported) {
  DesktopOptions options;
  options.hookTimeout = std::chrono::milliseconds(50);
  auto d = Desktop::create(options);
  std::atomic<int> calls{0};
  PumpThread pump(*d, [&](Desktop& d) {
    ASSERT_TRUE(d.setWindowsHookEx(
        WH_MOUSE_LL,
        [&](int, WPARAM, LPARAM) -> LRESULT {
          if (calls++ == 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
          return 1;
        },
        {}, 0));
  });
  const POINT start = d->driver().cursorPos();
  d->driver().deviceMoveBy(1, 0);
  ASSERT_TRUE(d->driver().settle());
  EXPECT_EQ(d->driver().cursorPos().x, start.x);  // swallowed in time
  d->driver().deviceMoveBy(1, 0);
  auto settled = d->driver().settle();
  ASSERT_FALSE(settled);
  EXPECT_NE(settled.error().text().find("did not return within 50ms"), std::string::npos) << settled.error().text();
  EXPECT_TRUE(eventually([&] { return d->driver().cursorPos().x == start.x + 1; }));
}

// The thread that takes its hook's input itself may be kept busy by something else: input
// then runs without it, as for any other hook, the late answer reported, and the cursor moves.
TEST(Hooks, InputOfAHookThreadBusyElsewhereStillTakesEffect) {
  DesktopOptions options;
  options.hookTimeout = std::chrono::milliseconds(50);
  auto d = Desktop::create(options);
  std::promise<void> busy, release;
  std::future<void> busyNow = busy.get_future();
  std::shared_future<void> released = release.get_future().share();
  HWND window{};
  PumpThread pump(*d, [&](Desktop& d) {
    WNDCLASSEXW wc{};
    wc.cbSize = kWndClassExWSize;
    wc.hInstance = d.getModuleHandle().value();
    wc.lpszClassName = u"VrelBusyElsewhere-test";
    wc.lpfnWndProc = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg != WM_USER) return d.defWindowProc(h, msg, w, l);
      busy.set_value();
      released.wait();
      return 0;
    };
    ASSERT_TRUE(d.registerClassEx(wc));
    window = d.createWindowEx(0, wc.lpszClassName, wc.lpszClassName, 0, 0, 0, 0, 0, HWND_MESSAGE, wc.hInstance).value();
    ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, [](int, WPARAM, LPARAM) -> LRESULT { return 0; }, {}, 0));
  });
  const POINT start = d->driver().cursorPos();
  // Waiting for messages, the hook's thread takes the move from the queue and keeps taking.
  ASSERT_TRUE(d->driver().waitIdle(pump.id()));
  d->driver().deviceMoveBy(1, 0);
  ASSERT_TRUE(d->driver().settle());
  ASSERT_TRUE(d->postMessage(window, WM_USER, 0, 0));
  busyNow.wait();
  d->driver().deviceMoveBy(1, 0);
  // Settles while the hook's thread is still busy (a hang here is the fault).
  auto settled = d->driver().settle();
  const POINT now = d->driver().cursorPos();
  release.set_value();
  EXPECT_EQ(now.x, start.x + 2);
  ASSERT_FALSE(settled);
  EXPECT_NE(settled.error().text().find("did not return within 50ms"), std::string::npos) << settled.error().text();
}

TEST(Hooks, InjectedInputCarriesTheFlagAndTheTag) {
  auto d = Desktop::create();
  Journal j;
  PumpThread t(*d, [&](Desktop& d) {
    ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, recordingMouseHook(j, "m"), {}, 0));
    ASSERT_TRUE(d.setWindowsHookEx(WH_KEYBOARD_LL, [&j](int, WPARAM, LPARAM l) -> LRESULT {
      std::lock_guard lock(j.mu);
      j.keys.push_back(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(l));
      return 0;
    }, {}, 0));
  });
  INPUT records[] = {mouse(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, kMouseTag),
                     keyboard(0, 0x1E, KEYEVENTF_SCANCODE, kKeyboardTag),
                     keyboard(0, 0x00E9, KEYEVENTF_UNICODE, kKeyboardTag)};
  ASSERT_EQ(d->sendInput(records, kInputSize).value(), 3u);
  ASSERT_TRUE(d->driver().settle());
  std::lock_guard lock(j.mu);
  ASSERT_EQ(j.mouse.size(), 1u);
  EXPECT_EQ(j.mouse[0].flags & LLMHF_INJECTED, LLMHF_INJECTED);
  EXPECT_EQ(j.mouse[0].dwExtraInfo, kMouseTag);
  ASSERT_EQ(j.keys.size(), 2u);
  EXPECT_EQ(j.keys[0].vkCode, static_cast<DWORD>('A'));
  EXPECT_EQ(j.keys[0].flags, LLKHF_INJECTED);
  EXPECT_EQ(j.keys[0].dwExtraInfo, kKeyboardTag);
  EXPECT_EQ(j.keys[1].vkCode, VK_PACKET);
  EXPECT_EQ(j.keys[1].scanCode, 0xE9u);
  auto injected = d->driver().injected();
  ASSERT_EQ(injected.size(), 3u);
  EXPECT_EQ(injected[0].input.mi.dwExtraInfo, kMouseTag);
  EXPECT_EQ(injected[0].threadId, d->getCurrentThreadId());
  EXPECT_TRUE(d->getAsyncKeyState(VK_LBUTTON) & 0x8000);
}

// A message-only window with Raw Input for mouse and keyboard, keeping the parsed buffers.
TEST(Input, AbsoluteMovesMapOntoTheVirtualDesktop) {
  DesktopOptions options;
  options.monitors = {RECT{0, 0, 1920, 1080}, RECT{-1280, -200, 0, 824}};
  auto d = Desktop::create(options);
  EXPECT_EQ(d->getSystemMetrics(SM_XVIRTUALSCREEN), -1280);
  EXPECT_EQ(d->getSystemMetrics(SM_YVIRTUALSCREEN), -200);
  EXPECT_EQ(d->getSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
  EXPECT_EQ(d->getSystemMetrics(SM_CYVIRTUALSCREEN), 1280);
  struct Case {
    const char* name;
    DWORD flags;
    int32_t dx, dy;
    POINT want;
  } cases[] = {
      {"virtual top-left", MOUSEEVENTF_VIRTUALDESK, 0, 0, {-1280, -200}},
      {"virtual bottom-right", MOUSEEVENTF_VIRTUALDESK, 65535, 65535, {1919, 1079}},
      {"virtual middle", MOUSEEVENTF_VIRTUALDESK, 32768, 0, {320, -200}},
      {"primary top-left", 0, 0, 0, {0, 0}},
      {"primary bottom-right", 0, 65535, 65535, {1919, 1079}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    INPUT in = mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | c.flags, c.dx, c.dy, 0, kMouseTag);
    ASSERT_TRUE(d->sendInput({&in, 1}, kInputSize));
    EXPECT_EQ(d->driver().cursorPos(), c.want);
  }
  // The mapping the injecting side uses, (v - origin) * 65535 / (length - 1), comes back exact.
  for (int x : {-1280, -1, 0, 1, 1919}) {
    SCOPED_TRACE(x);
    int32_t n = static_cast<int32_t>(std::llround((x + 1280) * 65535.0 / 3199));
    INPUT in = mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK, n, 0);
    ASSERT_TRUE(d->sendInput({&in, 1}, kInputSize));
    EXPECT_EQ(d->driver().cursorPos().x, x);
  }
}

TEST(Input, RelativeMovesFollowPointerSpeedAndStayOnScreen) {
  DesktopOptions options;
  options.mouseSpeed = 20;
  auto d = Desktop::create(options);
  EXPECT_EQ(d->getMouseSpeed().value(), 20u);
  ASSERT_TRUE(d->setCursorPos(100, 100));
  ASSERT_TRUE(d->driver().moveBy(5, -5));
  EXPECT_EQ(d->driver().cursorPos(), (POINT{110, 90}));
  ASSERT_TRUE(d->driver().moveBy(-10000, 10000));
  EXPECT_EQ(d->driver().cursorPos(), (POINT{0, 1079}));
  ASSERT_TRUE(d->setCursorPos(5000, -7));
  EXPECT_EQ(d->getCursorPos().value(), (POINT{1919, 0}));
}

TEST(Input, HooksSeeARelativeMotionBeyondTheEdgeAndEveryCursorWarp) {
  auto d = Desktop::create();
  Journal j;
  std::atomic<bool> swallow{true};
  PumpThread hook(*d, [&](Desktop& d) {
    ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, recordingMouseHook(j, "h", &swallow), {}, 0));
  });
  // A warp moves the cursor at once, whatever the hooks answer, and reaches them as a move
  // that is not marked injected.
  ASSERT_TRUE(d->setCursorPos(1917, 500));
  EXPECT_EQ(d->getCursorPos().value(), (POINT{1917, 500}));
  swallow = false;
  ASSERT_TRUE(d->driver().moveBy(6, 0));
  ASSERT_TRUE(d->driver().moveBy(4, -1));
  std::lock_guard lock(j.mu);
  ASSERT_EQ(j.mouse.size(), 3u);
  EXPECT_EQ(j.messages[0], static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(j.mouse[0].pt, (POINT{1917, 500}));
  EXPECT_EQ(j.mouse[0].flags, 0u);
  EXPECT_EQ(j.mouse[1].pt, (POINT{1923, 500}));
  EXPECT_EQ(j.mouse[2].pt, (POINT{1923, 499}));  // from where the cursor stopped
  EXPECT_EQ(d->driver().cursorPos(), (POINT{1919, 499}));
}

TEST(Input, EachComputerMayNameItsOwnProcessId) {
  auto real = Desktop::create();
  EXPECT_EQ(real->getCurrentProcessId(), static_cast<DWORD>(::getpid()));
  DesktopOptions options;
  options.processId = 7001;
  auto other = Desktop::create(options);
  EXPECT_EQ(other->getCurrentProcessId(), 7001u);
  EXPECT_TRUE(other->queryFullProcessImageName(7001));
}

TEST(Input, SendInputChecksAndFailureInjection) {
  auto d = Desktop::create();
  INPUT in = mouse(MOUSEEVENTF_MOVE, 1, 1);
  EXPECT_EQ(errorCode(d->sendInput({&in, 1}, 28).error()), ERROR_INVALID_PARAMETER);
  d->failCall("SendInput", ERROR_ACCESS_DENIED);
  auto failed = d->sendInput({&in, 1}, kInputSize);
  ASSERT_FALSE(failed);
  EXPECT_EQ(errorCode(failed.error()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(failed.error().text(), "Access is denied.");
  EXPECT_TRUE(d->driver().injected().empty());
  EXPECT_EQ(d->sendInput({&in, 1}, kInputSize).value(), 1u);

  d->failCall("GetSystemMetrics", ERROR_ACCESS_DENIED, 0);
  EXPECT_EQ(d->getSystemMetrics(SM_CXVIRTUALSCREEN), 0);
  EXPECT_EQ(d->getSystemMetrics(SM_CXVIRTUALSCREEN), 0);
  d->clearFailures();
  EXPECT_EQ(d->getSystemMetrics(SM_CXVIRTUALSCREEN), 1920);
  EXPECT_THROW(d->failCall("SendInputW", ERROR_ACCESS_DENIED), std::invalid_argument);
  EXPECT_THROW(d->failCall("SendInput", 999999), std::invalid_argument);
}

TEST(Input, ReadBacksKeepTheMostRecentRecordsAndTheSinkSeesEveryOne) {
  auto d = Desktop::create();
  std::atomic<size_t> handed{0};
  d->driver().onInjected([&](const InjectedRecord&) { ++handed; });
  const size_t total = kRecordWindow + 100;
  for (size_t i = 0; i < total; ++i) {
    INPUT move = mouse(MOUSEEVENTF_MOVE, static_cast<int32_t>(i % 2 == 0 ? 1 : -1), static_cast<int32_t>(i));
    ASSERT_TRUE(d->sendInput({&move, 1}, kInputSize));
  }
  const auto injected = d->driver().injected();
  ASSERT_EQ(injected.size(), kRecordWindow);
  EXPECT_EQ(injected.front().input.mi.dy, 100);
  EXPECT_EQ(injected.back().input.mi.dy, static_cast<int32_t>(total - 1));
  EXPECT_EQ(d->driver().localInput().size(), kRecordWindow);
  EXPECT_EQ(handed.load(), total);
}

TEST(Input, DpiAwarenessIsSetOnce) {
  auto d = Desktop::create();
  d->failCall("SetProcessDpiAwarenessContext", ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(errorCode(d->setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2).error()),
            ERROR_PROC_NOT_FOUND);
  ASSERT_TRUE(d->setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
  EXPECT_EQ(d->driver().dpiAwareness(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  EXPECT_EQ(errorCode(d->setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE).error()), ERROR_ACCESS_DENIED);
}

TEST(Input, MapVirtualKeyEx) {
  auto d = Desktop::create();
  struct Case {
    UINT code, mode, want;
  } cases[] = {
      {0x0F, MAPVK_VSC_TO_VK_EX, VK_TAB},        {0x3B, MAPVK_VSC_TO_VK_EX, VK_F1},
      {0xE052, MAPVK_VSC_TO_VK_EX, VK_INSERT},   {0x52, MAPVK_VSC_TO_VK_EX, VK_INSERT},
      {0x1D, MAPVK_VSC_TO_VK_EX, VK_LCONTROL},   {0xE01D, MAPVK_VSC_TO_VK_EX, VK_RCONTROL},
      {0x36, MAPVK_VSC_TO_VK_EX, VK_RSHIFT},     {0x36, MAPVK_VSC_TO_VK, VK_SHIFT},
      {0xE038, MAPVK_VSC_TO_VK, VK_MENU},        {0xE01C, MAPVK_VSC_TO_VK_EX, VK_RETURN},
      {0x54, MAPVK_VSC_TO_VK_EX, 0},             {0x1E0F, MAPVK_VSC_TO_VK_EX, 0},
      {VK_INSERT, MAPVK_VK_TO_VSC, 0x52},        {VK_INSERT, MAPVK_VK_TO_VSC_EX, 0xE052},
      {VK_NUMPAD0 + 7, MAPVK_VK_TO_VSC_EX, 0x47}, {VK_RCONTROL, MAPVK_VK_TO_VSC_EX, 0xE01D},
      {VK_SHIFT, MAPVK_VK_TO_VSC, 0x2A},         {'A', MAPVK_VK_TO_CHAR, 'A'},
      {VK_OEM_2, MAPVK_VK_TO_CHAR, '/'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " mode " << c.mode);
    EXPECT_EQ(d->mapVirtualKeyEx(c.code, c.mode, kLayoutUnitedStates), c.want);
  }
}

TEST(Input, KeysFollowTheForegroundLayout) {
  auto d = Desktop::create();
  struct Case {
    UINT code;
    UINT mode;
    UINT us;
    UINT french;
  } cases[] = {
      {0x10, MAPVK_VSC_TO_VK_EX, 'Q', 'A'},        {0x1E, MAPVK_VSC_TO_VK, 'A', 'Q'},
      {0x2C, MAPVK_VSC_TO_VK_EX, 'Z', 'W'},        {0x27, MAPVK_VSC_TO_VK_EX, VK_OEM_1, 'M'},
      {'M', MAPVK_VK_TO_VSC, 0x32, 0x27},          {VK_OEM_COMMA, MAPVK_VK_TO_VSC, 0x33, 0x32},
      {VK_OEM_1, MAPVK_VK_TO_VSC, 0x27, 0x1B},     {0x30, MAPVK_VSC_TO_VK_EX, 'B', 'B'},
      {0xE052, MAPVK_VSC_TO_VK_EX, VK_INSERT, VK_INSERT},
      {0x29, MAPVK_VSC_TO_VK_EX, VK_OEM_3, VK_OEM_7},  {0x56, MAPVK_VSC_TO_VK, VK_OEM_102, VK_OEM_102},
      {0x35, MAPVK_VSC_TO_VK, VK_OEM_2, VK_OEM_8},     {VK_OEM_MINUS, MAPVK_VK_TO_VSC, 0x0C, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " mode " << c.mode);
    EXPECT_EQ(d->mapVirtualKeyEx(c.code, c.mode, kLayoutUnitedStates), c.us);
    EXPECT_EQ(d->mapVirtualKeyEx(c.code, c.mode, kLayoutFrench), c.french);
  }

  // The physical key left of S is A while a French program has the foreground.
  HWND editor = d->driver().createWindow(ForeignWindow{u"Edit", u"texte", 4343, u"C:\\Windows\\notepad.exe",
                                                       RECT{0, 0, 800, 600}, true, kLayoutFrench});
  ASSERT_TRUE(d->driver().setForeground(editor));
  ASSERT_TRUE(d->driver().key(0x10, false, true));
  EXPECT_TRUE(d->driver().keyDown('A'));
  EXPECT_FALSE(d->driver().keyDown('Q'));
  ASSERT_TRUE(d->driver().key(0x10, false, false));
  EXPECT_EQ(d->driver().localInput().back().vkCode, static_cast<DWORD>('A'));
}

TEST(Input, TypingAsAPerson) {
  auto d = Desktop::create();
  ASSERT_TRUE(d->driver().typeText("Hi!"));
  std::string typed;
  for (const SeenInput& s : d->driver().localInput()) {
    if (s.message == WM_KEYDOWN) typed += fmt::format("{:02X} ", s.vkCode);
  }
  EXPECT_EQ(typed, "A0 48 49 A0 31 ");  // Shift H, I, Shift 1
  EXPECT_FALSE(d->driver().keyDown(VK_SHIFT));
  EXPECT_FALSE(d->driver().typeText("é"));
}

TEST(CursorHiding, OnlyTheInitialisingThread) {
  auto d = Desktop::create();
  std::promise<void> hidden, done;
  auto doneFuture = done.get_future().share();
  std::thread owner([&] {
    ASSERT_TRUE(d->magInitialize());
    ASSERT_TRUE(d->magShowSystemCursor(false));
    hidden.set_value();
    doneFuture.wait();
  });
  hidden.get_future().wait();
  EXPECT_TRUE(d->driver().cursorHidden());
  for (auto result : {d->magShowSystemCursor(true), d->magUninitialize(), d->magInitialize()}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(errorCode(result.error()), ERROR_INVALID_OPERATION);
  }
  EXPECT_TRUE(d->driver().cursorHidden());
  done.set_value();
  owner.join();
  EXPECT_FALSE(d->driver().cursorHidden());  // the owner ended: the cursor shows again
  ASSERT_TRUE(d->magInitialize());           // and another thread may take it
  ASSERT_TRUE(d->magUninitialize());
}

TEST(Messages, QueuesAndQuit) {
  auto d = Desktop::create();
  std::promise<DWORD> idPromise;
  std::promise<void> queueMade;
  auto go = queueMade.get_future().share();
  std::vector<UINT> got;
  int quitCode = -1;
  std::thread t([&] {
    idPromise.set_value(d->getCurrentThreadId());
    go.wait();
    MSG m;
    d->peekMessage(m, kNoWindow, 0, 0, PM_NOREMOVE);
    while (true) {
      auto r = d->getMessage(m, kNoWindow, 0, 0);
      ASSERT_TRUE(r);
      if (!r.value()) break;
      got.push_back(m.message);
    }
    quitCode = static_cast<int>(m.wParam);
  });
  DWORD id = idPromise.get_future().get();
  // No queue yet: the post fails as on Windows.
  EXPECT_EQ(errorCode(d->postThreadMessage(id, WM_APP + 0x51, 0, 0).error()), ERROR_INVALID_THREAD_ID);
  EXPECT_EQ(errorCode(d->postThreadMessage(0x7FFFFFF0, WM_APP, 0, 0).error()), ERROR_INVALID_THREAD_ID);
  queueMade.set_value();
  while (!d->postThreadMessage(id, WM_APP + 0x51, 0, 0)) std::this_thread::yield();
  ASSERT_TRUE(d->postThreadMessage(id, WM_APP + 0x54, 0, 0));
  ASSERT_TRUE(d->postThreadMessage(id, WM_QUIT, 7, 0));
  t.join();
  EXPECT_EQ(got, (std::vector<UINT>{WM_APP + 0x51, WM_APP + 0x54}));
  EXPECT_EQ(quitCode, 7);
  auto posted = d->driver().postedMessages();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted.back().message, WM_QUIT);
  EXPECT_EQ(posted.back().threadId, id);
}

TEST(Messages, PostQuitMessageComesAfterQueuedMessages) {
  auto d = Desktop::create();
  MSG m;
  d->peekMessage(m, kNoWindow, 0, 0, PM_NOREMOVE);
  ASSERT_TRUE(d->postThreadMessage(d->getCurrentThreadId(), WM_APP, 1, 0));
  d->postQuitMessage(3);
  EXPECT_TRUE(d->getMessage(m, kNoWindow, 0, 0).value());
  EXPECT_EQ(m.message, WM_APP);
  EXPECT_FALSE(d->getMessage(m, kNoWindow, 0, 0).value());
  EXPECT_EQ(m.wParam, 3u);
  d->failCall("GetMessageW", ERROR_INVALID_HANDLE);
  EXPECT_FALSE(d->getMessage(m, kNoWindow, 0, 0));
}

}  // namespace
}  // namespace vrel::win
