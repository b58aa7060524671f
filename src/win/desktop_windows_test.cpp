#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "win/constants.h"
#include "win/window_constants.h"
#include "win/desktop.h"
#include "win/desktop_test_support.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::win {
namespace {

using namespace vrel::win::test_support;

struct RawReader {
  std::mutex mu;
  std::vector<std::vector<std::byte>> buffers;
  std::vector<WPARAM> kinds;

  void setUp(Desktop& d, bool swallowMoves) {
    HINSTANCE module = d.getModuleHandle().value();
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.hInstance = module;
    wc.lpszClassName = u"VrelSyncRawMouse-test";
    wc.lpfnWndProc = [this, &d](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_INPUT) {
        HRAWINPUT handle{static_cast<uint64_t>(l)};
        UINT size = d.getRawInputData(handle, RID_INPUT, {}, kRawInputHeaderSize).value();
        std::vector<std::byte> data(size);
        EXPECT_EQ(d.getRawInputData(handle, RID_INPUT, data, kRawInputHeaderSize).value(), size);
        std::lock_guard lock(mu);
        buffers.push_back(std::move(data));
        kinds.push_back(w);
      }
      return d.defWindowProc(h, msg, w, l);
    };
    ASSERT_TRUE(d.registerClassEx(wc));
    HWND window = d.createWindowEx(0, wc.lpszClassName, wc.lpszClassName, 0, 0, 0, 0, 0, HWND_MESSAGE, module).value();
    RAWINPUTDEVICE devices[] = {{1, 2, RIDEV_INPUTSINK, window}, {1, 6, RIDEV_INPUTSINK, window}};
    ASSERT_TRUE(d.registerRawInputDevices(devices, kRawInputDeviceSize));
    if (swallowMoves) {
      ASSERT_TRUE(d.setWindowsHookEx(WH_MOUSE_LL, [](int, WPARAM w, LPARAM) -> LRESULT { return w == WM_MOUSEMOVE; }, {}, 0));
    }
  }
  template <typename T>
  T at(size_t index, size_t offset) {
    std::lock_guard lock(mu);
    T value;
    std::memcpy(&value, buffers.at(index).data() + offset, sizeof value);
    return value;
  }
  size_t count() {
    std::lock_guard lock(mu);
    return buffers.size();
  }
};

TEST(RawInput, FlowsWhileMovesAreSwallowed) {
  auto d = Desktop::create();
  RawReader reader;
  PumpThread t(*d, [&](Desktop& d) { reader.setUp(d, true); });
  // A warp reaches the hooks but never Raw Input.
  const POINT start{300, 200};
  ASSERT_TRUE(d->setCursorPos(start.x, start.y));
  ASSERT_TRUE(d->driver().moveBy(7, -3));
  INPUT key = keyboard(0, 0x1D, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, kKeyboardTag);
  ASSERT_TRUE(d->sendInput({&key, 1}, kInputSize));
  ASSERT_TRUE(d->driver().settle());
  // WM_INPUT is handled on the pump thread once it takes it from its queue.
  for (int i = 0; i < 200 && reader.count() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(reader.count(), 2u);
  EXPECT_EQ(d->driver().cursorPos(), start);  // the hook swallowed the move

  EXPECT_EQ(reader.at<uint32_t>(0, 0), RIM_TYPEMOUSE);
  EXPECT_EQ(reader.at<uint32_t>(0, 4), 48u);
  EXPECT_EQ(reader.at<uint16_t>(0, 24), MOUSE_MOVE_RELATIVE);
  EXPECT_EQ(reader.at<int32_t>(0, 36), 7);
  EXPECT_EQ(reader.at<int32_t>(0, 40), -3);
  EXPECT_EQ(reader.kinds[0], RIM_INPUTSINK);
  EXPECT_NE(reader.at<uint64_t>(0, 8), 0u);  // a device for physical input
  EXPECT_EQ(reader.at<uint64_t>(1, 8), 0u);  // none for injected input

  EXPECT_EQ(reader.at<uint32_t>(1, 0), RIM_TYPEKEYBOARD);
  EXPECT_EQ(reader.at<uint32_t>(1, 4), 40u);
  EXPECT_EQ(reader.at<uint16_t>(1, 24), 0x1D);                     // MakeCode
  EXPECT_EQ(reader.at<uint16_t>(1, 26), RI_KEY_BREAK | RI_KEY_E0);  // Flags
  EXPECT_EQ(reader.at<uint16_t>(1, 30), VK_CONTROL);                // VKey
  EXPECT_EQ(reader.at<uint32_t>(1, 32), WM_KEYUP);
  EXPECT_EQ(reader.at<uint32_t>(1, 36), 0x4B455942u);  // the low half of the tag: "KEYB"
}

TEST(RawInput, RegistrationAndBufferErrors) {
  auto d = Desktop::create();
  RAWINPUTDEVICE sinkWithoutTarget[] = {{1, 2, RIDEV_INPUTSINK, kNoWindow}};
  EXPECT_EQ(errorCode(d->registerRawInputDevices(sinkWithoutTarget, kRawInputDeviceSize).error()), ERROR_INVALID_PARAMETER);
  RAWINPUTDEVICE remove[] = {{1, 2, RIDEV_REMOVE, kNoWindow}};
  EXPECT_EQ(errorCode(d->registerRawInputDevices(remove, 12).error()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(errorCode(d->getRawInputData(HRAWINPUT{77}, RID_INPUT, {}, kRawInputHeaderSize).error()), ERROR_INVALID_HANDLE);

  RawReader reader;
  PumpThread t(*d, [&](Desktop& d) { reader.setUp(d, false); });
  ASSERT_TRUE(d->driver().moveTo(0, 0));
  for (int i = 0; i < 200 && reader.count() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(reader.count(), 1u);
  EXPECT_EQ(reader.at<uint16_t>(0, 24), MOUSE_MOVE_ABSOLUTE | MOUSE_VIRTUAL_DESKTOP);
}

TEST(Windows, ClassesAndOwnership) {
  auto d = Desktop::create();
  HINSTANCE module = d->getModuleHandle().value();
  WNDCLASSEXW wc;
  wc.cbSize = kWndClassExWSize;
  wc.hInstance = module;
  wc.lpszClassName = u"Cls";
  wc.hIcon = HICON{11};
  wc.hIconSm = HICON{12};
  wc.hCursor = HCURSOR{13};
  wc.hbrBackground = HBRUSH{14};
  std::vector<UINT> heard;
  wc.lpfnWndProc = [&heard](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    heard.push_back(msg);
    return 0;
  };
  ASSERT_TRUE(d->registerClassEx(wc));
  EXPECT_EQ(errorCode(d->registerClassEx(wc).error()), ERROR_CLASS_ALREADY_EXISTS);
  const WNDCLASSEXW info = d->getClassInfoEx(module, u"Cls").value();
  EXPECT_EQ(info.lpszClassName, u"Cls");
  EXPECT_EQ(info.hIcon, HICON{11});
  EXPECT_EQ(info.hIconSm, HICON{12});
  EXPECT_EQ(info.hCursor, HCURSOR{13});
  EXPECT_EQ(info.hbrBackground, HBRUSH{14});
  EXPECT_EQ(errorCode(d->getClassInfoEx(HINSTANCE{}, u"Cls").error()), ERROR_CLASS_DOES_NOT_EXIST)
      << "a class belongs to its module";
  EXPECT_EQ(errorCode(d->getClassInfoEx(module, u"BUTTON").error()), ERROR_CLASS_DOES_NOT_EXIST);
  HWND w = d->createWindowEx(0, u"Cls", u"w", 0, 0, 0, 0, 0, HWND_MESSAGE, module).value();
  EXPECT_EQ(errorCode(d->unregisterClass(u"Cls", module).error()), ERROR_CLASS_HAS_WINDOWS);
  std::thread other([&] { EXPECT_EQ(errorCode(d->destroyWindow(w).error()), ERROR_ACCESS_DENIED); });
  other.join();
  EXPECT_EQ(d->windowFromPoint(POINT{0, 0}), kNoWindow);  // message-only
  EXPECT_FALSE(d->setForegroundWindow(w));
  MSG m;
  EXPECT_EQ(errorCode(d->getMessage(m, HWND{999}, 0, 0).error()), ERROR_INVALID_WINDOW_HANDLE);
  ASSERT_TRUE(d->postMessage(w, WM_APP + 1, 0, 0));
  ASSERT_TRUE(d->getMessage(m, w, 0, 0).value());
  EXPECT_EQ(d->dispatchMessage(m), 0);
  ASSERT_TRUE(d->destroyWindow(w));
  EXPECT_EQ(heard, (std::vector<UINT>{WM_CREATE, WM_APP + 1, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(errorCode(d->postMessage(w, WM_APP, 0, 0).error()), ERROR_INVALID_WINDOW_HANDLE);
  ASSERT_TRUE(d->unregisterClass(u"Cls", module));
  EXPECT_EQ(errorCode(d->createWindowEx(0, u"Cls", u"w", 0, 0, 0, 0, 0, HWND_MESSAGE, module).error()),
            ERROR_CLASS_DOES_NOT_EXIST);
  EXPECT_FALSE(d->getClassInfoEx(module, u"Cls"));
}

TEST(Foreground, WindowThreadProcessAndLayout) {
  auto d = Desktop::create();
  auto& drv = d->driver();
  HWND game = drv.createWindow(ForeignWindow{u"SDL_app", u"Counter-Strike 2", 4242, u"C:\\Games\\cs2.exe",
                                             RECT{0, 0, 1920, 1080}, true, HKL{0x040C040C}});
  HWND editor = drv.createWindow(ForeignWindow{u"Notepad", u"notes", 4343, u"C:\\Windows\\notepad.exe",
                                               RECT{100, 100, 500, 500}, true});
  EXPECT_EQ(d->getForegroundWindow(), kNoWindow);
  ASSERT_TRUE(drv.setForeground(game));
  EXPECT_EQ(d->getForegroundWindow(), game);
  WindowThreadProcess tp = d->getWindowThreadProcessId(game);
  EXPECT_EQ(tp.processId, 4242u);
  EXPECT_EQ(d->getKeyboardLayout(tp.threadId), HKL{0x040C040C});
  EXPECT_EQ(d->getKeyboardLayout(d->getWindowThreadProcessId(editor).threadId), kLayoutUnitedStates);
  EXPECT_EQ(d->queryFullProcessImageName(4242).value(), u"C:\\Games\\cs2.exe");
  EXPECT_EQ(errorCode(d->queryFullProcessImageName(99999).error()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(d->windowFromPoint(POINT{200, 200}), game);  // the foreground is on top
  ASSERT_TRUE(d->setForegroundWindow(editor));
  EXPECT_EQ(d->windowFromPoint(POINT{200, 200}), editor);
  EXPECT_EQ(d->windowFromPoint(POINT{50, 50}), game);
  EXPECT_EQ(d->getWindowThreadProcessId(HWND{12345}).threadId, 0u);
  ASSERT_TRUE(drv.keyVk('A', true));
  EXPECT_EQ(drv.localInput().back().foreground, editor);
}

TEST(Foreground, WinEventOnTheInstallingThreadAndWindowStates) {
  auto d = Desktop::create();
  auto& drv = d->driver();
  std::mutex mu;
  std::vector<std::pair<HWND, DWORD>> events;  // window, the thread the procedure ran on
  PumpThread filter(*d, [&](Desktop& d) {
    ASSERT_TRUE(d.setWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, {},
                                  [&](HWINEVENTHOOK, DWORD event, HWND hwnd, int32_t, int32_t, DWORD, DWORD) {
                                    EXPECT_EQ(event, EVENT_SYSTEM_FOREGROUND);
                                    std::lock_guard lock(mu);
                                    events.emplace_back(hwnd, d.getCurrentThreadId());
                                  },
                                  0, 0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
  });
  HWND game = drv.createWindow(ForeignWindow{u"SDL_app", u"CS2", 4242, u"C:\\Games\\cs2.exe", RECT{0, 0, 800, 600}});
  ASSERT_TRUE(drv.setForeground(game));

  // This program's own window: visible, layered, and skipped by the hook.
  HINSTANCE module = d->getModuleHandle().value();
  WNDCLASSEXW wc;
  wc.cbSize = kWndClassExWSize;
  wc.hInstance = module;
  wc.lpszClassName = u"VrelSyncFocusSink";
  wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
  ASSERT_TRUE(d->registerClassEx(wc));
  HWND sink = d->createWindowEx(WS_EX_LAYERED, wc.lpszClassName, u"", WS_VISIBLE, 0, 0, 10, 10, kNoWindow, module).value();
  ASSERT_TRUE(d->setForegroundWindow(sink));
  ASSERT_TRUE(d->setLayeredWindowAttributes(sink, 0, 1, LWA_ALPHA));
  EXPECT_EQ(drv.windowState(sink).alpha, 1);
  EXPECT_EQ(errorCode(d->setLayeredWindowAttributes(game, 0, 1, LWA_ALPHA).error()), ERROR_INVALID_PARAMETER);

  EXPECT_TRUE(d->showWindow(game, SW_MINIMIZE));
  EXPECT_TRUE(d->isIconic(game));
  EXPECT_TRUE(d->isWindowVisible(game));
  EXPECT_EQ(d->windowFromPoint(POINT{400, 300}), kNoWindow);
  EXPECT_TRUE(d->showWindowAsync(game, SW_RESTORE));
  EXPECT_FALSE(d->isIconic(game));
  EXPECT_EQ(d->windowFromPoint(POINT{400, 300}), game);
  ASSERT_TRUE(d->setForegroundWindow(game));
  ASSERT_TRUE(d->destroyWindow(sink));

  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    std::lock_guard lock(mu);
    if (events.size() >= 2) break;
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(events, (std::vector<std::pair<HWND, DWORD>>{{game, filter.id()}, {game, filter.id()}}));
}

// What a paste-target test reads of an explorer window: classes, parents, the focus of the
// window's thread, its process and the Windows folder.
TEST(Foreground, WindowTreeFocusAndProcessFacts) {
  DesktopOptions options;
  options.windowsFolder = u"D:\\Win";
  auto d = Desktop::create(options);
  Driver& drv = d->driver();
  HWND explorer = drv.createWindow(ForeignWindow{u"CabinetWClass", u"Documents", 3000, u"D:\\Win\\explorer.exe",
                                                 RECT{0, 0, 800, 600}});
  HWND view = drv.createWindow(ForeignWindow{u"SHELLDLL_DefView", u"", 0, u"", RECT{0, 0, 800, 600}, true, {}, explorer});
  HWND items = drv.createWindow(ForeignWindow{u"DirectUIHWND", u"", 0, u"", RECT{0, 0, 800, 600}, true, {}, view});
  HWND address = drv.createWindow(ForeignWindow{u"Edit", u"", 0, u"", RECT{0, 0, 800, 20}, true, {}, explorer});
  EXPECT_EQ(d->getWindowsDirectory().value(), u"D:\\Win");
  EXPECT_EQ(d->getClassName(items).value(), u"DirectUIHWND");
  EXPECT_EQ(d->getParent(items).value(), view);
  EXPECT_EQ(d->getParent(view).value(), explorer);
  EXPECT_EQ(d->getParent(explorer).value(), kNoWindow);
  WindowThreadProcess tp = d->getWindowThreadProcessId(items);
  EXPECT_EQ(tp.processId, 3000u);
  EXPECT_EQ(tp.threadId, d->getWindowThreadProcessId(explorer).threadId);
  EXPECT_EQ(d->windowFromPoint(POINT{10, 10}), explorer);  // children are not top-level windows

  GUITHREADINFO info;
  info.cbSize = kGuiThreadInfoSize;
  ASSERT_TRUE(d->getGUIThreadInfo(0, info));  // no foreground yet
  EXPECT_EQ(info.hwndFocus, kNoWindow);
  ASSERT_TRUE(drv.setForeground(explorer));
  ASSERT_TRUE(d->getGUIThreadInfo(0, info));
  EXPECT_EQ(info.hwndActive, explorer);
  EXPECT_EQ(info.hwndFocus, explorer);
  ASSERT_TRUE(drv.setFocus(items));
  ASSERT_TRUE(drv.setGuiThreadFlags(items, GUI_INMENUMODE | GUI_POPUPMENUMODE));
  ASSERT_TRUE(d->getGUIThreadInfo(tp.threadId, info));
  EXPECT_EQ(info.hwndFocus, items);
  EXPECT_EQ(info.flags, GUI_INMENUMODE | GUI_POPUPMENUMODE);
  // Another window in front and back again: the explorer keeps its focused control.
  HWND other = drv.createWindow(ForeignWindow{u"Notepad", u"", 3100, u"C:\\n.exe", RECT{0, 0, 10, 10}});
  ASSERT_TRUE(drv.setForeground(other));
  ASSERT_TRUE(drv.setForeground(explorer));
  ASSERT_TRUE(d->getGUIThreadInfo(0, info));
  EXPECT_EQ(info.hwndFocus, items);
  ASSERT_TRUE(drv.setFocus(address));
  ASSERT_TRUE(d->getGUIThreadInfo(0, info));
  EXPECT_EQ(info.hwndFocus, address);

  info.cbSize = 64;
  EXPECT_EQ(errorCode(d->getGUIThreadInfo(0, info).error()), ERROR_INVALID_PARAMETER);
  info.cbSize = kGuiThreadInfoSize;
  EXPECT_EQ(errorCode(d->getGUIThreadInfo(77777, info).error()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(errorCode(d->getClassName(HWND{12345}).error()), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(errorCode(d->getParent(HWND{12345}).error()), ERROR_INVALID_WINDOW_HANDLE);
  for (const char* call : {"GetClassNameW", "GetParent", "GetGUIThreadInfo", "GetWindowsDirectoryW"}) {
    d->failCall(call, ERROR_ACCESS_DENIED);
  }
  EXPECT_FALSE(d->getClassName(items));
  EXPECT_FALSE(d->getParent(items));
  EXPECT_FALSE(d->getGUIThreadInfo(0, info));
  EXPECT_FALSE(d->getWindowsDirectory());

  // The program ends: its windows go with it, and the foreground passes on.
  drv.endProcess(3000);
  EXPECT_FALSE(drv.windowState(items).exists);
  EXPECT_FALSE(d->queryFullProcessImageName(3000));
  EXPECT_EQ(d->getForegroundWindow(), other);
  drv.setProcess(3000, u"C:\\again.exe");
  EXPECT_EQ(d->queryFullProcessImageName(3000).value(), u"C:\\again.exe");
}

TEST(Foreground, ParentsOfThisProgramsWindows) {
  auto d = Desktop::create();
  HWND top = d->createWindowEx(0, u"STATIC", u"", WS_VISIBLE, 0, 0, 100, 100, kNoWindow, HINSTANCE{}).value();
  HWND child = d->createWindowEx(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, HINSTANCE{}).value();
  HWND popup = d->createWindowEx(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, top, HINSTANCE{}).value();
  HWND owned = d->createWindowEx(0, u"STATIC", u"", 0, 0, 0, 10, 10, top, HINSTANCE{}).value();
  EXPECT_EQ(d->getParent(child).value(), top);
  EXPECT_EQ(d->getParent(popup).value(), top);      // the owner of a pop-up
  EXPECT_EQ(d->getParent(owned).value(), kNoWindow);  // an overlapped window names none
  EXPECT_EQ(d->windowFromPoint(POINT{5, 5}), top);
  EXPECT_EQ(errorCode(d->createWindowEx(0, u"STATIC", u"", WS_CHILD, 0, 0, 1, 1, kNoWindow, HINSTANCE{}).error()),
            ERROR_TLW_WITH_WSCHILD);
  ASSERT_TRUE(d->destroyWindow(top));
  // Child and owned windows go with their parent or owner, as on Windows.
  EXPECT_FALSE(d->driver().windowState(child).exists);
  EXPECT_FALSE(d->driver().windowState(popup).exists);
  EXPECT_FALSE(d->driver().windowState(owned).exists);
}

TEST(Shell, SystemStaticWindowsAndTheNotificationState) {
  auto d = Desktop::create();
  Driver& drv = d->driver();
  HWND w = d->createWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, u"STATIC", u"", WS_POPUP, 0, 0, 1, 1, kNoWindow,
                             HINSTANCE{})
               .value();
  WindowState state = drv.windowState(w);
  EXPECT_EQ(state.className, u"STATIC");
  EXPECT_EQ(state.exStyle, WS_EX_LAYERED | WS_EX_TOOLWINDOW);
  EXPECT_EQ(state.processId, d->getCurrentProcessId());
  EXPECT_FALSE(state.visible);
  ASSERT_TRUE(d->setForegroundWindow(w));  // a popup, not message-only
  MSG m;
  ASSERT_TRUE(d->postMessage(w, WM_APP, 0, 0));
  ASSERT_TRUE(d->getMessage(m, w, 0, 0).value());
  EXPECT_EQ(d->dispatchMessage(m), 0);
  ASSERT_TRUE(d->destroyWindow(w));
  EXPECT_EQ(errorCode(d->createWindowEx(0, u"Static2", u"", 0, 0, 0, 1, 1, kNoWindow, HINSTANCE{}).error()),
            ERROR_CLASS_DOES_NOT_EXIST);

  EXPECT_EQ(d->shQueryUserNotificationState().value(), QUNS_ACCEPTS_NOTIFICATIONS);
  drv.setNotificationState(QUNS_RUNNING_D3D_FULL_SCREEN);
  EXPECT_EQ(d->shQueryUserNotificationState().value(), QUNS_RUNNING_D3D_FULL_SCREEN);
  d->failCall("SHQueryUserNotificationState", ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorCode(d->shQueryUserNotificationState().error()), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(d->shQueryUserNotificationState());
}

TEST(Foreground, PriorityClassOfThisProcess) {
  auto d = Desktop::create();
  EXPECT_EQ(d->driver().priorityClass(), NORMAL_PRIORITY_CLASS);
  ASSERT_TRUE(d->setPriorityClass(BELOW_NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(d->driver().priorityClass(), BELOW_NORMAL_PRIORITY_CLASS);
  EXPECT_EQ(errorCode(d->setPriorityClass(0x3).error()), ERROR_INVALID_PARAMETER);
  d->failCall("SetPriorityClass", ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorCode(d->setPriorityClass(IDLE_PRIORITY_CLASS).error()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(d->driver().priorityClass(), BELOW_NORMAL_PRIORITY_CLASS);
}

}  // namespace
}  // namespace vrel::win
