// The watchdog child: a hidden second copy of the node that waits for the node's process to
// end, whatever ends it, and then releases the mouse buttons the node may have left held. The
// two processes share one named event, which the child sets once it watches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/instrumented.h"
#include "base/result.h"

namespace vrel::win {
class Input;
class NamedEvents;
}  // namespace vrel::win

namespace vrel::nodehost {

inline constexpr std::string_view kWatchdogEventPrefix = "Local\\VrelSyncVeskWatchdog-";
inline constexpr size_t kMaxWatchdogEventBytes = 180;
inline constexpr Duration kWatchdogReadyWait = 2000ms * kInstrumentedSlowdown;
// Lets the released buttons reach the system before the child ends.
inline constexpr Duration kWatchdogReleasePause = 20ms;
inline constexpr std::string_view kWatchdogTimedOut = "watchdog readiness timed out";
inline constexpr std::string_view kInvalidWatchdogEvent = "invalid watchdog event";

// The readiness event's name for the node `pid` with a random text of 32 hex digits.
std::string watchdogEventName(int64_t pid, std::string_view randomHex);

struct WatchdogStart {
  std::string program;         // empty: this process's own program
  win::NamedEvents* events;    // where the readiness event is made
  Duration readyWait = kWatchdogReadyWait;
};

// Starts the child with "--watchdog-pid <this pid> --watchdog-ready-event <name>", hidden, in a
// session of its own and with its standard streams on the null device, and waits for it to be
// ready. A child that is not ready in time is killed. A ready child is left to live alone.
Result<void> startWatchdog(const WatchdogStart& options);
// The same with this process's program and named events.
Result<void> startWatchdog();

// The child's side: checks the name, opens the watched process and the event, sets the event,
// waits for the process to end and releases the five mouse buttons on `input`. Every failure
// releases the buttons too.
Result<void> runWatchdog(uint32_t pid, std::string_view eventName, win::Input& input, win::NamedEvents& events);
// The same on this process's desktop and named events.
Result<void> runWatchdog(uint32_t pid, std::string_view eventName);

}  // namespace vrel::nodehost
