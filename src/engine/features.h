// What the engine holds of the clipboard feature. The clipboard package implements these; a
// build without it has no controller and no history, and says so when asked.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vrel::engine {

inline constexpr std::string_view kErrNoClipboardAgent = "clipboard agent support is not part of this build";
inline constexpr std::string_view kErrNoClipboardHistory = "clipboard history is not part of this build";

// The engine's handle on the clipboard agent process.
class ClipboardController {
 public:
  virtual ~ClipboardController() = default;
  // Stops the agent and its tasks; a second call does nothing.
  virtual Result<void> Close() = 0;
};

// The sealed clipboard history archive.
class ClipboardHistory {
 public:
  virtual ~ClipboardHistory() = default;
  // Drops the entries older than `days` (1 to 365) at `now` and saves when any was dropped.
  virtual Result<void> Prune(int64_t days, WallTime now) = 0;
};

}  // namespace vrel::engine
