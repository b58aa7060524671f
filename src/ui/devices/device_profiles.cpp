#include "ui/devices/device_profiles.h"

#include <algorithm>

#include "base/utf16.h"
#include "ui/events/event_values.h"
#include "ui/events/ui_state.h"
#include "ui/window/boxes.h"
#include "ui/window/control_ids.h"
#include "ui/window/controls.h"
#include "unicode/unicode.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

using win::DWORD;

constexpr win::WPARAM kSearchLimit = 256;
constexpr win::WPARAM kProfileNameLimit = 60;
constexpr DWORD kVisible = win::WS_CHILD | win::WS_VISIBLE | win::WS_TABSTOP;
constexpr DWORD kListStyle = win::WS_CHILD | win::WS_TABSTOP | win::WS_BORDER | win::WS_VSCROLL | win::LBS_NOTIFY |
                             win::LBS_OWNERDRAWFIXED | win::LBS_HASSTRINGS | win::LBS_NOINTEGRALHEIGHT;

win::LRESULT sendTo(App& app, int id, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  const win::HWND hwnd = app.control(id);
  return hwnd == win::kNoWindow ? win::LRESULT{-1} : app.desktop.sendMessage(hwnd, msg, wParam, lParam);
}

void addEdit(App& app, int id, std::string_view cue, win::WPARAM limit) {
  const win::HWND edit = addControl(app.desktop, app.hwnd, app.controls, id, u"EDIT", "",
                                    kVisible | win::ES_AUTOHSCROLL, win::WS_EX_CLIENTEDGE, app.font, true);
  if (edit == win::kNoWindow) return;
  const std::u16string banner = utf16::fromUtf8(cue);
  // Shown also while the field has the focus.
  app.desktop.sendMessage(edit, win::EM_SETCUEBANNER, 1, reinterpret_cast<win::LPARAM>(banner.c_str()));
  app.desktop.sendMessage(edit, win::EM_SETLIMITTEXT, limit, 0);
}

std::string controlText(App& app, int id) {
  const win::HWND hwnd = app.control(id);
  return hwnd == win::kNoWindow ? std::string() : utf16::toUtf8(app.desktop.getWindowText(hwnd));
}

void sendProfileCommand(App& app, std::string_view command, const std::string& name) {
  send(app, {{"command", json::Value::string(std::string(command))}, {"profile_name", json::Value::string(name)}});
}

bool confirmed(App& app, const std::string& question) {
  return messageBox(app.desktop, app.hwnd, question, win::MB_YESNO | win::MB_ICONQUESTION, kProfilesCaption) ==
         win::IDYES;
}

void saveProfile(App& app) {
  // Trimmed and compared as the node does, so a name it would replace is always asked about.
  const std::string name(unicode::trimSpace(controlText(app, idProfileName)));
  if (name.empty()) {
    (void)messageBox(app.desktop, app.hwnd, kMsgProfileNameMissing, win::MB_ICONWARNING, kProfilesCaption);
    return;
  }
  const auto stored =
      std::ranges::find_if(app.screenProfileNames, [&](const std::string& n) { return unicode::equalFold(n, name); });
  if (stored != app.screenProfileNames.end() && !confirmed(app, "Remplacer «" + *stored + "» ?")) return;
  const bool remote = sendTo(app, idDirection, win::CB_GETCURSEL, 0, 0) == 1;
  send(app, {{"command", json::Value::string("screen_profile_save")},
             {"profile_name", json::Value::string(name)},
             {"peer_id", json::Value::string(app.selectedPeerID)},
             {"controller", json::Value::string(remote ? "remote" : "local")}});
}

void toggleNearby(App& app) {
  app.nearbyExpanded = !app.nearbyExpanded;
  // Rebuilds both lists and the button's text, and lays the page out again.
  sortAndRefreshPeers(app);
}

}  // namespace

void addDeviceProfileControls(App& app) {
  addEdit(app, idPeerSearch, kSearchCue, kSearchLimit);
  addControl(app.desktop, app.hwnd, app.controls, idNearbyList, u"LISTBOX", "", kListStyle, win::WS_EX_CLIENTEDGE,
             app.font, true);
  addControl(app.desktop, app.hwnd, app.controls, idNearbyToggle, u"BUTTON", "▸ Non appairés",
             kVisible | win::BS_PUSHBUTTON, 0, app.font, true);
  addControl(app.desktop, app.hwnd, app.controls, idScreenProfiles, u"COMBOBOX", "", kVisible | win::CBS_DROPDOWNLIST,
             0, app.font, true);
  comboAdd(app, idScreenProfiles, kProfilePlaceholder);
  sendTo(app, idScreenProfiles, win::CB_SETCURSEL, 0, 0);
  addEdit(app, idProfileName, kProfileNameCue, kProfileNameLimit);
  addControl(app.desktop, app.hwnd, app.controls, idProfileSave, u"BUTTON", "Enregistrer",
             kVisible | win::BS_PUSHBUTTON, 0, app.font, true);
  addControl(app.desktop, app.hwnd, app.controls, idProfileDelete, u"BUTTON", "Supprimer",
             kVisible | win::BS_PUSHBUTTON, 0, app.font, true);
}

void refreshScreenProfiles(App& app, const json::Value& snapshot) {
  const json::Value* list = snapshot.find("screen_profiles");
  if (list == nullptr || list->asArray() == nullptr) return;
  std::vector<std::string> names;
  for (const json::Value& item : *list->asArray()) {
    if (item.asObject() != nullptr) names.push_back(textOf(item, "name"));
  }
  if (names == app.screenProfileNames) return;
  const std::string chosen = selectedScreenProfile(app);
  app.screenProfileNames = std::move(names);
  sendTo(app, idScreenProfiles, win::CB_RESETCONTENT, 0, 0);
  comboAdd(app, idScreenProfiles, kProfilePlaceholder);
  int selection = 0;
  for (size_t i = 0; i < app.screenProfileNames.size(); ++i) {
    comboAdd(app, idScreenProfiles, app.screenProfileNames[i]);
    if (selection == 0 && !chosen.empty() && app.screenProfileNames[i] == chosen) selection = static_cast<int>(i) + 1;
  }
  sendTo(app, idScreenProfiles, win::CB_SETCURSEL, static_cast<win::WPARAM>(selection), 0);
}

std::string selectedScreenProfile(App& app) {
  const win::LRESULT index = sendTo(app, idScreenProfiles, win::CB_GETCURSEL, 0, 0);
  if (index < 1 || index > static_cast<win::LRESULT>(app.screenProfileNames.size())) return {};
  return app.screenProfileNames[static_cast<size_t>(index - 1)];
}

bool deviceProfileCommand(App& app, int id, int notification) {
  switch (id) {
    case idNearbyToggle:
      toggleNearby(app);
      return true;
    case idScreenProfiles:
      if (notification == win::CBN_SELCHANGE) {
        if (const std::string name = selectedScreenProfile(app); !name.empty()) {
          sendProfileCommand(app, "screen_profile_apply", name);
        }
      }
      return true;
    case idProfileName:
      return true;
    case idProfileSave:
      saveProfile(app);
      return true;
    case idProfileDelete:
      if (const std::string name = selectedScreenProfile(app); !name.empty() && confirmed(app, "Supprimer «" + name + "» ?")) {
        sendProfileCommand(app, "screen_profile_delete", name);
      }
      return true;
    case idPeerSearch:
      if (notification == win::EN_CHANGE && app.control(idPeerSearch) != win::kNoWindow) {
        app.peerQuery = controlText(app, idPeerSearch);
        sortAndRefreshPeers(app);
      }
      return true;
    default:
      return false;
  }
}

}  // namespace vrel::ui
