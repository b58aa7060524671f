#include "ui/screenlayout/group_editor.h"

#include <algorithm>

#include "base/utf16.h"
#include "desktopgrid/grid_json.h"
#include "ui/events/ui_state.h"
#include "ui/layout/main_layout.h"
#include "ui/layout/work_area.h"
#include "ui/screenlayout/group_geometry.h"
#include "ui/screenlayout/screen_geometry.h"
#include "ui/screenlayout/screen_painting.h"
#include "ui/style/brand.h"
#include "ui/style/painting.h"
#include "ui/window/control_ids.h"
#include "win/gdi/gdi.h"

namespace vrel::ui {
namespace {

// The grip is drawn 3 to 14 pixels inside the inset box's corner; a press within 23 pixels of
// the screen's corner pulls it.
constexpr int kScreenInset = 3;
constexpr int kGripOuter = 3;
constexpr int kGripInner = 14;
constexpr int kGripReach = 23;

void enable(App& app, int id, bool enabled) {
  if (win::HWND hwnd = app.control(id); hwnd != win::kNoWindow) app.desktop.enableWindow(hwnd, enabled);
}

void repaint(App& app, int id) {
  if (win::HWND hwnd = app.control(id); hwnd != win::kNoWindow) (void)app.desktop.invalidateRect(hwnd, nullptr, false);
}

desktopgrid::Layout layoutOf(const json::Value* value) {
  desktopgrid::Layout layout;
  if (value == nullptr) return layout;
  json::Mode lenient;
  lenient.unknownKeys = json::UnknownKeys::kIgnore;
  if (!json::decodeValue(*value, lenient, layout)) layout.clear();
  return layout;
}

json::Value layoutValue(const desktopgrid::Layout& layout) {
  json::Writer w;
  w.write(layout);
  auto encoded = std::move(w).finish();
  if (!encoded) return json::Value::array({});
  return json::parse(*encoded, json::Mode{}).value_or(json::Value::array({}));
}

bool contains(const win::RECT& r, int32_t x, int32_t y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

void applyMove(App& app, int32_t x, int32_t y) {
  const auto units = [](int32_t at, int32_t start, int32_t size) {
    return (static_cast<double>(at) - start) / (size > 0 ? size : 1);
  };
  app.groupLayout = movedGroupLayout(app.groupDragBase, static_cast<size_t>(app.groupDrag - 1), app.groupResize,
                                     units(x, app.groupDragStart.x, app.groupDragSize.x),
                                     units(y, app.groupDragStart.y, app.groupDragSize.y));
}

void endDrag(App& app) {
  app.groupDrag = 0;
  app.groupResize = false;
  app.groupDragBase.clear();
}

}  // namespace

bool inGroupLayout(const desktopgrid::Layout& layout, std::string_view id) {
  return std::ranges::find(layout, id, &desktopgrid::Screen::ID) != layout.end();
}

void applyGroup(App& app, const json::Value* snapshot) {
  const json::Value* group = snapshot != nullptr ? snapshot->find("group") : nullptr;
  if (group != nullptr && group->asObject() != nullptr) {
    if (app.groupDrag == 0) app.groupLayout = layoutOf(group->find("layout"));
    const json::Value* controller = group->find("controller");
    app.groupRemote = controller != nullptr && controller->asString() != nullptr && !controller->asString()->empty();
  }
  const Peer* peer = selectedPeer(app);
  const bool member = peer != nullptr && inGroupLayout(app.groupLayout, peer->ID);
  const bool editable = !app.groupRemote && peer != nullptr && peer->Paired;
  enable(app, idLayoutAdd, editable && !member);
  enable(app, idLayoutRemove, editable && (member || app.groupLayout.empty()));
  repaint(app, idPeerList);
  repaint(app, idScreenLayout);
}

void toggleDeviceOptions(App& app) {
  app.deviceOptionsExpanded = !app.deviceOptionsExpanded;
  if (win::HWND button = app.control(idDeviceOptions); button != win::kNoWindow) {
    (void)app.desktop.setWindowText(button, app.deviceOptionsExpanded ? u"▾ Options et profils" : u"▸ Options et profils");
  }
  layout(app, app.windowWidth, app.windowHeight);
}

void changeLayoutMember(App& app, bool add) {
  if (app.groupRemote) return;
  const Peer* peer = selectedPeer(app);
  if (peer == nullptr || !peer->Paired) return;
  send(app, {{"command", json::Value::string(add ? "layout_add" : "layout_remove")},
             {"peer_id", json::Value::string(peer->ID)}});
}

std::vector<win::RECT> groupRects(const App& app, win::HWND hwnd) {
  const win::RECT client = app.desktop.getClientRect(hwnd).value_or(win::RECT{});
  return groupScreenRects(app.groupLayout, app.groupDrag != 0 ? app.groupDragBase : app.groupLayout, client.right,
                          client.bottom, app.mainFontDPI);
}

void paintGroup(App& app, win::HDC dc, win::HWND hwnd, int32_t width) {
  auto& gdi = app.desktop.gdi();
  auto s = [&app](int n) { return dpiPixels(n, app.mainFontDPI); };
  gdi.setTextColor(dc, brandMutedColor);
  drawTextCentered(gdi, dc, utf16::fromUtf8(app.groupRemote ? kGroupRemoteHeading : kGroupHeading),
                   {s(8), s(5), width - s(8), s(32)});
  const auto fill = gdi.createSolidBrush(kGroupScreenColor), frame = gdi.createSolidBrush(brandGreenColor),
             grip = gdi.createSolidBrush(kGroupGripColor);
  const std::vector<win::RECT> rects = groupRects(app, hwnd);
  for (size_t i = 0; i < rects.size(); ++i) {
    const int64_t inset = s(kScreenInset);
    const win::RECT r{clampedInt32(rects[i].left + inset), clampedInt32(rects[i].top + inset),
                      clampedInt32(rects[i].right - inset), clampedInt32(rects[i].bottom - inset)};
    if (fill) gdi.fillRect(dc, r, *fill);
    if (frame) gdi.frameRect(dc, r, *frame);
    const desktopgrid::Screen& screen = app.groupLayout[i];
    drawDeviceDetails(app, dc, r, screen.ID, screen.Name, 0, 0, groupExtent(screen.Width),
                      groupExtent(screen.Height));
    if (!app.groupRemote && grip) {
      gdi.fillRect(dc,
                   {clampedInt32(int64_t{r.right} - s(kGripInner)), clampedInt32(int64_t{r.bottom} - s(kGripInner)),
                    clampedInt32(int64_t{r.right} - s(kGripOuter)), clampedInt32(int64_t{r.bottom} - s(kGripOuter))},
                   *grip);
    }
  }
  for (const auto& brush : {fill, frame, grip}) {
    if (brush) gdi.deleteObject(*brush);
  }
}

void groupMouseDown(App& app, win::HWND hwnd, int32_t x, int32_t y) {
  if (app.groupRemote) return;
  const std::vector<win::RECT> rects = groupRects(app, hwnd);
  const auto pressed = std::ranges::find_if(rects, [x, y](const win::RECT& r) { return contains(r, x, y); });
  if (pressed == rects.end()) return;
  const size_t index = static_cast<size_t>(pressed - rects.begin());
  const desktopgrid::Screen& screen = app.groupLayout[index];
  app.groupDrag = static_cast<int>(index) + 1;
  app.groupDragStart = {x, y};
  app.groupDragSize = {saturatedInt32((static_cast<double>(pressed->right) - pressed->left) / groupExtent(screen.Width)),
                       saturatedInt32((static_cast<double>(pressed->bottom) - pressed->top) / groupExtent(screen.Height))};
  app.groupDragBase = app.groupLayout;
  const int reach = dpiPixels(kGripReach, app.mainFontDPI);
  app.groupResize = int64_t{x} >= int64_t{pressed->right} - reach && int64_t{y} >= int64_t{pressed->bottom} - reach;
  (void)app.desktop.setCapture(hwnd);
}

void groupMouseMove(App& app, win::HWND hwnd, int32_t x, int32_t y) {
  if (app.groupDrag == 0) return;
  applyMove(app, x, y);
  (void)app.desktop.invalidateRect(hwnd, nullptr, false);
}

void groupMouseUp(App& app, win::HWND hwnd, int32_t x, int32_t y) {
  if (app.groupDrag == 0) return;
  applyMove(app, x, y);
  const json::Value layout = layoutValue(app.groupLayout);
  endDrag(app);
  (void)app.desktop.releaseCapture();
  send(app, {{"command", json::Value::string("group_config")}, {"group_layout", layout}});
  (void)app.desktop.invalidateRect(hwnd, nullptr, false);
}

void groupCaptureLost(App& app) { endDrag(app); }

}  // namespace vrel::ui
