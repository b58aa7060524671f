// The adapter over the Windows input calls: one object for both roles. Operations run on
// engine tasks; the capture's callbacks run on its hook thread; both serialise on `mu_`.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "adapter/app_key_filter.h"
#include "adapter/capabilities.h"
#include "adapter/crossing_key.h"
#include "adapter/cs2_focus.h"
#include "adapter/cursor_controller.h"
#include "adapter/edges.h"
#include "adapter/held_keys.h"
#include "adapter/log_sink.h"
#include "adapter/mouse.h"
#include "adapter/native_drag.h"
#include "adapter/platform.h"
#include "adapter/screen_metrics.h"
#include "adapter/typing_guard.h"
#include "clipboardroute/route.h"

namespace vrel::adapter {

class WindowsMouse final : public Mouse,
                           public KeyboardInjector,
                           public KeyboardCorrectionInjector,
                           public CrossingKeySource,
                           public CursorIdle,
                           public KeyboardPointerSource,
                           public GroupSource,
                           public PointerResume,
                           public PointerDestination,
                           public ApplicationKeys,
                           public DirectMoves,
                           public FileDragSource,
                           public FileDragTarget,
                           public DeferredMoveInjector {
 public:
  static Result<std::unique_ptr<WindowsMouse>> create(win::ProgramDesktop& desktop, AgentLogFunc log, const Clock& clock);
  WindowsMouse(const WindowsMouse&) = delete;
  WindowsMouse& operator=(const WindowsMouse&) = delete;
  // Closes what Close has not closed yet.
  ~WindowsMouse() override;

  Result<void> Button(std::string_view name, bool down) override;
  Result<void> Close() override;
  Result<void> Enter(double y) override;
  Result<Leave> Move(int32_t dx, int32_t dy) override;
  Result<Leave> MoveDeferred(int32_t dx, int32_t dy) override;
  Result<void> InjectDeferredMove() override;
  int PressedCount() override;
  Result<void> ReleaseAll() override;
  Result<void> ReturnLocal(double y) override;
  adapter::Screen Screen() override;
  Result<void> SetReturnEdge(std::string_view edge) override;
  Result<std::shared_ptr<EventQueue>> StartSource(const Context& ctx, std::string_view edge) override;
  Result<void> StopSource() override;
  Result<void> Wheel(int32_t vertical, int32_t horizontal) override;

  Result<void> Key(uint16_t usage, bool down, bool repeat) override;
  int PressedKeyCount() override;
  Result<void> ReleaseAllKeys() override;
  Result<void> Action(std::string_view name) override;
  Result<void> Text(std::string_view text) override;

  Result<void> SetCrossingKey(uint16_t usage) override;
  Result<void> SetCursorIdle(bool idle) override;

  Result<void> FinishKeyboardRetention() override;
  Result<void> ReturnPointerLocal(std::string_view edge, double y, bool keepKeyboard) override;
  Result<bool> TryFinishKeyboardRetention() override;
  Result<void> ReturnLocalAt(std::string_view edge, double y) override;
  Result<void> ResumePointer(double y) override;

  Result<void> SetApplicationKeyRules(const std::vector<appkeys::Rule>& rules) override;

  void ConfirmPointerDestination(std::string_view platform) override;

  void SetMoveConsumer(std::shared_ptr<const MoveConsumer> consumer) override;

  Result<void> BeginFileDrag(std::string_view id, std::string_view edge, double minimum, double maximum) override;
  std::pair<double, double> FileDragPosition() override;
  Result<void> StartFileDragTarget(uint64_t windowID) override;

  // What the adapter holds, for diagnostics and tests.
  struct State {
    bool sourceRunning = false;
    bool capturing = false;  // a hook thread exists
    bool remoteActive = false;
    bool localKeyboardRetained = false;
    bool remoteKeyboardRetained = false;
    bool keyboardHooked = false;
    uint16_t handoffHeldKey = 0;
    win::DWORD hookThread = 0;
    uint64_t appKeyEpoch = 0;
    bool sourceCursorHidden = false;
    std::string sourceEdge;
    bool sourceAllEdges = false;
    winPoint last;
    std::set<std::string> sourcePressed;
    bool cs2FocusTest = false;
    double sourceGain = 0;
    uint16_t crossingKey = 0;
    uintptr_t crossingScan = 0;
    std::string returnEdge;
    bool targetActive = false;
    winPoint targetPosition;
  };
  State state() const;

 private:
  friend struct HookFailureTestAccess;
  friend struct TargetTestAccess;
  using Readiness = Channel<std::optional<Error>>;
  using StopSignal = Channel<std::monostate>;  // closed once the hook thread has finished
  using RetentionSignal = Channel<std::monostate>;  // the keyboard was kept here at a crossing
  struct RawWindow {
    win::HWND window{};
    std::u16string className;
    win::HINSTANCE instance{};
  };

  WindowsMouse(const Platform& platform, std::shared_ptr<LogSink> log, const Clock& clock);

  // Capture thread and its callbacks (source_capture.cpp).
  void hookLoop(const std::shared_ptr<Readiness>& ready, const std::shared_ptr<StopSignal>& stopped);
  Result<void> installCapture(win::DWORD thread);
  Result<RawWindow> createRawInputWindow(win::DWORD thread);
  void destroyRawInputWindow(const RawWindow& raw);
  void handleRawInput(win::HRAWINPUT handle);
  void emitLocked(Event event);
  // A move of the capture: to the direct consumer when there is one and it takes it, else to
  // the queue as long as the pointer is still on the peer. Called without `mu_`.
  void emitMove(Event move, std::shared_ptr<const MoveConsumer> direct);
  void finishSourceLocked(const std::shared_ptr<StopSignal>& stopped);
  void disableSourceAfterCallbackFailure(std::string_view cause);
  void postQuitFromTask(win::DWORD thread);
  static win::LRESULT lowLevelMouseProc(const Platform& platform, int code, win::WPARAM wParam, win::LPARAM lParam);
  static win::LRESULT rawInputWindowProc(const Platform& platform, win::HWND hwnd, win::UINT message,
                                         win::WPARAM wParam, win::LPARAM lParam);

  // Mouse messages and the crossing (source_hook.cpp).
  bool handleHook(win::UINT message, const win::MSLLHOOKSTRUCT& data);
  bool handleMoveLocked(winPoint point);
  bool crossLocked(const adapter::Screen& screen, winPoint point, int32_t dx, int32_t dy, MonoTime now);
  uint8_t crossingVirtualKey();
  void maybeCommitPointerCalibrationLocked(MonoTime now);
  // One relative Raw Input motion of `counts` while the pointer is local: it and the hook's step
  // it went with count together, or neither does.
  void calibrateWithCountsLocked(double counts, MonoTime now);
  void logSourceFeelLocked(MonoTime now);

  // Keyboard capture and retention (keyboard_capture.cpp, keyboard_retention.cpp).
  bool handleKeyboardHook(win::UINT message, const win::KBDLLHOOKSTRUCT& data);
  static win::LRESULT lowLevelKeyboardProc(const Platform& platform, int code, win::WPARAM wParam,
                                           win::LPARAM lParam);
  Result<void> activateKeyboardHookLocked();
  void deactivateKeyboardHookLocked();
  void recordLocalKeyboardGuard(const win::RAWKEYBOARD& key, MonoTime now);
  void notifyTypingGuardLocked(TypingGuard& guard, MonoTime now, bool held);
  void endLocalKeyboardRetentionLocked();
  void finishKeyboardRetentionLocked();
  bool windowsPhysicalKeyHeldExcept(int excluded);
  bool windowsPhysicalKeyHeld() { return windowsPhysicalKeyHeldExcept(0); }
  void pollLocalKeyboardRetention(const std::shared_ptr<StopSignal>& stopped,
                                  const std::shared_ptr<RetentionSignal>& retained);

  // The file-drag hand-over on the hook thread (native_drag.cpp).
  void runFileDragStart();
  Result<void> beginFileDragOnHookThread(std::string_view id, std::string_view edge, double minimum,
                                         double maximum);

  // Places the cursor, telling the cursor controller that the move its hook will see is ours.
  Result<void> warpCursor(winPoint to);

  // Route of the pointer and keyboard.
  void setRemoteActiveLocked(bool remote);
  void setSourceCursorHiddenLocked(bool hidden);
  void updateClipboardRouteLocked();
  winPoint returnPositionLocked(const adapter::Screen& screen) const;

  // Application key filter (app_keys.cpp).
  void closeApplicationKeys();

  // Game focus test (cs2_focus.cpp); the window's side runs on the hook thread.
  void openCS2VisitLocked();
  void endCS2VisitLocked();
  void cs2TabReleasedLocked();
  void postCS2FocusLocked();
  void updateCS2Focus(CS2FocusWindow& window);
  void restoreCS2Focus(CS2FocusWindow& window);
  void cs2FocusLog(std::string_view message);

  // Target role (target_injection.cpp).
  Result<void> releaseAllKeysLocked();
  // Places the target pointer `dx`, `dy` further, injecting it there unless `inject` is false.
  Result<Leave> moveTargetLocked(int32_t dx, int32_t dy, bool inject);
  Result<void> injectTargetPositionLocked(const adapter::Screen& screen);

  const Platform platform_;
  // The keys this computer has down by our injection, kept where they outlive the node.
  const std::shared_ptr<HeldKeys> held_;
  const std::shared_ptr<LogSink> log_;
  const Clock& clock_;
  clipboardroute::Flag clipboardRoute_;  // under mu_
  const AppKeyEpoch appKeyEpoch_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::mutex appKeyMu_;  // the filter's life; never held together with mu_
  std::unique_ptr<AppKeyFilter> appKeyBlocker_;
  std::unique_ptr<WindowsCursorController> cursor_;
  std::unique_ptr<ScreenMetrics> screen_;
  TaskLauncher threads_;  // hook threads and their retention pollers

  mutable std::mutex mu_;
  bool closed_ = false;
  std::shared_ptr<EventQueue> events_;
  std::shared_ptr<const MoveConsumer> moveConsumer_;  // the current capture's
  win::HHOOK hook_{};
  RawWindow raw_;
  win::DWORD hookThread_ = 0;
  std::shared_ptr<StopSignal> hookStopped_;
  std::shared_ptr<RetentionSignal> localRetentionBegan_;  // wakes the capture's retention poller
  std::shared_ptr<FileDragStart> dragStart_;  // the one hand-over waiting for the hook thread
  bool sourceRunning_ = false;
  bool cs2FocusTest_ = false;
  CS2FocusVisit cs2Visit_;
  std::optional<MonoTime> cs2ReturnUntil_;
  bool remoteActive_ = false;
  bool localKeyboardRetained_ = false;
  bool remoteKeyboardRetained_ = false;
  bool sourceCursorHidden_ = false;
  std::string sourceEdge_;
  bool sourceAllEdges_ = false;
  winPoint anchor_;
  winPoint last_;
  bool warping_ = false;
  // The crossing step went out in "enter"; the Raw Input motion of the same physical move,
  // which reaches the capture after the hook, is not sent again.
  bool crossingRawPending_ = false;
  bool overflowed_ = false;
  std::set<std::string> sourcePressed_;
  uint16_t crossingKey_ = kDefaultCrossingKey;
  uintptr_t crossingScan_ = kDefaultCrossingScan;  // 0xE000 added for an extended key
  win::HHOOK keyboardHook_{};                     // only while keys go to the peer
  uint16_t handoffHeldKey_ = 0;  // the crossing key held at the crossing; its keys stay here
  std::set<uint16_t> sourceKeys_;  // pressed and sent to the peer
  TypingGuard sourceTypingGuard_;
  std::optional<MonoTime> keyboardHookFailureLogged_;
  std::string returnEdge_ = "left";
  std::set<std::string> pressed_;
  std::set<uint16_t> targetKeys_;
  bool targetActive_ = false;
  winPoint targetPosition_;
  bool targetMoveDeferred_ = false;  // targetPosition_ not injected yet
  bool rawAbsoluteWarned_ = false;
  double sourceGain_ = 1;
  std::optional<MonoTime> lastSourceFeelLog_;
  double calibrationRaw_ = 0;        // device counts of the current window
  double calibrationProcessed_ = 0;  // cursor pixels of the current window
  std::optional<MonoTime> calibrationStarted_;
  // The pixels of the hook's latest step while the pointer is local, until its Raw Input comes:
  // a step whose device counts never come placed the cursor, and is no motion.
  std::optional<double> stepAwaitingCounts_;
};

// The scaled remote motion of one raw count: at least one pixel for a non-zero count, and
// within the 32-bit range.
int32_t scaleSourceDelta(int32_t value, double gain);
// The starting gain, from the system pointer speed (1..20 as speed/10 within 0.25..4, else 1).
double windowsPointerSpeedFallback(win::Input& input);
// A button or wheel message as a source event; none for other messages.
std::optional<Event> windowsSourceEvent(win::UINT message, win::DWORD mouseData);
// Makes the process aware of monitor scaling; the mode ("per_monitor_v2", "system_aware").
Result<std::string> configureWindowsDPI(win::Input& input);

}  // namespace vrel::adapter
