// Trackbars ("msctls_trackbar32"). Dragging the thumb tells the parent TB_THUMBTRACK at each
// new position and one TB_ENDTRACK at the release; a key or a click beside the thumb tells
// one step (TB_LINE*, TB_PAGE*).
#include <algorithm>
#include <vector>

#include "win/window/control_support.h"

namespace vrel::win::controls {

namespace {

// The channel's margin at each end, where the thumb's centre stops.
constexpr int kChannelInset = 13;
// How far from the thumb's centre a press still takes the thumb.
constexpr int kThumbReach = 6;

struct TrackbarData : ControlData {
  int32_t min = 0;
  int32_t max = 100;
  int32_t pos = 0;
  int32_t line = 1;
  int32_t page = 20;
  std::vector<int32_t> ticks;
  bool dragging = false;
};

bool vertical(Desktop& d, HWND hwnd) { return styleOf(d, hwnd) & TBS_VERT; }

// The channel's length and the coordinate along it, for a client point.
int along(bool vert, int x, int y) { return vert ? y : x; }

int channelLength(const RECT& client, bool vert) {
  return std::max((vert ? client.bottom : client.right) - 2 * kChannelInset, 1);
}

int thumbAt(const TrackbarData& t, const RECT& client, bool vert) {
  int64_t span = std::max<int64_t>(static_cast<int64_t>(t.max) - t.min, 1);
  return kChannelInset + static_cast<int>((static_cast<int64_t>(t.pos) - t.min) * channelLength(client, vert) / span);
}

int32_t positionAt(const TrackbarData& t, const RECT& client, bool vert, int coordinate) {
  int64_t span = static_cast<int64_t>(t.max) - t.min;
  int64_t offset = std::clamp(coordinate - kChannelInset, 0, channelLength(client, vert));
  int64_t length = channelLength(client, vert);
  return static_cast<int32_t>(t.min + (offset * span + length / 2) / length);
}

void clampPos(TrackbarData& t) { t.pos = std::clamp(t.pos, t.min, std::max(t.min, t.max)); }

void step(Desktop& d, HWND hwnd, TrackbarData& t, int32_t delta, WPARAM code) {
  t.pos += delta;
  clampPos(t);
  (void)d.invalidateRect(hwnd, nullptr, true);
  scrollParent(d, hwnd, vertical(d, hwnd), code);
}

}  // namespace

LRESULT trackbarProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto t = WindowAccess::control<TrackbarData>(d, hwnd);
  const bool vert = vertical(d, hwnd);
  const RECT client = d.getClientRect(hwnd).value_or(RECT{});
  auto redraw = [&](bool yes) {
    if (yes) (void)d.invalidateRect(hwnd, nullptr, true);
  };
  switch (msg) {
    case TBM_GETPOS: return t->pos;
    case TBM_GETRANGEMIN: return t->min;
    case TBM_GETRANGEMAX: return t->max;
    case TBM_SETPOS:
      t->pos = static_cast<int32_t>(lParam);
      clampPos(*t);
      redraw(wParam != 0);
      return 0;
    case TBM_SETRANGE:
      t->min = static_cast<int16_t>(LOWORD(static_cast<uint64_t>(lParam)));
      t->max = static_cast<int16_t>(HIWORD(static_cast<uint64_t>(lParam)));
      clampPos(*t);
      redraw(wParam != 0);
      return 0;
    case TBM_SETRANGEMIN:
      t->min = static_cast<int32_t>(lParam);
      clampPos(*t);
      redraw(wParam != 0);
      return 0;
    case TBM_SETRANGEMAX:
      t->max = static_cast<int32_t>(lParam);
      clampPos(*t);
      redraw(wParam != 0);
      return 0;
    case TBM_SETTIC:
      if (lParam < t->min || lParam > t->max) return 0;
      t->ticks.push_back(static_cast<int32_t>(lParam));
      return 1;
    case TBM_GETTIC:
      return wParam < t->ticks.size() ? t->ticks[wParam] : -1;
    case TBM_GETNUMTICS:
      return static_cast<LRESULT>(t->ticks.size()) + 2;  // the two ends count
    case TBM_SETPAGESIZE:
      return std::exchange(t->page, static_cast<int32_t>(lParam));
    case TBM_SETLINESIZE:
      return std::exchange(t->line, static_cast<int32_t>(lParam));
    case WM_LBUTTONDOWN: {
      d.setFocus(hwnd);
      int at = along(vert, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      int thumb = thumbAt(*t, client, vert);
      if (std::abs(at - thumb) <= kThumbReach) {
        t->dragging = true;
        d.setCapture(hwnd);
      } else if (at < thumb) {
        step(d, hwnd, *t, -t->page, TB_PAGEUP);
      } else {
        step(d, hwnd, *t, t->page, TB_PAGEDOWN);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!t->dragging) return 0;
      int32_t pos = positionAt(*t, client, vert, along(vert, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      if (pos == t->pos) return 0;
      t->pos = pos;
      (void)d.invalidateRect(hwnd, nullptr, true);
      scrollParent(d, hwnd, vert, MAKEWPARAM(static_cast<uint16_t>(TB_THUMBTRACK), static_cast<uint16_t>(pos)));
      return 0;
    }
    case WM_LBUTTONUP:
      if (!t->dragging) return 0;
      t->dragging = false;
      (void)d.releaseCapture();
      scrollParent(d, hwnd, vert, TB_ENDTRACK);
      return 0;
    case WM_CAPTURECHANGED:
      t->dragging = false;
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_RIGHT:
        case VK_DOWN: step(d, hwnd, *t, t->line, TB_LINEDOWN); break;
        case VK_LEFT:
        case VK_UP: step(d, hwnd, *t, -t->line, TB_LINEUP); break;
        case VK_NEXT: step(d, hwnd, *t, t->page, TB_PAGEDOWN); break;
        case VK_PRIOR: step(d, hwnd, *t, -t->page, TB_PAGEUP); break;
        default: break;
      }
      return 0;
    case WM_GETDLGCODE:
      return 0x0001;  // arrows
    case WM_PAINT:
      paintWithColours(d, hwnd, WM_CTLCOLORSTATIC);
      return 0;
    default:
      return d.defWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace vrel::win::controls
