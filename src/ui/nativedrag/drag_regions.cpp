#include "ui/nativedrag/drag_regions.h"

#include <algorithm>
#include <cmath>

#include "ui/events/event_values.h"

namespace vrel::ui {
namespace {

bool knownEdge(std::string_view edge) { return edge == "left" || edge == "right" || edge == "top" || edge == "bottom"; }

std::optional<NativeDragRegion> regionOf(const json::Value& row) {
  if (row.asObject() == nullptr) return std::nullopt;
  NativeDragRegion region{.peer = textOf(row, "peer_id"), .edge = textOf(row, "edge")};
  const auto minimum = numberOf(row, "minimum");
  const auto maximum = numberOf(row, "maximum");
  if (!knownEdge(region.edge) || !minimum || !maximum || !std::isfinite(*minimum) || !std::isfinite(*maximum)) {
    return std::nullopt;
  }
  if (!(0 <= *minimum && *minimum < *maximum && *maximum <= 1)) return std::nullopt;
  region.minimum = *minimum;
  region.maximum = *maximum;
  return region;
}

// A fraction of a side in whole pixels, truncated towards zero; the fraction is within 0…1.
int pixelsOf(double fraction, int side) { return static_cast<int>(fraction * side); }

}  // namespace

std::vector<NativeDragRegion> nativeDragRegions(const json::Value& event) {
  std::vector<const json::Value*> rows;
  if (const json::Value* regions = event.find("regions")) {
    if (const auto* list = regions->asArray()) {
      for (const json::Value& row : *list) rows.push_back(&row);
    }
  } else {
    rows.push_back(&event);
  }
  std::vector<NativeDragRegion> regions;
  if (rows.size() > kMaxDragRegions) return regions;
  for (const json::Value* row : rows) {
    if (auto region = regionOf(*row)) regions.push_back(std::move(*region));
  }
  return regions;
}

std::optional<win::RECT> stripRect(const NativeDragRegion& region, int x, int y, int width, int height) {
  win::RECT r;
  if (region.edge == "left" || region.edge == "right") {
    r.left = region.edge == "left" ? x : x + width - kStripThickness;
    r.right = r.left + kStripThickness;
    r.top = y + std::max(kStripCornerGap, pixelsOf(region.minimum, height));
    r.bottom = y + std::min(pixelsOf(region.maximum, height), height - kStripCornerGap);
  } else {
    r.top = region.edge == "top" ? y : y + height - kStripThickness;
    r.bottom = r.top + kStripThickness;
    r.left = x + std::max(kStripCornerGap, pixelsOf(region.minimum, width));
    r.right = x + std::min(pixelsOf(region.maximum, width), width - kStripCornerGap);
  }
  if (r.left >= r.right || r.top >= r.bottom) return std::nullopt;
  return r;
}

}  // namespace vrel::ui
