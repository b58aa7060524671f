// The node's only contact with the local keyboard and mouse: in the source role it captures
// them and hands them to the engine as Events; in the target role it injects what a peer
// sends. The engine builds one adapter with NewPlatform and finds further abilities by asking
// it for the interfaces of adapter/capabilities.h.
#pragma once

#include <memory>
#include <string_view>

#include "adapter/event.h"
#include "adapter/injector.h"
#include "adapter/log_sink.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"

namespace vrel::win {
class ProgramDesktop;
}

namespace vrel::adapter {

class Mouse : public MouseInjector {
 public:
  // Stops the capture, releases what was injected (its error is the result), ends the cursor
  // thread and closes the keyboard-route event. The object is not used afterwards.
  virtual Result<void> Close() = 0;
  // Ends the remote phase of the capture and puts the cursor back at fraction `y` of the edge.
  virtual Result<void> ReturnLocal(double y) = 0;
  // Starts capturing at `edge` ("left", "right", "top", "bottom" or "all"). `ctx` bounds only
  // the wait for the capture thread; the queue closes when the capture ends, whatever ends it.
  virtual Result<std::shared_ptr<EventQueue>> StartSource(const Context& ctx, std::string_view edge) = 0;
  // Ends the capture, if any, and waits up to 1 s for its thread.
  virtual Result<void> StopSource() = 0;
};

// The adapter of this platform over `desktop`, which must outlive it. `clock` times the
// adapter's waits and stamps its events.
Result<std::unique_ptr<Mouse>> NewPlatform(win::ProgramDesktop& desktop, AgentLogFunc log,
                                           const Clock& clock = systemClock());

}  // namespace vrel::adapter
