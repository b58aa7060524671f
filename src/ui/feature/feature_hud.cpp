#include "ui/feature/feature_hud.h"

#include <algorithm>

#include "ui/app.h"
#include "ui/events/event_values.h"
#include "ui/feature/feature_paint.h"
#include "ui/layout/main_layout.h"
#include "ui/presentation/desktop_presentation.h"
#include "ui/window/main_window.h"
#include "ui/window/window_classes.h"
#include "win/constants.h"
#include "win/gdi/gdi.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr auto kFinalShownFor = std::chrono::seconds(3);
constexpr win::UINT kProgressMilliseconds = 100;
constexpr win::UINT kTypingHideMilliseconds = 2000;

std::unique_ptr<FeatureHUD> newFeatureHUD(App& app, bool typing) {
  win::DWORD exStyle = win::WS_EX_NOACTIVATE | win::WS_EX_TOOLWINDOW;
  if (typing) exStyle |= win::WS_EX_TRANSPARENT;
  const win::HINSTANCE instance = app.desktop.getModuleHandle().value_or(win::HINSTANCE{});
  auto created = app.desktop.createWindowEx(exStyle, kFeatureWindowClass, u"Vrel Dariro", win::WS_POPUP | win::WS_BORDER,
                                            0, 0, kFeatureWidth, kTransferHeight, win::kNoWindow, instance);
  if (!created) return nullptr;
  // The panels keep their pixels at every DPI, so their text keeps the main face's 96-DPI size.
  if (app.featureFont == win::HGDIOBJ{}) app.featureFont = makeFont(app, kFeatureFontHeight, 400);
  auto hud = std::make_unique<FeatureHUD>(app, *created, typing);
  app.featureHUDs[hud->hwnd] = hud.get();
  return hud;
}

FeatureHUD* hudOf(App& app, win::HWND hwnd) {
  auto found = app.featureHUDs.find(hwnd);
  return found == app.featureHUDs.end() ? nullptr : found->second;
}

void invalidate(FeatureHUD& hud) { (void)hud.parent.desktop.invalidateRect(hud.hwnd, nullptr, true); }

void clicked(FeatureHUD& hud, int x, int y) {
  const ClipboardTransferView view = hud.transfers.selected().first;
  if (!view.active() || view.cancelRequested || y < 113 || y > 144) return;
  const auto command = [&](const char* name) -> uinode::Command {
    return {{"command", json::Value::string(name)}, {"transfer_id", json::Value::string(view.id)}};
  };
  if (view.status == "confirmation_required" && x >= 208 && x <= 300) {
    // The node's next event shows what the confirmation changed.
    send(hud.parent, command("clipboard_confirm"));
  } else if (x >= 310 && x <= 402 && send(hud.parent, command("clipboard_cancel"))) {
    hud.transfers.values.at(view.id).cancelRequested = true;
    hud.pending = true;
  }
}

void timerFired(FeatureHUD& hud, uint64_t id) {
  App& app = hud.parent;
  refreshDesktopPresentation(app);
  if (app.desktopQuiet || id == kTypingHideTimer) {
    hud.hide();
    return;
  }
  if (hud.typing) {
    (void)hud.show();
    return;
  }
  if (hud.pending) hud.refresh();
  if (hud.hideAt && *hud.hideAt <= app.clock.now()) hud.hide();
}

}  // namespace

bool FeatureHUD::show() {
  win::InterfaceDesktop& d = parent.desktop;
  if (desktopSurfacesSuppressed(parent)) {
    hide();
    return false;
  }
  const win::POINT cursor = d.getCursorPos().value_or(win::POINT{});
  win::RECT work{0, 0, 1024, 768};
  if (auto info = d.getMonitorInfo(d.monitorFromPoint(cursor, win::MONITOR_DEFAULTTONEAREST))) work = info->rcWork;
  int x = 0, y = 0;
  const int height = typing ? kTypingHeight : kTransferHeight;
  if (typing) {
    x = std::max(std::min(cursor.x + 18, work.right - 428), work.left);
    y = std::max(std::min(cursor.y + 24, work.bottom - height - 8), work.top);
  } else {
    x = std::max(work.right - 438, work.left);
    y = std::max(work.bottom - height - 18, work.top);
  }
  visible = d.setWindowPos(hwnd, win::HWND_TOPMOST, x, y, kFeatureWidth, height,
                           win::SWP_NOACTIVATE | win::SWP_SHOWWINDOW | win::SWP_NOOWNERZORDER)
                .has_value();
  return visible;
}

void FeatureHUD::refresh() {
  pending = false;
  const ClipboardTransferView view = transfers.selected().first;
  if (view.id.empty()) return;
  if (view.active()) {
    hideAt.reset();
  } else if (!hideAt || view.id != lastRenderedID) {
    hideAt = parent.clock.now() + kFinalShownFor;
  }
  lastRenderedID = view.id;
  if (!visible && !show()) return;
  invalidate(*this);
  // The typing guard stays placed and above the transfer panel.
  if (parent.typingHUD && parent.typingHUD->visible) (void)parent.typingHUD->show();
}

void FeatureHUD::hide() {
  win::InterfaceDesktop& d = parent.desktop;
  (void)d.setWindowPos(hwnd, win::kNoWindow, 0, 0, 0, 0,
                       win::SWP_HIDEWINDOW | win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOZORDER |
                           win::SWP_NOACTIVATE | win::SWP_NOOWNERZORDER);
  (void)d.killTimer(hwnd, kProgressTimer);
  (void)d.killTimer(hwnd, kTypingHideTimer);
  visible = false;
  timerRunning = false;
}

void FeatureHUD::startProgressTimer() {
  if (timerRunning) return;
  (void)parent.desktop.setTimer(hwnd, kProgressTimer, kProgressMilliseconds);
  timerRunning = true;
}

void showClipboardTransfer(App& app, const json::Value& event) {
  if (!app.transferHUD) app.transferHUD = newFeatureHUD(app, false);
  if (!app.transferHUD) return;
  FeatureHUD& hud = *app.transferHUD;
  if (!hud.transfers.update(event)) return;
  hud.pending = true;
  refreshDesktopPresentation(app);
  if (app.desktopQuiet) {
    hud.hide();
    return;
  }
  if (!hud.visible) hud.refresh();
  if (hud.visible && !hud.timerRunning) hud.startProgressTimer();
}

void showTypingGuard(App& app, const json::Value& event) {
  if (flagOf(event, "active") == false) {
    if (app.typingHUD) app.typingHUD->hide();
    return;
  }
  refreshDesktopPresentation(app);
  if (app.desktopQuiet) return;
  if (!app.typingHUD) app.typingHUD = newFeatureHUD(app, true);
  if (!app.typingHUD) return;
  FeatureHUD& hud = *app.typingHUD;
  hud.message = textOf(event, "message");
  if (hud.message.empty()) hud.message = kTypingDefaultMessage;
  if (!hud.show()) return;
  invalidate(hud);
  if (!hud.timerRunning) hud.startProgressTimer();
  (void)app.desktop.setTimer(hud.hwnd, kTypingHideTimer, kTypingHideMilliseconds);
}

void closeFeatureHUDs(App& app) {
  for (std::unique_ptr<FeatureHUD>* hud : {&app.transferHUD, &app.typingHUD}) {
    if (*hud) (void)app.desktop.destroyWindow((*hud)->hwnd);
    hud->reset();
  }
  if (app.featureFont != win::HGDIOBJ{}) app.desktop.gdi().deleteObject(std::exchange(app.featureFont, {}));
}

void watchQuietForFeatureHUDs(App& app) {
  app.desktopPresentationWatchers.push_back([&app](bool quiet) {
    if (quiet) {
      for (FeatureHUD* hud : {app.transferHUD.get(), app.typingHUD.get()}) {
        if (hud != nullptr) hud->hide();
      }
      return;
    }
    if (!app.transferHUD || !app.transferHUD->transfers.selected().first.active()) return;
    app.transferHUD->refresh();
    if (app.transferHUD->visible) app.transferHUD->startProgressTimer();
  });
}

namespace {

win::LRESULT handleFeatureMessage(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  FeatureHUD* hud = hudOf(app, hwnd);
  if (hud == nullptr) return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case win::WM_TIMER:
      timerFired(*hud, static_cast<uint64_t>(wParam));
      return 0;
    case win::WM_LBUTTONUP:
      if (!hud->typing) clicked(*hud, win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam));
      return 0;
    case win::WM_MOUSEACTIVATE:
      return win::MA_NOACTIVATE;
    case win::WM_NCHITTEST:
      if (hud->typing) return win::HTTRANSPARENT;
      break;
    case win::WM_CLOSE:
      hud->hide();
      return 0;
    case win::WM_DESTROY:
      (void)app.desktop.killTimer(hwnd, kProgressTimer);
      (void)app.desktop.killTimer(hwnd, kTypingHideTimer);
      app.featureHUDs.erase(hwnd);
      return 0;
    case win::WM_PAINT:
      paintFeatureHUD(*hud);
      return 0;
    default:
      break;
  }
  return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

win::LRESULT featureWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  return guardedWindowMessage(app, [&] { return handleFeatureMessage(app, hwnd, msg, wParam, lParam); });
}

}  // namespace vrel::ui
