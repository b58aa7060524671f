// The Windows build's desktop: the same interfaces as the simulated one, each call made on the
// system itself (user32, kernel32, shell32, comctl32, shcore, the Magnification API). Built only
// for Windows.
//
// Callbacks are the interfaces' (std::function); the system calls one trampoline per kind:
// - window procedures: one system class per registered class, its procedure looked up by the
//   window's class atom;
// - low-level hooks: one system hook per thread and kind while the thread has one of ours; its
//   procedures run last installed first, a non-zero answer swallows the event, else the
//   system's next hook runs. callNextHookEx therefore answers 0, as the stand-in's does;
// - WinEvent hooks: out of context, on the installing thread while it pumps.
// - dialog procedures: one system procedure, each dialog's looked up by its window on its
//   thread; subclass procedures: one system procedure, each of our pairs of procedure and id
//   given an id of its own;
// - enumerations: the callback travels in the call's context value.
// The desktop registers the common controls' classes when it is made; a check box or radio
// button it makes is drawn without the visual style (win/system/system_controls.h).
// The functions that older systems lack (GetDpiForWindow, GetDpiForMonitor,
// GetSystemMetricsForDpi, SetCurrentProcessExplicitAppUserModelID) are looked up at first use
// and fail with ERROR_PROC_NOT_FOUND where missing.
// Records (MSG, INPUT, hook records, Raw Input buffers, CREATESTRUCTW, WINDOWPOS, MINMAXINFO,
// DRAWITEMSTRUCT, PAINTSTRUCT, SCROLLINFO, MONITORINFO, FORMATETC, STGMEDIUM) have the system's
// 64-bit layout, so hook and window procedures read the system's own through lParam; the OLE
// objects' tables are the system's interfaces, so ole32 calls our objects directly. The
// OPENFILENAMEW record is ours and is translated.
#pragma once

#include <memory>

#include "win/interface_desktop.h"
#include "win/system/system_gdi.h"

namespace vrel::win {

class SystemDesktop final : public InterfaceDesktop, public std::enable_shared_from_this<SystemDesktop> {
 public:
  static std::shared_ptr<SystemDesktop> create();
  // The one desktop of this process, made at first use.
  static SystemDesktop& processDefault();

  std::weak_ptr<const void> lifetime() override;

  // The drawing calls on the system's device contexts (win/system/system_gdi.h).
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
                              DWORD style, int x, int y, int width, int height, HWND parent, HINSTANCE instance,
                              uint64_t menu = 0, void* createParam = nullptr) override;
  Result<void> destroyWindow(HWND hwnd) override;
  LRESULT defWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  Result<void> registerRawInputDevices(std::span<const RAWINPUTDEVICE> devices, UINT cbSize) override;
  Result<UINT> getRawInputData(HRAWINPUT input, UINT command, std::span<std::byte> data, UINT headerSize) override;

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

  // Menus
  Result<HMENU> createPopupMenu() override;
  Result<void> appendMenu(HMENU menu, UINT flags, uint64_t id, std::u16string_view text) override;
  Result<void> destroyMenu(HMENU menu) override;
  Result<int> trackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) override;
  Result<bool> getOpenFileName(OPENFILENAMEW& dialog) override;

  // OleDragDrop: our objects are handed to the system as they are.
  HRESULT oleInitialize() override;
  void oleUninitialize() override;
  HRESULT registerDragDrop(HWND hwnd, IDropTarget* target) override;
  HRESULT revokeDragDrop(HWND hwnd) override;
  HRESULT doDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) override;
  void releaseStgMedium(STGMEDIUM* medium) override;

 private:
  SystemDesktop() = default;

  SystemGdi gdi_;
};

}  // namespace vrel::win
