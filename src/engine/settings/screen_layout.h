// Where the other computer's screen lies along the shared edge, and the arithmetic the source
// side shares: mapping a position along the edge between the screens, scaling pointer motion,
// and merging queued pointer moves. Positions along an edge are fractions 0..1 (0 at the top
// of a left or right edge, at the left of a top or bottom edge).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "adapter/event.h"
#include "store/configuration.h"

namespace vrel::engine {

struct ScreenLayout {
  // How far the centre of the other screen's edge lies from the centre of ours, in lengths
  // of our edge; positive towards position 1.
  double offset = 0;
  double localScale = 1;   // our edge's length, in a unit common to both screens
  double remoteScale = 1;  // the other edge's length, in that unit

  bool operator==(const ScreenLayout&) const = default;

  // Both scales finite in [0.25, 4], the offset finite with |offset| <= 64.
  bool valid() const;
  // Where the other edge begins on ours, in the common unit; it covers
  // [remoteStart, remoteStart + remoteScale] of our [0, localScale].
  double remoteStart() const;
  // Where a pointer leaving here at `sourceY` enters the other screen; nothing when that
  // point lies beside the other screen.
  std::optional<double> mapSourceEdgePosition(double sourceY) const;
  // Where a pointer coming back at `targetY` reappears here; held at our edge's ends.
  double mapTargetEdgePosition(double targetY) const;
  // The same arrangement seen from the other computer.
  ScreenLayout reversed() const;
};

ScreenLayout layoutFromConfiguration(const store::Configuration& configuration);

// 0 below 0 or for NaN, 1 above 1.
double clamp01(double value);

// Rounds half away from zero, held to [-32768, 32768].
int32_t clampScaledDelta(double value);
// "mouse_scale" applied to a move; a scale of 0 or less counts as 1.
std::pair<int32_t, int32_t> scaleMovement(int32_t dx, int32_t dy, double scale);

int32_t clampMovement(int64_t value);

// At most this many moves, the first included, become one.
inline constexpr int kMaxCoalescedMoves = 128;

struct CoalescedEvent {
  adapter::Event Event;
  // The first non-move taken from the queue; the caller handles it next.
  std::optional<adapter::Event> Pending;
  bool Open = true;  // false: the queue was found closed, the capture has ended
};

// Merges the moves already queued behind `first` (a "move") without waiting; stops at the
// first other event, which it hands back, so nothing is reordered.
CoalescedEvent coalesceSourceMove(adapter::EventQueue& events, const adapter::Event& first);

}  // namespace vrel::engine
