// Hides the system cursor for the whole desktop while the source role has the pointer on the
// peer or the peer's pointer rests here. The hiding calls work only on the thread that
// initialised them, so the controller owns a thread that applies the two wishes.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "adapter/edges.h"
#include "adapter/log_sink.h"
#include "adapter/platform.h"
#include "base/channel.h"
#include "base/result.h"
#include "win/constants.h"

namespace vrel::adapter {

inline constexpr win::UINT kCursorRefreshMessage = win::WM_APP + 0x52;

class WindowsCursorController {
 public:
  // Starts the thread and waits until it reports whether it could take over the cursor.
  static Result<std::unique_ptr<WindowsCursorController>> start(const Platform& platform,
                                                                std::shared_ptr<LogSink> log);
  WindowsCursorController(const WindowsCursorController&) = delete;
  WindowsCursorController& operator=(const WindowsCursorController&) = delete;
  ~WindowsCursorController();

  // The source role's wish: the pointer is on the peer.
  void setSourceHidden(bool hidden);
  // The target role's wish: the peer's pointer rests here. A physical move clears it.
  void setTargetIdle(bool idle);
  bool hiddenDesired() const { return sourceHidden_ || targetIdle_; }
  // Called before this program places the cursor at `to`: the hooks see that warp as an
  // unmarked move onto `to`, which must not pass for the user's hand. Each warp excuses one
  // such move.
  void expectWarp(winPoint to);
  // Asks the thread to apply the current wishes.
  void notify();
  // Ends the thread and waits for it; the cursor is shown again. A second call only waits.
  void close();

 private:
  using Readiness = Channel<std::optional<Error>>;
  WindowsCursorController(const Platform& platform, std::shared_ptr<LogSink> log);
  void run(Readiness& ready);
  Result<void> setUp(bool& initialised);
  // Installs or removes the hook that tells a physical move.
  void watchPhysicalMouse(bool on);
  void apply();
  win::LRESULT physicalMouse(int code, win::WPARAM wParam, win::LPARAM lParam);
  bool takeWarpEcho(winPoint landed);

  Platform platform_;
  std::shared_ptr<LogSink> log_;
  std::atomic<bool> sourceHidden_{false};
  std::atomic<bool> targetIdle_{false};
  std::atomic<win::DWORD> thread_{0};
  std::atomic<bool> closed_{false};
  Channel<std::monostate> done_{1};  // closed when the thread has ended
  bool hidden_ = false;              // the controller thread's own
  win::HHOOK hook_{};                // the controller thread's own; set while the idle wish holds
  std::mutex warpMu_;                // a leaf: held for no call out
  std::deque<winPoint> warps_;       // under warpMu_; oldest first
  std::thread worker_;
};

}  // namespace vrel::adapter
