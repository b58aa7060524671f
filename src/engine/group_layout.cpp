#include "engine/group_layout.h"

#include "base/json.h"
#include "desktopgrid/grid_json.h"

namespace vrel::engine {

Result<std::string> encodeGroupLayout(const desktopgrid::Layout& layout) { return json::encode(layout); }

Result<desktopgrid::Layout> decodeGroupLayout(std::string_view text) {
  return json::decode<desktopgrid::Layout>(text, kGroupLayoutMode);
}

desktopgrid::Layout groupLayoutFromFile(const Result<std::string>& content, std::string_view localID) {
  if (!content) return {};
  auto layout = decodeGroupLayout(*content);
  if (!layout || !desktopgrid::ValidateGeometry(*layout, localID)) return {};
  return std::move(*layout);
}

}  // namespace vrel::engine
