#include "ui/screenlayout/screen_painting.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "base/utf16.h"
#include "ui/events/ui_state.h"
#include "ui/layout/work_area.h"
#include "ui/screenlayout/group_editor.h"
#include "ui/screenlayout/screen_layout.h"
#include "ui/style/painting.h"
#include "win/gdi/gdi.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr int kDashLength = 5;
constexpr int kDashPeriod = 10;
// Guides run from 8 pixels inside the sides, and between 32 below the top and 33 above the
// bottom, clear of the heading and the hint.
constexpr int kGuideSide = 8;
constexpr int kGuideTop = 32;
constexpr int kGuideBottom = 33;
constexpr int kCardLines = 5;
constexpr int kCardPadding = 8;
constexpr int kCardClipInset = 3;

class Brush {
 public:
  Brush(win::Gdi& gdi, win::COLORREF colour)
      : gdi_(gdi), brush_(gdi.createSolidBrush(colour).value_or(win::HBRUSH{})) {}
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;
  ~Brush() {
    if (brush_ != win::HBRUSH{}) gdi_.deleteObject(brush_);
  }
  operator win::HBRUSH() const { return brush_; }

 private:
  win::Gdi& gdi_;
  win::HBRUSH brush_;
};

// The face of one line of a card, selected into the card's device context while it lives: at
// the card's size, or smaller, down to the smallest, until the line fits its room; a screen's
// box is small where the canvas is, and an address pair is long. The other lines keep the
// card's size.
class CardFont {
 public:
  CardFont(win::Gdi& gdi, win::HDC dc, std::u16string_view line, int64_t height, int64_t room) : gdi_(gdi), dc_(dc) {
    for (;;) {
      choose(height);
      if (font_ == win::HFONT{} || height <= kSmallest) return;
      const int64_t width = gdi_.getTextExtentPoint32(dc_, line).value_or(win::SIZE{}).cx;
      if (width <= room) return;
      height = std::max(kSmallest, std::min(height - 1, height * room / width));
    }
  }
  CardFont(const CardFont&) = delete;
  CardFont& operator=(const CardFont&) = delete;
  ~CardFont() {
    if (font_ == win::HFONT{}) return;
    gdi_.selectObject(dc_, previous_);
    gdi_.deleteObject(font_);
  }

 private:
  static constexpr int64_t kSmallest = 8;

  void choose(int64_t height) {
    const win::HFONT font = gdi_.createFont(-clampedInt32(height), 0, 0, 0, win::FW_NORMAL, 0, 0, 0,
                                            win::DEFAULT_CHARSET, win::OUT_DEFAULT_PRECIS, win::CLIP_DEFAULT_PRECIS,
                                            win::CLEARTYPE_QUALITY, win::DEFAULT_PITCH, u"Segoe UI")
                                .value_or(win::HFONT{});
    if (font == win::HFONT{}) return;
    const win::HGDIOBJ replaced = gdi_.selectObject(dc_, font);
    if (font_ == win::HFONT{}) {
      previous_ = replaced;
    } else {
      gdi_.deleteObject(font_);
    }
    font_ = font;
  }

  win::Gdi& gdi_;
  win::HDC dc_;
  win::HGDIOBJ previous_{};
  win::HFONT font_{};
};

void drawCentered(win::Gdi& gdi, win::HDC dc, std::string_view text, const win::RECT& rect) {
  drawTextCentered(gdi, dc, utf16::fromUtf8(text), rect);
}

void drawGuides(win::Gdi& gdi, win::HDC dc, const win::RECT& box, int32_t w, int32_t h, win::HBRUSH brush) {
  for (int32_t y : {box.top, box.bottom}) {
    dashedLayoutGuide(gdi, dc, {kGuideSide, y, w - kGuideSide, clampedInt32(int64_t{y} + 1)}, false, brush);
  }
  for (int32_t x : {box.left, box.right}) {
    dashedLayoutGuide(gdi, dc, {x, kGuideTop, clampedInt32(int64_t{x} + 1), h - kGuideBottom}, true, brush);
  }
}

void drawArrangement(App& app, win::Gdi& gdi, win::HDC dc, win::HWND hwnd, const Peer& peer, int32_t w, int32_t h) {
  auto s = [&app](int n) { return dpiPixels(n, app.mainFontDPI); };
  drawCentered(gdi, dc, kLayoutHeading, {s(8), s(5), w - s(8), s(30)});

  const Brush local(gdi, kLocalScreenColor), remote(gdi, kRemoteScreenColor), frame(gdi, brandGreenColor),
      guide(gdi, kLayoutGuideColor);
  const ScreenRects rects = screenLayoutRects(app, hwnd);
  drawGuides(gdi, dc, rects.local, w, h, guide);
  drawGuides(gdi, dc, rects.remote, w, h, guide);
  gdi.fillRect(dc, rects.local, local);
  gdi.frameRect(dc, rects.local, frame);
  gdi.fillRect(dc, rects.remote, remote);
  gdi.frameRect(dc, rects.remote, frame);

  const ScreenPixels pixels = screenLayoutPixels(app);
  const double ls = screenScale(app.screenLocalScale), rs = screenScale(app.screenRemoteScale);
  drawDeviceDetails(app, dc, rects.local, app.localID, app.localName.empty() ? "Ce PC" : app.localName,
                    pixels.localWidth, pixels.localHeight, ls, ls);
  drawDeviceDetails(app, dc, rects.remote, peer.ID, peer.Name, pixels.remoteWidth, pixels.remoteHeight, rs, rs);
  gdi.fillRect(dc, layoutHandle(rects.local), frame);
  gdi.fillRect(dc, layoutHandle(rects.remote), frame);

  gdi.setTextColor(dc, brandMutedColor);
  drawCentered(gdi, dc, kLayoutHint, {s(8), h - s(29), w - s(8), h - s(4)});
}

struct Who {
  std::string platform, label, address;
  int32_t width = 0, height = 0;
};

std::string_view platformLabel(std::string_view platform) {
  if (platform == "windows") return "Windows";
  if (platform == "darwin") return "macOS";
  if (platform == "linux") return "Linux";
  return "Ordinateur";
}

Who whoIs(const App& app, std::string_view id) {
  constexpr char kNoAddress[] = "IP indisponible";
  if (id == app.localID) {
    return {"windows", app.localOSName.empty() ? "Windows" : app.localOSName,
            app.localAddress.empty() ? kNoAddress : app.localAddress, app.localScreenWidth, app.localScreenHeight};
  }
  auto found = std::ranges::find(app.peers, id, &Peer::ID);
  if (found == app.peers.end()) return {"", "Ordinateur", kNoAddress};
  std::string address = found->Address.empty() ? kNoAddress : found->Address;
  if (!found->Online) address += " · hors ligne";
  return {found->Platform, std::string(platformLabel(found->Platform)), address, found->ScreenWidth,
          found->ScreenHeight};
}

}  // namespace

void dashedLayoutGuide(win::Gdi& gdi, win::HDC dc, const win::RECT& area, bool vertical, win::HBRUSH brush) {
  const int64_t end = vertical ? area.bottom : area.right;
  for (int64_t at = vertical ? area.top : area.left; at < end; at += kDashPeriod) {
    const auto to = clampedInt32(std::min<int64_t>(at + kDashLength, end));
    const auto from = clampedInt32(at);
    gdi.fillRect(dc, vertical ? win::RECT{area.left, from, area.right, to} : win::RECT{from, area.top, to, area.bottom},
                 brush);
  }
}

DeviceDetails deviceDetails(const App& app, std::string_view id, std::string_view name, int32_t width, int32_t height,
                            double scaleX, double scaleY) {
  Who who = whoIs(app, id);
  if (width < 1 || height < 1) {
    width = who.width;
    height = who.height;
  }
  return {who.platform,
          {who.label, std::string(name), who.address,
           width >= 1 && height >= 1 ? fmt::format("{} × {}", width, height) : std::string("Résolution indisponible"),
           fmt::format("L {:.0f}% · H {:.0f}%", scaleX * 100, scaleY * 100)}};
}

void drawDeviceDetails(App& app, win::HDC dc, const win::RECT& area, std::string_view id, std::string_view name,
                       int32_t width, int32_t height, double scaleX, double scaleY) {
  auto& gdi = app.desktop.gdi();
  auto s = [&app](int n) { return dpiPixels(n, app.mainFontDPI); };
  const DeviceDetails card = deviceDetails(app, id, name, width, height, scaleX, scaleY);

  const int64_t left = area.left, top = area.top, right = area.right, bottom = area.bottom;
  const int saved = gdi.saveDC(dc);
  gdi.intersectClipRect(dc, clampedInt32(left + kCardClipInset), clampedInt32(top + kCardClipInset),
                        clampedInt32(right - kCardClipInset), clampedInt32(bottom - kCardClipInset));
  const int64_t size = std::min({(right - left) / 4, (bottom - top) / 3, int64_t{s(48)}});
  if (!card.platform.empty()) {
    drawPlatformImage(app, dc, card.platform, clampedInt32(right - size - kCardPadding),
                      clampedInt32(top + kCardPadding), clampedInt32(size));
  }

  const int64_t line = std::min<int64_t>(std::max<int64_t>(1, (bottom - top - 16) / kCardLines), s(21));
  const int64_t y0 = (top + bottom - kCardLines * line) / 2;
  // The lines share one centre: left of the image when the first of them lies beside it.
  const int64_t margin = y0 < top + size + 12 ? size + 16 : kCardPadding;
  const int64_t room = right - margin - (left + kCardPadding);
  const int64_t characters = std::min<int64_t>(std::max<int64_t>(8, line - 3), s(15));
  for (int i = 0; i < kCardLines; ++i) {
    const std::u16string text = utf16::fromUtf8(card.lines[i]);
    if (text.find(u'\0') != std::u16string::npos) continue;
    const CardFont font(gdi, dc, text, characters, room);
    const int64_t lineTop = y0 + i * line;
    gdi.setTextColor(dc, i == 1 ? brandTextColor : brandMutedColor);
    win::RECT r{clampedInt32(left + kCardPadding), clampedInt32(lineTop), clampedInt32(right - margin),
                clampedInt32(lineTop + line)};
    // What the smallest size still cannot fit ends in an ellipsis rather than cut at both ends.
    gdi.drawText(dc, text, r,
                 win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE | win::DT_NOPREFIX | win::DT_END_ELLIPSIS);
  }
  gdi.restoreDC(dc, saved);
}

void drawScreenLayout(App& app, win::HWND hwnd, win::HDC target) {
  auto& gdi = app.desktop.gdi();
  const win::RECT client = app.desktop.getClientRect(hwnd).value_or(win::RECT{});
  const int32_t w = std::max(client.right, 1), h = std::max(client.bottom, 1);
  BufferedCanvas canvas(gdi, target, w, h);
  const win::HDC dc = canvas.dc();
  const int saved = gdi.saveDC(dc);
  if (app.mainFont != win::HGDIOBJ{}) gdi.selectObject(dc, app.mainFont);
  if (app.brand != nullptr) gdi.fillRect(dc, {0, 0, w, h}, app.brand->brandBrush);
  gdi.setBkMode(dc, win::TRANSPARENT);
  gdi.setTextColor(dc, brandMutedColor);

  if (!app.groupLayout.empty()) {
    paintGroup(app, dc, hwnd, w);
  } else if (const Peer* peer = selectedPeer(app)) {
    drawArrangement(app, gdi, dc, hwnd, *peer, w, h);
  } else {
    auto s = [&app](int n) { return dpiPixels(n, app.mainFontDPI); };
    drawCentered(gdi, dc, kLayoutNoComputer, {s(8), s(5), w - s(8), s(40)});
    drawDeviceDetails(app, dc, {w / 4, h / 3, 3 * w / 4, 2 * h / 3}, app.localID, app.localName, app.localScreenWidth,
                      app.localScreenHeight, screenScale(app.screenLocalScale), screenScale(app.screenLocalScale));
  }
  gdi.restoreDC(dc, saved);
  canvas.finish();
}

void paintScreenLayout(App& app, win::HWND hwnd) {
  win::PAINTSTRUCT ps;
  const win::HDC dc = app.desktop.beginPaint(hwnd, ps);
  if (dc == win::HDC{}) return;
  drawScreenLayout(app, hwnd, dc);
  app.desktop.endPaint(hwnd, ps);
}

}  // namespace vrel::ui
