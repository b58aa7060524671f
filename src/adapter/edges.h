// Edge names and positions along the edges of the virtual screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "adapter/injector.h"

namespace vrel::adapter {

inline constexpr std::string_view kAllEdges = "all";
// The source's pointer comes home this far inside the edge it left by.
inline constexpr int32_t kSourceReturnInset = 3;

// A position in virtual-screen pixels.
struct winPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const winPoint&) const = default;
};

inline bool ValidEdge(std::string_view edge) {
  return edge == "left" || edge == "right" || edge == "top" || edge == "bottom";
}

// Empty for a text that is not an edge.
inline std::string_view OppositeEdge(std::string_view edge) {
  if (edge == "left") return "right";
  if (edge == "right") return "left";
  if (edge == "top") return "bottom";
  if (edge == "bottom") return "top";
  return {};
}

// The point `inset` pixels inside `edge` at fraction `y` (clamped to 0..1) along it; a text
// that is not an edge is placed like "left".
winPoint edgePosition(const Screen& screen, std::string_view edge, double y, int32_t inset);
// Where `p` lies along `edge`, 0 at the left or top end and 1 at the other.
double normalizeEntry(const Screen& screen, std::string_view edge, winPoint p);
// True when a step of (dx, dy) that ended at `p` pushes out through `edge`; never for a text
// that is not an edge.
bool sourceEdgeTriggered(const Screen& screen, std::string_view edge, winPoint p, int32_t dx,
                         int32_t dy);
// The same test for the injected pointer, with the fraction of `p` along `edge` (0.5 for a
// text that is not an edge).
Leave reachedReturnEdge(const Screen& screen, std::string_view edge, winPoint p,
                                       int32_t dx, int32_t dy);

}  // namespace vrel::adapter
