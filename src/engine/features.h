// What the engine holds of the clipboard feature. The clipboard package implements it; a build
// without it has no controller and no history archive, and says so at start-up.
#pragma once

#include <string_view>

#include "base/result.h"

namespace vrel::engine {

inline constexpr std::string_view kErrNoClipboardAgent = "clipboard agent support is not part of this build";
inline constexpr std::string_view kErrNoKeyFilter = "application key filter is not part of this build";
inline constexpr std::string_view kErrNoClipboardHistory = "clipboard history is not part of this build";

// The engine's handle on the clipboard agent process.
class ClipboardController {
 public:
  virtual ~ClipboardController() = default;
  // Stops the agent and its tasks; a second call does nothing.
  virtual Result<void> Close() = 0;
};

}  // namespace vrel::engine
