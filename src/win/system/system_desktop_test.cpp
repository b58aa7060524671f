// The Windows desktop driven as the input adapter drives it. Under Wine these tests need an X
// display (scripts/test-windows runs them under Xvfb).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/process.h"
#include "win/constants.h"
#include "win/errors.h"
#include "win/kernel_objects.h"
#include "win/system/system_desktop.h"
#include "win/system/system_power_requests.h"
// After the win/ headers.
#include "win/system/system_test_support.h"

namespace vrel::win {
namespace {

using namespace std::chrono_literals;

constexpr ULONG_PTR kExtraInfo = 0x56524C31;
constexpr UINT kTestKey = 0x7C;  // VK_F13, which nothing on the test desktop acts on
constexpr auto kPatience = 10s;

// What a thread with a message loop saw, and the thread itself: `setup` runs on it before the
// loop, and the test goes on once it has.
class PumpThread {
 public:
  // Runs `setup` on a new thread, then its loop until the pump is destroyed, then `teardown`.
  void start(std::function<void(SystemDesktop&)> setup, std::function<void(SystemDesktop&)> teardown = {}) {
    thread_ = std::jthread([this, setup = std::move(setup), teardown = std::move(teardown)] {
      SystemDesktop& desktop = SystemDesktop::processDefault();
      setup(desktop);
      MSG msg;
      (void)desktop.peekMessage(msg, kNoWindow, 0, 0, 0);  // the queue exists from here on
      {
        std::lock_guard lock(mu_);
        id_ = desktop.getCurrentThreadId();
      }
      changed_.notify_all();
      while (desktop.getMessage(msg, kNoWindow, 0, 0).value_or(false)) (void)desktop.dispatchMessage(msg);
      if (teardown) teardown(desktop);
    });
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return id_ != 0; });
  }
  ~PumpThread() {
    if (id_ != 0) (void)SystemDesktop::processDefault().postThreadMessage(id_, WM_QUIT, 0, 0);
  }

  DWORD id() const { return id_; }

  // Called from the thread's procedures.
  template <typename Record>
  void record(std::vector<Record>& into, const Record& r) {
    {
      std::lock_guard lock(mu_);
      into.push_back(r);
    }
    changed_.notify_all();
  }
  // Waits until `done` holds of what was recorded; false after kPatience.
  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, kPatience, done);
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  DWORD id_ = 0;
  std::jthread thread_;
};

INPUT absoluteMove(SystemDesktop& desktop, POINT to) {
  const int left = desktop.getSystemMetrics(SM_XVIRTUALSCREEN), top = desktop.getSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = desktop.getSystemMetrics(SM_CXVIRTUALSCREEN), height = desktop.getSystemMetrics(SM_CYVIRTUALSCREEN);
  INPUT in;
  in.type = INPUT_MOUSE;
  in.mi.dx = ((to.x - left) * 65535 + (width - 1) / 2) / (width - 1);
  in.mi.dy = ((to.y - top) * 65535 + (height - 1) / 2) / (height - 1);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  in.mi.dwExtraInfo = kExtraInfo;
  return in;
}

INPUT key(UINT vk, bool up) {
  INPUT in;
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = static_cast<uint16_t>(vk);
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  in.ki.dwExtraInfo = kExtraInfo;
  return in;
}

bool closeTo(POINT a, POINT b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

bool waitForCursor(SystemDesktop& desktop, POINT at) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    if (auto pos = desktop.getCursorPos(); pos.has_value() && closeTo(*pos, at)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(SystemDesktop, ScreenMetricsAndThePointerPlacedAndInjected) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  const int width = desktop.getSystemMetrics(SM_CXVIRTUALSCREEN), height = desktop.getSystemMetrics(SM_CYVIRTUALSCREEN);
  ASSERT_GT(width, 300);
  ASSERT_GT(height, 300);
  EXPECT_GE(desktop.getSystemMetrics(SM_CXSCREEN), 1);
  const UINT speed = desktop.getMouseSpeed().value();
  EXPECT_GE(speed, 1u);
  EXPECT_LE(speed, 20u);

  ASSERT_TRUE(desktop.setCursorPos(120, 140));
  EXPECT_TRUE(waitForCursor(desktop, {120, 140}));
  const std::array moves{absoluteMove(desktop, {250, 210})};
  EXPECT_EQ(desktop.sendInput(moves, kInputSize).value(), 1u);
  EXPECT_TRUE(waitForCursor(desktop, {250, 210})) << desktop.getCursorPos()->x << "," << desktop.getCursorPos()->y;

  // A wrong record size, or no record, is refused.
  EXPECT_EQ(errorCode(desktop.sendInput(moves, kInputSize - 4).error()), ERROR_INVALID_PARAMETER);
  const auto none = desktop.sendInput({}, kInputSize);
  ASSERT_FALSE(none);
  EXPECT_EQ(errorCode(none.error()), ERROR_INVALID_PARAMETER) << none.error().text();

  // A place off the screen is held to its edge.
  ASSERT_TRUE(desktop.setCursorPos(-100000, -100000));
  EXPECT_TRUE(waitForCursor(desktop, {desktop.getSystemMetrics(SM_XVIRTUALSCREEN), desktop.getSystemMetrics(SM_YVIRTUALSCREEN)}));
}

TEST(SystemDesktop, LowLevelHooksOnTheirThreadSeeInjectedInput) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  std::vector<MSLLHOOKSTRUCT> moves;
  std::vector<KBDLLHOOKSTRUCT> keys;
  HHOOK mouseHook{}, keyboardHook{};
  PumpThread pump;
  pump.start([&](SystemDesktop& d) {
    mouseHook = d.setWindowsHookEx(WH_MOUSE_LL, [&](int, WPARAM wParam, LPARAM lParam) -> LRESULT {
                   if (wParam == WM_MOUSEMOVE) pump.record(moves, *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam));
                   return d.callNextHookEx({}, 0, wParam, lParam);
                 }, HINSTANCE{}, 0).value();
    keyboardHook = d.setWindowsHookEx(WH_KEYBOARD_LL, [&](int, WPARAM, LPARAM lParam) -> LRESULT {
                      pump.record(keys, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam));
                      return 0;
                    }, HINSTANCE{}, 0).value();
  });

  ASSERT_TRUE(desktop.setCursorPos(100, 100));
  ASSERT_TRUE(waitForCursor(desktop, {100, 100}));
  const std::array inputs{absoluteMove(desktop, {180, 160}), key(kTestKey, false), key(kTestKey, true)};
  ASSERT_EQ(desktop.sendInput(inputs, kInputSize).value(), 3u);
  EXPECT_TRUE(pump.waitFor([&] { return !moves.empty() && keys.size() >= 2; }))
      << moves.size() << " moves, " << keys.size() << " keys";
  ASSERT_FALSE(moves.empty());
  EXPECT_TRUE(closeTo(moves.back().pt, {180, 160})) << moves.back().pt.x << "," << moves.back().pt.y;
  EXPECT_NE(moves.back().flags & LLMHF_INJECTED, 0u);
  EXPECT_EQ(moves.back().dwExtraInfo, kExtraInfo);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0].vkCode, kTestKey);
  EXPECT_NE(keys[0].flags & LLKHF_INJECTED, 0u);
  EXPECT_EQ(keys[0].flags & LLKHF_UP, 0u);
  EXPECT_NE(keys[1].flags & LLKHF_UP, 0u);
  EXPECT_EQ(keys[0].dwExtraInfo, kExtraInfo);

  ASSERT_TRUE(desktop.unhookWindowsHookEx(mouseHook));
  ASSERT_TRUE(desktop.unhookWindowsHookEx(keyboardHook));
  EXPECT_EQ(errorCode(desktop.unhookWindowsHookEx(mouseHook).error()), ERROR_INVALID_HOOK_HANDLE);
  EXPECT_EQ(errorCode(desktop.setWindowsHookEx(WH_MOUSE_LL, [](int, WPARAM, LPARAM) -> LRESULT { return 0; },
                                                 HINSTANCE{}, 12)
                          .error()),
            ERROR_GLOBAL_ONLY_HOOK);
}

// A thread that ends with its hooks installed loses them; its id, given again, starts afresh.
TEST(SystemDesktop, HooksEndWithTheirThread) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  HHOOK left{};
  std::thread([&] {
    left = desktop.setWindowsHookEx(WH_MOUSE_LL, [](int, WPARAM, LPARAM) -> LRESULT { return 0; }, HINSTANCE{}, 0)
               .value_or(HHOOK{});
  }).join();
  ASSERT_NE(left, HHOOK{});
  EXPECT_EQ(errorCode(desktop.unhookWindowsHookEx(left).error()), ERROR_INVALID_HOOK_HANDLE);
}

// A hook that answers non-zero swallows the event: the pointer stays, and the hooks installed
// before it on the thread never see it.
TEST(SystemDesktop, AHookThatSwallowsEndsTheChain) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  std::vector<MSLLHOOKSTRUCT> first, swallowed;
  HHOOK a{}, b{};
  PumpThread pump;
  pump.start([&](SystemDesktop& d) {
    a = d.setWindowsHookEx(WH_MOUSE_LL, [&](int, WPARAM, LPARAM lParam) -> LRESULT {
           pump.record(first, *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam));
           return 0;
         }, HINSTANCE{}, 0).value();
    b = d.setWindowsHookEx(WH_MOUSE_LL, [&](int, WPARAM, LPARAM lParam) -> LRESULT {
           pump.record(swallowed, *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam));
           return 1;
         }, HINSTANCE{}, 0).value();
  });
  ASSERT_TRUE(desktop.setCursorPos(300, 300));
  ASSERT_TRUE(waitForCursor(desktop, {300, 300}));
  const std::array inputs{absoluteMove(desktop, {340, 330})};
  ASSERT_EQ(desktop.sendInput(inputs, kInputSize).value(), 1u);
  ASSERT_TRUE(pump.waitFor([&] { return !swallowed.empty(); }));
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(closeTo(desktop.getCursorPos().value(), {300, 300}));
  ASSERT_TRUE(desktop.unhookWindowsHookEx(b));
  ASSERT_TRUE(desktop.unhookWindowsHookEx(a));
}

struct RawEvent {
  DWORD type = 0;
  uint16_t vkey = 0;
  uint32_t extra = 0;
};

TEST(SystemDesktop, RawInputReachesAMessageOnlyWindow) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  std::vector<RawEvent> events;
  HWND window{};
  const std::u16string className = u"VrelRawInputTest";
  PumpThread pump;  // last: its thread ends before what it uses goes
  pump.start([&](SystemDesktop& d) {
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.hInstance = d.getModuleHandle().value();
    wc.lpszClassName = className;
    wc.lpfnWndProc = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (msg == WM_INPUT) {
        const auto input = HRAWINPUT{static_cast<uint64_t>(lParam)};
        const UINT size = d.getRawInputData(input, RID_INPUT, {}, kRawInputHeaderSize).value();
        std::vector<std::byte> buffer(size);
        if (d.getRawInputData(input, RID_INPUT, buffer, kRawInputHeaderSize).value_or(0) >= kRawInputHeaderSize) {
          RAWINPUTHEADER header;
          std::memcpy(&header, buffer.data(), sizeof header);
          RawEvent e{header.dwType};
          if (header.dwType == RIM_TYPEKEYBOARD && size >= kRawKeyboardInputSize) {
            RAWKEYBOARD k;
            std::memcpy(&k, buffer.data() + kRawInputHeaderSize, sizeof k);
            e.vkey = k.VKey;
            e.extra = k.ExtraInformation;
          } else if (header.dwType == RIM_TYPEMOUSE && size >= kRawMouseInputSize) {
            RAWMOUSE m;
            std::memcpy(&m, buffer.data() + kRawInputHeaderSize, sizeof m);
            e.extra = m.ulExtraInformation;
          }
          pump.record(events, e);
        }
      }
      return d.defWindowProc(hwnd, msg, wParam, lParam);
    };
    ASSERT_TRUE(d.registerClassEx(wc));
    EXPECT_EQ(d.getClassInfoEx(wc.hInstance, className).value().lpszClassName, className);
    window = d.createWindowEx(0, className, u"", 0, 0, 0, 0, 0, HWND{static_cast<uint64_t>(-3)}, wc.hInstance).value();
    const std::array devices{RAWINPUTDEVICE{1, 2, RIDEV_INPUTSINK, window}, RAWINPUTDEVICE{1, 6, RIDEV_INPUTSINK, window}};
    ASSERT_TRUE(d.registerRawInputDevices(devices, kRawInputDeviceSize));
  }, [&](SystemDesktop& d) {
    const std::array devices{RAWINPUTDEVICE{1, 2, RIDEV_REMOVE, kNoWindow}, RAWINPUTDEVICE{1, 6, RIDEV_REMOVE, kNoWindow}};
    EXPECT_TRUE(d.registerRawInputDevices(devices, kRawInputDeviceSize));
    EXPECT_TRUE(d.destroyWindow(window));
    const auto unregistered = d.unregisterClass(className, d.getModuleHandle().value());
    EXPECT_TRUE(unregistered) << unregistered.error().text();
  });
  // Message-only: no point of the screen finds it.
  EXPECT_FALSE(desktop.isWindowVisible(window));

  if (underWine() && desktop.getForegroundWindow() == kNoWindow) {
    GTEST_SKIP() << "Wine 8.0: with no foreground window at all, Wine delivers no WM_INPUT, sink or not";
  }
  const std::array inputs{absoluteMove(desktop, {220, 240}), key(kTestKey, false), key(kTestKey, true)};
  ASSERT_EQ(desktop.sendInput(inputs, kInputSize).value(), 3u);
  auto seen = [&](DWORD type) {
    return std::any_of(events.begin(), events.end(), [&](const RawEvent& e) { return e.type == type; });
  };
  EXPECT_TRUE(pump.waitFor([&] { return seen(RIM_TYPEMOUSE) && seen(RIM_TYPEKEYBOARD); })) << events.size() << " events";
  for (const RawEvent& e : events) {
    if (e.type == RIM_TYPEKEYBOARD) {
      EXPECT_EQ(e.vkey, kTestKey);
    }
    EXPECT_EQ(e.extra, kExtraInfo) << "type " << e.type;
  }
}

TEST(SystemDesktop, CursorHidingOnTheThreadThatInitialised) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  const auto initialised = desktop.magInitialize();
  if (!initialised && underWine()) {
    GTEST_SKIP() << "Wine: MagInitialize answers " << initialised.error().text();
  }
  ASSERT_TRUE(initialised) << initialised.error().text();
  EXPECT_TRUE(desktop.magShowSystemCursor(false));
  EXPECT_TRUE(desktop.magShowSystemCursor(true));
  EXPECT_TRUE(desktop.magUninitialize());
}

TEST(SystemDesktop, ForegroundChangesReachAWinEventHook) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  std::vector<HWND> foregrounds;
  const std::u16string className = u"VrelForegroundTest";
  HINSTANCE instance = desktop.getModuleHandle().value();
  HWINEVENTHOOK hook{};
  HWND window{};
  PumpThread pump;
  pump.start(
      [&](SystemDesktop& d) {
        auto hooked = d.setWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, HINSTANCE{},
                                        [&](HWINEVENTHOOK, DWORD, HWND hwnd, int32_t, int32_t, DWORD, DWORD) {
                                          pump.record(foregrounds, hwnd);
                                        },
                                        0, 0, WINEVENT_OUTOFCONTEXT);
        ASSERT_TRUE(hooked) << hooked.error().text();
        hook = *hooked;
        WNDCLASSEXW wc;
        wc.cbSize = kWndClassExWSize;
        wc.hInstance = instance;
        wc.lpszClassName = className;
        wc.lpfnWndProc = [&d](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
          return d.defWindowProc(hwnd, msg, wParam, lParam);
        };
        const auto registered = d.registerClassEx(wc);
        ASSERT_TRUE(registered) << registered.error().text();
        auto made = d.createWindowEx(0, className, u"Vrel", WS_POPUP, 10, 10, 200, 100, kNoWindow, instance);
        ASSERT_TRUE(made) << made.error().text();
        window = *made;
      },
      [&](SystemDesktop& d) {
        EXPECT_TRUE(d.unhookWinEvent(hook));
        EXPECT_TRUE(d.destroyWindow(window));
        EXPECT_TRUE(d.unregisterClass(className, instance));
      });
  ASSERT_NE(window, kNoWindow);
  // Given back at the end: with no foreground window at all, Wine delivers no Raw Input.
  struct Restore {
    SystemDesktop& desktop;
    HWND previous;
    ~Restore() { (void)desktop.setForegroundWindow(previous); }
  } restore{desktop, desktop.getForegroundWindow()};
  desktop.showWindow(window, SW_SHOW);
  ASSERT_TRUE(desktop.setForegroundWindow(window));
  EXPECT_EQ(desktop.getForegroundWindow(), window);
  EXPECT_EQ(desktop.getWindowThreadProcessId(window).threadId, pump.id());
  EXPECT_EQ(desktop.getClassName(window).value_or(u""), className);
  EXPECT_EQ(desktop.getParent(window).value_or(HWND{1}), kNoWindow);
  EXPECT_TRUE(desktop.isWindowVisible(window));
  EXPECT_EQ(desktop.windowFromPoint({50, 50}), window);
  GUITHREADINFO info;
  info.cbSize = kGuiThreadInfoSize;
  ASSERT_TRUE(desktop.getGUIThreadInfo(pump.id(), info));
  EXPECT_EQ(info.hwndActive, window);
  if (underWine()) {
    GTEST_SKIP() << "Wine 8.0: SetWinEventHook succeeds, but Wine raises no EVENT_SYSTEM_FOREGROUND";
  }
  EXPECT_TRUE(pump.waitFor([&] { return std::find(foregrounds.begin(), foregrounds.end(), window) != foregrounds.end(); }))
      << foregrounds.size() << " foreground events";
}

TEST(SystemDesktop, ProcessFacts) {
  SystemDesktop& desktop = SystemDesktop::processDefault();
  EXPECT_EQ(desktop.getCurrentProcessId(), ::GetCurrentProcessId());
  const std::u16string image = desktop.queryFullProcessImageName(desktop.getCurrentProcessId()).value();
  EXPECT_TRUE(image.ends_with(u"win_test.exe")) << std::string(image.begin(), image.end());
  EXPECT_EQ(errorCode(desktop.queryFullProcessImageName(0xFFFFFFF0).error()), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(desktop.getWindowsDirectory().value().empty());
  EXPECT_NE(desktop.getKeyboardLayout(desktop.getCurrentThreadId()), HKL{});
  EXPECT_EQ(desktop.getWindowThreadProcessId(kNoWindow).threadId, 0u);
}

// Two processes: this test and its own binary started again as the other side.
constexpr const char* kPeerVariable = "VREL_SYSTEM_DESKTOP_PEER";

TEST(SystemNamedObjects, DISABLED_PeerSide) {
  const char* base = std::getenv(kPeerVariable);
  ASSERT_NE(base, nullptr);
  const std::u16string name = u"Local\\" + std::u16string(base, base + std::strlen(base));
  SharedNamedEvents& objects = processNamedEvents();
  const HANDLE ready = objects.openEvent(EVENT_MODIFY_STATE, false, name + u".ready").value();
  const HANDLE finish = objects.openEvent(SYNCHRONIZE, false, name + u".finish").value();
  const HANDLE mutex = objects.createMutex(false, name + u".mutex").value();
  ASSERT_EQ(objects.waitForSingleObject(mutex, 0).value(), WAIT_OBJECT_0);
  const HANDLE mapping = objects.openFileMapping(FILE_MAP_WRITE, name + u".memory").value();
  const auto view = objects.mapViewOfFile(mapping, FILE_MAP_WRITE).value();
  std::memcpy(view.data(), "peer", 4);
  ASSERT_TRUE(objects.setEvent(ready));
  ASSERT_EQ(objects.waitForSingleObject(finish, 30000).value(), WAIT_OBJECT_0);
  // Ends owning the mutex: the other side takes it abandoned.
  std::exit(0);
}

TEST(SystemNamedObjects, EventsMutexesAndMemoryAcrossTwoProcesses) {
  SharedNamedEvents objects;
  const std::string base = "VrelSystemDesktopTest." + std::to_string(::GetCurrentProcessId());
  const std::u16string name = u"Local\\" + std::u16string(base.begin(), base.end());
  const HANDLE ready = objects.createEvent(true, false, name + u".ready").value();
  const HANDLE finish = objects.createEvent(true, false, name + u".finish").value();
  const HANDLE mutex = objects.createMutex(false, name + u".mutex").value();
  const HANDLE mapping = objects.createFileMapping(64, name + u".memory").value();
  const auto view = objects.mapViewOfFile(mapping, FILE_MAP_READ).value();
  ASSERT_GE(view.size(), 64u);
  EXPECT_EQ(objects.waitForSingleObject(ready, 0).value(), WAIT_TIMEOUT);
  EXPECT_EQ(errorCode(objects.openEvent(SYNCHRONIZE, false, name + u".none").error()), ERROR_FILE_NOT_FOUND);
  // One name, one kind.
  EXPECT_EQ(errorCode(objects.createMutex(false, name + u".ready").error()), ERROR_INVALID_HANDLE);

  auto peer = Process::start(ProcessOptions{.program = executablePath().value(),
                                            .args = {"--gtest_filter=SystemNamedObjects.DISABLED_PeerSide",
                                                     "--gtest_also_run_disabled_tests"},
                                            .addedEnv = {{kPeerVariable, base}}});
  ASSERT_TRUE(peer) << peer.error().text();
  ASSERT_EQ(objects.waitForSingleObject(ready, 30000).value(), WAIT_OBJECT_0);
  EXPECT_EQ(std::memcmp(view.data(), "peer", 4), 0);
  EXPECT_EQ(objects.waitForSingleObject(mutex, 0).value(), WAIT_TIMEOUT);
  EXPECT_EQ(errorCode(objects.releaseMutex(mutex).error()), ERROR_NOT_OWNER);
  ASSERT_TRUE(objects.setEvent(finish));
  EXPECT_TRUE(peer->wait(Deadline::after(systemClock(), 30s)).value().success());
  EXPECT_EQ(objects.waitForSingleObject(mutex, 5000).value(), WAIT_ABANDONED);
  EXPECT_TRUE(objects.releaseMutex(mutex));

  // The memory's name goes with its last handle, though a view of it is still mapped.
  EXPECT_TRUE(objects.closeHandle(mapping));
  EXPECT_EQ(errorCode(objects.openFileMapping(FILE_MAP_READ, name + u".memory").error()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(std::memcmp(view.data(), "peer", 4), 0);
  ASSERT_TRUE(objects.unmapViewOfFile(view.data()));
  for (HANDLE h : {ready, finish, mutex}) EXPECT_TRUE(objects.closeHandle(h));
}

TEST(SystemNamedObjects, InjectedFailuresComeFirst) {
  SharedNamedEvents objects;
  objects.failCall("CreateEventW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorCode(objects.createEvent(false, false, u"").error()), ERROR_ACCESS_DENIED);
  const HANDLE event = objects.createEvent(false, true, u"").value();
  // An auto-reset event is reset by the wait that takes it.
  EXPECT_EQ(objects.waitForSingleObject(event, 0).value(), WAIT_OBJECT_0);
  EXPECT_EQ(objects.waitForSingleObject(event, 0).value(), WAIT_TIMEOUT);
  EXPECT_TRUE(objects.closeHandle(event));
}

TEST(SystemPowerRequests, AKindIsHeldAndCleared) {
  SystemPowerRequests power;
  EXPECT_EQ(errorCode(power.powerCreateRequest(ReasonContext{.flags = POWER_REQUEST_CONTEXT_DETAILED_STRING, .reason = u"x"}).error()),
            ERROR_INVALID_PARAMETER);
  if (auto made = power.powerCreateRequest(ReasonContext{.reason = u"test"}); !made && underWine()) {
    GTEST_SKIP() << "Wine: PowerCreateRequest answers ERROR_CALL_NOT_IMPLEMENTED (" << made.error().text() << ")";
  } else {
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_TRUE(power.closeHandle(*made));
  }
  HeldPowerRequests held(power, u"Partage en cours");
  const auto holding = held.update(true, true);
  ASSERT_TRUE(holding) << holding.error().text();
  EXPECT_NE(held.handle(), HANDLE{});
  ASSERT_TRUE(held.update(false, false));
  EXPECT_EQ(held.handle(), HANDLE{});
}

}  // namespace
}  // namespace vrel::win
