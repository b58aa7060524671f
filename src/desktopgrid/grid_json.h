// The JSON form of the grid records, as the group layout file, the screen profiles and
// the commands carry them (a layout is an array of screens).
#pragma once

#include "base/json.h"
#include "desktopgrid/grid.h"

namespace vrel::desktopgrid {

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Screen& s);
void encodeJson(json::Writer& w, const Screen& s);

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, EdgeSegment& s);
void encodeJson(json::Writer& w, const EdgeSegment& s);

}  // namespace vrel::desktopgrid
