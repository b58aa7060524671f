// The simulated desktop's state, shared by its source files. Everything is guarded by `mu`.
// A change is announced only to those who wait for it: the input thread on `inputCv`, whoever
// runs input on `hookCv`, each simulated thread on its own `wake`, callers of the driver on
// `processedCv` and `idleCv`. What the desktop records of its input and messages is kept for
// the last kRecordWindow of each.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/thread_wake.h"

namespace vrel::win {

class DesktopLink;
struct TargetCall;

// Down or up, by virtual key: what GetAsyncKeyState reads.
using KeyStates = std::array<bool, 256>;

// A hook call handed to the installing thread, answered when that thread pumps.
struct HookCall {
  // At a host: what matches the answer of the program the thread is in. In an attached
  // program: the host's call to answer.
  uint64_t id = 0;
  HHOOK hook{};
  HOOKPROC proc;
  WPARAM message = 0;
  MSLLHOOKSTRUCT mouse;
  KBDLLHOOKSTRUCT key;
  bool isMouse = true;
  LRESULT result = 0;
  bool done = false;
};

// A program of this computer attached from another process (win/desktop_host.h): what the
// desktop hands to one of its threads goes over that program's connection. Called under the
// desktop's lock; it never waits for the program.
class RemoteProcess {
 public:
  virtual ~RemoteProcess() = default;
  virtual void hookCall(DWORD thread, const HookCall& call) = 0;
  virtual void post(DWORD thread, const MSG& msg) = 0;
  virtual void winEvent(DWORD thread, HWINEVENTHOOK hook, DWORD event, HWND hwnd, DWORD eventThread, DWORD time) = 0;
  // Raw Input that the thread holds back until its next hook call or the release at the end
  // of the event, so that the event's hook runs first and the next event's hook after.
  virtual void rawInput(DWORD thread, HWND target, HRAWINPUT handle, const std::vector<std::byte>& buffer) = 0;
  virtual void releaseRawInput(DWORD thread) = 0;
  virtual void metrics(const std::vector<RECT>& monitors, const std::vector<RECT>& workAreas,
                       const std::vector<UINT>& dpis, UINT mouseSpeed) = 0;
  virtual void keys(const KeyStates& keys) = 0;
  // Files dropped on the thread's window: the program takes the drop block into its own global
  // memory and queues WM_DROPFILES.
  virtual void dropFiles(DWORD thread, HWND window, const std::vector<std::byte>& block) = 0;
  virtual DWORD processId() const = 0;
  // Asks the program for its global memory; outside the desktop's lock.
  virtual Result<GlobalMemoryState> globalMemory() = 0;
  // Returns once the program's thread has run what it was given and waits for messages, or
  // fails after 5 s; outside the desktop's lock.
  virtual Result<void> waitIdle(DWORD thread) = 0;
  // What the program's control shows, asked of its process; outside the desktop's lock.
  virtual Result<ControlState> controlState(HWND window) = 0;
  // SendMessageW to the program's window, run in its process, for the driver; outside the
  // desktop's lock. Values only: a pointer in lParam means nothing in another process.
  virtual Result<LRESULT> sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // A drag's call on the drop target of the program's window, run in its process with a data
  // object there over `paths`; outside the desktop's lock.
  virtual Result<TargetCall> dropTargetCall(HWND window, const TargetCall& call,
                                            std::span<const std::u16string> paths) = 0;
};

// How many injected records, seen inputs and posted messages stay in memory.
inline constexpr size_t kRecordWindow = 4096;

// Appends to a record window, dropping the oldest beyond kRecordWindow.
template <typename T>
void keepRecent(std::deque<T>& window, T value) {
  window.push_back(std::move(value));
  if (window.size() > kRecordWindow) window.pop_front();
}

// A message sent to a window of another thread: run by that thread when it next takes
// messages (or waits in SendMessageW itself), answered to the sender.
struct SentMessage {
  HWND hwnd{};
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD sender = 0;
  LRESULT result = 0;
  bool done = false;
  // Set: what the thread runs in place of the window's procedure (a drop target's call).
  std::function<void()> task{};
};

// A timer of SetTimer: WM_TIMER comes when the thread's queue is empty and the desktop's
// clock has reached `due`.
struct ThreadTimer {
  HWND hwnd{};
  uint64_t id = 0;
  std::chrono::milliseconds interval{0};
  uint64_t generation = 0;  // a replaced or killed timer's callbacks find another, or none
  bool pending = false;     // due and not yet taken: one WM_TIMER however late it is
};

// The last button press of a thread, for double clicks.
struct LastClick {
  HWND hwnd{};
  UINT message = 0;
  DWORD time = 0;
  POINT pt;
};

struct SimThread {
  DWORD id = 0;
  std::thread::id os;
  bool foreign = false;  // a thread of another program, made by the driver
  RemoteProcess* remote = nullptr;  // a thread of an attached program
  DWORD process = 0;
  bool hasQueue = false;
  bool idle = false;  // waiting in GetMessageW with nothing left to run
  bool inGetMessage = false;  // asleep in GetMessageW itself, where it takes input handed to it
  bool quitRequested = false;
  int quitCode = 0;
  std::deque<MSG> queue;
  std::deque<std::shared_ptr<HookCall>> calls;
  std::deque<std::function<void()>> winEvents;  // out-of-context WinEvent calls
  HKL layout{0x04090409};
  HWND active{};  // GetGUIThreadInfo
  HWND focus{};
  DWORD guiFlags = 0;  // GUI_* menu and move modes
  // Wakes the thread itself: in GetMessageW, or waiting for input to run (awaitingProcessed).
  // Shared, so that a waker can notify it once it let go of the desktop's lock.
  std::shared_ptr<ThreadWake> wake = std::make_shared<ThreadWake>();
  bool awaitingProcessed = false;
  std::deque<std::shared_ptr<SentMessage>> sent;  // sent to this thread's windows, not yet run
  std::vector<ThreadTimer> timers;
  HWND capture{};
  LastClick lastClick;
  std::array<bool, 256> keyState{};  // GetKeyState: as the messages taken so far left the keys
  std::array<bool, 256> toggled{};
  char16_t deadKey = 0;  // the accent a dead key left for the next key
  ULONG_PTR extraInfo = 0;           // GetMessageExtraInfo
  int modalDepth = 0;                // nested dialog and message box loops running
  int oleInitialized = 0;            // OleInitialize calls not yet undone

  // Hook calls, WinEvents or sent messages it runs as soon as it waits for messages.
  bool hasCallsToServe() const { return !calls.empty() || !winEvents.empty() || !sent.empty(); }
  // Waits in GetMessageW with nothing left to run: what a driver waits for.
  bool settled() const { return idle && queue.empty() && !hasCallsToServe(); }
};

struct HookEntry {
  HHOOK handle{};
  int type = 0;
  HOOKPROC proc;
  DWORD thread = 0;
};

struct WinEventEntry {
  HWINEVENTHOOK handle{};
  DWORD eventMin = 0;
  DWORD eventMax = 0;
  WINEVENTPROC proc;
  DWORD process = 0;  // 0: all
  DWORD thread = 0;   // 0: all
  DWORD flags = 0;
  DWORD owner = 0;  // the installing thread
};

// What a standard control keeps of itself (its class's own state), in its window entry.
struct ControlData {
  virtual ~ControlData() = default;
};

struct Subclass {
  SUBCLASSPROC proc = nullptr;
  uint64_t id = 0;
  uint64_t refData = 0;
};

struct ScrollBarState {
  SCROLLINFO info;
  bool shown = false;  // the window's own bars follow WS_VSCROLL / WS_HSCROLL
};

struct WindowEntry {
  HWND handle{};
  std::u16string className;
  std::u16string title;
  HINSTANCE instance{};
  DWORD thread = 0;
  DWORD process = 0;
  bool messageOnly = false;
  bool visible = false;
  RECT rect;
  WNDPROC proc;
  DWORD exStyle = 0;
  bool minimized = false;
  uint8_t alpha = 255;
  DWORD style = 0;
  HWND parent{};  // the parent of a child window (WS_CHILD), the owner of another
  // What the owning program keeps of its windows; the desktop host knows only the above.
  uint64_t id = 0;  // a child's id (the menu argument of CreateWindowExW)
  int64_t userData = 0;
  UINT classStyle = 0;
  HBRUSH classBackground{};
  uint64_t font = 0;  // WM_SETFONT
  std::vector<Subclass> subclasses{};  // in installation order
  std::shared_ptr<ControlData> control{};
  ScrollBarState hScroll{}, vScroll{};
  int classHeight = 0;  // a height its class keeps whatever it is given (a drop-down combo box's); 0: none
  std::optional<RECT> update{};  // the part to repaint, in client coordinates
  bool erase = false;
  bool destroying = false;
  uint64_t createOrder = 0;  // children lie in this order from the top
  bool dropTarget = false;   // a drop target is registered on it (the object stays in its program)
  std::shared_ptr<RECT> dpiSuggestion{};  // the rectangle WM_DPICHANGED points at
};

struct ClassEntry {
  std::u16string name;
  HINSTANCE instance{};
  ATOM atom = 0;
  WNDPROC proc;
  UINT style = 0;
  bool system = false;  // a class of the system, found from every module
  HBRUSH background{};
  HICON icon{}, smallIcon{};
  HCURSOR cursor{};
};

// A deferred-positioning batch: the moves to make at its end.
struct DeferredMove {
  HWND hwnd{};
  HWND insertAfter{};
  int x = 0, y = 0, cx = 0, cy = 0;
  UINT flags = 0;
};

struct RawRegistration {
  DWORD flags = 0;
  HWND target{};
};

struct HotKeyEntry {
  HWND hwnd{};
  int id = 0;
  UINT modifiers = 0;  // MOD_*
  UINT vk = 0;
  DWORD thread = 0;  // the registering thread, which gets WM_HOTKEY
};

struct PendingInput {
  INPUT record;
  bool injected = false;
  uint64_t seq = 0;
  // A SetCursorPos: the hooks see a move to `warpedTo`; the cursor is already there.
  std::optional<POINT> warpedTo;
};

// A global memory block. Its bytes are shared with the clipboard entry once the clipboard
// took it, so that a hand-over copies nothing.
struct GlobalBlock {
  std::shared_ptr<std::vector<std::byte>> data;
  bool movable = false;
  UINT locks = 0;
  bool clipboardOwned = false;
  size_t charged = 0;  // counted against the memory limit (not the clipboard's own blocks)
  uint64_t lockCalls = 0;  // GlobalLock calls so far: the bytes change only through them
  // The paths DragQueryFileW last read, and the lock call count they were read at: a drop is
  // asked twice per path, and the block may have been written through a lock in between.
  std::optional<uint64_t> droppedAt{};
  std::vector<std::u16string> dropped{};
};

struct ClipboardEntry {
  UINT format = 0;
  std::shared_ptr<std::vector<std::byte>> data;  // null: synthesised, rendered when asked for
  HGLOBAL block{};  // the clipboard's block of it, once handed over or asked for
  bool synthesized = false;
  DWORD setAt = 0;  // the sequence number its SetClipboardData made; 0 when synthesised
};

struct ClipboardState {
  std::vector<ClipboardEntry> entries;  // in publication order
  DWORD openThread = 0;  // 0: closed
  HWND openWindow{};
  // A hold by another program that ends by itself (Driver::holdClipboard).
  std::optional<std::chrono::steady_clock::time_point> openUntil;
  bool ownerless = false;  // emptied by an opener without a window: no set until closed
  HWND owner{};
  DWORD sequence = 1;
};

struct FailRule {
  uint32_t code = 0;
  int remaining = 0;  // 0: until cleared
};

struct DesktopState {
  std::mutex mu;
  std::condition_variable inputCv;      // the input thread: input queued, or free to run again
  std::condition_variable hookCv;       // whoever runs input: a hook call answered
  std::condition_variable processedCv;  // callers waiting for queued input to have run
  std::condition_variable idleCv;       // callers waiting for a thread to go idle or end
  std::condition_variable clipboardClosedCv;  // other programs waiting to open the clipboard
  int threadsAwaitingProcessed = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  std::vector<RECT> monitors;
  std::vector<RECT> workAreas;  // one per monitor
  std::vector<UINT> dpis;       // one per monitor
  std::u16string appUserModelId;
  UINT mouseSpeed = 10;
  std::chrono::milliseconds hookTimeout{1000};
  DWORD processId = 0;
  HINSTANCE module{0x7FF600000000};

  std::map<std::thread::id, DWORD> osThreads;
  std::map<DWORD, SimThread> threads;
  DWORD nextThreadId = 0x1004;
  uint64_t nextHandle = 0x10010;

  std::vector<HookEntry> hooks;  // in installation order
  std::vector<WinEventEntry> winEventHooks;
  std::map<HWND, WindowEntry> windows;
  std::vector<HWND> zOrder;  // bottom first
  std::vector<ClassEntry> classes;
  std::map<HDWP, std::vector<DeferredMove>> deferred;
  std::vector<ShownBox> boxes;       // every modal box shown, oldest first
  std::deque<int> scriptedAnswers;   // what the next message boxes and menus answer at once
  // A program nobody drives: a message box without a scripted answer takes its default button.
  bool boxesByDefault = false;
  std::deque<std::optional<std::u16string>> scriptedFiles;  // what the next open-file dialogs choose
  std::map<HMENU, std::vector<MenuItem>> menus;
  std::vector<TrayIcon> trayIcons;
  std::vector<ShellRun> shellRuns;
  std::deque<intptr_t> scriptedShellResults;
  // Every box shown is also handed here (the control endpoint's log), outside `mu`.
  std::function<void(const ShownBox&)> boxSink;
  // Run after each CloseClipboard of an in-process program, on its thread, outside `mu`.
  std::function<void()> clipboardClosedSink;
  uint64_t nextCreateOrder = 1;
  uint64_t nextTimerGeneration = 1;
  const Clock* clock = nullptr;  // timers and message times
  // The atom table of class names and clipboard formats: lower-cased name to atom, and each
  // atom's name as first given.
  std::map<std::u16string, ATOM> atoms;
  std::map<ATOM, std::u16string> atomNames;
  ATOM nextAtom = 0xC000;
  // Each process registers its own devices: by process and usage (generic desktop page).
  std::map<std::pair<DWORD, uint16_t>, RawRegistration> raw;
  std::vector<HotKeyEntry> hotKeys;
  std::deque<std::pair<HRAWINPUT, std::vector<std::byte>>> rawBuffers;
  std::map<DWORD, std::u16string> processes;  // image names
  std::u16string windowsFolder;
  DWORD priorityClass = NORMAL_PRIORITY_CLASS;
  HWND foreground{};
  HWND capture{};  // the window that takes the mouse (SetCapture), of any thread
  // Runs a message sent to a window of the serving thread (Desktop::callWindow).
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> runSent;
  int notificationState = QUNS_ACCEPTS_NOTIFICATIONS;

  POINT cursor;
  bool cursorHidden = false;
  DWORD magThread = 0;
  KeyStates keys{};
  bool numLock = true;
  std::optional<intptr_t> dpiAwareness;

  std::deque<PendingInput> inputQueue;
  std::vector<DWORD> remoteRawThreads;  // attached threads given the event's Raw Input
  uint64_t queuedSeq = 0;
  uint64_t processedSeq = 0;
  bool inputRunning = false;  // by the input thread, or at once by the thread that gave it
  // The thread whose low-level hooks are the only ones the queued input meets, and which takes
  // that input from the queue itself and calls its hooks in place (0: none does).
  DWORD inputTaker = 0;
  std::map<uint64_t, std::vector<std::string>> faultsBySeq;  // not yet reported by the driver
  std::vector<std::string> hookFaults;
  std::deque<InjectedRecord> injected;
  std::deque<SeenInput> seen;
  std::deque<PostedMessage> posted;
  std::map<std::string, FailRule, std::less<>> failures;

  // OLE drag and drop (ole_*.cpp): this program's registered drop targets, which hold a
  // reference until revoked, the drags run here, the latest last, and the thread of the
  // person's drag from the file explorer.
  std::map<HWND, IDropTarget*> dropTargets;
  std::deque<std::shared_ptr<DragRecord>> drags;
  std::condition_variable dragEndedCv;
  std::jthread personDrag;
  bool personDragging = false;  // from its start until its record has ended

  ClipboardState clipboard;
  std::map<HGLOBAL, GlobalBlock> blocks;
  std::map<HGLOBAL, bool> freedBlocks;  // true: freed by the clipboard
  std::vector<std::string> memoryFaults;
  size_t memoryLimit = 0;
  size_t memoryUsed = 0;
  // The hidden window through which each of the driver's other programs uses the clipboard.
  std::map<DWORD, HWND> foreignClipboardWindows;  // by process
  // Every injected record is also handed here (the control endpoint's log), outside `mu`.
  std::function<void(const InjectedRecord&)> injectedSink;
  // At a host: the number of the next hook call to an attached program, and the programs.
  uint64_t nextCallId = 1;
  std::vector<RemoteProcess*> attached;
  // In an attached program: its connection, which answers the host's hook calls.
  DesktopLink* link = nullptr;
  std::string hostFolder;  // the folder of the desktop host this desktop is, or is attached to

  bool stopping = false;
  std::jthread inputThread;

  // Helpers, called with `mu` held.
  DWORD time() const;
  // The calling thread, registered at its first call; at a host serving an attached program,
  // the thread of that program it acts for (ActAs).
  SimThread& current(Desktop& desktop);
  SimThread* thread(DWORD id);
  // The injected failure for `call`, consumed.
  std::optional<Error> failure(std::string_view call);
  RECT virtualScreen() const;
  // Gives every monitor a work area and a DPI (the full rectangle and 96 when not told).
  void completeMonitors();
  // The index of the monitor that holds most of the rectangle, or the nearest; -1 for none
  // with MONITOR_DEFAULTTONULL.
  int monitorOf(const RECT& rect, DWORD flags) const;
  // Raises a WinEvent for the window to every hook that wants it.
  void raiseWinEventLocked(DWORD event, HWND hwnd);
  POINT clampToScreen(int64_t x, int64_t y) const;
  uint64_t newHandle();
  // The atom of `name` in the atom table, added when new; 0 when the table is full.
  ATOM atomFor(std::u16string_view name);
  // A registered clipboard format's or window message's name in the atom table, checked as
  // those calls check it.
  Result<UINT> registerName(std::u16string_view name);
  // A thread of another program (the driver's).
  DWORD newForeignThread();
  // Runs hook calls queued for thread `id` (unlocking around each); true if any ran.
  bool serveCalls(std::unique_lock<std::mutex>& lock, DWORD id);
  // Waits until input up to `seq` has run, serving the caller's hook calls meanwhile.
  void waitProcessed(std::unique_lock<std::mutex>& lock, uint64_t seq, std::optional<DWORD> caller);
  // Tells the waiters of waitProcessed that input has run.
  void announceProcessed();
  // Wakes thread `id`, if it is a thread of this process, for what was handed to it.
  void wakeThread(DWORD id);
  // Wakes every waiter, for the desktop's end or a program's.
  void wakeAll();
  void postLocked(DWORD thread, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Queues keyboard or mouse input for the thread, which resolves it to its window when it
  // takes it (Desktop::resolveInput).
  void postInputLocked(DWORD thread, const MSG& msg);
  // The mouse event that passed the hooks goes to the window with the capture, else to the
  // top-level window under the cursor.
  void postMouseLocked(UINT message, DWORD mouseData, ULONG_PTR extraInfo);
  // Removes the window with its child and owned windows; the clipboard forgets it as owner.
  void removeWindowLocked(HWND hwnd);
  // The clipboard calls of `thread` (desktop_clipboard.cpp): the program's own and those of the
  // driver's other programs.
  DWORD clipboardOpener();  // 0 when closed
  Result<void> openClipboardBy(DWORD thread, HWND window);
  Result<void> closeClipboardBy(DWORD thread);
  Result<void> emptyClipboardBy(DWORD thread);
  Result<void> setClipboardDataBy(DWORD thread, UINT format, std::shared_ptr<std::vector<std::byte>> data,
                                  HGLOBAL block);
  // Closes the clipboard if `thread` holds it open (the thread or its program ended).
  void releaseClipboardOf(DWORD thread);
  ClipboardEntry* clipboardEntry(UINT format);
  // The entry's bytes, rendered first when it is synthesised.
  const std::vector<std::byte>& renderClipboardEntry(ClipboardEntry& entry);
  // Global memory (desktop_memory.cpp). A handle that is no live block is recorded as a
  // fault of `call`, and null returned.
  GlobalBlock* liveBlock(std::string_view call, HGLOBAL memory);
  GlobalMemoryState globalMemoryLocked() const;
  void freeBlock(HGLOBAL memory, bool byClipboard);
  HGLOBAL newClipboardBlock(std::shared_ptr<std::vector<std::byte>> data);
  // A block of the program holding `bytes`, counted against the memory limit.
  Result<HGLOBAL> newBlock(std::vector<std::byte> bytes, bool movable);
  // The keyboard layout of the foreground window's thread; US English without one.
  HKL foregroundLayout();
  // The child windows of `hwnd`, topmost first.
  std::vector<HWND> childrenOf(HWND hwnd) const;
  // The topmost shown top-level window whose rectangle holds the screen point `p`; with
  // `passClickThrough`, layered windows that let clicks through are passed over, as the mouse does.
  HWND topLevelAt(POINT p, bool passClickThrough = false) const;
  // The top-level window that `hwnd` is a child of, or itself.
  HWND topLevelOf(HWND hwnd);
  // Makes `hwnd`, a window of its thread, that thread's focus and its top-level window the
  // thread's active window.
  void focusLocked(HWND hwnd);
  // Makes `hwnd` the foreground window and raises EVENT_SYSTEM_FOREGROUND.
  void setForegroundLocked(HWND hwnd);
  // Input processing (desktop_input.cpp).
  // Runs `input`, numbered already, on the calling thread when nothing is queued or running,
  // sparing the input thread a wake-up; false, with nothing done, otherwise.
  bool runAtOnce(std::unique_lock<std::mutex>& lock, const PendingInput& input);
  // A low-level hook of `type` (WH_MOUSE_LL, WH_KEYBOARD_LL) is installed.
  bool hooked(int type) const;
  // Runs one input and tells who waits for it.
  void runOne(std::unique_lock<std::mutex>& lock, const PendingInput& input);
  void process(std::unique_lock<std::mutex>& lock, const PendingInput& input);
  bool runHooks(std::unique_lock<std::mutex>& lock, int type, const HookCall& proto, uint64_t seq);
  // The local thread that owns every low-level hook `input` meets, when there is one.
  DWORD soleHookThread(const PendingInput& input);
  // Runs the input at the queue's head on thread `id`, when it is the input's taker; true if it
  // ran one.
  bool takeInput(std::unique_lock<std::mutex>& lock, DWORD id);
  // Whoever runs the input at the queue's head: its taker, when it waits for messages (busy, it
  // takes it before it waits again), else the input thread; nobody when nothing is queued.
  // Notified once the lock is free, the woken thread does not wake only to wait for it.
  struct InputWake {
    std::shared_ptr<ThreadWake> taker;
    std::condition_variable* inputThread = nullptr;
    void notify() const {
      if (taker) taker->notify_one();
      if (inputThread != nullptr) inputThread->notify_one();
    }
  };
  InputWake inputRunnerWake();
  void wakeInputRunner() { inputRunnerWake().notify(); }
  // A hook of `type` that did not answer in time for input `seq`.
  void hookLate(int type, const HookEntry& hook, uint64_t seq);
  void deliverRaw(const std::vector<std::byte>& buffer, uint16_t usage);
  // Tells this process's top-level windows what changed of the screens (WM_DISPLAYCHANGE,
  // WM_DPICHANGED), from the screens and DPIs they had.
  void screensChanged(const std::vector<RECT>& before, const std::vector<UINT>& dpisBefore);
  // Tells the attached programs the screens and pointer speed after a change.
  void metricsChanged();
  // Tells the attached programs the key state after a key or button changed.
  void keysChanged();
  // Releases the event's Raw Input in the attached programs it went to.
  void releaseRemoteRaw();
  // Keeps a raw buffer for GetRawInputData.
  void keepRaw(HRAWINPUT handle, std::vector<std::byte> buffer);
  void registerRaw(DWORD process, std::span<const RAWINPUTDEVICE> devices);
  // Posts WM_HOTKEY for a registered hot key that the key press makes; true when one took it.
  bool hotKey(uint8_t vk, bool repeat);
  // Removes what `thread` installed and owned (hooks, windows, hot keys, clipboard hold...),
  // and the thread.
  void endThreadLocked(DWORD thread);
};

// The index of the monitor among `monitors` that holds most of the rectangle (or the nearest,
// or the primary, as the MONITOR_DEFAULTTO* flags ask); -1 for none.
int monitorIndexIn(const std::vector<RECT>& monitors, const RECT& rect, DWORD flags);

// While alive, the desktop's calls made on this OS thread act for a thread of an attached
// program: the host serving that program's requests.
struct ActingThread {
  DWORD thread = 0;
  DWORD process = 0;
  RemoteProcess* remote = nullptr;
};
class ActAs {
 public:
  explicit ActAs(const ActingThread& acting);
  ~ActAs();
  ActAs(const ActAs&) = delete;
  ActAs& operator=(const ActAs&) = delete;

 private:
  const ActingThread* previous_;
};

}  // namespace vrel::win
