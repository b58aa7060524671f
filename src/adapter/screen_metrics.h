// The virtual screen that every injected move is placed on and clamped to. Windows answers the
// metrics from memory, but under Wine each of the four is a request to its server, which made
// the metrics the larger part of a move's cost. So they are kept until the display changes:
// a hidden top-level window on a thread of its own hears WM_DISPLAYCHANGE, which Windows sends
// to every top-level window when the screens change.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "adapter/injector.h"
#include "adapter/platform.h"
#include "base/channel.h"
#include "base/result.h"

namespace vrel::adapter {

class ScreenMetrics {
 public:
  // Waits until the window listens. Without it (the window could not be made, the error
  // says why) every read asks the system again, as before.
  static std::unique_ptr<ScreenMetrics> start(const Platform& platform, std::optional<Error>& notWatching);
  ScreenMetrics(const ScreenMetrics&) = delete;
  ScreenMetrics& operator=(const ScreenMetrics&) = delete;
  // Ends the thread and waits for it.
  ~ScreenMetrics();

  // The screen kept since the last display change, read again once after one.
  Screen current();
  // Reads the screen now and keeps it.
  Screen fresh();

 private:
  using Readiness = Channel<std::optional<Error>>;
  explicit ScreenMetrics(const Platform& platform) : platform_(platform) {}
  void run(Readiness& ready);
  Result<void> listen();
  void stopListening();

  const Platform platform_;
  // Display changes heard so far; the reader compares it with the count its screen was read at.
  std::atomic<uint64_t> changes_{0};
  std::atomic<win::DWORD> thread_{0};
  bool watching_ = false;
  std::mutex mu_;  // a leaf
  std::optional<Screen> kept_;  // under mu_; a screen without area is never kept
  uint64_t keptAt_ = 0;         // under mu_
  std::thread worker_;
  // The listening thread's own.
  win::HWND window_{};
  std::u16string className_;
  win::HINSTANCE instance_{};
};

}  // namespace vrel::adapter
