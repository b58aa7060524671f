// The test driver of a simulated desktop: it acts as a person at the computer (moves the
// mouse, presses buttons and keys, brings windows to the foreground, changes the screens,
// copies in other programs) and reads back what the programs did (injected records, cursor,
// hooks, posted messages, the input the local system saw, the clipboard, the global memory
// they hold).
//
// Physical input waits until the desktop has run it through Raw Input and the hooks, and
// fails when a hook did not answer in time (the real system would have dropped the hook).
// It must not be called from inside a hook. Read-backs first wait for queued input (their
// hook faults stay for settle and hookFaults).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "win/menus.h"
#include "win/ole_drag.h"
#include "win/shell.h"
#include "win/types.h"

namespace vrel::win {

class Desktop;

enum class MouseButton { kLeft, kRight, kMiddle, kX1, kX2 };

// One SendInput record as a program handed it.
struct InjectedRecord {
  INPUT input;
  DWORD threadId = 0;  // the injecting thread
  DWORD processId = 0;  // and its program
};

// One event that passed every hook and reached the system, as the hooks saw it.
struct SeenInput {
  UINT message = 0;  // WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEWHEEL, WM_KEYDOWN, WM_SYSKEYUP...
  POINT pt;          // mouse events
  DWORD mouseData = 0;
  DWORD vkCode = 0;  // key events; VK_PACKET with the UTF-16 unit in scanCode for Unicode input
  DWORD scanCode = 0;
  DWORD flags = 0;  // LLMHF_* or LLKHF_*
  ULONG_PTR extraInfo = 0;
  HWND foreground{};
};

struct HookInfo {
  HHOOK handle{};
  int type = 0;  // WH_MOUSE_LL or WH_KEYBOARD_LL
  DWORD threadId = 0;
};

struct PostedMessage {
  DWORD threadId = 0;
  HWND hwnd{};
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// A window of another program, for foreground and window-from-point tests.
struct ForeignWindow {
  std::u16string className;
  std::u16string title;
  DWORD processId = 0;
  std::u16string imageName;  // e.g. u"C:\\Games\\cs2.exe"
  RECT rect;
  bool visible = true;
  HKL layout{0x04090409};
  // Set: a child window (WS_CHILD) of that window, on its thread and in its process, which
  // then take the place of processId and imageName.
  HWND parent{};
  bool acceptsFiles = false;  // WS_EX_ACCEPTFILES: a drop of files reaches it as WM_DROPFILES
};

// Another program, as it copies or holds the clipboard.
struct OtherProgram {
  DWORD processId = 4100;
  std::u16string imageName = u"C:\\Program Files\\Other\\other.exe";
};

// One format that another program puts on the clipboard.
struct ClipboardData {
  UINT format = 0;      // a predefined format, or 0 with `name`
  std::u16string name;  // a registered format, registered by the copy when new
  std::vector<std::byte> bytes;
};

// What a person copies, in the form programs put it on the clipboard.
ClipboardData clipboardText(std::string_view utf8);       // CF_UNICODETEXT with its NUL
ClipboardData clipboardHtml(std::string_view fragment);   // "HTML Format" as a browser writes it
Result<ClipboardData> clipboardFiles(std::span<const std::u16string> paths);  // CF_HDROP

struct ClipboardFormatState {
  UINT format = 0;
  std::u16string name;  // registered formats, and the predefined ones the stand-in knows
  std::vector<std::byte> bytes;
  bool synthesized = false;  // offered by the system, not set by a program
};

struct ClipboardContent {
  DWORD sequence = 0;
  HWND owner{};
  DWORD ownerProcess = 0;
  DWORD openThread = 0;  // the thread that has it open; 0 when closed
  std::vector<ClipboardFormatState> formats;  // in publication order

  const ClipboardFormatState* find(UINT format) const;
  // CF_UNICODETEXT up to its NUL, as UTF-8.
  std::optional<std::string> text() const;
  // The paths of CF_HDROP; an error when there is none or the block is malformed.
  Result<std::vector<std::u16string>> files() const;
};

// A screen as the driver sets it: its full rectangle, its work area and its DPI.
struct MonitorLayout {
  RECT full;
  RECT work;
  UINT dpi = 96;
};

struct GlobalBlockState {
  HGLOBAL handle{};
  size_t size = 0;
  UINT locks = 0;
  bool clipboardOwned = false;
};

struct GlobalMemoryState {
  std::vector<GlobalBlockState> blocks;  // live ones, oldest first
  std::vector<std::string> faults;       // misuses (win/global_memory.h), oldest first
  // Blocks the program still has to free: what it leaks when it ends now.
  size_t programBlocks() const;
};

// A modal box that a program showed: a message box, a dialog, a popup menu or the open-file
// dialog.
struct ShownBox {
  HWND window{};
  HWND owner{};
  std::string kind;  // "message_box", "dialog", "menu" or "open_file"
  std::u16string caption;
  std::u16string text;  // a message box's text; the open-file dialog's filter
  UINT type = 0;        // a message box's MB_* flags, a menu's TPM_* flags
  std::vector<MenuItem> items;  // a menu's
  POINT at;                     // where a menu opened
  std::optional<intptr_t> answer;  // set once it ended: the button, the item (0: none)
  std::optional<std::u16string> path;  // the file the open-file dialog chose
  DWORD thread = 0;  // the thread that waits for it
};

struct TrayIcon {
  HWND hwnd{};
  UINT id = 0;
  UINT callbackMessage = 0;
  HICON icon{};
  std::u16string tip;
};

// One ShellExecuteW a program made.
struct ShellRun {
  HWND hwnd{};
  std::u16string verb, file, parameters, directory;
  int show = 0;
};

struct WindowState {
  bool exists = false;
  bool visible = false;
  bool minimized = false;
  uint8_t alpha = 255;  // SetLayeredWindowAttributes with LWA_ALPHA
  bool foreground = false;
  std::u16string className;
  DWORD exStyle = 0;
  DWORD processId = 0;
};

// What a person sees of a window or control of this computer's programs.
struct ControlState {
  std::u16string className;
  std::u16string text;
  RECT rect;  // on the screen
  DWORD style = 0;
  bool visible = false;
  bool enabled = false;
  bool focused = false;
  int id = 0;
  int64_t checked = 0;   // buttons: BST_*
  int selected = -1;     // list and combo boxes
  int position = 0;      // trackbars
  std::vector<std::u16string> items;  // list and combo boxes
};

// The name of the thread that runs each desktop's input through Raw Input and the low-level
// hooks, the part Windows' own input thread plays; profilers and benchmarks tell it apart.
inline constexpr std::string_view kInputThreadName = "vrel-win-input";

class Driver {
 public:
  explicit Driver(Desktop& desktop) : d_(desktop) {}

  // A relative motion of the mouse in device counts (the cursor moves speed/10 times that).
  // Mouse hooks see the point it aims at, also beyond the screen's edge; the cursor stops there.
  Result<void> moveBy(int dx, int dy);
  // The same motion as the mouse reports it on its own schedule: handed to the system's input
  // thread without waiting for the hooks to answer or the cursor to move. A hook that did not
  // answer in time is reported by the next settle().
  void deviceMoveBy(int dx, int dy);
  // An absolute device (tablet, remote desktop) placing the cursor at a pixel.
  Result<void> moveTo(int x, int y);
  Result<void> button(MouseButton button, bool down);
  Result<void> click(MouseButton button);
  // One notch is WHEEL_DELTA; positive is away from the user (or to the right).
  Result<void> wheel(int delta);
  Result<void> hwheel(int delta);
  // A physical key by scan code (set 1) and E0 prefix; its virtual key follows the layout of
  // the foreground window's thread.
  Result<void> key(uint16_t scan, bool extended, bool down);
  // A physical key by virtual key, through the US English layout (VK_RCONTROL is the E0 1D key).
  Result<void> keyVk(uint8_t vk, bool down);
  // Types the UTF-8 text key by key, with Shift where the US layout needs it.
  Result<void> typeText(std::string_view text);
  // Waits until every queued event has been run; fails when a hook did not answer in time
  // for an event not yet reported (SendInput's among them).
  Result<void> settle();
  // Settles, then waits until `thread` has run everything posted to it (Raw Input among
  // them) and waits in GetMessageW; a thread that ends counts as idle. Fails after 5 s.
  Result<void> waitIdle(DWORD thread);

  HWND createWindow(const ForeignWindow& window);
  // Raises EVENT_SYSTEM_FOREGROUND as the system does.
  Result<void> setForeground(HWND hwnd);
  // The keyboard focus of the window's thread, as a click into a control of it gives.
  Result<void> setFocus(HWND hwnd);
  // The GUI_* flags of the window's thread (a menu opened over it: GUI_INMENUMODE...).
  Result<void> setGuiThreadFlags(HWND hwnd, DWORD flags);
  // A program of the process table; endProcess also removes its windows, and with them its
  // clipboard ownership and a clipboard it held open.
  void setProcess(DWORD processId, std::u16string imageName);
  void endProcess(DWORD processId);

  // Another program copies: it opens the clipboard with a hidden window of its own, empties
  // it, sets the formats in order and closes it. While the clipboard is open elsewhere it
  // waits up to `patience` for it to close, as a program retrying OpenClipboard does; past
  // that it fails, as that program's copy would.
  Result<void> copy(std::span<const ClipboardData> formats, const OtherProgram& program = {},
                    std::chrono::milliseconds patience = {});
  // Another program opens the clipboard and keeps it open for `duration`, or until
  // releaseClipboard without one. Fails while the clipboard is open elsewhere.
  Result<void> holdClipboard(std::optional<std::chrono::milliseconds> duration = std::nullopt,
                             const OtherProgram& program = {});
  // Ends the hold of holdClipboard; nothing when no other program holds the clipboard.
  void releaseClipboard();
  ClipboardContent clipboard();
  // The same without its formats: cheap enough to ask every millisecond whatever the content.
  ClipboardContent clipboardState();
  // The next change takes the number after this one (to cross the 32-bit wrap, say).
  void setClipboardSequence(DWORD sequence);
  GlobalMemoryState globalMemory();
  // At a desktop host: the global memory of the attached program with that process id, asked
  // of its process. Fails when no such program is attached or it does not answer in 5 s.
  Result<GlobalMemoryState> programGlobalMemory(DWORD processId);
  WindowState windowState(HWND hwnd);
  void setMinimized(HWND hwnd, bool minimized);
  // What SHQueryUserNotificationState reports (QUNS_*; a full-screen game is
  // QUNS_RUNNING_D3D_FULL_SCREEN).
  void setNotificationState(int state);
  // This process's scheduling class (SetPriorityClass); NORMAL_PRIORITY_CLASS at start.
  DWORD priorityClass();
  // A person switches the thread's input language: its layout changes, a pending dead key is
  // dropped and each of its top-level windows gets WM_INPUTLANGCHANGE (wParam the character
  // set, lParam the layout).
  void setKeyboardLayout(DWORD threadId, HKL layout);
  // The screens, primary first; each one's work area is its full rectangle and its DPI 96.
  void setMonitors(std::vector<RECT> monitors);
  // The screens change: the top-level windows of this process get WM_DISPLAYCHANGE, and those
  // on a screen whose DPI changed WM_DPICHANGED with their rectangle scaled as suggestion.
  void setScreens(std::vector<MonitorLayout> screens);
  // SetCurrentProcessExplicitAppUserModelID's value; empty before.
  std::u16string appUserModelId();
  void setMouseSpeed(UINT speed);
  void setHookTimeout(std::chrono::milliseconds timeout);
  // Hands every record SendInput takes from now on to `sink`, on the injecting thread.
  void onInjected(std::function<void(const InjectedRecord&)> sink);
  // Every box a program of this desktop shows is also handed to `sink` as it opens, on the
  // showing thread (nullptr: no longer).
  void onBox(std::function<void(const ShownBox&)> sink);
  // Runs `sink` on a program's thread as each CloseClipboard of a program in this process
  // returns, before the program goes on: what another program does the moment the clipboard
  // frees (nullptr: no longer).
  void onClipboardClosed(std::function<void()> sink);

  // The read-backs of records keep the most recent 4,096 of each kind (injected records,
  // posted messages, local input); the control endpoint's record file keeps every one.
  // The windows of this computer's programs, as a person uses them. A control is found by its
  // id among the descendants of `parent`; points are in the window's client area. Each waits
  // until the window's thread has taken what it did (it must be pumping, and not be the
  // caller's).
  Result<HWND> control(HWND parent, int id);
  Result<void> clickAt(HWND hwnd, POINT client, MouseButton button = MouseButton::kLeft);
  Result<void> doubleClickAt(HWND hwnd, POINT client);
  // Fails, clicking nothing, when another window lies over the control's centre.
  Result<void> clickControl(HWND parent, int id);
  // Presses at `from`, moves in `steps` equal moves to `to` and releases there.
  Result<void> drag(HWND hwnd, POINT from, POINT to, int steps = 4);
  // Clicks into the control and types the text.
  Result<void> typeInto(HWND parent, int id, std::string_view text);
  // Clicks the row of a list box, or opens a combo box and clicks the row of its list.
  Result<void> selectItem(HWND parent, int id, int index);
  // Drags a trackbar's thumb to the position.
  Result<void> dragTrackbar(HWND parent, int id, int position);
  // The close box of a top-level window (WM_CLOSE), and a resize by its frame.
  Result<void> closeWindow(HWND hwnd);
  Result<void> resizeWindow(HWND hwnd, int width, int height);
  ControlState controlState(HWND hwnd);
  // The modal boxes shown so far, oldest first; the answers the next message boxes take at
  // once; and the person's answer to the open box: a click on its button with that id.
  std::vector<ShownBox> shownBoxes();
  void scriptAnswers(std::vector<int> answers);
  Result<void> answerBox(int buttonId);
  // Waits until a modal box is open; fails after 5 s.
  Result<ShownBox> waitForBox();
  // The person's choice in the open popup menu (0 dismisses it), and in the open-file dialog
  // (none cancels it); paths that the next open-file dialogs take at once.
  Result<void> chooseMenuItem(int id);
  Result<void> chooseFile(std::optional<std::u16string> path);
  void scriptFiles(std::vector<std::optional<std::u16string>> paths);

  // The notification area: the icons there, and a click on one (the icon's callback message
  // with its id and the mouse message, WM_LBUTTONDBLCLK or WM_RBUTTONUP say).
  std::vector<TrayIcon> trayIcons();
  Result<void> clickTray(HWND hwnd, UINT id, UINT mouseMessage);
  // The shell starts again, as when the file explorer ended and came back: every icon of the
  // notification area is gone, and each top-level window of this process's programs gets the
  // registered message kTaskbarCreated. Waits until their threads took it.
  Result<void> restartTaskbar();
  // What ShellExecuteW was asked, and the results the next calls give.
  std::vector<ShellRun> shellRuns();
  void scriptShellResults(std::vector<intptr_t> results);
  // Files dropped from the file explorer on a window that accepts them, at a client point.
  Result<void> dropFiles(HWND hwnd, const std::vector<std::u16string>& paths, POINT client);
  // The person drags files from the file explorer, from where the cursor is: the drag follows
  // the pointer (moveTo, moveBy) until the left button comes up (the drop) or Escape is
  // pressed, calling the drop targets of this computer's programs on the way, each in its
  // program. Returns once the drag runs; fails while another of the person's drags runs.
  Result<void> startFileDrag(const std::vector<std::u16string>& paths);
  // The same, whole: presses the left button at the screen point `from`, starts the drag,
  // moves in `steps` equal moves to `to`, releases there; the drag's record once it ended.
  Result<DragRecord> dragFiles(const std::vector<std::u16string>& paths, POINT from, POINT to, int steps = 4);
  // The drags run on this desktop (DoDragDrop of its programs' threads, the person's drags),
  // oldest first; and the latest once it has ended, waiting up to 5 s.
  std::vector<DragRecord> drags();
  Result<DragRecord> waitDragEnded();

  std::vector<InjectedRecord> injected();
  void clearInjected();
  POINT cursorPos();
  bool cursorHidden();
  bool keyDown(uint8_t vk);
  std::vector<HookInfo> hooks();  // in call order: last installed first
  std::vector<PostedMessage> postedMessages();
  std::vector<SeenInput> localInput();
  void clearLocalInput();
  std::vector<std::string> hookFaults();
  std::optional<intptr_t> dpiAwareness();

 private:
  Result<void> physical(const INPUT& input);
  // Waits until the thread of the window has taken what was done to it.
  Result<void> settleWindow(HWND hwnd);
  // SendMessageW with values only, also to a window of a program attached to this host, whose
  // process runs it.
  LRESULT sendValue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The hidden clipboard window of `program`, made at its first use. Under the desktop's lock.
  HWND clipboardWindow(const OtherProgram& program);
  Desktop& d_;
};

}  // namespace vrel::win
