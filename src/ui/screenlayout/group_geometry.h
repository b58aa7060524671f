// The group editor's geometry: where the screens of a group layout lie in the view, and what a
// drag or a pull on a screen's corner makes of the layout. Pure functions over values.
#pragma once

#include <cstdint>
#include <vector>

#include "desktopgrid/grid.h"
#include "win/types.h"

namespace vrel::ui {

// How close (units) an edge must come to another screen's edge to stick to it, and the sizes a
// resize keeps within.
inline constexpr double kGroupMagnet = 0.13;
inline constexpr double kGroupMinimumSize = 0.25;
inline constexpr double kGroupMaximumSize = 8;
// A grid unit is drawn this much wider than high.
inline constexpr double kGroupUnitAspect = 1.6;

// A usable width or height: 1 for one that is not finite or not above 0 (0 means one unit).
double groupExtent(double value);

// The pixel rectangles of `layout`'s screens, in order, for a client area width × height, the
// bounds taken from `bounds` (the layout as the press found it while a drag runs, so the
// picture neither rescales nor shifts). The room kept for the heading and the sides follows
// `dpi` (0 counting as 96).
std::vector<win::RECT> groupScreenRects(const desktopgrid::Layout& layout, const desktopgrid::Layout& bounds,
                                        int32_t width, int32_t height, win::UINT dpi);

// `base` with its screen `index` moved by (fx, fy) units on the quarter-unit grid and drawn to
// the nearest edge of another screen within the magnet, or, for a resize, its width and height
// grown by them, within 0.25..8 and its top-left corner kept.
desktopgrid::Layout movedGroupLayout(const desktopgrid::Layout& base, size_t index, bool resize, double fx, double fy);

}  // namespace vrel::ui
