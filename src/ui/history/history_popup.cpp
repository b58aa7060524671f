#include "ui/history/history_popup.h"

#include "base/utf16.h"
#include "base/utf8.h"
#include "historyhotkey/historyhotkey.h"
#include "ui/events/event_values.h"
#include "ui/presentation/desktop_presentation.h"
#include "ui/sharing/sharing_controls.h"
#include "ui/window/boxes.h"
#include "ui/window/control_ids.h"
#include "win/constants.h"
#include "win/menus.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

win::UINT historyKeyVK(App& app, std::string_view key) {
  if (key.size() == 1) return static_cast<unsigned char>(key[0]);  // "A"-"Z" and "0"-"9" are their own keys
  return functionKeyVK(app.desktop, key);
}

win::UINT modifierFlags(uint8_t modifiers) {
  win::UINT flags = win::MOD_NOREPEAT;
  if (modifiers & historyhotkey::Control) flags |= win::MOD_CONTROL;
  if (modifiers & historyhotkey::Shift) flags |= win::MOD_SHIFT;
  if (modifiers & historyhotkey::Alt) flags |= win::MOD_ALT;
  if (modifiers & historyhotkey::Super) flags |= win::MOD_WIN;
  return flags;
}

void appendItem(App& app, win::HMENU menu, win::UINT flags, int id, std::string_view text) {
  (void)app.desktop.appendMenu(menu, flags, static_cast<uint64_t>(id), utf16::fromUtf8(text));
}

}  // namespace

void unregisterClipboardHistoryHotkey(App& app) {
  if (!app.clipboardHistoryHotkeyRegistered) return;
  (void)app.desktop.unregisterHotKey(app.hwnd, historyHotkeyID);
  app.clipboardHistoryHotkeyRegistered = false;
}

void updateClipboardHistoryHotkey(App& app) {
  if (app.hwnd == win::kNoWindow) return;
  unregisterClipboardHistoryHotkey(app);
  if (!app.clipboardHistoryEnabled) return;
  if (app.settings && app.settings->captureMode == "history") return;
  const auto shortcut = historyhotkey::Parse(app.clipboardHistoryHotkey);
  if (!shortcut) return;
  const win::UINT vk = historyKeyVK(app, shortcut->Key);
  if (vk == 0) return;
  if (app.desktop.registerHotKey(app.hwnd, historyHotkeyID, modifierFlags(shortcut->Modifiers), vk)) {
    app.clipboardHistoryHotkeyRegistered = true;
  } else {
    app.log.appendLog(kLevelWarning, kMsgHistoryHotkeyTaken);
  }
}

std::string historyMenuLabel(std::string_view preview) {
  std::string label;
  for (char c : preview) {
    label += c;
    if (c == '&') label += '&';
  }
  if (utf8::countCodePoints(label) <= kHistoryLabelChars) return label;
  return std::string(utf8::cutToCodePoints(label, kHistoryLabelChars)) + "…";
}

void confirmClearHistory(App& app) {
  const int answer = messageBox(app.desktop, app.hwnd, kMsgClearHistoryQuestion,
                                win::MB_YESNO | win::MB_ICONWARNING | win::MB_DEFBUTTON2);
  if (answer == win::IDYES) sendCommand(app, "clipboard_history_clear");
}

void showClipboardHistory(App& app, const json::Value& event) {
  if (desktopSurfacesSuppressed(app)) {
    app.log.appendLog(kLevelInfo, kMsgHistoryMenuQuiet);
    return;
  }
  // A listing that arrives while a popup is open would open another inside its loop; the one
  // open answers the person's last ask.
  if (app.clipboardHistoryOpen) return;
  auto created = app.desktop.createPopupMenu();
  if (!created) return;
  const win::HMENU menu = *created;
  // The ids this popup shows: the choice is read against them, whatever listing comes next.
  std::vector<std::string> ids;
  const json::Value* entries = event.find("entries");
  if (entries != nullptr && entries->asArray() != nullptr) {
    for (const json::Value& entry : *entries->asArray()) {
      if (entry.asObject() == nullptr) continue;
      const std::string id = textOf(entry, "id");
      if (id.empty()) continue;
      const bool available = flagOf(entry, "available").value_or(true);
      const int menuID = historyMenuBase + static_cast<int>(ids.size());
      appendItem(app, menu, available ? win::MF_STRING : win::MF_GRAYED, menuID,
                 historyMenuLabel(textOf(entry, "preview")));
      ids.push_back(id);
      if (ids.size() == kHistoryMenuEntries) break;
    }
  }
  if (ids.empty()) appendItem(app, menu, win::MF_GRAYED, historyMenuBase, kHistoryMenuEmpty);
  (void)app.desktop.appendMenu(menu, win::MF_SEPARATOR, 0, u"");
  appendItem(app, menu, win::MF_STRING, historyMenuClear, kHistoryMenuClearText);
  const win::POINT at = app.desktop.getCursorPos().value_or(win::POINT{});
  (void)app.desktop.setForegroundWindow(app.hwnd);
  app.clipboardHistoryOpen = true;
  const int chosen =
      app.desktop.trackPopupMenu(menu, win::TPM_RIGHTBUTTON | win::TPM_RETURNCMD | win::TPM_NONOTIFY, at.x, at.y, app.hwnd)
          .value_or(0);
  app.clipboardHistoryOpen = false;
  (void)app.desktop.destroyMenu(menu);
  if (chosen >= historyMenuBase && chosen < historyMenuBase + static_cast<int>(ids.size())) {
    send(app, {{"command", json::Value::string("clipboard_history_select")},
               {"history_id", json::Value::string(ids[static_cast<size_t>(chosen - historyMenuBase)])}});
  } else if (chosen == historyMenuClear) {
    confirmClearHistory(app);
  }
}

}  // namespace vrel::ui
