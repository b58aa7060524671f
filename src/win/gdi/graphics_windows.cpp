// Windows' surfaces: BeginPaint's device contexts, the class brush's erase, and snapshots
// that compose windows as the screen shows them.
#include "clipboardformats/png_codec.h"
#include "win/constants.h"
#include "win/gdi/graphics.h"
#include "win/gdi/graphics_state.h"
#include "win/window/window_access.h"
#include "win/window_constants.h"

namespace vrel::win {

RECT gdi::scrollThumb(const RECT& strip, bool vertical, const SCROLLINFO& info) {
  const int64_t range = std::max<int64_t>(int64_t(info.nMax) - info.nMin + 1, 1);
  const int length = vertical ? strip.bottom - strip.top : strip.right - strip.left;
  const int64_t page = std::clamp<int64_t>(info.nPage, 1, range);
  const int thumb = std::clamp(int(length * page / range), std::min(8, length), length);
  const int64_t travel = std::max<int64_t>(range - page, 1);
  const int start = int((length - thumb) * std::clamp<int64_t>(info.nPos - info.nMin, 0, travel) / travel);
  return vertical ? RECT{strip.left + 2, strip.top + start, strip.right - 2, strip.top + start + thumb}
                  : RECT{strip.left + start, strip.top + 2, strip.left + start + thumb, strip.bottom - 2};
}

HDC Graphics::begin(HWND hwnd, const RECT& area) {
  auto dc = getDC(hwnd);
  if (!dc) return HDC{};
  std::lock_guard lock(s_->mu);
  s_->dc(*dc)->area = area;
  return *dc;
}

void Graphics::end(HWND hwnd, HDC dc) { releaseDC(hwnd, dc); }

bool Graphics::eraseBackground(HWND hwnd, HDC dc, HBRUSH brush) {
  auto client = desktop_.getClientRect(hwnd);
  return client && fillRect(dc, *client, brush);
}

namespace {

const gdi::Pixel kScrollTrack = gdi::pixelOf(RGB(240, 240, 240));
const gdi::Pixel kScrollThumb = gdi::pixelOf(RGB(192, 192, 192));
const gdi::Pixel kFrame = gdi::pixelOf(RGB(100, 100, 100));
const gdi::Pixel kDesktopColour = gdi::pixelOf(RGB(0, 0, 0));

// The window's own scroll bars, in the strips its client area leaves: a track and a thumb
// where its scroll information puts it.
void paintScrollBars(Desktop& desktop, HWND hwnd, gdi::Surface& out, const RECT& at, const RECT& client,
                     const RECT& clip) {
  for (int bar : {SB_HORZ, SB_VERT}) {
    const bool vertical = bar == SB_VERT;
    RECT strip = vertical ? RECT{at.left + client.right, at.top, at.right, at.top + client.bottom}
                          : RECT{at.left, at.top + client.bottom, at.left + client.right, at.bottom};
    if (gdi::isEmpty(strip)) continue;
    gdi::fill(out, strip, clip, kScrollTrack);
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (!desktop.getScrollInfo(hwnd, bar, info)) continue;
    gdi::fill(out, gdi::scrollThumb(strip, vertical, info), clip, kScrollThumb);
  }
}

clipboardformats::Image imageOf(const gdi::Surface& s) {
  auto image = clipboardformats::Image::blank(s.width, s.height);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const gdi::Pixel p = s.at(x, y);
      uint8_t* out = image.pixel(x, y);
      out[0] = uint8_t(p >> 16);
      out[1] = uint8_t(p >> 8);
      out[2] = uint8_t(p);
      out[3] = uint8_t(p >> 24);
    }
  }
  return image;
}

// Puts the window at `at` (its whole rectangle in `out`), then its visible children over it;
// a layered window's alpha carries to its children.
void composeWindow(Desktop& desktop, gdi::GraphicsState& state, HWND hwnd, gdi::Surface& out, const RECT& at,
                   const RECT& clip, uint8_t inheritedAlpha = 255) {
  const WindowEntry facts = WindowAccess::facts(desktop, hwnd);
  const RECT client = desktop.getClientRect(hwnd).value_or(RECT{});
  const RECT clientAt = gdi::offset(client, at.left, at.top);
  const uint8_t alpha = uint8_t(((facts.exStyle & WS_EX_LAYERED) ? facts.alpha : 255) * inheritedAlpha / 255);
  std::shared_ptr<const gdi::Surface> own;
  std::optional<COLORREF> background;
  {
    std::lock_guard lock(state.mu);
    if (auto it = state.windows.find(hwnd); it != state.windows.end()) own = std::make_shared<gdi::Surface>(*it->second);
    background = state.brushColour(facts.classBackground);
  }
  const RECT area = gdi::intersect(gdi::intersect(clientAt, clip), out.bounds());
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const int sx = x - at.left, sy = y - at.top;
      gdi::Pixel p = own && sx < own->width && sy < own->height ? own->at(sx, sy)
                                                                 : gdi::pixelOf(background.value_or(RGB(255, 255, 255)));
      gdi::blendOver(out, x, y, clip, (p & 0x00FFFFFFu) | (gdi::Pixel(alpha) << 24));
    }
  }
  paintScrollBars(desktop, hwnd, out, at, client, clip);
  if ((facts.style & WS_BORDER) || (facts.exStyle & WS_EX_CLIENTEDGE)) {
    for (const RECT& edge : {RECT{at.left, at.top, at.right, at.top + 1}, RECT{at.left, at.bottom - 1, at.right, at.bottom},
                             RECT{at.left, at.top, at.left + 1, at.bottom}, RECT{at.right - 1, at.top, at.right, at.bottom}}) {
      gdi::fill(out, edge, clip, kFrame);
    }
  }
  std::vector<HWND> children;  // topmost first
  {
    DesktopState& ds = WindowAccess::state(desktop);
    std::lock_guard lock(ds.mu);
    children = ds.childrenOf(hwnd);
  }
  const RECT inside = gdi::intersect(clip, clientAt);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const WindowEntry child = WindowAccess::facts(desktop, *it);
    if (!child.visible) continue;
    composeWindow(desktop, state, *it, out, gdi::offset(child.rect, at.left, at.top), inside, alpha);
  }
}

}  // namespace

Result<clipboardformats::Image> Graphics::snapshotWindow(HWND hwnd) {
  const RECT rect = TRY(desktop_.getWindowRect(hwnd));
  gdi::Surface out(std::max(rect.right - rect.left, 1), std::max(rect.bottom - rect.top, 1), 0);
  composeWindow(desktop_, *s_, hwnd, out, RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top}, out.bounds());
  return imageOf(out);
}

Result<clipboardformats::Image> Graphics::snapshotScreen() {
  const int left = desktop_.getSystemMetrics(SM_XVIRTUALSCREEN), top = desktop_.getSystemMetrics(SM_YVIRTUALSCREEN);
  return snapshotArea(RECT{left, top, left + desktop_.getSystemMetrics(SM_CXVIRTUALSCREEN),
                           top + desktop_.getSystemMetrics(SM_CYVIRTUALSCREEN)});
}

Result<clipboardformats::Image> Graphics::snapshotScreenOver(HWND hwnd) { return snapshotArea(TRY(desktop_.getWindowRect(hwnd))); }

Result<clipboardformats::Image> Graphics::snapshotArea(const RECT& area) {
  gdi::Surface out(std::max(area.right - area.left, 1), std::max(area.bottom - area.top, 1), kDesktopColour);
  std::vector<HWND> topFirst;
  TRY(desktop_.enumWindows([&](HWND h) {
    topFirst.push_back(h);
    return true;
  }));
  for (auto it = topFirst.rbegin(); it != topFirst.rend(); ++it) {
    const WindowEntry facts = WindowAccess::facts(desktop_, *it);
    if (facts.handle != *it || !facts.visible || facts.minimized) continue;
    composeWindow(desktop_, *s_, *it, out, gdi::offset(facts.rect, -area.left, -area.top), out.bounds());
  }
  paintOpenMenus(out, POINT{area.left, area.top});
  return imageOf(out);
}

Result<std::string> snapshotPNG(const clipboardformats::Image& image) { return clipboardformats::encodePNG(image); }

}  // namespace vrel::win
