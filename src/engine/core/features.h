// What the engine holds of the clipboard feature: the switches of its clipboard controller, as
// settings changes reach them.
#pragma once

#include <string_view>

#include "base/result.h"

namespace vrel::engine {

inline constexpr std::string_view kErrNoKeyFilter = "application key filter is not part of this build";

// The switches of the engine's handle on the clipboard agent process.
class ClipboardSwitches {
 public:
  virtual ~ClipboardSwitches() = default;
  // On: starts the agent when none runs. Off: stops the running one.
  virtual Result<void> SetEnabled(bool on) = 0;
  // Whether an agent runs.
  virtual bool Enabled() = 0;
  // Kept only when a running agent took it; kept for the next agent when none runs.
  virtual Result<void> SetFileRenamePrompt(bool on) = 0;
  // Stops the agent and its tasks; a second call does nothing.
  virtual Result<void> Close() = 0;
  // Keeps the diagnostics flag and passes it to a running agent.
  virtual Result<void> SetDiagnostics(bool on) = 0;
};

}  // namespace vrel::engine
