#include "ui/style/painting.h"

#include <algorithm>
#include <fmt/format.h>

#include "base/utf16.h"
#include "ui/settings/settings_ids.h"
#include "ui/window/control_ids.h"
#include "win/gdi/gdi.h"
#include "win/gdi/resources.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr int kButtonRadius = 8;
constexpr int kFocusInset = 4;
constexpr int kSmallestPlatformImage = 12;

win::Gdi& gdiOf(App& app) { return app.desktop.gdi(); }

win::HBRUSH brandBrushOf(const App& app) { return app.brand != nullptr ? app.brand->brandBrush : win::HBRUSH{}; }

win::RECT inset(const win::RECT& r, int by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// The start button always, a navigation or settings tab button while its page or tab shows,
// "Valider les claviers" while keyboard edits wait and none is being saved.
bool activeButton(const App& app, int id) {
  switch (id) {
    case idStart:
      return true;
    case idSettingsSave:
      return app.settings != nullptr && !app.settings->changed.empty() && app.settings->saving.empty();
    case idNavDevices:
      return app.activePage == kPageDevices;
    case idNavInput:
      return app.activePage == kPageSettings;
    case idNavDiag:
      return app.activePage == kPageDiagnostics;
    case idSettingsTabGeneral:
    case idSettingsTabClipboard:
    case idSettingsTabKeyboard:
    case idSettingsTabApps:
      return app.settings != nullptr && app.settings->settingsTab == id - idSettingsTabGeneral;
    default:
      return false;
  }
}

win::COLORREF staticTextColour(int id) {
  switch (id) {
    case idHeaderTitle:
    case idDevicesHeading:
    case idDiagHeading:
      return brandGreenColor;
    case idHeaderSubtitle:
    case idStatusLine:
    case idConsoleLabel:
    case -8:
    case -9:
    case -10:
      return brandMutedColor;
    default:
      return brandTextColor;
  }
}

}  // namespace

BufferedCanvas::BufferedCanvas(win::Gdi& gdi, win::HDC target, int width, int height)
    : gdi_(gdi), target_(target), dc_(target), width_(std::max(width, 1)), height_(std::max(height, 1)) {
  auto memory = gdi.createCompatibleDC(target);
  auto bitmap = gdi.createCompatibleBitmap(target, width_, height_);
  if (!memory || !bitmap) {
    if (memory) gdi.deleteDC(*memory);
    if (bitmap) gdi.deleteObject(*bitmap);
    return;
  }
  memory_ = *memory;
  bitmap_ = *bitmap;
  previous_ = gdi.selectObject(memory_, bitmap_);
  dc_ = memory_;
}

void BufferedCanvas::finish() {
  if (memory_ == win::HDC{}) return;
  gdi_.bitBlt(target_, 0, 0, width_, height_, memory_, 0, 0, win::SRCCOPY);
  gdi_.selectObject(memory_, previous_);
  gdi_.deleteObject(bitmap_);
  gdi_.deleteDC(std::exchange(memory_, win::HDC{}));
  dc_ = target_;
}

void drawRoundedSurface(win::Gdi& gdi, win::HDC dc, const win::RECT& rect, win::HBRUSH brush, int radius) {
  const win::HGDIOBJ oldBrush = gdi.selectObject(dc, brush);
  const win::HGDIOBJ oldPen = gdi.selectObject(dc, gdi.getStockObject(win::NULL_PEN));
  gdi.roundRect(dc, rect.left, rect.top, rect.right, rect.bottom, 2 * radius, 2 * radius);
  gdi.selectObject(dc, oldPen);
  gdi.selectObject(dc, oldBrush);
}

void drawTextCentered(win::Gdi& gdi, win::HDC dc, std::u16string_view text, const win::RECT& rect, win::UINT more) {
  if (text.find(u'\0') != std::u16string_view::npos) return;
  win::RECT r = rect;
  gdi.drawText(dc, text, r, win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE | win::DT_NOPREFIX | more);
}

bool drawBrandButton(App& app, const win::DRAWITEMSTRUCT& item) {
  if (item.CtlType != win::ODT_BUTTON) return false;
  win::Gdi& gdi = gdiOf(app);
  const bool active = activeButton(app, static_cast<int>(item.CtlID));
  BufferedCanvas canvas(gdi, item.hDC, item.rcItem.right, item.rcItem.bottom);
  const win::HDC dc = canvas.dc();
  gdi.fillRect(dc, item.rcItem, brandBrushOf(app));

  win::COLORREF face = active ? brandGreenColor : brandButtonFaceColor;
  win::COLORREF text = active ? brandBackgroundColor : brandTextColor;
  if (item.itemState & win::ODS_DISABLED) {
    face = brandFieldColor;
    text = brandDisabledTextColor;
  } else if (item.itemState & win::ODS_SELECTED) {
    face = brandPressedFaceColor;
  }
  const win::RECT surface = inset(item.rcItem, 1);
  const win::HBRUSH faceBrush = gdi.createSolidBrush(face).value_or(win::HBRUSH{});
  drawRoundedSurface(gdi, dc, surface, faceBrush, kButtonRadius);

  const win::HGDIOBJ font{static_cast<uint64_t>(app.desktop.sendMessage(item.hwndItem, win::WM_GETFONT, 0, 0))};
  const win::HGDIOBJ oldFont = font != win::HGDIOBJ{} ? gdi.selectObject(dc, font) : win::HGDIOBJ{};
  gdi.setBkMode(dc, win::TRANSPARENT);
  gdi.setTextColor(dc, text);
  drawTextCentered(gdi, dc, app.desktop.getWindowText(item.hwndItem), surface);
  if (item.itemState & win::ODS_FOCUS) gdi.drawFocusRect(dc, inset(surface, kFocusInset));

  if (oldFont != win::HGDIOBJ{}) gdi.selectObject(dc, oldFont);
  if (faceBrush != win::HBRUSH{}) gdi.deleteObject(faceBrush);
  canvas.finish();
  return true;
}

bool drawHeaderMark(App& app, const win::DRAWITEMSTRUCT& item) {
  if (item.CtlType != win::ODT_STATIC || static_cast<int>(item.CtlID) != idHeaderMark) return false;
  win::Gdi& gdi = gdiOf(app);
  BufferedCanvas canvas(gdi, item.hDC, item.rcItem.right, item.rcItem.bottom);
  gdi.fillRect(canvas.dc(), item.rcItem, brandBrushOf(app));
  win::HICON icon = app.headerIcon;
  if (icon == win::HICON{} && app.brand != nullptr) icon = app.brand->brandIcon;
  if (icon != win::HICON{}) {
    gdi.drawIconEx(canvas.dc(), item.rcItem.left, item.rcItem.top, icon, item.rcItem.right - item.rcItem.left,
                   item.rcItem.bottom - item.rcItem.top, 0, win::HBRUSH{}, win::DI_NORMAL);
  }
  canvas.finish();
  return true;
}

win::HBRUSH brandControlBrush(App& app, win::UINT message, win::HDC dc, win::HWND control) {
  if (dc == win::HDC{}) return win::HBRUSH{};
  win::Gdi& gdi = gdiOf(app);
  if (message == win::WM_CTLCOLOREDIT || message == win::WM_CTLCOLORLISTBOX) {
    gdi.setTextColor(dc, brandTextColor);
    gdi.setBkColor(dc, brandFieldColor);
    return app.brand != nullptr ? app.brand->brandLogBrush : win::HBRUSH{};
  }
  gdi.setBkMode(dc, win::TRANSPARENT);
  gdi.setTextColor(dc, staticTextColour(app.desktop.getDlgCtrlID(control)));
  return brandBrushOf(app);
}

void updateHeaderIcon(App& app, int size) {
  if (app.headerIcon != win::HICON{} && app.headerIconSize == size) return;
  if (app.brand == nullptr) return;
  const win::HICON icon = loadBrandIcon(app.desktop, *app.brand, size);
  if (icon == win::HICON{}) return;
  if (app.headerIcon != win::HICON{}) gdiOf(app).destroyIcon(app.headerIcon);
  app.headerIcon = icon;
  app.headerIconSize = size;
  if (win::HWND mark = app.control(idHeaderMark); mark != win::kNoWindow) {
    (void)app.desktop.invalidateRect(mark, nullptr, true);
  }
}

void drawPlatformImage(App& app, win::HDC dc, std::string_view platform, int x, int y, int size) {
  if (size < kSmallestPlatformImage || app.brand == nullptr) return;
  win::Gdi& gdi = gdiOf(app);
  const std::string key = fmt::format("{}/{}", platform, size);
  auto found = app.brand->platformIcons.find(key);
  if (found == app.brand->platformIcons.end()) {
    const auto image = win::resources::embeddedFile(fmt::format("platforms/platform-{}.png", platform));
    if (!image) return;  // the next call looks again
    const win::HICON icon = gdi.createIconFromResourceEx(std::as_bytes(std::span(image->data(), image->size())), true,
                                                         win::kIconResourceVersion, size, size, 0)
                                .value_or(win::HICON{});
    found = app.brand->platformIcons.emplace(key, icon).first;
  }
  if (found->second != win::HICON{}) {
    gdi.drawIconEx(dc, x, y, found->second, size, size, 0, win::HBRUSH{}, win::DI_NORMAL);
  }
}

}  // namespace vrel::ui
