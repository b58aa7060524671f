// Where the drag strips go: the spans of this computer's screen edges behind which a peer lies,
// as the node's "drag_edge" names them, and the strip each span makes on the virtual screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "win/types.h"

namespace vrel::ui {

inline constexpr size_t kMaxDragRegions = 128;
inline constexpr int kStripThickness = 8;
// Never a strip within this many pixels of a side's ends: the corners stay free.
inline constexpr int kStripCornerGap = 24;

struct NativeDragRegion {
  std::string peer;  // empty for a single-peer session
  std::string edge;  // "left", "right", "top" or "bottom"
  double minimum = 0;
  double maximum = 0;
  friend bool operator==(const NativeDragRegion&, const NativeDragRegion&) = default;
};

// The event's "regions" when present, else the event itself as the one row; more than 128 rows
// give none; rows that are not a valid span are skipped.
std::vector<NativeDragRegion> nativeDragRegions(const json::Value& event);

// The strip of `region` on the virtual screen at (x, y) of `width` × `height`, or none when it
// would be empty.
std::optional<win::RECT> stripRect(const NativeDragRegion& region, int x, int y, int width, int height);

}  // namespace vrel::ui
