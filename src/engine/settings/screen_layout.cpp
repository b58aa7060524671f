#include "engine/settings/screen_layout.h"

#include <cmath>
#include <limits>

namespace vrel::engine {
namespace {

constexpr double kMinScale = 0.25;
constexpr double kMaxScale = 4;
constexpr double kMaxOffset = 64;
// A pointer this close to the other screen's end still enters it: the fraction products lose
// a few bits.
constexpr double kEdgeTolerance = 1e-9;
constexpr double kMaxScaledDelta = 32768;

bool validScale(double s) { return std::isfinite(s) && s >= kMinScale && s <= kMaxScale; }

}  // namespace

bool ScreenLayout::valid() const {
  return validScale(localScale) && validScale(remoteScale) && std::isfinite(offset) &&
         std::fabs(offset) <= kMaxOffset;
}

double ScreenLayout::remoteStart() const { return (offset + 0.5) * localScale - 0.5 * remoteScale; }

std::optional<double> ScreenLayout::mapSourceEdgePosition(double sourceY) const {
  const double p = clamp01(sourceY) * localScale - remoteStart();
  if (p < -kEdgeTolerance || p > remoteScale + kEdgeTolerance) return std::nullopt;
  return clamp01(p / remoteScale);
}

double ScreenLayout::mapTargetEdgePosition(double targetY) const {
  return clamp01((clamp01(targetY) * remoteScale + remoteStart()) / localScale);
}

ScreenLayout ScreenLayout::reversed() const {
  return ScreenLayout{-offset * localScale / remoteScale, remoteScale, localScale};
}

ScreenLayout layoutFromConfiguration(const store::Configuration& configuration) {
  return ScreenLayout{configuration.ScreenOffset, configuration.ScreenLocalScale, configuration.ScreenRemoteScale};
}

double clamp01(double value) {
  if (std::isnan(value) || value < 0) return 0;
  if (value > 1) return 1;
  return value;
}

int32_t clampScaledDelta(double value) {
  if (value > kMaxScaledDelta) return static_cast<int32_t>(kMaxScaledDelta);
  if (value < -kMaxScaledDelta) return static_cast<int32_t>(-kMaxScaledDelta);
  // Within the bounds, so the truncation cannot overflow; NaN (an infinite scale times 0) is 0.
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5));
}

std::pair<int32_t, int32_t> scaleMovement(int32_t dx, int32_t dy, double scale) {
  if (!(scale > 0)) scale = 1;
  return {clampScaledDelta(dx * scale), clampScaledDelta(dy * scale)};
}

int32_t clampMovement(int64_t value) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value < lo ? lo : value > hi ? hi : value);
}

CoalescedEvent coalesceSourceMove(adapter::EventQueue& events, const adapter::Event& first) {
  int64_t dx = first.DX;
  int64_t dy = first.DY;
  adapter::Instant at = first.OccurredAt;
  CoalescedEvent result;
  for (int count = 1; count < kMaxCoalescedMoves;) {
    std::optional<adapter::Event> next = events.tryReceive();
    if (!next && events.closed()) {
      // A move sent just before the close is still there to take.
      next = events.tryReceive();
      if (!next) {
        result.Open = false;
        break;
      }
    }
    if (!next) break;
    if (next->Type != "move") {
      result.Pending = std::move(next);
      break;
    }
    dx += next->DX;
    dy += next->DY;
    at = next->OccurredAt;
    ++count;
  }
  result.Event = first;
  result.Event.DX = clampMovement(dx);
  result.Event.DY = clampMovement(dy);
  result.Event.OccurredAt = at;
  return result;
}

}  // namespace vrel::engine
