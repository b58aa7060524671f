// The geometry of the screen layout editor: two 16:10 boxes, this screen's and the other's,
// their placement in the view at rest and while one is dragged or resized, and what a drag or
// a pull on a corner handle makes of the edge, the offset and the scales. Pure functions, in
// client pixels unless a name says units.
#pragma once

#include <cstdint>
#include <string_view>

#include "win/types.h"

namespace vrel::ui {

// A box of scale 1 is 160 × 100 layout units, whatever the screen's pixel size.
inline constexpr int kLayoutBoxWidth = 160;
inline constexpr int kLayoutBoxHeight = 100;
// How far (pixels) a centre snaps to an alignment, and the overlap the screens always keep.
inline constexpr int kLayoutMagnet = 9;
inline constexpr int kLayoutMinimumOverlap = 4;
inline constexpr double kLayoutScaleMagnet = 0.05;
inline constexpr double kLayoutOffsetLimit = 4;

// Coordinates are summed in 64 bits and brought back to 32 saturated, so no box, however
// placed, overflows.
int32_t clampedInt32(int64_t value);

// A usable scale: 1 for not a number, infinite or not above 0; otherwise within 0.25..4.
double screenScale(double value);

// What the editor shows: the shared edge of this screen, the other screen's shift along it in
// units of this screen's extent, and both virtual sizes (each passed through screenScale).
struct ScreenArrangement {
  std::string_view edge;
  double offset = 0;
  double localScale = 1, remoteScale = 1;
};

struct ScreenRects {
  win::RECT local, remote;
};

// Where the other screen's centre lies for the edge and offset, beside `local`; an unknown
// edge counts as "right".
win::POINT remoteScreenCenter(const win::RECT& local, int32_t rw, int32_t rh, std::string_view edge, double offset);
// The rect of width × height around a centre, the odd pixel on the right and bottom.
win::RECT rectAround(win::POINT center, int32_t width, int32_t height);

// At rest: both boxes scaled together to the client area less its margins (44 and 85 logical
// pixels at the font's DPI, 0 counting as 96) and centred in it.
ScreenRects restingScreenRects(const ScreenArrangement& a, int32_t clientWidth, int32_t clientHeight, uint32_t dpi);

// During a drag or resize: `unit` pixels per layout unit and this screen's centre as they were
// at the press, so a box grows about its own centre and nothing jumps. The other screen lies
// around `dragged` while it is dragged, else where the edge and offset put it.
ScreenRects interactionScreenRects(const ScreenArrangement& a, const win::RECT& referenceLocal, double unit,
                                   const win::POINT* dragged);

// The edge a centre is nearest to, by distances measured in half the summed box widths and
// heights: "left", "right", "top" or "bottom".
std::string_view screenLayoutEdge(const ScreenRects& rects, win::POINT center);
// The centre's shift along the edge in units of this screen's extent, within −4..4.
double screenLayoutOffset(const win::RECT& local, win::POINT center, std::string_view edge);

struct DragResult {
  std::string_view edge;
  win::POINT center;
  double offset = 0;
};
// A box's corner handle, from 11 pixels inside its bottom right corner to 3 outside it.
win::RECT layoutHandle(const win::RECT& box);

// The other screen dragged towards the wanted centre: it takes the nearest edge and lies
// against it, snapping to tops, centres or bottoms (lefts, centres, rights) within 9 pixels
// unless `magnets` is off, and sharing at least 4 pixels with this screen.
DragResult dragScreenLayout(const ScreenRects& rects, win::POINT wanted, bool magnets);

// A box's scale pulled by its corner handle from `start` to `cursor`: the move projected on the
// diagonal of a box `width` pixels wide at the press, doubled since the box grows about its
// centre. Unless `magnets` is off it snaps within 0.05 to 0.25, 0.5, 1, 2, 4 or the other
// screen's scale, its half or its double.
double resizedScreenScale(win::POINT start, win::POINT cursor, int32_t width, double startScale, double otherScale,
                          bool magnets);

}  // namespace vrel::ui
