#include "engine/source/source_intent.h"

#include <limits>

#include "engine/engine.h"

namespace vrel::engine {

std::string_view oppositeEdge(std::string_view edge) {
  if (edge == "left") return "right";
  if (edge == "right") return "left";
  if (edge == "top") return "bottom";
  if (edge == "bottom") return "top";
  return {};
}

std::pair<uint64_t, bool> Engine::armSourceIntent(std::string_view peerID, std::string_view edge,
                                                  const ScreenLayout& layout) {
  const std::string id = store::lowerDeviceID(peerID);
  std::lock_guard lock(sourceIntentMu_);
  SourceIntent& intent = sourceIntent_;
  if (intent.enabled && intent.peerID == id && intent.edge == edge && intent.layout == layout) {
    return {intent.generation, false};
  }
  // Generation 0 never names an arming.
  intent.generation = intent.generation == std::numeric_limits<uint64_t>::max() ? 1 : intent.generation + 1;
  intent.enabled = true;
  intent.peerID = id;
  intent.edge = edge;
  intent.layout = layout;
  return {intent.generation, true};
}

void Engine::clearSourceIntent() {
  std::lock_guard lock(sourceIntentMu_);
  const uint64_t next = sourceIntent_.generation + 1;  // wraps to 0 like any counter
  sourceIntent_ = SourceIntent{};
  sourceIntent_.generation = next;
}

bool Engine::sourceIntentCurrent(uint64_t generation, std::string_view peerID, std::string_view edge,
                                 const ScreenLayout& layout) {
  std::lock_guard lock(sourceIntentMu_);
  return sourceIntentCurrentLocked(generation, peerID, edge, layout);
}

bool Engine::sourceIntentCurrentLocked(uint64_t generation, std::string_view peerID, std::string_view edge,
                                       const ScreenLayout& layout) const {
  const SourceIntent& intent = sourceIntent_;
  // Exact float equality: an offset that differs in its last bit is another arming.
  return intent.enabled && intent.generation == generation && store::lowerDeviceID(peerID) == intent.peerID &&
         intent.edge == edge && intent.layout == layout;
}

}  // namespace vrel::engine
