// The standing wish to send this computer's pointer and keyboard to one paired computer across
// one edge with one screen layout. Each arming gets a new generation, so a loop started for an
// older arming sees that it is no longer current and dies out.
#pragma once

#include <cstdint>
#include <string>

#include "engine/settings/screen_layout.h"

namespace vrel::engine {

struct SourceIntent {
  bool enabled = false;
  uint64_t generation = 0;
  std::string peerID;  // lower case
  std::string edge;    // where the pointer leaves this screen: "top", "left", "right" or "bottom"
  ScreenLayout layout{.offset = 0, .localScale = 0, .remoteScale = 0};
};

// "left" and "right" swap, "top" and "bottom" swap; empty for anything else.
std::string_view oppositeEdge(std::string_view edge);
// An edge is valid when it has an opposite.
inline bool validEdge(std::string_view edge) { return !oppositeEdge(edge).empty(); }

}  // namespace vrel::engine
