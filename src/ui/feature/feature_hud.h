// The two small topmost panels that appear without taking the focus: the transfer panel, which
// follows the node's "clipboard_transfer" events and lets the person allow or cancel a
// transfer, and the typing guard, which sits by the pointer while a keystroke keeps the
// keyboard on this computer. Both keep their pixel geometry at every DPI and stay hidden while
// the desktop is quiet.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "ui/feature/transfer_views.h"
#include "win/types.h"

namespace vrel::ui {

struct App;

inline constexpr int kFeatureWidth = 420;
inline constexpr int kTransferHeight = 156;
inline constexpr int kTypingHeight = 78;
inline constexpr uint64_t kProgressTimer = 1;  // every 100 ms: follows the pointer, refreshes
inline constexpr uint64_t kTypingHideTimer = 2;
inline constexpr char kTypingDefaultMessage[] = "Frappe clavier retenue";
// The buttons of the transfer panel, in client pixels.
inline constexpr win::RECT kConfirmButton{208, 113, 300, 144};
inline constexpr win::RECT kCancelButton{310, 113, 402, 144};

struct FeatureHUD {
  FeatureHUD(App& parent, win::HWND hwnd, bool typing) : parent(parent), hwnd(hwnd), typing(typing) {}

  // Placed on the work area of the monitor nearest the pointer and shown on top; false while
  // the desktop's surfaces are suppressed (then hidden) or when placing failed.
  bool show();
  // The transfer panel: the selected transfer, its hide deadline, and the panel shown.
  void refresh();
  void hide();
  void startProgressTimer();

  App& parent;
  win::HWND hwnd;
  bool typing;
  std::string message;  // the typing guard's text
  ClipboardTransferViews transfers;
  bool pending = false;  // the transfers changed since the last refresh
  bool visible = false;
  std::optional<MonoTime> hideAt;
  std::string lastRenderedID;
  bool timerRunning = false;
};

// Each "clipboard_transfer" and "typing_guard" event.
void showClipboardTransfer(App& app, const json::Value& event);
void showTypingGuard(App& app, const json::Value& event);
// When the node has stopped, and at shutdown: both panels go; the next event makes them anew.
void closeFeatureHUDs(App& app);
// Registered with the desktop presentation: quiet hides both panels; the end of it brings a
// running transfer back.
void watchQuietForFeatureHUDs(App& app);

win::LRESULT featureWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

}  // namespace vrel::ui
