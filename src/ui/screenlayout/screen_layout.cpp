#include "ui/screenlayout/screen_layout.h"

#include <fmt/format.h>

#include "ui/events/node_settings.h"
#include "ui/events/ui_state.h"
#include "ui/screenlayout/group_editor.h"
#include "ui/screenlayout/screen_painting.h"
#include "ui/window/main_window.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr int32_t kDefaultScreenWidth = 1920;
constexpr int32_t kDefaultScreenHeight = 1080;
// Presses count on a box's or a handle's right and bottom edges too.
bool insideWithEdges(const win::RECT& box, win::POINT p) {
  return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

ScreenArrangement arrangementOf(const App& app) {
  return {.edge = app.edge,
          .offset = app.screenOffset,
          .localScale = app.screenLocalScale,
          .remoteScale = app.screenRemoteScale};
}

void repaint(App& app, win::HWND hwnd) { (void)app.desktop.invalidateRect(hwnd, nullptr, false); }

void press(App& app, win::HWND hwnd, win::POINT p) {
  if (selectedPeer(app) == nullptr) return;
  const ScreenRects rects = screenLayoutRects(app, hwnd);
  const auto& local = rects.local;
  app.layoutReferenceLocal = local;
  app.layoutUnit =
      (static_cast<double>(local.right) - local.left) / (kLayoutBoxWidth * screenScale(app.screenLocalScale));
  for (int handle : {1, 2}) {
    const win::RECT& box = handle == 1 ? rects.local : rects.remote;
    if (!insideWithEdges(layoutHandle(box), p)) continue;
    app.layoutResizing = handle;
    app.layoutResizeStart = p;
    app.layoutResizeWidth = clampedInt32(int64_t{box.right} - box.left);
    app.layoutResizeScale = handle == 1 ? app.screenLocalScale : app.screenRemoteScale;
    app.layoutEditorDragging = true;
    (void)app.desktop.setCapture(hwnd);
    return;
  }
  if (!insideWithEdges(rects.remote, p)) return;
  const win::RECT& r = rects.remote;
  app.layoutRemoteCenter = {clampedInt32((int64_t{r.left} + r.right) / 2),
                            clampedInt32((int64_t{r.top} + r.bottom) / 2)};
  app.layoutDragOffset = {clampedInt32(int64_t{p.x} - app.layoutRemoteCenter.x),
                          clampedInt32(int64_t{p.y} - app.layoutRemoteCenter.y)};
  app.layoutResizing = 0;
  app.layoutEditorDragging = true;
  (void)app.desktop.setCapture(hwnd);
}

void endInteraction(App& app) {
  app.layoutEditorDragging = false;
  app.layoutResizing = 0;
}

win::POINT cursorOf(win::LPARAM lParam) { return {win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)}; }

// While the group layout holds a screen the view is the group editor.
bool groupMessage(App& app, win::HWND hwnd, win::UINT msg, win::LPARAM lParam) {
  if (app.groupLayout.empty() && app.groupDrag == 0) return false;
  const win::POINT p = cursorOf(lParam);
  switch (msg) {
    case win::WM_LBUTTONDOWN:
      groupMouseDown(app, hwnd, p.x, p.y);
      return true;
    case win::WM_MOUSEMOVE:
      groupMouseMove(app, hwnd, p.x, p.y);
      return true;
    case win::WM_LBUTTONUP:
      groupMouseUp(app, hwnd, p.x, p.y);
      return true;
    case win::WM_LBUTTONDBLCLK:
      return true;
    case win::WM_CAPTURECHANGED:
      groupCaptureLost(app);
      return true;
    default:
      return false;
  }
}

win::LRESULT handleMessage(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (groupMessage(app, hwnd, msg, lParam)) return 0;
  switch (msg) {
    case win::WM_MOUSEMOVE:
      if ((wParam & win::MK_LBUTTON) != 0 && app.layoutEditorDragging) {
        const win::POINT p = cursorOf(lParam);
        moveScreenLayout(app, hwnd, p.x, p.y);
      }
      return 0;
    case win::WM_LBUTTONDOWN:
      press(app, hwnd, cursorOf(lParam));
      return 0;
    case win::WM_LBUTTONUP:
      if (app.layoutEditorDragging) {
        const win::POINT p = cursorOf(lParam);
        moveScreenLayout(app, hwnd, p.x, p.y);
        endInteraction(app);
        (void)app.desktop.releaseCapture();
        commitScreenLayout(app);
      }
      return 0;
    case win::WM_LBUTTONDBLCLK:
      app.screenLocalScale = app.screenRemoteScale = 1;
      app.screenOffset = 0;
      commitScreenLayout(app);
      return 0;
    case win::WM_CAPTURECHANGED:
      if (app.layoutEditorDragging) {
        endInteraction(app);
        commitScreenLayout(app);
      }
      return 0;
    case win::WM_PAINT:
      paintScreenLayout(app, hwnd);
      return 0;
    case win::WM_PRINTCLIENT:
      drawScreenLayout(app, hwnd, win::HDC{wParam});
      return 0;
    case win::WM_ERASEBKGND:
      return 1;  // painting covers the whole view
    default:
      return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

win::LRESULT screenLayoutProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  return guardedWindowMessage(app, [&] { return handleMessage(app, hwnd, msg, wParam, lParam); });
}

ScreenPixels screenLayoutPixels(const App& app) {
  ScreenPixels pixels{kDefaultScreenWidth, kDefaultScreenHeight, kDefaultScreenWidth, kDefaultScreenHeight,
                      kNoOtherComputerName};
  if (app.localScreenWidth > 0 && app.localScreenHeight > 0) {
    pixels.localWidth = app.localScreenWidth;
    pixels.localHeight = app.localScreenHeight;
  }
  if (const Peer* peer = selectedPeer(app)) {
    pixels.remoteName = peer->Name;
    if (peer->ScreenWidth > 0 && peer->ScreenHeight > 0) {
      pixels.remoteWidth = peer->ScreenWidth;
      pixels.remoteHeight = peer->ScreenHeight;
    }
  }
  return pixels;
}

ScreenRects screenLayoutRects(const App& app, win::HWND hwnd) {
  const ScreenArrangement arrangement = arrangementOf(app);
  if (!app.layoutEditorDragging || !(app.layoutUnit > 0)) {
    const win::RECT client = app.desktop.getClientRect(hwnd).value_or(win::RECT{});
    return restingScreenRects(arrangement, client.right, client.bottom, app.mainFontDPI);
  }
  return interactionScreenRects(arrangement, app.layoutReferenceLocal, app.layoutUnit,
                                app.layoutResizing == 0 ? &app.layoutRemoteCenter : nullptr);
}

void moveScreenLayout(App& app, win::HWND hwnd, int32_t x, int32_t y) {
  const bool magnets = (app.desktop.getKeyState(win::VK_CONTROL) & 0x8000) == 0;
  if (app.layoutResizing != 0) {
    const bool local = app.layoutResizing == 1;
    (local ? app.screenLocalScale : app.screenRemoteScale) =
        resizedScreenScale(app.layoutResizeStart, {x, y}, app.layoutResizeWidth, app.layoutResizeScale,
                           local ? app.screenRemoteScale : app.screenLocalScale, magnets);
  } else {
    const auto wanted = [](int32_t at, int32_t offset) { return clampedInt32(int64_t{at} - offset); };
    const DragResult dragged = dragScreenLayout(
        screenLayoutRects(app, hwnd), {wanted(x, app.layoutDragOffset.x), wanted(y, app.layoutDragOffset.y)}, magnets);
    app.edge = dragged.edge;
    app.layoutRemoteCenter = dragged.center;
    app.screenOffset = dragged.offset;
  }
  repaint(app, hwnd);
}

void commitScreenLayout(App& app) {
  const double local = screenScale(app.screenLocalScale), remote = screenScale(app.screenRemoteScale);
  // Also repaints the view.
  selectEdge(app, app.edge);
  // Refused, the view shows the node's arrangement again.
  if (!sendSettings(app, {{"allow_remote_control", json::Value::boolean(app.allowRemote)},
                          {"edge", json::Value::string(app.edge)},
                          {"screen_offset", json::Value::number(json::formatNumber(app.screenOffset))},
                          {"screen_local_scale", json::Value::number(json::formatNumber(local))},
                          {"screen_remote_scale", json::Value::number(json::formatNumber(remote))}})) {
    return;
  }
  app.log.appendLog(kLevelInfo,
                    fmt::format("Disposition enregistrée — tailles virtuelles {:.2f}× / {:.2f}×", local, remote));
}

}  // namespace vrel::ui
