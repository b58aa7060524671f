#include "mouseclient/tracker.h"

#include <algorithm>
#include <cmath>

#include "mouseproto/message.h"

namespace vrel::mouseclient {
namespace {

// Rounded half away from zero.
int64_t along(double fraction, int64_t length) { return std::llround(fraction * static_cast<double>(length - 1)); }

double fractionOf(int64_t position, int64_t length) {
  if (length <= 1) return 0;
  return static_cast<double>(std::clamp<int64_t>(position, 0, length - 1)) / static_cast<double>(length - 1);
}

}  // namespace

Result<RemoteTracker> NewRemoteTracker(int32_t width, int32_t height, std::string_view returnEdge) {
  if (width < 1 || height < 1) return Error("remote tracker requires positive screen dimensions");
  if (!mouseproto::ValidEdge(returnEdge)) return Error("remote tracker requires a valid return edge");
  return RemoteTracker(width, height, std::string(returnEdge));
}

void RemoteTracker::Enter(double normalized) {
  const double f = std::isnan(normalized) ? 0 : std::clamp(normalized, 0.0, 1.0);
  if (returnEdge_ == "left" || returnEdge_ == "right") {
    x_ = returnEdge_ == "left" ? 0 : width_ - 1;
    y_ = along(f, height_);
  } else {
    x_ = along(f, width_);
    y_ = returnEdge_ == "top" ? 0 : height_ - 1;
  }
  active_ = true;
}

TrackerMove RemoteTracker::Move(int32_t dx, int32_t dy, bool buttonHeld) {
  if (!active_) return {};
  const int64_t nx = x_ + dx;
  const int64_t ny = y_ + dy;
  bool leaves = false;
  if (!buttonHeld) {
    if (returnEdge_ == "left") leaves = dx < 0 && nx < 0;
    if (returnEdge_ == "right") leaves = dx > 0 && nx > width_ - 1;
    if (returnEdge_ == "top") leaves = dy < 0 && ny < 0;
    if (returnEdge_ == "bottom") leaves = dy > 0 && ny > height_ - 1;
  }
  if (leaves) {
    active_ = false;
    const bool sideEdge = returnEdge_ == "left" || returnEdge_ == "right";
    return {.Leave = true, .Normalized = sideEdge ? fractionOf(ny, height_) : fractionOf(nx, width_)};
  }
  x_ = std::clamp<int64_t>(nx, 0, width_ - 1);
  y_ = std::clamp<int64_t>(ny, 0, height_ - 1);
  return {};
}

}  // namespace vrel::mouseclient
