#include "ui/settings/settings_viewport.h"

#include <algorithm>
#include <array>

#include "base/utf16.h"
#include "ui/settings/app_rules.h"
#include "ui/settings/keyboard_board.h"
#include "ui/settings/keyboard_tab.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_ids.h"
#include "win/constants.h"
#include "win/gdi/gdi.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr win::UINT kPlaceFlags = win::SWP_NOZORDER | win::SWP_NOACTIVATE | win::SWP_NOREDRAW | win::SWP_NOCOPYBITS;
constexpr int kHeadings[] = {-3041, -3040, -3034, -3032, -3031, -3030};
constexpr int kRepairSection[] = {-3032, -3033, 3037, 3038, 3039, 3040, 3041};

int scaled(int value, win::UINT dpi) { return (value * static_cast<int>(dpi) + 48) / 96; }
int scaledUp(int value, win::UINT dpi) { return (value * static_cast<int>(dpi) + 95) / 96; }
win::UINT orDefault(win::UINT dpi) { return dpi == 0 ? 96 : dpi; }

win::UINT baseDPI(const App& app) {
  if (app.mainFontDPI != 0) return app.mainFontDPI;
  return app.dpi >= 96 ? app.dpi : 96;
}

int scrollbarMetric(App& app, win::HWND hwnd, int index) {
  const win::UINT dpi = orDefault(app.desktop.getDpiForWindow(hwnd).value_or(96));
  if (auto metric = app.desktop.getSystemMetricsForDpi(index, dpi)) return *metric;
  return app.desktop.getSystemMetrics(index);
}

bool windowHasStyle(App& app, win::HWND hwnd, win::DWORD bits) {
  return (static_cast<win::DWORD>(app.desktop.getWindowLongPtr(hwnd, win::GWL_STYLE).value_or(0)) & bits) != 0;
}

struct Viewport {
  int width = 0, height = 0;
  win::UINT dpi = 96;
};

Viewport resolveViewport(App& app, SettingsWindow& settings, win::UINT base) {
  const win::RECT client = app.desktop.getClientRect(settings.hwnd).value_or(win::RECT{});
  const int barWidth = scrollbarMetric(app, settings.hwnd, win::SM_CXVSCROLL);
  const int barHeight = scrollbarMetric(app, settings.hwnd, win::SM_CYHSCROLL);
  const bool vertical = windowHasStyle(app, settings.hwnd, win::WS_VSCROLL);
  const bool horizontal = windowHasStyle(app, settings.hwnd, win::WS_HSCROLL);
  const int fullWidth = client.right + (vertical ? barWidth : 0);
  const int fullHeight = client.bottom + (horizontal ? barHeight : 0);
  const win::UINT dpi = settingsContentDPI(base, fullWidth, fullHeight);
  const NeededBars needed = requiredSettingsScrollbars(
      fullWidth, fullHeight, scaledUp(kSettingsMinimumWidth, dpi),
      scaledUp(settingsMinimumHeight(settings.settingsTab, settings.localRepairExpanded), dpi), barWidth, barHeight);
  // The bars' own WM_SIZE messages find the pass busy and are dropped.
  settings.layoutBusy = true;
  if (needed.horizontal != horizontal) (void)app.desktop.showScrollBar(settings.hwnd, win::SB_HORZ, needed.horizontal);
  if (needed.vertical != vertical) (void)app.desktop.showScrollBar(settings.hwnd, win::SB_VERT, needed.vertical);
  settings.layoutBusy = false;
  const win::RECT after = app.desktop.getClientRect(settings.hwnd).value_or(win::RECT{});
  return {after.right, after.bottom, dpi};
}

void updateScrollbars(App& app, SettingsWindow& settings) {
  auto set = [&](int bar, int content, int page, int position) {
    win::SCROLLINFO info;
    info.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS;
    info.nMin = 0;
    info.nMax = content - 1;
    info.nPage = static_cast<win::UINT>(page > 0 ? page : 1);
    info.nPos = position;
    app.desktop.setScrollInfo(settings.hwnd, bar, info, false);
  };
  set(win::SB_HORZ, settings.width, settings.viewportWidth, settings.scrollX);
  set(win::SB_VERT, settings.height, settings.viewportHeight, settings.scrollY);
}

void setVisible(App& app, win::HWND hwnd, bool visible) {
  if (hwnd == win::kNoWindow || windowHasStyle(app, hwnd, win::WS_VISIBLE) == visible) return;
  (void)app.desktop.showWindow(hwnd, visible ? win::SW_SHOW : win::SW_HIDE);
}

void placeGeneralTab(App& app, SettingsWindow& s) {
  const int W = s.width;
  struct Place {
    int id, x, y, width, height;
  };
  const Place places[] = {
      {-3030, 24, 126, W - 48, 24},  {idSettingsLogin, 24, 160, 300, 26},
      {idSettingsHotkeyOn, 350, 160, 245, 26}, {idSettingsHotkey, 608, 158, 180, 30},
      {-3023, 24, 202, 240, 24},     {idSettingsCrossingKey, 280, 200, 210, 30},
      {-3024, 510, 202, W - 534, 24}, {-3003, 24, 247, 130, 23},
      {idSettingsMouseSlider, 180, 244, 350, 32}, {idSettingsMouseScale, 550, 244, 80, 28},
      {-3050, 180, 276, 450, 20},    {-3020, 24, 312, 150, 23},
      {idSettingsScrollSlider, 180, 309, 350, 32}, {idSettingsScroll, 550, 309, 80, 28},
      {-3051, 180, 339, 450, 20},    {idSettingsGeneralApply, 654, 263, 270, 32},
      {idSettingsSystemSleep, 24, 374, W - 48, 28}, {idSettingsDisplaySleep, 24, 414, W - 48, 28},
  };
  for (const Place& p : places) placeSettingsControl(app, s, p.id, p.x, p.y, p.width, p.height);
}

void placeClipboardTab(App& app, SettingsWindow& s) {
  const int W = s.width;
  struct Place {
    int id, x, y, width, height;
  };
  // A combo box's height is that of its open list.
  const Place places[] = {
      {-3031, 24, 132, W - 48, 26},  {idSettingsClipboard, 24, 166, 380, 28},
      {idSettingsRenamePrompt, 24, 196, W - 48, 28}, {-3025, 24, 232, 510, 25},
      {idSettingsConfirmSize, 552, 230, W - 576, 300}, {-3040, 24, 270, W - 48, 26},
      {idSettingsRate, 24, 306, 260, 300}, {idSettingsQuota, 306, 306, 230, 300},
      {idSettingsCache, 24, 348, 270, 34}, {idSettingsCacheInfo, 310, 348, 248, 34},
      {idSettingsCacheText, 24, 394, W - 48, 28}, {-3041, 24, 440, W - 48, 26},
      {idSettingsHistory, 24, 474, 370, 28}, {idSettingsHistoryDays, 408, 472, 194, 300},
      {idSettingsHistoryKey, 24, 516, 228, 34}, {idSettingsHistoryShow, 274, 514, 240, 34},
      {idSettingsHistoryClear, 536, 514, 250, 34},
  };
  for (const Place& p : places) placeSettingsControl(app, s, p.id, p.x, p.y, p.width, p.height);
}

void placeKeyboardTab(App& app, SettingsWindow& s) {
  const int W = s.width;
  struct Place {
    int id, x, y, width, height;
  };
  // A combo box's height is that of its open list.
  const Place places[] = {
      {idSettingsKeyboardHeading, 24, 126, W - 48, 24},
      {idSettingsKeyboardSteps, 24, 154, W - 48, 32},
      {idSettingsKeyboardUsed, 24, 194, W - 620, 24},
      {idSettingsOwnKeyboard, W - 574, 190, 230, 30},
      {idSettingsCapture, W - 334, 190, 310, 30},
      {idSettingsLayer, 24, 228, 400, 250},
      {idSettingsNext, W - 144, 228, 120, 28},
      {idSettingsSelectedKey, 24, 506, W - 48, 22},
      {idSettingsTargetText, 24, 533, 90, 28},
      {idSettingsCharacter, 122, 532, 175, 30},
      {idSettingsPasteCharacter, 305, 532, 165, 30},
      {idSettingsTarget, W - 346, 533, 198, 250},
      {idSettingsApplyMap, W - 140, 532, 116, 30},
      {idSettingsCaptureTarget, 24, 570, 250, 30},
      {idSettingsUndo, 284, 570, 210, 30},
      {idSettingsResetMap, 504, 570, 190, 30},
      {-3007, 24, 609, W - 48, 22},
      {idSettingsTest, 24, 635, W - 48, 44},
      {idKeyboardLibrary, 24, 686, W - 588, 240},
      {idKeyboardRestore, W - 554, 686, 94, 30},
      {idKeyboardProfileName, W - 452, 686, 210, 28},
      {idKeyboardProfileSave, W - 234, 686, 210, 30},
      {idSettingsKeyboardDisclosure, 24, 724, W - 48, 30},
      {-3032, 24, 762, W - 48, 24},
      {-3033, 24, 790, W - 48, 26},
      {idSettingsNativeStatus, 24, 860, W - 48, 34},
  };
  for (const Place& p : places) placeSettingsControl(app, s, p.id, p.x, p.y, p.width, p.height);
  const int column = (W - 72) / 4;
  for (int i = 0; i < 4; ++i)
    placeSettingsControl(app, s, idSettingsNativeSquare + i, 24 + i * (column + 8), 822, column, 30);
  s.boardTop = 264;
  s.boardBottom = 502;
  placeSettingsControl(app, s, idSettingsSave, s.scrollX + s.viewportWidth - 254, s.scrollY + s.viewportHeight - 38,
                       230, 30);
}

// Tab buttons on every tab, and the controls of the tabs placed here.
void layoutSettingsNavigation(App& app, SettingsWindow& s) {
  const int a = (s.width - 72) / 4;
  for (int i = 0; i < 4; ++i) placeSettingsControl(app, s, idSettingsTabGeneral + i, (a + 8) * i + 24, 72, a, 32);
  if (s.settingsTab == 1) placeClipboardTab(app, s);
  if (s.settingsTab == 3) placeAppRulesTab(app, s);
}

// The content scrolls under the footer strip of the feedback line and the save button, which
// is painted over the board; a control reaching into it would lie on top of those two, so it
// stays hidden until scrolled clear. The applications tab hides the feedback line, so there the
// viewport's own edge ends the visible strip, and no control shows cut by it. Read once the
// controls are in place.
bool underSettingsFooter(App& app, const SettingsWindow& s, int id, win::HWND hwnd) {
  if (id == idSettingsSave) return false;
  const win::RECT client = app.desktop.getClientRect(s.hwnd).value_or(win::RECT{});
  const Result<win::RECT> rect = app.desktop.getWindowRect(hwnd);
  if (!rect) return false;
  const Result<win::POINT> bottom = app.desktop.screenToClient(s.hwnd, {rect->left, rect->bottom});
  const int footer = s.settingsTab == 3 ? 0 : kSettingsFooter;
  return bottom && bottom->y > client.bottom - scaled(footer, orDefault(s.contentDPI));
}

// Each grouped control on its own tab only, clear of the footer strip.
void showSettingsControls(App& app, SettingsWindow& s) {
  for (const auto& [id, hwnd] : s.controls) {
    const std::optional<int> group = settingsControlGroup(id);
    if (!group) continue;
    bool wanted = *group == s.settingsTab;
    if (std::ranges::find(kRepairSection, id) != std::end(kRepairSection)) wanted = wanted && s.localRepairExpanded;
    setVisible(app, hwnd, wanted && !underSettingsFooter(app, s, id, hwnd));
  }
  setVisible(app, settingsControlHandle(s, idSettingsMapping), s.settingsTab != 3);
}

void layoutSettings(App& app, SettingsWindow& s, int width, int height) {
  if (s.layoutBusy || width <= 0 || height <= 0) return;
  s.layoutBusy = true;
  s.layoutBatch = app.desktop.beginDeferWindowPos(static_cast<int>(s.controls.size())).value_or(win::HDWP{});
  s.viewportWidth = width;
  s.viewportHeight = height;
  s.width = std::max(width, kSettingsMinimumWidth);
  s.height = std::max(height, settingsMinimumHeight(s.settingsTab, s.localRepairExpanded));
  s.scrollX = std::clamp(s.scrollX, 0, s.width - s.viewportWidth);
  s.scrollY = std::clamp(s.scrollY, 0, s.height - s.viewportHeight);
  updateScrollbars(app, s);

  const int W = s.width;
  placeSettingsControl(app, s, idSettingsTitle, 24, 8, W - 48, 26);
  placeSettingsControl(app, s, idSettingsSubtitle, 24, 38, W - 48, 24);
  if (s.settingsTab == 0) placeGeneralTab(app, s);
  if (s.settingsTab == 2) placeKeyboardTab(app, s);
  placeSettingsControl(app, s, idSettingsMapping, s.scrollX + 24, s.scrollY + s.viewportHeight - 38,
                       std::max(s.viewportWidth - 302, 1), 30);
  layoutSettingsNavigation(app, s);
  buildKeys(app, s);
  updateKeyboardSaveButton(app, s);

  if (s.layoutBatch != win::HDWP{}) (void)app.desktop.endDeferWindowPos(s.layoutBatch);
  s.layoutBatch = {};
  showSettingsControls(app, s);
  s.layoutBusy = false;
  (void)app.desktop.redrawWindow(s.hwnd, nullptr, win::RDW_INVALIDATE | win::RDW_ALLCHILDREN | win::RDW_FRAME);
}

}  // namespace

win::HGDIOBJ settingsFontFor(const SettingsWindow& settings, int id) {
  if (id == idSettingsTitle) return settings.titleFont;
  if (std::ranges::find(kHeadings, id) != std::end(kHeadings)) return settings.headingFont;
  return settings.font;
}

int settingsMinimumHeight(int tab, bool repairExpanded) {
  switch (tab) {
    case 0:
      return 450;
    case 1:
      return 610;
    case 2:
      return repairExpanded ? 942 : 798;
    default:
      return 740;
  }
}

win::UINT settingsContentDPI(win::UINT base, int fullWidth, int fullHeight) {
  const int b = static_cast<int>(orDefault(base));
  if (fullWidth <= 0 || fullHeight <= 0) return static_cast<win::UINT>(b);
  const int fit = std::min({b, fullWidth * 96 / 1000, fullHeight * 96 / 798});
  return static_cast<win::UINT>(std::max((b * 90 + 99) / 100, fit));
}

NeededBars requiredSettingsScrollbars(int fullWidth, int fullHeight, int minimumWidth, int minimumHeight,
                                      int barWidth, int barHeight) {
  NeededBars needed;
  for (int pass = 0; pass < 3; ++pass) {
    const NeededBars previous = needed;
    needed.vertical = fullHeight - (previous.horizontal ? barHeight : 0) < minimumHeight;
    needed.horizontal = fullWidth - (previous.vertical ? barWidth : 0) < minimumWidth;
  }
  return needed;
}

std::optional<int> settingsControlGroup(int id) {
  static constexpr int kGeneral[] = {-3030, 3021, 3010, 3011, -3023, 3034, -3024, -3003, 3044,
                                     3001,  -3050, -3020, 3045, 3020, -3051, 3024, 3043, 3042};
  static constexpr int kClipboard[] = {-3031, 3009, 3046, -3025, 3035, -3040, 3022, 3023, 3025,
                                       3033,  -3021, -3041, 6000, 6001, 6002, 6003, 6004};
  static constexpr int kKeyboard[] = {3036, 6400, 6401, 6402, 6403, -3032, -3033, -3034, -3035, 3037, 3038, 3039,
                                      3040, 3041, -3005, 3026, 3012, 3032, 3027, -3022, 3016, 3028, 3029, 3004,
                                      3005, 3030, 3031, 3006, 3007, -3007, 3017};
  auto in = [id](std::span<const int> ids) { return std::ranges::find(ids, id) != ids.end(); };
  if (in(kGeneral)) return 0;
  if (in(kClipboard)) return 1;
  if (in(kKeyboard)) return 2;
  if (id >= 6204 && id <= 6222) return 3;
  return std::nullopt;
}

void createSettingsFonts(App& app, SettingsWindow& settings) {
  if (settings.contentDPI == 0) settings.contentDPI = app.dpi >= 96 ? app.dpi : 96;
  auto make = [&](int size, int weight) {
    const int height = (size * static_cast<int>(settings.contentDPI) + 48) / 96;
    return app.desktop.gdi()
        .createFont(-height, 0, 0, 0, weight, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, win::CLEARTYPE_QUALITY, 0,
                    u"Segoe UI")
        .value_or(win::HGDIOBJ{});
  };
  settings.font = make(14, 400);
  settings.headingFont = make(16, 600);
  settings.titleFont = make(22, 600);
}

void releaseSettingsFonts(App& app, SettingsWindow& settings) {
  auto& gdi = app.desktop.gdi();
  for (win::HGDIOBJ* font : {&settings.font, &settings.headingFont, &settings.titleFont}) {
    if (*font != win::HGDIOBJ{}) gdi.deleteObject(*font);
    *font = {};
  }
}

void resizeSettings(App& app, SettingsWindow& settings, int width, int height) {
  if (settings.layoutBusy || width < 1 || height < 1) return;
  const Viewport viewport = resolveViewport(app, settings, baseDPI(app));
  if (viewport.dpi != settings.contentDPI) {
    SettingsWindow kept;
    kept.font = settings.font;
    kept.headingFont = settings.headingFont;
    kept.titleFont = settings.titleFont;
    settings.contentDPI = viewport.dpi;
    createSettingsFonts(app, settings);
    for (const auto& [id, hwnd] : settings.controls) {
      if (hwnd != win::kNoWindow)
        app.desktop.sendMessage(hwnd, win::WM_SETFONT, static_cast<win::WPARAM>(settingsFontFor(settings, id)), 0);
    }
    releaseSettingsFonts(app, kept);
  }
  const int d = static_cast<int>(settings.contentDPI);
  layoutSettings(app, settings, viewport.width * 96 / d, viewport.height * 96 / d);
}

void resizeCurrentViewport(App& app, SettingsWindow& settings) {
  const win::RECT client = app.desktop.getClientRect(settings.hwnd).value_or(win::RECT{});
  resizeSettings(app, settings, client.right, client.bottom);
}

void placeSettingsControl(App& app, SettingsWindow& s, int id, int x, int y, int width, int height) {
  const win::HWND hwnd = settingsControlHandle(s, id);
  if (hwnd == win::kNoWindow) return;
  const win::UINT d = orDefault(s.contentDPI);
  const int px = scaled(x - s.scrollX, d), py = scaled(y - s.scrollY, d);
  const int pw = std::max(scaled(width, d), 1), ph = std::max(scaled(height, d), 1);
  if (s.layoutBatch != win::HDWP{}) {
    s.layoutBatch = app.desktop.deferWindowPos(s.layoutBatch, hwnd, win::HWND{}, px, py, pw, ph, kPlaceFlags)
                        .value_or(win::HDWP{});
    // A lost batch moves this control and every later one at once.
    if (s.layoutBatch != win::HDWP{}) return;
  }
  (void)app.desktop.setWindowPos(hwnd, win::HWND{}, px, py, pw, ph, kPlaceFlags);
}

void scrollSettingsWheel(App& app, SettingsWindow& settings, int16_t delta) {
  const int steps = delta / 120;
  settings.scrollY -= steps * 60;
  resizeCurrentViewport(app, settings);
}

void scrollSettingsPage(App& app, SettingsWindow& s, bool vertical, win::WPARAM code) {
  int32_t& offset = vertical ? s.scrollY : s.scrollX;
  const int viewport = vertical ? s.viewportHeight : s.viewportWidth;
  const int content = vertical ? s.height : s.width;
  switch (code & 0xFFFF) {
    case win::SB_LINEUP:
      offset -= 40;
      break;
    case win::SB_LINEDOWN:
      offset += 40;
      break;
    case win::SB_PAGEUP:
      offset -= viewport;
      break;
    case win::SB_PAGEDOWN:
      offset += viewport;
      break;
    case win::SB_THUMBPOSITION:
    case win::SB_THUMBTRACK:
      offset = static_cast<int32_t>((code >> 16) & 0xFFFF);
      break;
    case win::SB_TOP:
      offset = 0;
      break;
    case win::SB_BOTTOM:
      offset = content;
      break;
    default:
      return;
  }
  resizeCurrentViewport(app, s);
}

void setSettingsFeedback(App& app, SettingsWindow& settings, std::string_view text) {
  if (const win::HWND line = settingsControlHandle(settings, idSettingsMapping); line != win::kNoWindow)
    (void)app.desktop.setWindowText(line, utf16::fromUtf8(text));
}

void selectSettingsTab(App& app, SettingsWindow& s, int tab) {
  if (tab < 0 || tab > 3 || tab == s.settingsTab) return;
  stopSettingsCapture(app, s);
  s.preview = 0;
  s.modifierPreview = {};
  if (app.desktop.getCapture() == s.hwnd) (void)app.desktop.releaseCapture();
  s.settingsTab = tab;
  static constexpr const char* kHints[] = {
      "La souris reste libre. Une frappe en cours se termine sur son ordinateur de départ.",
      "Les réglages s’appliquent sans interrompre le partage.",
      kMsgKeyboardHint};
  if (tab < 3) setSettingsFeedback(app, s, kHints[tab]);
  s.scrollX = 0;
  s.scrollY = 0;
  resizeCurrentViewport(app, s);
  for (int i = 0; i < 4; ++i) {
    if (const win::HWND button = settingsControlHandle(s, idSettingsTabGeneral + i); button != win::kNoWindow)
      (void)app.desktop.invalidateRect(button, nullptr, false);
  }
  if (const win::HWND button = settingsControlHandle(s, idSettingsTabGeneral + tab); button != win::kNoWindow)
    app.desktop.setFocus(button);
  if (tab == 3 && s.apps.programs.empty()) refreshApplicationPrograms(app, s);
}

}  // namespace vrel::ui
