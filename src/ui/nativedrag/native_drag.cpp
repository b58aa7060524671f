#include "ui/nativedrag/native_drag.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "base/crypto.h"
#include "base/encoding.h"
#include "ui/app.h"
#include "ui/devices/peers.h"
#include "ui/events/event_values.h"
#include "ui/nativedrag/ole_values.h"
#include "ui/presentation/desktop_presentation.h"
#include "ui/window/main_window.h"
#include "win/constants.h"
#include "win/gdi/gdi.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr win::UINT kHiddenFlags = win::SWP_HIDEWINDOW | win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOZORDER |
                                   win::SWP_NOACTIVATE | win::SWP_NOOWNERZORDER;

void hideWindow(win::InterfaceDesktop& d, win::HWND hwnd) { (void)d.setWindowPos(hwnd, win::kNoWindow, 0, 0, 0, 0, kHiddenFlags); }

json::Value textList(const std::vector<std::string>& texts) {
  std::vector<json::Value> items;
  for (const std::string& text : texts) items.push_back(json::Value::string(text));
  return json::Value::array(std::move(items));
}

// 1 to 128 texts, each naming a file or folder that exists here.
std::optional<std::vector<std::string>> existingPaths(const json::Value& event) {
  const json::Value* value = event.find("paths");
  const auto* list = value != nullptr ? value->asArray() : nullptr;
  if (list == nullptr || list->empty() || list->size() > kMaxNativeFiles) return std::nullopt;
  std::vector<std::string> paths;
  for (const json::Value& item : *list) {
    const std::string* path = item.asString();
    std::error_code error;
    if (path == nullptr || path->empty() || !std::filesystem::exists(*path, error)) return std::nullopt;
    paths.push_back(*path);
  }
  return paths;
}

std::optional<std::string> newDragID() {
  auto bytes = randomBytes(16);
  if (!bytes) return std::nullopt;
  return hex::encode(*bytes);
}

}  // namespace

bool NativeDragWindows::sendDrag(std::string_view command, const std::string& id) {
  return send(app, {{"command", json::Value::string(std::string(command))}, {"drag_id", json::Value::string(id)}});
}

void NativeDragWindows::handle(const json::Value& event) {
  const std::string name = textOf(event, "event");
  const std::string id = textOf(event, "drag_id");
  if (name == "session") {
    if (textOf(event, "state") == "idle") reset();
  } else if (name == "engine_ready") {
    reset();
    if (available) sendCommand(app, "drag_dariro_ready");
  } else if (name == "node_stopped") {
    reset();
  } else if (name == "drag_edge") {
    enabled = flagOf(event, "enabled").value_or(false);
    regions = nativeDragRegions(event);
    refreshEdge();
  } else if (name == "drag_source_ready") {
    sourceReady(id);
  } else if (name == "drag_cancelled") {
    cancelled(id);
  } else if (name == "drag_target_prepare") {
    prepareTarget(event);
  } else if (name == "drag_target_abort") {
    abortTarget(id);
  }
}

void NativeDragWindows::refreshPresentation(bool quiet) {
  if (quiet) {
    cancelSource();
    cancelTarget();
    for (const NativeDragEdge& strip : edges) hideWindow(app.desktop, strip.window);
    return;
  }
  if (edges.empty()) {
    refreshEdge();
    return;
  }
  for (const NativeDragEdge& strip : edges) (void)showPassiveWindow(app, strip.window);
}

bool NativeDragWindows::offer(const std::vector<std::string>& files, const NativeDragEdge& strip) {
  if (!enabled || edges.empty() || !sourceToken.empty() || desktopSurfacesSuppressed(app)) return false;
  auto id = newDragID();
  if (!id) return false;
  sourceToken = *id;
  inside = true;
  accepted = false;
  edgeWindow = strip.window;
  const bool sent = send(app, {{"command", json::Value::string("drag_offer")},
                               {"drag_id", json::Value::string(*id)},
                               {"paths", textList(files)},
                               {"peer_id", json::Value::string(strip.region.peer)},
                               {"edge", json::Value::string(strip.region.edge)}});
  if (!sent) forgetSource();
  return sent;
}

void NativeDragWindows::cancelSource() {
  if (!sourceToken.empty()) sendDrag("drag_cancel", sourceToken);
  forgetSource();
}

void NativeDragWindows::forgetSource() {
  sourceToken.clear();
  inside = false;
  accepted = false;
}

void NativeDragWindows::sourceReady(const std::string& id) {
  const bool buttonHeld = (app.desktop.getAsyncKeyState(win::VK_LBUTTON) & 0x8000) != 0;
  if (!id.empty() && id == sourceToken && inside && buttonHeld && !desktopSurfacesSuppressed(app)) {
    accepted = true;
    if (!sendDrag("drag_handoff", id)) cancelSource();
    return;
  }
  sendDrag("drag_cancel", id);
}

void NativeDragWindows::cancelled(const std::string& id) {
  if (id.empty()) return;
  if (id == sourceToken) {
    forgetSource();
    refreshEdge();
  }
  if (id == targetToken) cancelTarget();
}

void NativeDragWindows::destroyStrips() {
  for (const NativeDragEdge& strip : edges) {
    if (strip.target != nullptr) {
      (void)app.desktop.revokeDragDrop(strip.window);
      oleRelease(strip.target);
    }
    (void)app.desktop.destroyWindow(strip.window);
  }
  edges.clear();
  edgeWindow = win::kNoWindow;
}

void NativeDragWindows::refreshEdge() {
  // A drag over a strip keeps the strips it runs on.
  if (accepted || (!sourceToken.empty() && inside)) return;
  destroyStrips();
  if (!available || !enabled || app.desktopHooks.size() < 2 || desktopSurfacesSuppressed(app)) return;
  win::InterfaceDesktop& d = app.desktop;
  const int x = d.getSystemMetrics(win::SM_XVIRTUALSCREEN);
  const int y = d.getSystemMetrics(win::SM_YVIRTUALSCREEN);
  const int width = d.getSystemMetrics(win::SM_CXVIRTUALSCREEN);
  const int height = d.getSystemMetrics(win::SM_CYVIRTUALSCREEN);
  for (const NativeDragRegion& region : regions) {
    const auto rect = stripRect(region, x, y, width, height);
    if (!rect) continue;
    const win::HWND hwnd = window(*rect);
    if (hwnd == win::kNoWindow) continue;
    win::IDropTarget* target = nativeDropTarget(*this, region, hwnd);
    if (!win::succeeded(d.registerDragDrop(hwnd, target))) {
      oleRelease(target);
      (void)d.destroyWindow(hwnd);
      continue;
    }
    edges.push_back({.region = region, .window = hwnd, .target = target});
    edgeWindow = hwnd;
    (void)showPassiveWindow(app, hwnd);
  }
}

win::HWND NativeDragWindows::window(const win::RECT& r) {
  win::InterfaceDesktop& d = app.desktop;
  const win::HINSTANCE instance = d.getModuleHandle().value_or(win::HINSTANCE{});
  auto created = d.createWindowEx(kNativeDragExStyle, kNativeDragClass, kNativeDragTitle, win::WS_POPUP, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, win::kNoWindow, instance);
  if (!created) return win::kNoWindow;
  // Invisible to the eye, yet under the pointer for OLE.
  (void)d.setLayeredWindowAttributes(*created, 0, 1, win::LWA_ALPHA);
  return *created;
}

void NativeDragWindows::prepareTarget(const json::Value& event) {
  const std::string id = textOf(event, "drag_id");
  const auto files = existingPaths(event);
  const auto x = numberOf(event, "x");
  const auto y = numberOf(event, "y");
  if (targetWindow != win::kNoWindow || desktopSurfacesSuppressed(app) || !files || !x || !y) {
    sendDrag("drag_cancel", id);
    return;
  }
  targetToken = id;
  paths = *files;
  started = false;
  const int left = saturatedInt32(std::trunc(*x) - kDragTargetSize / 2);
  const int top = saturatedInt32(std::trunc(*y) - kDragTargetSize / 2);
  // Kept whole on the screen's far side too.
  const int clampedLeft = std::min(left, std::numeric_limits<int32_t>::max() - kDragTargetSize);
  const int clampedTop = std::min(top, std::numeric_limits<int32_t>::max() - kDragTargetSize);
  targetWindow = window({clampedLeft, clampedTop, clampedLeft + kDragTargetSize, clampedTop + kDragTargetSize});
  if (targetWindow == win::kNoWindow) {
    sendDrag("drag_cancel", id);
    targetToken.clear();
    paths.clear();
    return;
  }
  if (!showPassiveWindow(app, targetWindow)) {
    sendDrag("drag_cancel", id);
    cancelTarget();
    return;
  }
  (void)app.desktop.updateWindow(targetWindow);
  send(app, {{"command", json::Value::string("drag_target_ready")},
             {"drag_id", json::Value::string(id)},
             {"window_id", json::Value::number(std::to_string(static_cast<uint64_t>(targetWindow)))}});
}

void NativeDragWindows::startTarget() {
  if (started || targetToken.empty() || targetWindow == win::kNoWindow) return;
  started = true;
  const std::string id = targetToken;
  const win::HWND placed = targetWindow;
  win::IDataObject* data = nativeDataObject(app.desktop, paths);
  win::IDropSource* source = nativeDropSource();
  dropSource = source;
  hideWindow(app.desktop, placed);
  sendDrag("drag_target_started", id);
  // Modal: node events keep being handled meanwhile, and may cancel it.
  win::DWORD effect = win::DROPEFFECT_NONE;
  (void)app.desktop.doDragDrop(data, source, win::DROPEFFECT_COPY, &effect);
  oleRelease(data);
  oleRelease(source);
  dropSource = nullptr;
  sendDrag("drag_target_ended", id);
  if (targetWindow != placed) return;
  (void)app.desktop.destroyWindow(placed);
  targetWindow = win::kNoWindow;
  targetToken.clear();
  paths.clear();
  started = false;
}

void NativeDragWindows::cancelTarget() {
  if (dropSource != nullptr) {
    // The modal loop asks the source again on the next message and ends the drag.
    cancelDropSource(dropSource);
    (void)app.desktop.postMessage(targetWindow, win::WM_MOUSEMOVE, 0, 0);
    return;
  }
  if (targetWindow != win::kNoWindow) (void)app.desktop.destroyWindow(targetWindow);
  targetWindow = win::kNoWindow;
  if (!targetToken.empty()) sendDrag("drag_target_ended", targetToken);
  targetToken.clear();
  paths.clear();
  started = false;
}

void NativeDragWindows::abortTarget(const std::string& id) {
  if (!id.empty() && id == targetToken) {
    cancelTarget();
    return;
  }
  sendDrag("drag_target_ended", id);
}

void NativeDragWindows::reset() {
  enabled = false;
  forgetSource();
  refreshEdge();
  cancelTarget();
}

void NativeDragWindows::close() {
  enabled = false;
  forgetSource();
  destroyStrips();
  if (dropSource != nullptr) cancelDropSource(dropSource);
  if (targetWindow != win::kNoWindow) (void)app.desktop.destroyWindow(targetWindow);
  targetWindow = win::kNoWindow;
  targetToken.clear();
  paths.clear();
  available = false;
}

void initNativeDrag(App& app) {
  app.nativeDrag = std::make_unique<NativeDragWindows>(app);
  app.desktopPresentationWatchers.push_back([&app](bool quiet) {
    if (app.nativeDrag) app.nativeDrag->refreshPresentation(quiet);
  });
  if (!win::succeeded(app.desktop.oleInitialize())) {
    app.log.appendLog(kLevelError, kMsgOleUnavailable);
    return;
  }
  win::WNDCLASSEXW wc;
  wc.cbSize = win::kWndClassExWSize;
  wc.lpfnWndProc = [&app](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    return nativeDragWindowProc(app, h, m, w, l);
  };
  wc.hInstance = app.desktop.getModuleHandle().value_or(win::HINSTANCE{});
  wc.hCursor = app.desktop.gdi().loadCursor(win::HINSTANCE{}, win::IDC_ARROW).value_or(win::HCURSOR{});
  wc.hbrBackground = app.desktop.gdi().getStockObject(win::BLACK_BRUSH);
  wc.lpszClassName = kNativeDragClass;
  app.nativeDrag->available = app.desktop.registerClassEx(wc).has_value();
}

namespace {

win::LRESULT handleNativeDragMessage(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  NativeDragWindows* drag = app.nativeDrag.get();
  if (drag == nullptr) return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
  const bool target = hwnd != win::kNoWindow && hwnd == drag->targetWindow;
  switch (msg) {
    case win::WM_MOUSEACTIVATE:
      return win::MA_NOACTIVATE;
    case win::WM_LBUTTONDOWN:
      if (!target) break;
      (void)app.desktop.postMessage(hwnd, wmNativeDragStart, 0, 0);
      return 0;
    case wmNativeDragStart:
      if (!target) break;
      drag->startTarget();
      return 0;
    case wmNativeDragRefresh:
      drag->refreshEdge();
      return 0;
    default:
      break;
  }
  return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

win::LRESULT nativeDragWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  return guardedWindowMessage(app, [&] { return handleNativeDragMessage(app, hwnd, msg, wParam, lParam); });
}

}  // namespace vrel::ui
