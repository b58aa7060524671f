// The simulated desktop: the one implementation of the stand-in's interfaces, deterministic
// and in memory. A program uses its process's default desktop (Desktop::processDefault());
// a test makes as many as it needs (Desktop::create), one per simulated computer, and drives
// each through its Driver (win/driver.h).
//
// Several programs of one simulated computer share one desktop through a desktop host
// (win/desktop_host.h): a desktop attached to it keeps its threads, queues, window procedures,
// hook procedures and global memory, and hands every call on what programs share (input
// state, windows, foreground, hot keys, clipboard) to the host, where failures are injected.
//
// Every call can be made to fail: failCall("SendInput", ERROR_ACCESS_DENIED) makes the next
// SendInput fail with that code (times 0: every call until clearFailures). Calls named by
// their Windows function (SendInput, GetMessageW, SetWindowsHookExW, MagShowSystemCursor,
// SetWinEventHook, ShowWindow, OpenClipboard, GlobalAlloc, DragQueryFileW...);
// a call without an error result returns its failure value (GetSystemMetrics 0,
// GetForegroundWindow none, PeekMessageW false, GetClipboardSequenceNumber 0...).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <stop_token>
#include <string_view>
#include <vector>

#include "win/clipboard.h"
#include "win/cursor_hiding.h"
#include "win/foreground.h"
#include "win/global_memory.h"
#include "win/hooks.h"
#include "win/input.h"
#include "win/messages.h"
#include "win/shell.h"

namespace vrel::win {

class DesktopLink;
class Driver;
struct DesktopState;
struct ThreadExitNotifier;

struct DesktopOptions {
  // Monitors, the primary first with its top-left corner at 0,0; others may lie left of or
  // above it, so the virtual screen's origin may be negative.
  std::vector<RECT> monitors{RECT{0, 0, 1920, 1080}};
  UINT mouseSpeed = 10;  // SPI_GETMOUSESPEED; a relative motion moves the cursor speed/10 times
  std::chrono::milliseconds hookTimeout{1000};
  // This process's image name; empty: the running program's path.
  std::u16string imageName;
  // The process id this computer reports (GetCurrentProcessId); 0: the real one. Two
  // simulated computers in one test need two, or they share their named objects.
  DWORD processId = 0;
  std::u16string windowsFolder = u"C:\\Windows";  // GetWindowsDirectoryW
  // What all global memory blocks together may hold; more fails as memory exhaustion does.
  size_t globalMemoryLimit = size_t{1} << 30;
};

class Desktop final : public Messages,
                      public Hooks,
                      public RawInput,
                      public Input,
                      public CursorHiding,
                      public Foreground,
                      public Shell,
                      public Clipboard,
                      public GlobalMemory,
                      public std::enable_shared_from_this<Desktop> {
 public:
  static std::shared_ptr<Desktop> create(DesktopOptions options = {});
  // The desktop of this process, made at first use: attached to the computer's desktop host
  // when kDesktopHostVariable names one (win/desktop_link.h), else with its own control
  // endpoint when that stand-in's variable names a folder (win/control_endpoint.h).
  static Desktop& processDefault();
  ~Desktop() override;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Failure injection; `call` is a Windows function name of the list in the file comment.
  // An unknown name or error code throws std::invalid_argument.
  void failCall(std::string_view call, uint32_t code, int times = 1);
  void clearFailures();

  Driver& driver();

  // Joins the computer whose desktop host listens in `folder`; before any other call. The
  // desktop ends its part there when it is destroyed or its process ends.
  Result<void> attachToHost(const std::string& folder);

  // Messages
  DWORD getCurrentThreadId() override;
  Result<HINSTANCE> getModuleHandle() override;
  Result<bool> getMessage(MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) override;
  bool peekMessage(MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) override;
  bool translateMessage(const MSG& msg) override;
  LRESULT dispatchMessage(const MSG& msg) override;
  Result<void> postThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) override;
  Result<void> postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  void postQuitMessage(int exitCode) override;

  // Hooks
  Result<HHOOK> setWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) override;
  Result<void> unhookWindowsHookEx(HHOOK hook) override;
  LRESULT callNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) override;

  // RawInput
  Result<ATOM> registerClassEx(const WNDCLASSEXW& wc) override;
  Result<void> unregisterClass(std::u16string_view className, HINSTANCE instance) override;
  Result<HWND> createWindowEx(DWORD exStyle, std::u16string_view className, std::u16string_view windowName,
                              DWORD style, int x, int y, int width, int height, HWND parent,
                              HINSTANCE instance) override;
  Result<void> destroyWindow(HWND hwnd) override;
  LRESULT defWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  Result<void> registerRawInputDevices(std::span<const RAWINPUTDEVICE> devices, UINT cbSize) override;
  Result<UINT> getRawInputData(HRAWINPUT input, UINT command, std::span<std::byte> data,
                               UINT headerSize) override;

  // Input
  Result<UINT> sendInput(std::span<const INPUT> inputs, int cbSize) override;
  Result<POINT> getCursorPos() override;
  Result<void> setCursorPos(int x, int y) override;
  int16_t getAsyncKeyState(int vk) override;
  int getSystemMetrics(int index) override;
  Result<UINT> getMouseSpeed() override;
  Result<void> setProcessDpiAwarenessContext(intptr_t context) override;
  Result<void> setProcessDPIAware() override;
  UINT mapVirtualKeyEx(UINT code, UINT mapType, HKL layout) override;
  Result<void> registerHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) override;
  Result<void> unregisterHotKey(HWND hwnd, int id) override;

  // CursorHiding
  Result<void> magInitialize() override;
  Result<void> magUninitialize() override;
  Result<void> magShowSystemCursor(bool show) override;

  // Foreground
  HWND getForegroundWindow() override;
  Result<void> setForegroundWindow(HWND hwnd) override;
  WindowThreadProcess getWindowThreadProcessId(HWND hwnd) override;
  HKL getKeyboardLayout(DWORD threadId) override;
  HWND windowFromPoint(POINT point) override;
  DWORD getCurrentProcessId() override;
  Result<std::u16string> queryFullProcessImageName(DWORD processId) override;
  Result<void> setPriorityClass(DWORD priorityClass) override;
  Result<HWINEVENTHOOK> setWinEventHook(DWORD eventMin, DWORD eventMax, HINSTANCE module, WINEVENTPROC proc,
                                        DWORD idProcess, DWORD idThread, DWORD flags) override;
  Result<void> unhookWinEvent(HWINEVENTHOOK hook) override;
  bool showWindow(HWND hwnd, int cmdShow) override;
  bool showWindowAsync(HWND hwnd, int cmdShow) override;
  bool isIconic(HWND hwnd) override;
  bool isWindowVisible(HWND hwnd) override;
  Result<void> setLayeredWindowAttributes(HWND hwnd, DWORD colorKey, uint8_t alpha, DWORD flags) override;
  Result<std::u16string> getClassName(HWND hwnd) override;
  Result<HWND> getParent(HWND hwnd) override;
  Result<void> getGUIThreadInfo(DWORD threadId, GUITHREADINFO& info) override;
  Result<std::u16string> getWindowsDirectory() override;

  // Shell
  Result<int> shQueryUserNotificationState() override;
  Result<UINT> dragQueryFile(HDROP drop, UINT index, std::span<char16_t> buffer) override;

  // Clipboard
  Result<void> openClipboard(HWND newOwner) override;
  Result<void> closeClipboard() override;
  Result<void> emptyClipboard() override;
  Result<HGLOBAL> setClipboardData(UINT format, HGLOBAL memory) override;
  Result<HGLOBAL> getClipboardData(UINT format) override;
  bool isClipboardFormatAvailable(UINT format) override;
  Result<UINT> enumClipboardFormats(UINT format) override;
  Result<int> countClipboardFormats() override;
  DWORD getClipboardSequenceNumber() override;
  Result<UINT> registerClipboardFormat(std::u16string_view name) override;
  Result<std::u16string> getClipboardFormatName(UINT format) override;
  HWND getClipboardOwner() override;

  // GlobalMemory
  Result<HGLOBAL> globalAlloc(UINT flags, size_t bytes) override;
  Result<std::byte*> globalLock(HGLOBAL memory) override;
  Result<bool> globalUnlock(HGLOBAL memory) override;
  Result<size_t> globalSize(HGLOBAL memory) override;
  Result<void> globalFree(HGLOBAL memory) override;

 private:
  friend class Driver;
  friend class DesktopLink;
  friend class DesktopHost;
  friend struct ThreadExitNotifier;
  explicit Desktop(DesktopOptions options);
  void threadEnded(DWORD threadId);
  void runInput(std::stop_token stop);

  std::unique_ptr<DesktopState> s_;
  std::unique_ptr<Driver> driver_;
  std::unique_ptr<DesktopLink> link_;  // set when attached to a desktop host
};

}  // namespace vrel::win
