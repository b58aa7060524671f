#include "ui/settings/keyboard_library.h"

#include <fmt/format.h>

#include "base/calendar.h"
#include "base/utf16.h"
#include "ui/events/event_values.h"
#include "ui/log/ui_log.h"
#include "ui/settings/keyboard_board.h"
#include "ui/settings/keyboard_tab.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_viewport.h"
#include "ui/window/boxes.h"
#include "unicode/unicode.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr char kHistoryName[] = "Historique";
constexpr char kLoadTitle[] = "Charger une sauvegarde";

const ControlRow kRow[] = {
    {idKeyboardLibrary, win::WC_COMBOBOX, "", win::CBS_DROPDOWNLIST | win::WS_VSCROLL | win::WS_TABSTOP},
    {idKeyboardRestore, win::WC_BUTTON, "Charger", win::BS_PUSHBUTTON | win::WS_TABSTOP},
    {idKeyboardProfileName, win::WC_EDIT, "", win::ES_AUTOHSCROLL | win::WS_TABSTOP, win::WS_EX_CLIENTEDGE},
    {idKeyboardProfileSave, win::WC_BUTTON, "Sauver le profil nommé", win::BS_PUSHBUTTON | win::WS_TABSTOP},
};

const std::vector<SavedKeyboard>* entriesOf(const SettingsWindow& s, const std::string& id) {
  auto found = s.keyboardLibrary.find(id);
  return found == s.keyboardLibrary.end() ? nullptr : &found->second;
}

size_t entryCount(const SettingsWindow& s) {
  const std::vector<SavedKeyboard>* entries = entriesOf(s, s.selectedID);
  return entries == nullptr ? 0 : entries->size();
}

// The chosen entry's bindings under the revision and legends last received, so the node
// accepts the following save only if the keyboard did not change elsewhere meanwhile. The
// entry is taken before the question: a listing that arrives while it is open changes the
// list, not what the person picked.
void loadSaved(App& app, SettingsWindow& s) {
  const win::HWND list = settingsControlHandle(s, idKeyboardLibrary);
  const win::LRESULT index = list == win::kNoWindow ? -1 : app.desktop.sendMessage(list, win::CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<size_t>(index) >= entryCount(s)) return;
  const std::string device = s.selectedID;
  const std::map<uint16_t, keymap::KeyBinding> picked = (*entriesOf(s, device))[static_cast<size_t>(index)].Profile.Bindings;
  if (s.changed.contains(device) &&
      messageBox(app.desktop, s.hwnd, kMsgReplaceEdits, win::MB_YESNO | win::MB_ICONWARNING | win::MB_DEFBUTTON2,
                 kLoadTitle) != win::IDYES)
    return;
  auto original = s.originals.find(device);
  if (original == s.originals.end() || !s.saving.empty() || !s.devices.contains(device)) return;
  keymap::DeviceProfile loaded;
  loaded.Revision = original->second.Revision;
  loaded.Layout = original->second.Layout;
  loaded.Bindings = picked;
  s.devices[device].Profile = std::move(loaded);
  s.changed.insert(device);
  refreshKeyboardSelection(app, s);
  buildKeys(app, s);
  (void)app.desktop.invalidateRect(s.hwnd, nullptr, false);
  setSettingsFeedback(app, s, kMsgSavedKeyboardLoaded);
}

void saveNamed(App& app, SettingsWindow& s) {
  const win::HWND field = settingsControlHandle(s, idKeyboardProfileName);
  const std::string typed = field == win::kNoWindow ? "" : utf16::toUtf8(app.desktop.getWindowText(field));
  const std::string_view name = unicode::trimSpace(typed);
  if (name.empty()) {
    setSettingsFeedback(app, s, kMsgNameMissing);
    return;
  }
  send(app, {{"command", json::Value::string("keyboard_library")},
             {"peer_id", json::Value::string(s.selectedID)},
             {"profile_name", json::Value::string(std::string(name))},
             {"profile", profileValue(s.devices.at(s.selectedID).Profile)}});
}

}  // namespace

std::string savedKeyboardLine(const SavedKeyboard& saved) {
  const std::string name = saved.Name.empty() ? kHistoryName : saved.Name;
  if (!saved.Created) return name;
  const std::tm t = localCalendar(*saved.Created);
  return fmt::format("{} · {:02}/{:02}/{:04} {:02}:{:02}:{:02}", name, t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                     t.tm_hour, t.tm_min, t.tm_sec);
}

void createKeyboardLibraryControls(App& app, SettingsWindow& s) { addSettingsRows(app, s, kRow); }

void receiveKeyboardLibrary(App& app, SettingsWindow& s, const json::Value& event) {
  if (const json::Value* message = event.find("message"); message != nullptr && message->asString() != nullptr) {
    setSettingsFeedback(app, s, *message->asString());
    return;
  }
  const json::Value* listed = event.find("entries");
  std::optional<std::vector<SavedKeyboard>> entries =
      listed == nullptr ? std::nullopt : readEventRecord<std::vector<SavedKeyboard>>(*listed);
  if (!entries) return;
  s.keyboardLibrary[textOf(event, "peer_id")] = std::move(*entries);
  refreshKeyboardLibrary(app, s);
  if (flagOf(event, "named").value_or(false)) {
    if (const win::HWND field = settingsControlHandle(s, idKeyboardProfileName); field != win::kNoWindow)
      (void)app.desktop.setWindowText(field, u"");
    setSettingsFeedback(app, s, kMsgProfileNamed);
  }
}

void refreshKeyboardLibrary(App& app, SettingsWindow& s) {
  const win::HWND list = settingsControlHandle(s, idKeyboardLibrary);
  if (list == win::kNoWindow) return;
  const win::LRESULT previous = app.desktop.sendMessage(list, win::CB_GETCURSEL, 0, 0);
  app.desktop.sendMessage(list, win::CB_RESETCONTENT, 0, 0);
  auto add = [&](const std::string& line) {
    const std::u16string item = utf16::fromUtf8(line);
    app.desktop.sendMessage(list, win::CB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(item.c_str()));
  };
  const std::vector<SavedKeyboard>* entries = entriesOf(s, s.selectedID);
  const size_t count = entries == nullptr ? 0 : entries->size();
  if (count == 0) add(kMsgNoSavedKeyboard);
  for (size_t i = 0; i < count; ++i) add(savedKeyboardLine((*entries)[i]));
  const bool kept = previous >= 0 && static_cast<size_t>(previous) < count;
  app.desktop.sendMessage(list, win::CB_SETCURSEL, kept ? static_cast<win::WPARAM>(previous) : 0, 0);
  if (const win::HWND restore = settingsControlHandle(s, idKeyboardRestore); restore != win::kNoWindow)
    (void)app.desktop.enableWindow(restore, count > 0 && s.saving.empty());
}

bool handleKeyboardLibraryCommand(App& app, SettingsWindow& s, int id, int notification) {
  if (id < idKeyboardLibrary || id > idKeyboardProfileSave) return false;
  if (s.updating || notification != win::BN_CLICKED || !s.devices.contains(s.selectedID)) return true;
  if (id == idKeyboardRestore && s.saving.empty()) loadSaved(app, s);
  if (id == idKeyboardProfileSave) saveNamed(app, s);
  return true;
}

}  // namespace vrel::ui
