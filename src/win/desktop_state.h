// The simulated desktop's state, shared by its source files. Everything is guarded by `mu`;
// every change that a waiter may need is announced on `cv` (few threads wait, so one
// condition for all keeps the waits simple).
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

#include "win/desktop.h"
#include "win/driver.h"

namespace vrel::win {

// A hook call handed to the installing thread, answered when that thread pumps.
struct HookCall {
  HHOOK hook{};
  HOOKPROC proc;
  WPARAM message = 0;
  MSLLHOOKSTRUCT mouse;
  KBDLLHOOKSTRUCT key;
  bool isMouse = true;
  LRESULT result = 0;
  bool done = false;
};

struct SimThread {
  DWORD id = 0;
  std::thread::id os;
  bool foreign = false;  // a thread of another program, made by the driver
  bool hasQueue = false;
  bool idle = false;  // waiting in GetMessageW with nothing left to run
  bool quitRequested = false;
  int quitCode = 0;
  std::deque<MSG> queue;
  std::deque<std::shared_ptr<HookCall>> calls;
  std::deque<std::function<void()>> winEvents;  // out-of-context WinEvent calls
  HKL layout{0x04090409};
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
};

struct ClassEntry {
  std::u16string name;
  HINSTANCE instance{};
  ATOM atom = 0;
  WNDPROC proc;
};

struct RawRegistration {
  DWORD flags = 0;
  HWND target{};
};

struct PendingInput {
  INPUT record;
  bool injected = false;
  uint64_t seq = 0;
};

struct FailRule {
  uint32_t code = 0;
  int remaining = 0;  // 0: until cleared
};

struct DesktopState {
  std::mutex mu;
  std::condition_variable cv;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  std::vector<RECT> monitors;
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
  ATOM nextAtom = 0xC000;
  std::map<uint16_t, RawRegistration> raw;  // by usage, generic desktop page
  std::deque<std::pair<HRAWINPUT, std::vector<std::byte>>> rawBuffers;
  std::map<DWORD, std::u16string> processes;  // image names
  HWND foreground{};
  int notificationState = QUNS_ACCEPTS_NOTIFICATIONS;

  POINT cursor;
  bool cursorHidden = false;
  DWORD magThread = 0;
  std::array<bool, 256> keys{};
  bool numLock = true;
  std::optional<intptr_t> dpiAwareness;

  std::deque<PendingInput> inputQueue;
  uint64_t queuedSeq = 0;
  uint64_t processedSeq = 0;
  std::map<uint64_t, std::vector<std::string>> faultsBySeq;  // not yet reported by the driver
  std::vector<std::string> hookFaults;
  std::vector<InjectedRecord> injected;
  std::vector<SeenInput> seen;
  std::vector<PostedMessage> posted;
  std::map<std::string, FailRule, std::less<>> failures;
  // Every injected record is also handed here (the control endpoint's log), outside `mu`.
  std::function<void(const InjectedRecord&)> injectedSink;

  bool stopping = false;
  std::jthread inputThread;

  // Helpers, called with `mu` held.
  DWORD time() const;
  // The calling thread, registered at its first call.
  SimThread& current(Desktop& desktop);
  SimThread* thread(DWORD id);
  // The injected failure for `call`, consumed.
  std::optional<Error> failure(std::string_view call);
  RECT virtualScreen() const;
  POINT clampToScreen(int64_t x, int64_t y) const;
  uint64_t newHandle();
  // Runs hook calls queued for thread `id` (unlocking around each); true if any ran.
  bool serveCalls(std::unique_lock<std::mutex>& lock, DWORD id);
  // Waits until input up to `seq` has run, serving the caller's hook calls meanwhile.
  void waitProcessed(std::unique_lock<std::mutex>& lock, uint64_t seq, std::optional<DWORD> caller);
  void postLocked(DWORD thread, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void removeWindowLocked(HWND hwnd);
  // The keyboard layout of the foreground window's thread; US English without one.
  HKL foregroundLayout();
  // Makes `hwnd` the foreground window and raises EVENT_SYSTEM_FOREGROUND.
  void setForegroundLocked(HWND hwnd);
  // Input processing (desktop_input.cpp).
  void process(std::unique_lock<std::mutex>& lock, const PendingInput& input);
  bool runHooks(std::unique_lock<std::mutex>& lock, int type, const std::shared_ptr<HookCall>& proto,
                uint64_t seq);
  void deliverRaw(std::vector<std::byte> buffer, uint16_t usage);
};

}  // namespace vrel::win
