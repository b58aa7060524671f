// Several programs of one simulated computer on its desktop host. Here the programs are
// desktops of this test process attached to a host it runs too (each with a process id of
// its own); desktop_host_process_test.cpp runs them as processes.
#include "win/desktop_host.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>

#include <nlohmann/json.hpp>
#include <mutex>
#include <optional>
#include <thread>

#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "win/constants.h"
#include "win/control_client_test_support.h"
#include "win/control_endpoint.h"
#include "win/desktop_test_support.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/registry.h"
#include "win/ole_test_objects.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

using namespace vrel::win::test_support;
using test_support::ControlClient;

struct Seen {
  std::mutex mu;
  std::vector<std::string> hooks;  // the hooks' names in call order
  std::vector<MSLLHOOKSTRUCT> mouse;
  std::vector<MSG> messages;  // window messages, as dispatched
  std::vector<std::string> takeHooks() {
    std::lock_guard lock(mu);
    return std::exchange(hooks, {});
  }
  size_t messageCount(UINT message) {
    std::lock_guard lock(mu);
    return std::count_if(messages.begin(), messages.end(), [&](const MSG& m) { return m.message == message; });
  }
};

HOOKPROC mouseHook(Seen& seen, std::string name, std::atomic<bool>* swallow = nullptr) {
  return [&seen, name, swallow](int, WPARAM, LPARAM lParam) -> LRESULT {
    std::lock_guard lock(seen.mu);
    seen.hooks.push_back(name);
    seen.mouse.push_back(*reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam));
    return swallow != nullptr && swallow->load() ? 1 : 0;
  };
}

// A visible window of the calling thread whose messages `seen` records.
HWND recordedWindow(Desktop& d, Seen& seen, std::u16string_view className, RECT r) {
  WNDCLASSEXW wc;
  wc.cbSize = kWndClassExWSize;
  wc.lpszClassName = std::u16string(className);
  wc.lpfnWndProc = [&seen](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    std::lock_guard lock(seen.mu);
    seen.messages.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    return 0;
  };
  EXPECT_TRUE(d.registerClassEx(wc));
  auto hwnd = d.createWindowEx(0, className, u"", WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                               kNoWindow, HINSTANCE{});
  EXPECT_TRUE(hwnd) << hwnd.error().text();
  return hwnd.value_or(kNoWindow);
}

// A visible window of the calling thread that does what DefWindowProc does.
HWND settingsWindow(Desktop& d) {
  WNDCLASSEXW wc;
  wc.cbSize = kWndClassExWSize;
  wc.lpszClassName = u"Settings";
  wc.lpfnWndProc = [&d](HWND h, UINT m, WPARAM w, LPARAM l) { return d.defWindowProc(h, m, w, l); };
  EXPECT_TRUE(d.registerClassEx(wc));
  auto hwnd = d.createWindowEx(0, u"Settings", u"Réglages", WS_VISIBLE, 100, 100, 500, 400, kNoWindow, HINSTANCE{});
  EXPECT_TRUE(hwnd) << hwnd.error().text();
  return hwnd.value_or(kNoWindow);
}

class SharedDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    auto host = DesktopHost::start(computer_, folder_.path());
    ASSERT_TRUE(host) << host.error().text();
    host_ = std::move(*host);
  }

  // A program of the computer, with the process id `pid`.
  std::shared_ptr<Desktop> program(DWORD pid) {
    auto d = Desktop::create(DesktopOptions{.imageName = u"C:\\Programs\\p" + utf16::fromUtf8(std::to_string(pid)) + u".exe",
                                            .processId = pid});
    auto attached = d->attachToHost(folder_.path());
    EXPECT_TRUE(attached) << attached.error().text();
    return d;
  }

  TempFolder folder_;
  std::shared_ptr<Desktop> computer_ = Desktop::create();
  std::unique_ptr<DesktopHost> host_;
};

TEST_F(SharedDesktop, OneHookChainAcrossProgramsLastInstalledFirst) {
  auto one = program(5001);
  auto two = program(5002);
  Seen seen;
  std::atomic<bool> twoSwallows{false};
  PumpThread local(*computer_, [&](Desktop& d) { ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, mouseHook(seen, "host"), {}, 0)); });
  PumpThread a(*one, [&](Desktop& d) { ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, mouseHook(seen, "one"), {}, 0)); });
  PumpThread b(*two, [&](Desktop& d) {
    ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, mouseHook(seen, "two", &twoSwallows), {}, 0));
  });
  Driver& person = computer_->driver();
  ASSERT_EQ(person.hooks().size(), 3u);
  EXPECT_EQ(person.hooks().front().threadId, b.id());
  EXPECT_NE(a.id(), b.id());  // thread ids are the computer's, unique across programs

  const POINT start = person.cursorPos();
  ASSERT_TRUE(person.moveBy(10, -4));
  EXPECT_EQ(seen.takeHooks(), (std::vector<std::string>{"two", "one", "host"}));
  const POINT moved{start.x + 10, start.y - 4};
  EXPECT_EQ(one->getCursorPos().value(), moved);
  EXPECT_EQ(two->getCursorPos().value(), moved);

  twoSwallows = true;
  ASSERT_TRUE(person.moveBy(10, 0));
  ASSERT_TRUE(person.button(MouseButton::kLeft, true));
  EXPECT_EQ(seen.takeHooks(), (std::vector<std::string>{"two", "two"}));
  EXPECT_EQ(one->getCursorPos().value(), moved);
  EXPECT_EQ(one->getAsyncKeyState(VK_LBUTTON), 0);

  // Injected by one program: every hook sees it flagged, and the computer records it once.
  twoSwallows = false;
  person.clearInjected();
  INPUT in = mouse(MOUSEEVENTF_MOVE, 5, 5, 0, kMouseTag);
  ASSERT_EQ(one->sendInput({&in, 1}, kInputSize).value(), 1u);
  ASSERT_TRUE(person.settle());
  EXPECT_EQ(seen.takeHooks(), (std::vector<std::string>{"two", "one", "host"}));
  {
    std::lock_guard lock(seen.mu);
    EXPECT_EQ(seen.mouse.back().flags & LLMHF_INJECTED, LLMHF_INJECTED);
    EXPECT_EQ(seen.mouse.back().dwExtraInfo, kMouseTag);
  }
  auto injected = person.injected();
  ASSERT_EQ(injected.size(), 1u);
  EXPECT_EQ(injected[0].processId, 5001u);
  EXPECT_EQ(injected[0].threadId, one->getCurrentThreadId());
  EXPECT_EQ(two->getCursorPos().value(), (POINT{moved.x + 5, moved.y + 5}));
}

// A program that reads both its hook and Raw Input on one thread counts on each event's hook
// coming first and its WM_INPUT before the next event's hook, as for a thread of the host's
// own process.
TEST_F(SharedDesktop, AThreadRunsItsHookBeforeTheEventsRawInput) {
  auto one = program(5001);
  std::mutex mu;
  std::vector<char> order;  // 'h' for the hook, 'r' for WM_INPUT
  PumpThread a(*one, [&](Desktop& d) {
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.lpszClassName = u"RawSink";
    wc.lpfnWndProc = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message == WM_INPUT) {
        std::lock_guard lock(mu);
        order.push_back('r');
      }
      return d.defWindowProc(hwnd, message, wParam, lParam);
    };
    ASSERT_TRUE(d.registerClassEx(wc));
    HWND sink = d.createWindowEx(0, u"RawSink", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, HINSTANCE{}).value();
    const RAWINPUTDEVICE mouseDevice{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, RIDEV_INPUTSINK, sink};
    ASSERT_TRUE(d.registerRawInputDevices({&mouseDevice, 1}, kRawInputDeviceSize));
    ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, [&](int, WPARAM, LPARAM) -> LRESULT {
      std::lock_guard lock(mu);
      order.push_back('h');
      return 0;
    }, {}, 0));
  });
  constexpr int kMoves = 50;
  for (int i = 0; i < kMoves; ++i) ASSERT_TRUE(computer_->driver().moveBy(1, 0));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return order.size() == 2 * kMoves;
  }));
  std::string expected;
  for (int i = 0; i < kMoves; ++i) expected += "hr";
  std::lock_guard lock(mu);
  EXPECT_EQ(std::string(order.begin(), order.end()), expected);
}

// The screens and the pointer speed are the computer's; a program reads them without asking
// the host, and a hook already sees a change made before its event.
TEST_F(SharedDesktop, TheScreensAndPointerSpeedAreTheComputers) {
  computer_->driver().setMonitors({RECT{0, 0, 1280, 720}});
  auto one = program(5001);
  EXPECT_EQ(one->getSystemMetrics(SM_CXSCREEN), 1280);
  std::atomic<int> monitorsSeen{0};
  std::atomic<UINT> speedSeen{0};
  PumpThread a(*one, [&](Desktop& d) {
    ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, [&](int, WPARAM, LPARAM) -> LRESULT {
      monitorsSeen = d.getSystemMetrics(SM_CMONITORS);
      speedSeen = d.getMouseSpeed().value_or(0);
      return 0;
    }, {}, 0));
  });
  computer_->driver().setMonitors({RECT{0, 0, 1280, 720}, RECT{-1920, 0, 0, 1080}});
  computer_->driver().setMouseSpeed(15);
  ASSERT_TRUE(computer_->driver().moveBy(1, 0));
  EXPECT_EQ(monitorsSeen, 2);
  EXPECT_EQ(speedSeen, 15u);
  EXPECT_EQ(one->getSystemMetrics(SM_XVIRTUALSCREEN), -1920);
}

// The key state is the computer's too, mirrored in each program: one that reads every key at
// a crossing does not wait on the host for each. A hook sees the state before its own event.
TEST_F(SharedDesktop, TheKeyStateIsTheComputers) {
  Driver& person = computer_->driver();
  ASSERT_TRUE(person.keyVk(VK_LSHIFT, true));
  auto one = program(5001);
  EXPECT_NE(one->getAsyncKeyState(VK_LSHIFT), 0);
  EXPECT_NE(one->getAsyncKeyState(VK_SHIFT), 0);

  std::mutex mu;
  std::vector<std::pair<UINT, bool>> seen;  // message, 'A' down in the hook
  PumpThread a(*one, [&](Desktop& d) {
    ASSERT_TRUE(d.setWindowsHookEx(WH_KEYBOARD_LL, [&](int, WPARAM wParam, LPARAM) -> LRESULT {
      std::lock_guard lock(mu);
      seen.emplace_back(static_cast<UINT>(wParam), d.getAsyncKeyState('A') != 0);
      return 0;
    }, {}, 0));
    ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, [&](int, WPARAM wParam, LPARAM) -> LRESULT {
      std::lock_guard lock(mu);
      seen.emplace_back(static_cast<UINT>(wParam), d.getAsyncKeyState('A') != 0);
      return 0;
    }, {}, 0));
  });
  ASSERT_TRUE(person.keyVk('A', true));
  ASSERT_TRUE(person.moveBy(1, 0));
  ASSERT_TRUE(person.keyVk('A', false));
  ASSERT_TRUE(person.button(MouseButton::kRight, true));
  ASSERT_TRUE(person.keyVk(VK_LSHIFT, false));
  ASSERT_TRUE(person.moveBy(1, 0));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, bool>>{{WM_KEYDOWN, false}, {WM_MOUSEMOVE, true}, {WM_KEYUP, true},
                                                        {WM_RBUTTONDOWN, false}, {WM_KEYUP, false},
                                                        {WM_MOUSEMOVE, false}}));
  }
  EXPECT_NE(one->getAsyncKeyState(VK_RBUTTON), 0);
  EXPECT_EQ(one->getAsyncKeyState(VK_SHIFT), 0);
  EXPECT_EQ(one->getAsyncKeyState(VK_LSHIFT), 0);
}

TEST_F(SharedDesktop, OneWindowTableAndForegroundAcrossPrograms) {
  auto one = program(5001);
  auto two = program(5002);
  Seen seen;
  HWND window{};
  std::optional<PumpThread> a;
  a.emplace(*one, [&](Desktop& d) {
    window = recordedWindow(d, seen, u"OneWindow", RECT{100, 100, 500, 400});
    ASSERT_TRUE(d.setForegroundWindow(window));
  });
  std::vector<HWND> foregroundEvents;
  std::mutex eventsMu;
  PumpThread b(*two, [&](Desktop& d) {
    ASSERT_TRUE(d.setWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, {},
                                  [&](HWINEVENTHOOK, DWORD, HWND hwnd, int32_t, int32_t, DWORD, DWORD) {
                                    std::lock_guard lock(eventsMu);
                                    foregroundEvents.push_back(hwnd);
                                  },
                                  0, 0, WINEVENT_OUTOFCONTEXT));
  });

  EXPECT_EQ(computer_->getForegroundWindow(), window);
  EXPECT_EQ(two->getForegroundWindow(), window);
  EXPECT_EQ(two->windowFromPoint(POINT{200, 200}), window);
  EXPECT_EQ(two->windowFromPoint(POINT{600, 200}), kNoWindow);
  EXPECT_EQ(two->getWindowThreadProcessId(window).processId, 5001u);
  EXPECT_EQ(two->getWindowThreadProcessId(window).threadId, a->id());
  EXPECT_EQ(two->getClassName(window).value(), u"OneWindow");
  EXPECT_EQ(two->queryFullProcessImageName(5001).value(), u"C:\\Programs\\p5001.exe");
  // Only the owning thread destroys a window, in its own process.
  EXPECT_FALSE(two->destroyWindow(window));

  // A key goes to the focused window of the foreground thread, in its own process.
  ASSERT_TRUE(computer_->driver().keyVk('A', true));
  ASSERT_TRUE(eventually([&] { return seen.messageCount(WM_KEYDOWN) == 1; }));

  // Another program's window comes to the front: the WinEvent reaches the other process.
  HWND other = computer_->driver().createWindow(ForeignWindow{u"", u"Other", 4100, u"C:\\other.exe", RECT{0, 0, 50, 50}});
  ASSERT_TRUE(computer_->driver().setForeground(other));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(eventsMu);
    return !foregroundEvents.empty() && foregroundEvents.back() == other;
  }));
  EXPECT_TRUE(one->setForegroundWindow(window));
  EXPECT_EQ(two->getForegroundWindow(), window);

  // A thread that ends leaves no window behind; the foreground passes to the next window.
  a.reset();
  EXPECT_FALSE(computer_->driver().windowState(window).exists);
  EXPECT_EQ(two->getForegroundWindow(), other);
}

TEST_F(SharedDesktop, AHotKeyTakesTheKeyFromTheFocusedWindow) {
  auto one = program(5001);
  auto two = program(5002);
  Seen hotKeys;
  Seen focused;
  std::optional<PumpThread> a;
  a.emplace(*one, [&](Desktop& d) {
    HWND w = recordedWindow(d, hotKeys, u"HotKeyWindow", RECT{0, 0, 10, 10});
    ASSERT_TRUE(d.registerHotKey(w, 7, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'V'));
  });
  PumpThread b(*two, [&](Desktop& d) {
    ASSERT_TRUE(d.setForegroundWindow(recordedWindow(d, focused, u"Editor", RECT{0, 0, 800, 600})));
  });
  auto taken = two->registerHotKey(kNoWindow, 1, MOD_CONTROL | MOD_ALT, 'V');
  ASSERT_FALSE(taken);
  EXPECT_EQ(errorCode(taken.error()), ERROR_HOTKEY_ALREADY_REGISTERED);

  Driver& person = computer_->driver();
  ASSERT_TRUE(person.keyVk(VK_LCONTROL, true));
  ASSERT_TRUE(person.keyVk(VK_LMENU, true));
  ASSERT_TRUE(person.keyVk('V', true));
  ASSERT_TRUE(person.keyVk('V', true));  // auto-repeat: nothing with MOD_NOREPEAT
  ASSERT_TRUE(person.keyVk('V', false));
  ASSERT_TRUE(eventually([&] { return focused.messageCount(WM_SYSKEYUP) + focused.messageCount(WM_KEYUP) == 1; }));
  ASSERT_TRUE(eventually([&] { return hotKeys.messageCount(WM_HOTKEY) == 1; }));
  {
    std::lock_guard lock(hotKeys.mu);
    const MSG& m = hotKeys.messages.back();
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, static_cast<LPARAM>(MOD_CONTROL | MOD_ALT | ('V' << 16)));
  }
  {
    std::lock_guard lock(focused.mu);
    for (const MSG& m : focused.messages) EXPECT_FALSE(m.wParam == 'V' && m.message != WM_KEYUP && m.message != WM_SYSKEYUP);
  }
  EXPECT_TRUE(two->getAsyncKeyState(VK_CONTROL) != 0);

  // The hot key goes with its window.
  a.reset();
  EXPECT_TRUE(two->registerHotKey(kNoWindow, 1, MOD_CONTROL | MOD_ALT, 'V'));
}

TEST_F(SharedDesktop, OneClipboardAcrossPrograms) {
  auto one = program(5001);
  auto two = program(5002);
  Seen seen;
  HWND window{};
  std::optional<PumpThread> a;
  a.emplace(*one, [&](Desktop& d) { window = recordedWindow(d, seen, u"Copier", RECT{0, 0, 10, 10}); });
  const std::u16string text = u"partagé";

  // One program copies with its window: the computer's clipboard holds it, owned by that window.
  ASSERT_TRUE(one->openClipboard(window));
  ASSERT_TRUE(one->emptyClipboard());
  HGLOBAL block = one->globalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2).value();
  std::memcpy(one->globalLock(block).value(), text.c_str(), (text.size() + 1) * 2);
  (void)one->globalUnlock(block);
  ASSERT_TRUE(one->setClipboardData(CF_UNICODETEXT, block));
  EXPECT_FALSE(two->openClipboard(kNoWindow));  // open in another program
  ASSERT_TRUE(one->closeClipboard());
  EXPECT_TRUE(one->driver().globalMemory().faults.empty());
  ClipboardContent content = computer_->driver().clipboard();
  EXPECT_EQ(content.text(), "partagé");
  EXPECT_EQ(content.ownerProcess, 5001u);
  EXPECT_EQ(two->getClipboardOwner(), window);
  const DWORD sequence = two->getClipboardSequenceNumber();

  // Another reads it through a block of its own, the same one while the content stays.
  ASSERT_TRUE(two->openClipboard(kNoWindow));
  HGLOBAL got = two->getClipboardData(CF_UNICODETEXT).value();
  EXPECT_EQ(two->getClipboardData(CF_UNICODETEXT).value(), got);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(two->globalLock(got).value())), text);
  (void)two->globalUnlock(got);
  auto missing = two->getClipboardData(CF_HDROP);
  ASSERT_FALSE(missing);
  EXPECT_EQ(errorCode(missing.error()), ERROR_SUCCESS);
  ASSERT_TRUE(two->closeClipboard());
  // The block read goes with the close, as Windows lets it: a text of megabytes does not stay in
  // each program that read it for as long as the clipboard holds it.
  EXPECT_TRUE(computer_->driver().programGlobalMemory(5002).value().blocks.empty());
  EXPECT_FALSE(two->globalLock(got));
  EXPECT_NE(two->driver().globalMemory().faults.back().find("already freed by the clipboard"), std::string::npos);

  // What a person copies elsewhere reaches both.
  ASSERT_TRUE(computer_->driver().copy(std::vector{clipboardText("ailleurs")}));
  EXPECT_NE(one->getClipboardSequenceNumber(), sequence);
  EXPECT_TRUE(one->isClipboardFormatAvailable(CF_UNICODETEXT));

  // The owner's window goes; what it copied stays, as on Windows.
  ASSERT_TRUE(one->openClipboard(window));
  ASSERT_TRUE(one->emptyClipboard());
  ASSERT_TRUE(one->closeClipboard());
  a.reset();
  content = computer_->driver().clipboard();
  EXPECT_EQ(content.owner, kNoWindow);
  EXPECT_NE(content.sequence, 0u);
  // A program that goes while it holds the clipboard open leaves it closed.
  ASSERT_TRUE(one->openClipboard(kNoWindow));
  EXPECT_TRUE(computer_->driver().clipboard().openThread != 0);
  one.reset();
  // The host hears of it when the connection closes, as of a process that ends.
  ASSERT_TRUE(eventually([&] { return host_->programs() == 1; }));
  EXPECT_EQ(computer_->driver().clipboard().openThread, 0u);
  EXPECT_TRUE(two->openClipboard(kNoWindow));
  EXPECT_TRUE(two->closeClipboard());
}

// A program reads back the bytes it handed over without the host sending them again, and never
// takes those for what another program, or the person, put there since.
TEST_F(SharedDesktop, AProgramReadsBackWhatItSetAndWhatOthersSetAfterIt) {
  auto one = program(5001);
  auto two = program(5002);
  Seen seenOne, seenTwo;
  HWND windowOne{}, windowTwo{};
  std::optional<PumpThread> a, b;
  a.emplace(*one, [&](Desktop& d) { windowOne = recordedWindow(d, seenOne, u"Un", RECT{0, 0, 10, 10}); });
  b.emplace(*two, [&](Desktop& d) { windowTwo = recordedWindow(d, seenTwo, u"Deux", RECT{0, 0, 10, 10}); });
  const auto put = [&](Desktop& d, std::u16string_view text) {
    if (!d.openClipboard(&d == one.get() ? windowOne : windowTwo) || !d.emptyClipboard()) return false;
    HGLOBAL block = d.globalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2).value();
    auto* memory = d.globalLock(block).value();
    std::memcpy(memory, text.data(), text.size() * 2);
    std::memset(memory + text.size() * 2, 0, 2);
    (void)d.globalUnlock(block);
    const bool set = d.setClipboardData(CF_UNICODETEXT, block).has_value();
    return d.closeClipboard().has_value() && set;
  };
  const auto read = [](Desktop& d) -> std::u16string {
    if (!d.openClipboard(kNoWindow)) return u"(not opened)";
    std::u16string text;
    if (auto got = d.getClipboardData(CF_UNICODETEXT)) {
      text = reinterpret_cast<const char16_t*>(d.globalLock(*got).value());
      (void)d.globalUnlock(*got);
    }
    (void)d.closeClipboard();
    return text;
  };
  const auto byHost = [&] { return utf16::fromUtf8(computer_->driver().clipboard().text().value_or("")); };

  ASSERT_TRUE(put(*one, u"premier"));
  EXPECT_EQ(read(*one), u"premier");
  EXPECT_EQ(read(*two), u"premier");
  ASSERT_TRUE(put(*two, u"second"));
  EXPECT_EQ(read(*one), u"second");
  ASSERT_TRUE(computer_->driver().copy(std::vector{clipboardText("ailleurs")}));
  EXPECT_EQ(read(*two), u"ailleurs");
  EXPECT_EQ(read(*one), u"ailleurs");
  ASSERT_TRUE(put(*one, u"encore"));
  EXPECT_EQ(read(*one), u"encore");
  EXPECT_EQ(byHost(), u"encore");
  // A second format set in the same opening moves the sequence number; the first still reads back.
  ASSERT_TRUE(one->openClipboard(windowOne));
  ASSERT_TRUE(one->emptyClipboard());
  HGLOBAL text = one->globalAlloc(GMEM_MOVEABLE, 8).value();
  std::memcpy(one->globalLock(text).value(), u"abc", 8);
  (void)one->globalUnlock(text);
  ASSERT_TRUE(one->setClipboardData(CF_UNICODETEXT, text));
  const UINT mark = one->registerClipboardFormat(u"Marque").value();
  // One table of names for the computer, window messages' too.
  EXPECT_EQ(two->registerWindowMessage(u"MARQUE").value(), mark);
  ASSERT_TRUE(one->setClipboardData(mark, one->globalAlloc(GMEM_MOVEABLE, 1).value()));
  HGLOBAL back = one->getClipboardData(CF_UNICODETEXT).value();
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(one->globalLock(back).value())), u"abc");
  (void)one->globalUnlock(back);
  ASSERT_TRUE(one->closeClipboard());
  EXPECT_EQ(read(*two), u"abc");
  EXPECT_TRUE(one->driver().globalMemory().faults.empty());
  EXPECT_TRUE(two->driver().globalMemory().faults.empty());
}

// Each program keeps its own global memory; the harness reads it through the host.
TEST_F(SharedDesktop, AProgramsGlobalMemoryIsAskedOfItsProcess) {
  auto one = program(5001);
  auto two = program(5002);
  HGLOBAL leaked = one->globalAlloc(GMEM_MOVEABLE, 16).value();
  EXPECT_FALSE(one->globalUnlock(leaked));  // not locked: a misuse
  ASSERT_TRUE(two->globalFree(two->globalAlloc(GMEM_MOVEABLE, 4).value()));

  auto memory = computer_->driver().programGlobalMemory(5001);
  ASSERT_TRUE(memory) << memory.error().text();
  EXPECT_EQ(memory->programBlocks(), 1u);
  ASSERT_EQ(memory->blocks.size(), 1u);
  EXPECT_EQ(memory->blocks[0].handle, leaked);
  EXPECT_EQ(memory->blocks[0].size, 16u);
  ASSERT_EQ(memory->faults.size(), 1u);
  EXPECT_NE(memory->faults[0].find("not locked"), std::string::npos);
  EXPECT_EQ(computer_->driver().programGlobalMemory(5002).value().programBlocks(), 0u);
  EXPECT_FALSE(computer_->driver().programGlobalMemory(4242));
  (void)one->globalFree(leaked);
}

TEST_F(SharedDesktop, ASlowHookOfAnotherProgramIsSkippedAfterTheTimeOut) {
  computer_->driver().setHookTimeout(std::chrono::milliseconds(50));
  auto one = program(5001);
  Seen seen;
  std::atomic<bool> release{false};
  PumpThread local(*computer_, [&](Desktop& d) { ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, mouseHook(seen, "host"), {}, 0)); });
  PumpThread a(*one, [&](Desktop& d) {
    ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, [&](int, WPARAM, LPARAM) -> LRESULT {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 1;
    }, {}, 0));
  });
  const POINT start = computer_->driver().cursorPos();
  auto moved = computer_->driver().moveBy(3, 0);
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().text().find("did not return within 50ms"), std::string::npos) << moved.error().text();
  // The chain went on without it: the event was not swallowed.
  EXPECT_EQ(seen.takeHooks(), std::vector<std::string>{"host"});
  EXPECT_EQ(computer_->driver().cursorPos(), (POINT{start.x + 3, start.y}));
  release = true;
}

// What a program's window read of the files dropped on it, in its own process's memory.
struct Drops {
  std::mutex mu;
  std::vector<std::vector<std::u16string>> paths;
  std::vector<POINT> points;
  std::vector<HWND> windows;
  std::atomic<int> clicks = 0;  // left button releases on the child
  size_t count() {
    std::lock_guard lock(mu);
    return paths.size();
  }
};

// A top-level window that takes dropped files, with a child that does not; the drop is read
// and finished by the window's procedure, as a program does.
HWND dropTarget(Desktop& d, Drops& drops, RECT r, HWND* child) {
  WNDCLASSEXW wc;
  wc.cbSize = kWndClassExWSize;
  wc.lpszClassName = u"DropTarget";
  wc.lpfnWndProc = [&d, &drops](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_LBUTTONUP && d.getDlgCtrlID(hwnd) == 7) ++drops.clicks;
    if (message != WM_DROPFILES) return d.defWindowProc(hwnd, message, wParam, lParam);
    const HDROP drop{static_cast<uint64_t>(wParam)};
    std::vector<std::u16string> paths;
    const UINT count = d.dragQueryFile(drop, 0xFFFFFFFF, {}).value_or(0);
    for (UINT i = 0; i < count; ++i) {
      std::u16string path(d.dragQueryFile(drop, i, {}).value_or(0) + 1, u'\0');
      path.resize(d.dragQueryFile(drop, i, path).value_or(0));
      paths.push_back(std::move(path));
    }
    const POINT at = d.dragQueryPoint(drop).value_or(POINT{-1, -1});
    d.dragFinish(drop);
    std::lock_guard lock(drops.mu);
    drops.paths.push_back(std::move(paths));
    drops.points.push_back(at);
    drops.windows.push_back(hwnd);
    return 0;
  };
  EXPECT_TRUE(d.registerClassEx(wc));
  HWND top = d.createWindowEx(0, u"DropTarget", u"", WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                              kNoWindow, HINSTANCE{}).value_or(kNoWindow);
  *child = d.createWindowEx(0, u"DropTarget", u"", WS_CHILD | WS_VISIBLE, 20, 30, 100, 50, top, HINSTANCE{}, 7)
               .value_or(kNoWindow);
  d.dragAcceptFiles(top, true);
  return top;
}

TEST_F(SharedDesktop, FilesDropOnTheWindowsOfAnyProgramOfTheComputer) {
  auto one = program(5001);
  auto two = program(5002);
  Drops drops;
  HWND target{}, child{};
  PumpThread a(*one, [&](Desktop& d) { target = dropTarget(d, drops, RECT{100, 100, 500, 400}, &child); });
  PumpThread b(*two, [](Desktop&) {});
  Driver& person = computer_->driver();
  const std::vector<std::u16string> paths{u"/home/u/Rapport annuel.txt", u"/home/u/photo.png"};

  // The person drops files from the explorer on the child: its parent takes them, in its
  // program, and the driver returns once that program has read them.
  auto dropped = person.dropFiles(child, paths, POINT{5, 6});
  ASSERT_TRUE(dropped) << dropped.error().text();
  ASSERT_EQ(drops.count(), 1u);
  EXPECT_EQ(drops.paths[0], paths);
  EXPECT_EQ(drops.windows[0], target);
  EXPECT_EQ(drops.points[0], (POINT{25, 36}));
  EXPECT_TRUE(one->driver().globalMemory().blocks.empty());  // finished in the program's own memory

  // The same through the computer's control endpoint.
  auto endpoint = ControlEndpoint::start(*computer_, folder_.path(), "desktop").value();
  ControlClient client(endpoint->socketPath());
  auto answer = client.ask(R"({"op":"drop_files","window":)" + std::to_string(static_cast<uint64_t>(target)) +
                           R"(,"files":["/home/u/notes.md"],"x":200,"y":10})");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  ASSERT_EQ(drops.count(), 2u);
  EXPECT_EQ(drops.paths[1], (std::vector<std::u16string>{u"/home/u/notes.md"}));
  EXPECT_EQ(drops.points[1], (POINT{200, 10}));
  // The program's controls are found by id there too, and a click is answered once taken.
  answer = client.ask(R"({"op":"click_control","window":)" + std::to_string(static_cast<uint64_t>(target)) +
                      R"(,"id":7})");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(drops.clicks, 1);

  // Another program's drag, started with the button held, ends over the window of the first.
  auto holding = [&] { return eventually([&] { return (two->getAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }); };
  ASSERT_TRUE(person.moveTo(50, 50));
  ASSERT_TRUE(person.button(MouseButton::kLeft, true));
  ASSERT_TRUE(holding());  // the program sees the button as the person holds it
  std::atomic<bool> started = false;
  auto drag = std::async(std::launch::async, [&] {
    started = true;
    return doDragDropFiles(*two, paths, DROPEFFECT_COPY);
  });
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  ASSERT_TRUE(person.moveTo(300, 250));
  ASSERT_TRUE(person.button(MouseButton::kLeft, false));
  auto outcome = drag.get();
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_TRUE(outcome->dropped);
  EXPECT_EQ(outcome->effect, DROPEFFECT_COPY);
  EXPECT_EQ(outcome->target, target);
  ASSERT_TRUE(eventually([&] { return drops.count() == 3; }));
  EXPECT_EQ(drops.points[2], (POINT{200, 150}));

  // Over a window of the driver's programs that takes files, and over one that does not.
  const HWND explorer = person.createWindow(ForeignWindow{.className = u"CabinetWClass", .title = u"Documents",
                                                          .processId = 4000, .imageName = u"C:\\Windows\\explorer.exe",
                                                          .rect = RECT{600, 100, 900, 400}, .acceptsFiles = true});
  const HWND notepad =
      person.createWindow(ForeignWindow{.className = u"Notepad", .title = u"", .processId = 4001,
                                        .imageName = u"C:\\Windows\\notepad.exe", .rect = RECT{1000, 100, 1300, 400}});
  for (const auto& [over, taker] : {std::pair{POINT{700, 200}, explorer}, std::pair{POINT{1100, 200}, kNoWindow}}) {
    ASSERT_TRUE(person.moveTo(over.x, over.y));
    ASSERT_TRUE(person.button(MouseButton::kLeft, true));
    ASSERT_TRUE(holding());
    auto foreign = std::async(std::launch::async, [&] { return doDragDropFiles(*two, paths, DROPEFFECT_COPY); });
    ASSERT_TRUE(person.button(MouseButton::kLeft, false));
    auto ended = foreign.get();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->target, taker);
    EXPECT_EQ(ended->effect, taker == kNoWindow ? DROPEFFECT_NONE : DROPEFFECT_COPY);
  }
  EXPECT_NE(notepad, kNoWindow);
  EXPECT_EQ(drops.count(), 3u);
}

TEST_F(SharedDesktop, DragsReachTheDropTargetsOfOtherPrograms) {
  auto one = program(5001);
  auto two = program(5002);
  test_support::RecordingTarget target(*one);
  HWND window{};
  PumpThread a(*one, [&](Desktop& d) {
    ASSERT_EQ(d.oleInitialize(), S_OK);
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.lpszClassName = u"Strip";
    wc.lpfnWndProc = [&d](HWND h, UINT m, WPARAM w, LPARAM l) { return d.defWindowProc(h, m, w, l); };
    ASSERT_TRUE(d.registerClassEx(wc));
    window = d.createWindowEx(0, u"Strip", u"", WS_VISIBLE, 200, 200, 400, 300, kNoWindow, HINSTANCE{}).value();
    ASSERT_EQ(d.registerDragDrop(window, &target), S_OK);
  });
  PumpThread b(*two, [](Desktop&) {});
  Driver& person = computer_->driver();
  const std::vector<std::u16string> paths{u"/home/u/Rapport annuel.txt", u"/home/u/photo.png"};

  // The person's drag from the explorer runs at the host; the target runs in its program, on
  // its window's thread, and reads the files from a data object made there.
  auto record = person.dragFiles(paths, POINT{50, 50}, POINT{300, 300}, 2);
  ASSERT_TRUE(record) << record.error().text();
  EXPECT_EQ(record->result, DRAGDROP_S_DROP);
  EXPECT_EQ(record->effect, DROPEFFECT_COPY);
  EXPECT_EQ(record->dropWindow, window);
  ASSERT_GE(record->calls.size(), 2u);
  EXPECT_EQ(record->calls.front().method, "DragEnter");
  EXPECT_EQ(record->calls.back().method, "Drop");
  EXPECT_EQ(target.methods().front(), "DragEnter");
  EXPECT_EQ(target.methods().back(), "Drop");
  for (const auto& call : target.seen()) EXPECT_EQ(call.thread, a.id());
  EXPECT_EQ(target.filesRead(), paths);
  EXPECT_EQ(target.streamAnswered(), DV_E_FORMATETC);
  EXPECT_EQ(one->driver().globalMemory().programBlocks(), 0u);

  // Another program's drag reaches it the same way, and cancels with a leave.
  for (const bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "dropped" : "cancelled");
    target.clear();
    ASSERT_TRUE(person.moveTo(50, 50));
    ASSERT_TRUE(person.button(MouseButton::kLeft, true));
    ASSERT_TRUE(eventually([&] { return (two->getAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }));
    const size_t before = two->driver().drags().size();
    const size_t listed = person.drags().size();
    auto drag = std::async(std::launch::async, [&] { return doDragDropFiles(*two, paths, DROPEFFECT_COPY); });
    ASSERT_TRUE(eventually([&] { return two->driver().drags().size() > before; }));
    // The computer lists the program's drag among its own while it runs.
    ASSERT_TRUE(eventually([&] { return person.drags().size() > listed; }));
    EXPECT_FALSE(person.drags().back().person);
    EXPECT_FALSE(person.drags().back().ended);
    ASSERT_TRUE(person.moveTo(350, 250));
    ASSERT_TRUE(eventually([&] { return !target.seen().empty(); }));
    if (drop) {
      ASSERT_TRUE(person.button(MouseButton::kLeft, false));
    } else {
      ASSERT_TRUE(person.keyVk(VK_ESCAPE, true));
    }
    auto outcome = drag.get();
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->dropped, drop);
    EXPECT_EQ(outcome->effect, drop ? DROPEFFECT_COPY : DROPEFFECT_NONE);
    EXPECT_EQ(outcome->target, drop ? window : kNoWindow);
    EXPECT_EQ(target.methods().back(), drop ? "Drop" : "DragLeave");
    EXPECT_EQ(target.filesRead(), paths);
    const DragRecord ended = person.drags().back();
    EXPECT_TRUE(ended.ended);
    EXPECT_EQ(ended.result, drop ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL);
    EXPECT_EQ(ended.dropWindow, drop ? window : kNoWindow);
    ASSERT_FALSE(ended.calls.empty());
    EXPECT_EQ(ended.calls.back().method, drop ? "Drop" : "DragLeave");
    EXPECT_EQ(ended.calls.back().window, window);
    if (!drop) {
      ASSERT_TRUE(person.keyVk(VK_ESCAPE, false));
      ASSERT_TRUE(person.button(MouseButton::kLeft, false));
    }
  }
  EXPECT_EQ(one->driver().globalMemory().programBlocks(), 0u);
  EXPECT_EQ(two->driver().globalMemory().programBlocks(), 0u);
  EXPECT_EQ(one->revokeDragDrop(window), S_OK);
  EXPECT_EQ(target.refs, 1u);
}

TEST_F(SharedDesktop, TheComputersEndpointUsesAProgramsControls) {
  auto one = program(5001);
  HWND window{};
  PumpThread a(*one, [&](Desktop& d) {
    window = settingsWindow(d);
    HWND list = d.createWindowEx(0, WC_LISTBOX, u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 10, 10, 200, 100, window,
                                 HINSTANCE{}, 1001).value();
    for (const char16_t* row : {u"Atelier", u"Bureau", u"Salon"}) {
      d.sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    }
    HWND slider = d.createWindowEx(0, TRACKBAR_CLASS, u"", WS_CHILD | WS_VISIBLE, 10, 120, 326, 30, window,
                                   HINSTANCE{}, 3044).value();
    d.sendMessage(slider, TBM_SETRANGEMAX, 1, 200);
    ASSERT_TRUE(d.setForegroundWindow(window));
  });
  auto endpoint = ControlEndpoint::start(*computer_, folder_.path(), "desktop").value();
  ControlClient client(endpoint->socketPath());
  const std::string at = R"("window":)" + std::to_string(static_cast<uint64_t>(window));
  auto ask = [&](const std::string& fields) { return client.expectOk(fields); };

  // The host lists none of the program's windows as its own; named by its process, they are found.
  EXPECT_EQ(ask(R"("op":"windows")")["windows"].size(), 0u);
  auto listed = ask(R"("op":"windows","pid":5001)")["windows"];
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["window"], static_cast<uint64_t>(window));
  EXPECT_EQ(listed[0]["class"], "Settings");
  EXPECT_EQ(ask(R"("op":"windows","pid":5002)")["windows"].size(), 0u);
  ask(R"("op":"select_item",)" + at + R"(,"id":1001,"index":1)");
  auto shown = ask(R"("op":"control",)" + at + R"(,"id":1001)");
  EXPECT_EQ(shown["items"], nlohmann::json::parse(R"(["Atelier","Bureau","Salon"])"));
  EXPECT_EQ(shown["selected"], 1);
  ask(R"("op":"drag_trackbar",)" + at + R"(,"id":3044,"position":120)");
  EXPECT_EQ(ask(R"("op":"control",)" + at + R"(,"id":3044)")["position"], 120);
  // Read in the program itself.
  HWND list{};
  one->enumChildWindows(window, [&](HWND child) {
    if (one->getDlgCtrlID(child) == 1001) list = child;
    return list == kNoWindow;
  });
  EXPECT_EQ(one->driver().controlState(list).selected, 1);
}

// What a person changes on the computer as Windows is installed: the input language of a
// program's window, and a program opening a key every installation has without creating it.
TEST_F(SharedDesktop, TheComputerIsAsInstalledAndItsEndpointSwitchesAProgramsLayout) {
  auto one = program(5001);
  HWND window{};
  // The name the window's thread gives the key left of Z's row start, as it hears of a switch.
  std::mutex mu;
  std::vector<std::u16string> names;
  PumpThread a(*one, [&](Desktop& d) {
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.lpszClassName = u"Languages";
    wc.lpfnWndProc = [&d, &mu, &names](HWND h, UINT m, WPARAM w, LPARAM l) {
      if (m == WM_INPUTLANGCHANGE) {
        std::array<char16_t, 16> name{};
        const int n = d.getKeyNameText(LPARAM{0x10} << 16, name);
        std::lock_guard lock(mu);
        names.emplace_back(name.data(), static_cast<size_t>(std::max(n, 0)));
      }
      return d.defWindowProc(h, m, w, l);
    };
    ASSERT_TRUE(d.registerClassEx(wc));
    window = d.createWindowEx(0, u"Languages", u"", WS_VISIBLE, 0, 0, 200, 100, kNoWindow, HINSTANCE{}).value();
  });
  auto endpoint = ControlEndpoint::start(*computer_, folder_.path(), "desktop").value();
  ControlClient client(endpoint->socketPath());
  EXPECT_EQ(one->getKeyboardLayout(a.id()), kLayoutUnitedStates);
  client.expectOk(R"("op":"keyboard_layout","layout":)" + std::to_string(static_cast<uint64_t>(kLayoutFrench)) +
                  R"(,"window":)" + std::to_string(static_cast<uint64_t>(window)));
  EXPECT_EQ(one->getKeyboardLayout(a.id()), kLayoutFrench);
  // The program's thread hears of it and names keys as the French layout does: A, not Q.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return !names.empty();
  }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(names, std::vector<std::u16string>{u"A"});
  }
  EXPECT_FALSE(client.ask(R"({"op":"keyboard_layout","layout":1033,"window":999999})")["ok"]);

  SimulatedRegistry user({.file = folder_.path() + "/" + kRegistryFileName});
  auto layouts = user.regOpenKeyEx(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layout", 0,
                                   KEY_QUERY_VALUE);
  ASSERT_TRUE(layouts) << layouts.error().text();
  EXPECT_TRUE(user.regCloseKey(*layouts));
}

}  // namespace
}  // namespace vrel::win
