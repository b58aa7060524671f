// The watchdog child: a hidden second copy of the node that waits for the node's process to
// end, whatever ends it, and then releases what the node may have left held: the keys it lists,
// the five mouse buttons, and the modifiers last. The two processes share one named event,
// which the child sets once it watches, and the named memory beside it where the node keeps
// the keys it holds down.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "adapter/held_keys.h"
#include "base/clock.h"
#include "base/instrumented.h"
#include "base/process.h"
#include "base/result.h"
#include "win/types.h"

namespace vrel::win {
class Input;
class NamedEvents;
class NamedSections;
}  // namespace vrel::win

namespace vrel::nodehost {

inline constexpr std::string_view kWatchdogEventPrefix = "Local\\VrelSyncVeskWatchdog-";
inline constexpr size_t kMaxWatchdogEventBytes = 180;
inline constexpr Duration kWatchdogReadyWait = 2000ms * kInstrumentedSlowdown;
// Lets the released buttons reach the system before the child ends.
inline constexpr Duration kWatchdogReleasePause = 20ms;
inline constexpr std::string_view kWatchdogTimedOut = "watchdog readiness timed out";
inline constexpr std::string_view kInvalidWatchdogEvent = "invalid watchdog event";

// The named memory beside the event: the node's held keys, then the length and the bytes of the
// path of the data folder's copy (cut when longer than the room; the watchdog then leaves that
// copy as it is).
inline constexpr std::string_view kWatchdogKeysPrefix = "Local\\VrelSyncVeskHeldKeys-";
inline constexpr size_t kMaxHeldKeysPathBytes = 1024;
inline constexpr size_t kWatchdogKeysBytes = adapter::kHeldKeysRecordBytes + 4 + kMaxHeldKeysPathBytes;

// The readiness event's name for the node `pid` with a random text of 32 hex digits.
std::string watchdogEventName(int64_t pid, std::string_view randomHex);
// The name of the memory beside the event `eventName` (one the child has checked).
std::string watchdogKeysName(std::string_view eventName);

// The node's side of the named memory, from its making to the node's end. It keeps its handle
// open all along: the name goes with the last handle, views or not, and the child opens the
// memory by its name.
class HeldKeysMemory {
 public:
  static Result<HeldKeysMemory> make(win::NamedSections& sections, const std::string& name);
  // Writes where the data folder's copy lies, then keeps `held` in the memory.
  void keep(adapter::HeldKeys& held, std::string_view heldKeysFile);
  // For a node whose watchdog did not start: `held` is no longer written there.
  void drop();

 private:
  HeldKeysMemory(win::NamedSections& sections, win::HANDLE mapping, std::span<std::byte> view)
      : sections_(&sections), mapping_(mapping), view_(view) {}

  win::NamedSections* sections_;
  win::HANDLE mapping_;
  std::span<std::byte> view_;
  adapter::HeldKeys* held_ = nullptr;
};

struct WatchdogStart {
  std::string program;           // empty: this process's own program
  win::NamedEvents* events;      // where the readiness event is made
  win::NamedSections* sections;  // where the held keys are kept
  Duration readyWait = kWatchdogReadyWait;
};

// A child started and not yet known to be ready. Starting it before the engine is built lets its
// program load while the engine is made; the node still runs nothing before `ready` returns.
class StartingWatchdog {
 public:
  // Makes the named memory and the event, then starts the child with "--watchdog-pid <this pid>
  // --watchdog-ready-event <name>", hidden, in a session of its own and with its standard
  // streams on the null device. Does not wait.
  static Result<StartingWatchdog> launch(const WatchdogStart& options);
  StartingWatchdog(StartingWatchdog&& other) noexcept;
  StartingWatchdog& operator=(StartingWatchdog&&) = delete;
  // A child whose readiness was never awaited is stopped: that node is not going to run.
  ~StartingWatchdog();

  // Keeps `held` in the named memory from now on, with the path of its copy in the data folder.
  // Until then the child, should the node end, finds no keys and no copy.
  void keep(adapter::HeldKeys& held, std::string_view heldKeysFile);
  // Waits for the child to be ready. A child that is not ready in time is killed. A ready one
  // is left to live alone; the memory stays for the node's life.
  Result<void> ready();

 private:
  StartingWatchdog(const WatchdogStart& options, win::HANDLE event, HeldKeysMemory memory, Process child)
      : events_(options.events), readyWait_(options.readyWait), event_(event), memory_(memory),
        child_(std::move(child)) {}
  void abandon();

  win::NamedEvents* events_;
  Duration readyWait_;
  win::HANDLE event_;
  HeldKeysMemory memory_;
  std::optional<Process> child_;  // none once ready() returned
};

// The same with this process's program and named objects.
Result<StartingWatchdog> launchWatchdog();

// Where the child releases, asked for only when it releases: a child that watches needs no
// desktop, and making one would only hold up its readiness.
using ReleaseInput = std::function<win::Input&()>;

// The child's side: checks the name, opens the watched process, the named memory and the
// event, sets the event, waits for the process to end and releases on `input` the keys the
// memory lists, the five mouse buttons and the listed modifiers, in that order; then empties
// the data folder's copy if it still lists those keys. Every failure releases the buttons too.
Result<void> runWatchdog(uint32_t pid, std::string_view eventName, const ReleaseInput& input,
                         win::NamedEvents& events, win::NamedSections& sections);
// The same on this process's desktop and named objects.
Result<void> runWatchdog(uint32_t pid, std::string_view eventName);

}  // namespace vrel::nodehost
