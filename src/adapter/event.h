// One captured source event, as the adapter hands it to the engine through the source queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/channel.h"
#include "base/clock.h"

namespace vrel::adapter {

// When the adapter processed an event: the wall time for texts, the monotonic reading for
// durations.
struct Instant {
  WallTime wall{};
  MonoTime mono{};
  static Instant now(const Clock& clock) { return {clock.wallNow(), clock.now()}; }
  bool operator==(const Instant&) const = default;
};

// Fields that a kind does not use stay zero.
struct Event {
  bool CopyComplete = false;  // "key": this release completed a copy chord
  std::string Edge;           // "enter": the edge crossed
  std::string DragID;         // "enter": a file drag handed over at the edge, else empty
  std::string Type;           // "enter", "move", "button", "wheel", "key", "keyboard_retention"
  uint16_t KeyUsage = 0;      // "key": USB HID usage
  bool Repeat = false;        // "key": a press of a key already held
  int32_t DX = 0;             // "move": scaled motion; "enter": the step that crossed
  int32_t DY = 0;
  std::string Button;         // "button": "left", "right", "middle", "x1", "x2"
  bool Down = false;          // "button", "key": pressed; "keyboard_retention": held here
  int32_t Vertical = 0;       // "wheel": one notch is 120
  int32_t Horizontal = 0;
  double Y = 0;               // "enter": position along the crossed edge, 0..1
  Instant OccurredAt;
};

// One capture's events; the adapter closes it when the capture ends, whatever the cause.
using EventQueue = Channel<Event>;
inline constexpr size_t kSourceQueueCapacity = 16384;

}  // namespace vrel::adapter
