// Native drags inside a running group: while the pointer is here, the parts of this screen's
// edges that lead to a member whose link is ready are where a drag may start, and a drag
// towards a member lives as long as that member's link.
#include "desktopgrid/grid_json.h"
#include "engine/engine.h"

namespace vrel::engine {

std::optional<Engine::DragSource> Engine::groupDragSource(std::string_view peer, std::string_view edge) {
  if (peer.empty() || edge.empty()) return std::nullopt;
  std::lock_guard lock(group_.mu);
  if (!group_.running || !group_.focus.empty()) return std::nullopt;
  for (const desktopgrid::EdgeSegment& segment : desktopgrid::Segments(group_.layout, identity_->ID)) {
    if (segment.PeerID != peer || segment.Edge != edge) continue;
    if (!group_.dragPeers) return std::nullopt;
    const auto link = group_.dragPeers->find(segment.PeerID);
    if (link == group_.dragPeers->end()) return std::nullopt;  // the member's link is not ready
    return DragSource{.parent = link->second,
                      .peer = segment.PeerID,
                      .edge = segment.Edge,
                      .minimum = segment.Minimum,
                      .maximum = segment.Maximum};
  }
  return std::nullopt;
}

void Engine::emitGroupDragEdges() {
  std::vector<desktopgrid::EdgeSegment> regions;
  {
    std::lock_guard lock(group_.mu);
    if (group_.running && group_.focus.empty() && group_.dragPeers) {
      for (desktopgrid::EdgeSegment& segment : desktopgrid::Segments(group_.layout, identity_->ID)) {
        const auto link = group_.dragPeers->find(segment.PeerID);
        if (link != group_.dragPeers->end() && !link->second.done()) regions.push_back(std::move(segment));
      }
    }
  }
  // An empty list is written as null.
  json::Value listed;
  if (!regions.empty()) listed = ev::of(regions).value_or(json::Value());
  emit(Event{{"event", ev::text("drag_edge")}, {"enabled", ev::flag(!regions.empty())}, {"regions", listed}});
}

}  // namespace vrel::engine
