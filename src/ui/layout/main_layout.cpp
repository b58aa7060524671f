#include "ui/layout/main_layout.h"

#include <algorithm>

#include "ui/guide/first_run_guide.h"
#include "ui/layout/console_scrollbar.h"
#include "ui/layout/devices_geometry.h"
#include "ui/layout/work_area.h"
#include "ui/style/painting.h"
#include "ui/window/control_ids.h"
#include "ui/window/controls.h"
#include "win/gdi/gdi.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr win::UINT kPlaceFlags = win::SWP_NOZORDER | win::SWP_NOACTIVATE | win::SWP_NOREDRAW | win::SWP_NOCOPYBITS;
constexpr std::array<int, 4> kNavigationWidths = {125, 155, 120, 260};
constexpr int kNavigationTotal = 660;

}  // namespace

win::HGDIOBJ makeFont(App& app, int height, int weight) {
  return app.desktop.gdi()
      .createFont(-height, 0, 0, 0, weight, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, win::CLEARTYPE_QUALITY, 0,
                  u"Segoe UI")
      .value_or(win::HGDIOBJ{});
}

namespace {

// Collects the placements of one pass in logical units, scaled to pixels.
class Placer {
 public:
  Placer(App& app, win::UINT dpi) : app_(app), dpi_(dpi) {}
  // A control that does not exist is skipped.
  void place(int id, int x, int y, int width, int height) {
    if (const win::HWND hwnd = app_.control(id); hwnd != win::kNoWindow) placeWindow(hwnd, x, y, width, height);
  }
  void placeWindow(win::HWND hwnd, int x, int y, int width, int height) {
    placements_.push_back({hwnd, dpiPixels(x, dpi_), dpiPixels(y, dpi_), dpiPixels(std::max(width, 1), dpi_),
                           dpiPixels(std::max(height, 1), dpi_)});
  }
  const std::vector<WindowPlacement>& placements() const { return placements_; }

 private:
  App& app_;
  win::UINT dpi_;
  std::vector<WindowPlacement> placements_;
};

int listRows(App& app, int id) {
  const win::HWND list = app.control(id);
  return list == win::kNoWindow ? 0 : static_cast<int>(app.desktop.sendMessage(list, win::LB_GETCOUNT, 0, 0));
}

void placeBox(Placer& p, int id, const ControlBox& box) { p.place(id, box.X, box.Y, box.Width, box.Height); }

void placeDevicesPage(App& app, Placer& p, int W, int H, int margin, int inner, win::UINT d) {
  const int nearbyCount = app.nearbyExpanded ? std::max(listRows(app, idNearbyList), 1) : 0;
  const int counts[] = {listRows(app, idPeerList), nearbyCount, app.deviceOptionsExpanded ? 1 : 0};
  const DevicesGeometry g = devicesPageGeometry(W, H, counts);

  setControlVisible(app, idDevicesHeading, H >= 600);
  setControlVisible(app, idDevicesStatus, H >= 600);
  for (int id : {-3, -6, -8, -9, -10, idAutoShareHelp}) setControlVisible(app, id, false);
  setControlVisible(app, idNearbyList, app.nearbyExpanded);
  for (int id : {idDirection, 7203, 7204, 7205, 7206, idAllowRemote}) {
    setControlVisible(app, id, app.deviceOptionsExpanded);
  }
  for (int id : {idPeerList, idNearbyList}) {
    if (win::HWND list = app.control(id); list != win::kNoWindow) {
      app.desktop.sendMessage(list, win::LB_SETITEMHEIGHT, 0, dpiPixels(g.RowHeight, d));
    }
  }

  const int first = inner * 3 / 10;
  const int rest = inner - 2 * first;
  const int third = inner / 3;
  p.place(idDevicesHeading, margin, g.PageY, inner, 22);
  p.place(idDevicesStatus, margin, g.BodyY - 24, inner, 22);
  placeBox(p, idStart, g.Start);
  placeBox(p, idStop, g.Stop);
  placeBox(p, idRelease, g.Release);
  placeBox(p, idAutoShare, g.AutoShare);
  placeBox(p, idPeerSearch, g.Search);
  placeBox(p, idPeerList, g.PeerList);
  placeBox(p, 7202, g.NearbyToggle);
  if (app.nearbyExpanded) placeBox(p, idNearbyList, g.NearbyList);
  placeBox(p, idPair, g.Pair);
  placeBox(p, idRefresh, g.Refresh);
  placeBox(p, idScreenLayout, g.Canvas);
  placeBox(p, idAllowRemote, g.AllowRemote);
  p.place(idDirection, g.Direction.X, g.Direction.Y, g.Direction.Width, 300);  // with its drop-down list
  p.place(idScreenProfiles, margin, g.Profiles.Y, first - 6, 300);
  p.place(7204, margin + first, g.Profiles.Y, first - 6, g.Profiles.Height);
  p.place(7205, margin + 2 * first, g.Profiles.Y, rest / 2 - 6, g.Profiles.Height);
  p.place(7206, margin + 2 * first + rest / 2, g.Profiles.Y, rest / 2, g.Profiles.Height);
  p.place(idDeviceOptions, margin, g.Group.Y, third, g.Group.Height);
  p.place(idLayoutAdd, margin + third + 4, g.Group.Y, third - 6, g.Group.Height);
  p.place(idLayoutRemove, margin + (2 * inner) / 3 + 4, g.Group.Y, third - 4, g.Group.Height);
}

}  // namespace

win::UINT mainContentDPI(int width, int height, win::UINT monitorDpi) {
  const int64_t monitor = monitorDpi == 0 ? win::kDefaultDpi : monitorDpi;
  const int64_t dpi = std::min({monitor, int64_t{width} * 96 / 640, int64_t{height} * 96 / 440});
  return static_cast<win::UINT>(std::max<int64_t>(dpi, 1));
}

std::array<int, 4> navigationWidths(int inner) {
  std::array<int, 4> widths = kNavigationWidths;
  if (inner - 24 >= kNavigationTotal) return widths;
  const int room = std::max(inner - 24, 1);
  for (int& w : widths) w = w * room / kNavigationTotal;
  return widths;
}

win::POINT minimumWindowSize(win::InterfaceDesktop& desktop, win::HWND hwnd) {
  const WorkArea area = mainWorkArea(desktop, hwnd);
  const int workWidth = std::max(area.rect.right - area.rect.left, 1);
  const int workHeight = std::max(area.rect.bottom - area.rect.top, 1);
  return win::POINT{std::min(workWidth, dpiPixels(960, area.dpi)), std::min(workHeight, dpiPixels(680, area.dpi))};
}

void updateMainFont(App& app) {
  const win::UINT d = app.windowWidth > 0 && app.windowHeight > 0
                          ? mainContentDPI(app.windowWidth, app.windowHeight, app.dpi)
                          : (app.dpi == 0 ? win::kDefaultDpi : app.dpi);
  updateHeaderIcon(app, dpiPixels(56, d));
  const win::HGDIOBJ mainFont = makeFont(app, dpiPixels(15, d), 400);
  if (mainFont == win::HGDIOBJ{}) return;
  const win::HGDIOBJ titleFont = makeFont(app, dpiPixels(25, d), win::FW_BOLD);
  const win::HGDIOBJ oldMain = std::exchange(app.mainFont, mainFont);
  const win::HGDIOBJ oldTitle = std::exchange(app.mainTitleFont, titleFont);
  app.mainFontDPI = d;
  for (const auto& [id, hwnd] : app.controls) {
    if (hwnd != win::kNoWindow) app.desktop.sendMessage(hwnd, win::WM_SETFONT, static_cast<win::WPARAM>(mainFont), 0);
  }
  if (titleFont != win::HGDIOBJ{}) {
    for (int id : {idHeaderTitle, idGuideTitle}) {
      if (win::HWND hwnd = app.control(id); hwnd != win::kNoWindow) {
        app.desktop.sendMessage(hwnd, win::WM_SETFONT, static_cast<win::WPARAM>(titleFont), 0);
      }
    }
  }
  auto& gdi = app.desktop.gdi();
  if (oldTitle != win::HGDIOBJ{}) gdi.deleteObject(oldTitle);
  if (oldMain != win::HGDIOBJ{}) gdi.deleteObject(oldMain);
}

void applyWindowPlacements(win::InterfaceDesktop& desktop, const std::vector<WindowPlacement>& placements) {
  if (placements.empty()) return;
  bool batched = false;
  if (auto batch = desktop.beginDeferWindowPos(static_cast<int>(placements.size()))) {
    win::HDWP handle = *batch;
    batched = true;
    for (const WindowPlacement& p : placements) {
      auto next = desktop.deferWindowPos(handle, p.hwnd, win::kNoWindow, p.x, p.y, p.width, p.height, kPlaceFlags);
      if (!next) {
        batched = false;
        break;
      }
      handle = *next;
    }
    batched = batched && desktop.endDeferWindowPos(handle).has_value();
  }
  if (batched) return;
  for (const WindowPlacement& p : placements) {
    (void)desktop.setWindowPos(p.hwnd, win::kNoWindow, p.x, p.y, p.width, p.height, kPlaceFlags);
  }
}

void redrawMainWindow(win::InterfaceDesktop& desktop, win::HWND hwnd, bool now) {
  win::UINT flags = win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_FRAME;
  if (now) flags |= win::RDW_UPDATENOW;
  (void)desktop.redrawWindow(hwnd, nullptr, flags);
}

void layout(App& app, int width, int height) {
  const bool anyControl = std::ranges::any_of(app.controls, [](const auto& c) { return c.second != win::kNoWindow; });
  if (!anyControl || width <= 0 || height <= 0) return;
  app.windowWidth = width;
  app.windowHeight = height;
  const win::UINT d = mainContentDPI(width, height, app.dpi);
  if (app.mainFontDPI != d) updateMainFont(app);

  const int W = static_cast<int>(int64_t{width} * 96 / d);
  const int H = static_cast<int>(int64_t{height} * 96 / d);
  const bool short_ = H < 600;
  const int margin = W < 900 || short_ ? 14 : 22;
  const int inner = std::max(W - 2 * margin, 1);
  const int navY = short_ ? 66 : 78;
  const int pageY = short_ ? 112 : 126;

  Placer p(app, d);
  p.place(idHeaderMark, margin, 10, 56, 56);
  p.place(idHeaderTitle, margin + 70, 12, inner - 70, 28);
  p.place(idHeaderSubtitle, margin + 70, 42, inner - 70, 20);
  p.place(idStatusLine, margin + 270, 12, inner - 270, 25);
  setControlVisible(app, idStatusLine, app.activePage != kPageDevices);
  p.place(idQuit, W - margin - 180, H - 44, 180, 30);
  p.place(idFiles, margin + 144, H - 44, 278, 30);

  const std::array<int, 4> nav = navigationWidths(inner);
  int x = margin;
  const int navIds[] = {idNavDevices, idNavInput, idNavDiag};
  for (size_t i = 0; i < 3; ++i) {
    p.place(navIds[i], x, navY, nav[i], 32);
    x += nav[i] + 8;
  }
  p.place(idNavUpdates, W - margin - nav[3], navY, nav[3], 32);

  if (app.activePage == kPageDevices && app.firstRun.visible) {
    layoutGuide(app, margin, pageY, inner, [&p](int id, int x, int y, int w, int h) { p.place(id, x, y, w, h); });
  } else if (app.activePage == kPageDevices) {
    placeDevicesPage(app, p, W, H, margin, inner, d);
  } else if (app.activePage == kPageSettings && app.settings) {
    p.placeWindow(app.settings->hwnd, margin, short_ ? 104 : 118, inner, H - pageY - 48);
  } else if (app.activePage == kPageDiagnostics) {
    p.place(idDiagHeading, margin, pageY, inner, 24);
    p.place(6500, margin, pageY + 36, 220, 30);
    p.place(6501, margin + 230, pageY + 36, 240, 30);
    p.place(6502, margin, pageY + 74, 220, 30);
    p.place(6503, margin + 230, pageY + 74, 240, 30);
    p.place(6504, margin, pageY + 112, inner, 42);
    p.place(idConsoleLabel, margin, pageY + 168, inner - 230, 22);
    p.place(idClearLogs, W - margin - 210, pageY + 162, 90, 30);
    p.place(idExportLogs, W - margin - 112, pageY + 162, 112, 30);
    p.place(idConsole, margin, pageY + 204, inner, H - pageY - 264);
  }
  applyWindowPlacements(app.desktop, p.placements());
  updateDiagnosticScrollbar(app.desktop, app.control(idConsole));
  redrawMainWindow(app.desktop, app.hwnd, false);
}

}  // namespace vrel::ui
