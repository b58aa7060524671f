// The source's model of the pointer on the receiver's screen: it decides when the pointer
// leaves that screen through its return edge, which in a routed session the receiver never does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::mouseclient {

struct TrackerMove {
  bool Leave = false;
  double Normalized = 0.5;  // the position along the return edge when leaving
  bool operator==(const TrackerMove&) const = default;
};

class RemoteTracker {
 public:
  // Puts the pointer on the return edge at `normalized` (clamped to 0..1, NaN as 0) and
  // activates the tracker.
  void Enter(double normalized);
  // Moves an active tracker. Unless a button is held, a move that pushes past the return edge
  // deactivates it and tells where along the edge the pointer left.
  TrackerMove Move(int32_t dx, int32_t dy, bool buttonHeld);
  void Deactivate() { active_ = false; }

  bool active() const { return active_; }
  int64_t x() const { return x_; }
  int64_t y() const { return y_; }

 private:
  friend Result<RemoteTracker> NewRemoteTracker(int32_t width, int32_t height, std::string_view returnEdge);
  RemoteTracker(int64_t width, int64_t height, std::string returnEdge)
      : width_(width), height_(height), returnEdge_(std::move(returnEdge)) {}

  int64_t width_;
  int64_t height_;
  std::string returnEdge_;
  int64_t x_ = 0;
  int64_t y_ = 0;
  bool active_ = false;
};

// An inactive tracker at 0, 0 for the receiver's screen size and the session's return edge.
Result<RemoteTracker> NewRemoteTracker(int32_t width, int32_t height, std::string_view returnEdge);

}  // namespace vrel::mouseclient
