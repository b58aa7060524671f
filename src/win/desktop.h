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
// SetWinEventHook, ShowWindow, OpenClipboard, GlobalAlloc, DragQueryFileW, OleInitialize,
// RegisterWindowMessageW...);
// An OLE call that fails so answers the code as an HRESULT (hresultFromWin32).
// a call without an error result returns its failure value (GetSystemMetrics 0,
// GetForegroundWindow none, PeekMessageW false, GetClipboardSequenceNumber 0...).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "win/clipboard.h"
#include "win/global_memory.h"
#include "win/interface_desktop.h"
#include "win/menus.h"
#include "win/monitors.h"
#include "win/ole_drag.h"
#include "win/paint_surfaces.h"
#include "win/program_desktop.h"
#include "win/windows.h"

namespace vrel::win {

class DesktopLink;
class Driver;
struct DesktopState;
struct ThreadExitNotifier;
struct ThreadTimer;
struct WindowAccess;

struct DesktopOptions {
  // Monitors, the primary first with its top-left corner at 0,0; others may lie left of or
  // above it, so the virtual screen's origin may be negative.
  std::vector<RECT> monitors{RECT{0, 0, 1920, 1080}};
  // Each monitor's work area and DPI, in the order of `monitors`; missing ones are the full
  // rectangle and 96.
  std::vector<RECT> workAreas{};
  std::vector<UINT> dpis{};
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
  // The clock of timers, message times and double clicks.
  const Clock* clock = &systemClock();
};

class Desktop final : public InterfaceDesktop, public std::enable_shared_from_this<Desktop> {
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

  // Where BeginPaint's device contexts come from (win/paint_surfaces.h).
  void setPaintSurfaces(std::shared_ptr<PaintSurfaces> surfaces);

  // Joins the computer whose desktop host listens in `folder`; before any other call. The
  // desktop ends its part there when it is destroyed or its process ends.
  Result<void> attachToHost(const std::string& folder);

  std::weak_ptr<const void> lifetime() override;

  // Its drawing layer (win/gdi/graphics.h).
  Gdi& gdi() override;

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
  Result<UINT> registerWindowMessage(std::u16string_view name) override;

  // Hooks
  Result<HHOOK> setWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) override;
  Result<void> unhookWindowsHookEx(HHOOK hook) override;
  LRESULT callNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) override;

  // RawInput
  Result<ATOM> registerClassEx(const WNDCLASSEXW& wc) override;
  Result<void> unregisterClass(std::u16string_view className, HINSTANCE instance) override;
  Result<WNDCLASSEXW> getClassInfoEx(HINSTANCE instance, std::u16string_view className) override;
  Result<HWND> createWindowEx(DWORD exStyle, std::u16string_view className, std::u16string_view windowName,
                              DWORD style, int x, int y, int width, int height, HWND parent,
                              HINSTANCE instance, uint64_t menu = 0, void* createParam = nullptr) override;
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
  int toUnicodeEx(UINT vk, UINT scan, std::span<const uint8_t, 256> keyState, std::span<char16_t> buffer, UINT flags,
                  HKL layout) override;
  int getKeyNameText(LPARAM lParam, std::span<char16_t> buffer) override;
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
  Result<POINT> dragQueryPoint(HDROP drop) override;
  void dragFinish(HDROP drop) override;
  void dragAcceptFiles(HWND hwnd, bool accept) override;
  Result<void> shellNotifyIcon(DWORD message, const NOTIFYICONDATAW& data) override;
  Result<intptr_t> shellExecute(HWND hwnd, std::u16string_view verb, std::u16string_view file,
                                std::u16string_view parameters, std::u16string_view directory, int show) override;

  // OleDragDrop
  HRESULT oleInitialize() override;
  void oleUninitialize() override;
  HRESULT registerDragDrop(HWND hwnd, IDropTarget* target) override;
  HRESULT revokeDragDrop(HWND hwnd) override;
  HRESULT doDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) override;
  void releaseStgMedium(STGMEDIUM* medium) override;

  // Menus
  Result<HMENU> createPopupMenu() override;
  Result<void> appendMenu(HMENU menu, UINT flags, uint64_t id, std::u16string_view text) override;
  Result<void> destroyMenu(HMENU menu) override;
  Result<int> trackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) override;
  Result<bool> getOpenFileName(OPENFILENAMEW& dialog) override;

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

  // Monitors
  HMONITOR monitorFromPoint(POINT point, DWORD flags) override;
  HMONITOR monitorFromRect(const RECT& rect, DWORD flags) override;
  HMONITOR monitorFromWindow(HWND hwnd, DWORD flags) override;
  Result<MONITORINFO> getMonitorInfo(HMONITOR monitor) override;
  Result<UINT> getDpiForWindow(HWND hwnd) override;
  Result<std::pair<UINT, UINT>> getDpiForMonitor(HMONITOR monitor, int type) override;
  Result<int> getSystemMetricsForDpi(int index, UINT dpi) override;
  Result<void> setCurrentProcessExplicitAppUserModelID(std::u16string_view id) override;

  // Windows
  LRESULT sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  Result<int64_t> getWindowLongPtr(HWND hwnd, int index) override;
  Result<int64_t> setWindowLongPtr(HWND hwnd, int index, int64_t value) override;
  Result<void> setWindowText(HWND hwnd, std::u16string_view text) override;
  std::u16string getWindowText(HWND hwnd) override;
  int getWindowTextLength(HWND hwnd) override;
  HWND getDlgItem(HWND parent, int id) override;
  int getDlgCtrlID(HWND hwnd) override;
  Result<void> setDlgItemText(HWND parent, int id, std::u16string_view text) override;
  bool enableWindow(HWND hwnd, bool enable) override;
  bool isWindowEnabled(HWND hwnd) override;
  bool isWindow(HWND hwnd) override;
  bool isChild(HWND parent, HWND hwnd) override;
  HWND getAncestor(HWND hwnd, UINT flags) override;
  Result<void> enumWindows(const std::function<bool(HWND)>& each) override;
  void enumChildWindows(HWND parent, const std::function<bool(HWND)>& each) override;
  Result<RECT> getClientRect(HWND hwnd) override;
  Result<RECT> getWindowRect(HWND hwnd) override;
  Result<POINT> clientToScreen(HWND hwnd, POINT point) override;
  Result<POINT> screenToClient(HWND hwnd, POINT point) override;
  Result<void> setWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) override;
  Result<void> moveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) override;
  Result<HDWP> beginDeferWindowPos(int count) override;
  Result<HDWP> deferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                              UINT flags) override;
  Result<void> endDeferWindowPos(HDWP batch) override;
  Result<void> showScrollBar(HWND hwnd, int bar, bool show) override;
  int setScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool redraw) override;
  Result<void> getScrollInfo(HWND hwnd, int bar, SCROLLINFO& info) override;
  HWND setFocus(HWND hwnd) override;
  HWND getFocus() override;
  HWND getActiveWindow() override;
  HWND setCapture(HWND hwnd) override;
  Result<void> releaseCapture() override;
  HWND getCapture() override;
  Result<void> invalidateRect(HWND hwnd, const RECT* rect, bool erase) override;
  Result<void> validateRect(HWND hwnd, const RECT* rect) override;
  Result<void> updateWindow(HWND hwnd) override;
  Result<void> redrawWindow(HWND hwnd, const RECT* rect, UINT flags) override;
  std::optional<RECT> getUpdateRect(HWND hwnd) override;
  HDC beginPaint(HWND hwnd, PAINTSTRUCT& paint) override;
  void endPaint(HWND hwnd, const PAINTSTRUCT& paint) override;
  Result<uint64_t> setTimer(HWND hwnd, uint64_t id, UINT milliseconds) override;
  Result<void> killTimer(HWND hwnd, uint64_t id) override;
  bool setWindowSubclass(HWND hwnd, SUBCLASSPROC proc, uint64_t id, uint64_t refData) override;
  bool removeWindowSubclass(HWND hwnd, SUBCLASSPROC proc, uint64_t id) override;
  LRESULT defSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  int16_t getKeyState(int vk) override;
  ULONG_PTR getMessageExtraInfo() override;
  Result<intptr_t> dialogBoxIndirectParam(HINSTANCE instance, std::span<const std::byte> dialogTemplate, HWND owner,
                                          DLGPROC proc, LPARAM initParam) override;
  Result<void> endDialog(HWND dialog, intptr_t result) override;
  bool isDialogMessage(HWND dialog, const MSG& msg) override;
  Result<int> messageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) override;

 private:
  friend class Driver;
  friend class DesktopLink;
  friend class DesktopHost;
  friend struct ThreadExitNotifier;
  friend struct WindowAccess;
  friend struct OleAccess;
  friend Result<HWND> dropFilesOn(Desktop& desktop, HWND hwnd, std::span<const std::u16string> paths, POINT at);
  explicit Desktop(DesktopOptions options);
  void threadEnded(DWORD threadId);
  void runInput(std::stop_token stop);
  // Windows (window_*.cpp).
  void registerSystemClasses();
  // Runs the window's procedure through its subclasses, on the calling thread.
  LRESULT callWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // Takes the thread's first queued message that matches (leaves it with `remove` false);
  // input that no window takes is dropped. False when none matches. Under `lock`.
  bool takeQueued(std::unique_lock<std::mutex>& lock, DWORD id, MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax,
                  bool remove);
  // Resolves queued input to its window (hit test, capture, focus, activation, double
  // clicks) and follows it in the thread's key state; false when no window takes it.
  bool resolveInput(MSG& msg);
  bool resolveMouse(MSG& msg);
  // WM_PAINT or WM_TIMER for the calling thread when one is due; under the lock.
  bool takeSynthesized(MSG& msg, HWND hwnd);
  // Schedules the timer's next expiry on the desktop's clock; under the lock.
  void armTimer(DWORD thread, const ThreadTimer& timer);
  // After a synthesized WM_PAINT: a procedure that did not paint is not asked again.
  void paintDispatched(const MSG& msg);
  // Moves and sizes a window and sends what that makes.
  Result<void> placeWindow(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
  // An attached program's own table follows what it asked its host to show or hide.
  void showOwnWindow(HWND hwnd, int cmdShow);
  void destroyTree(HWND hwnd);
  // Runs a modal loop on the calling thread until `done` answers true.
  void modalLoop(HWND dialog, const std::function<bool()>& done);

  std::unique_ptr<DesktopState> s_;
  std::unique_ptr<Driver> driver_;
  std::unique_ptr<DesktopLink> link_;  // set when attached to a desktop host
  std::shared_ptr<PaintSurfaces> paint_;
};

}  // namespace vrel::win
