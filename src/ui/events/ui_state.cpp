#include "ui/events/ui_state.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf16.h"
#include "ui/events/event_values.h"
#include "ui/filedrop/file_drop.h"
#include "ui/history/history_popup.h"
#include "ui/keyboard/native_profile.h"
#include "ui/settings/settings_general.h"
#include "ui/layout/main_layout.h"
#include "ui/screenlayout/group_editor.h"
#include "ui/sharing/sharing_controls.h"
#include "ui/startup/start_at_login.h"
#include "ui/window/boxes.h"
#include "ui/window/control_ids.h"
#include "ui/window/controls.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

// Once per run: the Run value is written again for this installation when the node's setting
// or an existing value asks for it, and the node learns of a value it did not know.
void restoreStartAtLogin(App& app, bool configured) {
  if (app.loginRestored || app.registry == nullptr || app.programSettings == nullptr) return;
  app.loginRestored = true;
  if (!configured && !startAtLoginEnabled(*app.registry)) return;
  if (auto written = setStartAtLogin(*app.registry, true, app.programSettings->executablePath); !written) {
    app.log.appendLog(kLevelError, written.error().text());
    return;
  }
  if (!configured) {
    send(app, {{"command", json::Value::string("set_config")}, {"start_at_login", json::Value::boolean(true)}});
  }
}

constexpr const char* kEdges[] = {"right", "left", "top", "bottom"};
constexpr int idLocalLabel = -3;
constexpr int idSelectionTitle = -6;

const json::Value* member(const json::Value& object, std::string_view key) { return object.find(key); }

void setText(App& app, int id, std::string_view text) {
  if (win::HWND hwnd = app.control(id); hwnd != win::kNoWindow) (void)app.desktop.setWindowText(hwnd, utf16::fromUtf8(text));
}

win::LRESULT sendTo(App& app, int id, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  const win::HWND hwnd = app.control(id);
  return hwnd == win::kNoWindow ? win::LRESULT{-1} : app.desktop.sendMessage(hwnd, msg, wParam, lParam);
}

void fillList(App& app, int id) {
  if (app.control(id) == win::kNoWindow) return;
  sendTo(app, id, win::LB_RESETCONTENT, 0, 0);
  const std::vector<Peer> rows = deviceRows(app.peers, id, app.peerQuery);
  int selected = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::u16string text = utf16::fromUtf8(peerRowText(rows[i]));
    sendTo(app, id, win::LB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(text.c_str()));
    if (rows[i].ID == app.selectedPeerID) selected = static_cast<int>(i);
  }
  sendTo(app, id, win::LB_SETCURSEL, static_cast<win::WPARAM>(static_cast<int64_t>(selected)), 0);
}

bool within(double value, double low, double high) { return value >= low && value <= high; }

void repaintScreenLayout(App& app) {
  if (win::HWND view = app.control(idScreenLayout); view != win::kNoWindow) {
    (void)app.desktop.invalidateRect(view, nullptr, false);
  }
}

void sendPairDecision(App& app, const std::string& requestID, bool accept) {
  send(app, {{"command", json::Value::string("pair_decision")},
             {"request_id", json::Value::string(requestID)},
             {"accept", json::Value::boolean(accept)}});
}

}  // namespace

const Peer* selectedPeer(const App& app) {
  auto it = std::ranges::find(app.peers, app.selectedPeerID, &Peer::ID);
  return it == app.peers.end() ? nullptr : &*it;
}

void setStatus(App& app, std::string_view text) {
  setText(app, idDevicesStatus, text);
  setText(app, idStatusLine, text);
}

void upsertPeer(App& app, std::string_view kind, Peer peer) {
  auto it = std::ranges::find(app.peers, peer.ID, &Peer::ID);
  if (it == app.peers.end()) {
    app.peers.push_back(std::move(peer));
  } else {
    if (kind == "lost") peer.Online = false;
    *it = std::move(peer);
  }
  sortAndRefreshPeers(app);
}

void sortAndRefreshPeers(App& app) {
  sortPeers(app.peers);
  app.selectedPeerID = preferredPeerID(app.peers, app.selectedPeerID, app.sharing.peerID);
  fillList(app, kPairedList);
  fillList(app, kNearbyList);
  const int nearbyRows = static_cast<int>(deviceRows(app.peers, kNearbyList, app.peerQuery).size());
  setText(app, idNearbyToggle, fmt::format("{} Non appairés ({})", app.nearbyExpanded ? "▾" : "▸", nearbyRows));
  updateSelectionUI(app);
  if (app.activePage == kPageDevices) layout(app, app.windowWidth, app.windowHeight);
}

void updateSelectionUI(App& app) {
  if (app.settings) refreshSettingsFromParent(app, *app.settings);
  const win::HWND pair = app.control(idPair);
  const Peer* peer = selectedPeer(app);
  repaintScreenLayout(app);
  if (peer == nullptr) {
    setText(app, idSelectionTitle, kNoSelection);
    setText(app, idPair, "Appairer");
    if (pair != win::kNoWindow) app.desktop.enableWindow(pair, false);
    updateSharingControls(app);
    applyGroup(app, nullptr);
    return;
  }
  const std::string_view kind = peer->Platform == "windows" ? "PC" : peer->Platform == "linux" ? "Linux" : "Mac";
  setText(app, idSelectionTitle, fmt::format("{} — {}", kind, peer->Name));
  setText(app, idPair, peer->Paired ? "Dissocier" : "Appairer");
  if (pair != win::kNoWindow) app.desktop.enableWindow(pair, peer->Online || peer->Paired);
  const std::string local = app.localName.empty() ? "Ce PC" : app.localName;
  updateSharingControls(app);
  applyGroup(app, nullptr);
  // In group mode the sharing controls write the first item.
  if (app.groupLayout.empty()) comboSetItem(app, idDirection, 0, local + " contrôle " + peer->Name);
  comboSetItem(app, idDirection, 1, peer->Name + " contrôle " + local);
}

void applyLocal(App& app, const json::Value* local) {
  if (local == nullptr || local->asObject() == nullptr) return;
  app.localID = textOf(*local, "id");
  app.localName = textOf(*local, "name");
  app.localAddress = textOf(*local, "address");
  app.localOSName = textOf(*local, "os_name");
  if (auto width = numberOf(*local, "screen_width")) app.localScreenWidth = saturatedInt32(*width);
  if (auto height = numberOf(*local, "screen_height")) app.localScreenHeight = saturatedInt32(*height);
  if (app.localName.empty()) app.localName = "PC Windows";
  setText(app, idLocalLabel, "PC — " + app.localName);
}

void applySession(App& app, const json::Value& session) {
  const std::string state = textOf(session, "state");
  app.sharing.sessionEvent(state, textOf(session, "peer_id"));
  updateSharingControls(app);
  std::string name = textOf(session, "name");
  if (name.empty()) {
    const Peer* peer = selectedPeer(app);
    name = peer != nullptr ? peer->Name : "l’autre ordinateur";
  }
  if (state == "idle" && app.sharing.armed) {
    setStatus(app, "Partage actif — connexion en cours…");
  } else if (state == "active" || state == "remote_active") {
    setStatus(app, "Session souris active avec " + name);
  } else if (state == "connecting") {
    setStatus(app, "Connexion sécurisée à " + name + "…");
  } else if (state == "reconnecting") {
    setStatus(app, "Connexion perdue — reconnexion automatique à " + name + "…");
  } else if (state == "connected_local") {
    setStatus(app, "Connecté — curseur sur ce PC");
  } else {
    setStatus(app, kReadyStatus);
  }
}

void applyConfig(App& app, const json::Value& c) {
  if (auto allow = flagOf(c, "allow_remote_control")) {
    app.allowRemote = *allow;
    sendTo(app, idAllowRemote, win::BM_SETCHECK, *allow ? win::BST_CHECKED : win::BST_UNCHECKED, 0);
  }
  if (!app.layoutEditorDragging) {
    if (auto offset = numberOf(c, "screen_offset"); offset && within(*offset, -4, 4)) app.screenOffset = *offset;
    if (auto scale = numberOf(c, "screen_local_scale"); scale && within(*scale, 0.25, 4)) app.screenLocalScale = *scale;
    if (auto scale = numberOf(c, "screen_remote_scale"); scale && within(*scale, 0.25, 4)) {
      app.screenRemoteScale = *scale;
    }
  }
  if (const json::Value* rules = member(c, "keyboard_rules")) app.keyboardRules = decodeKeyboardRules(*rules);
  if (const std::string edge = textOf(c, "edge"); !edge.empty() && !app.layoutEditorDragging) {
    app.edge = edge;
    selectEdge(app, edge);
  }
  if (auto scale = numberOf(c, "mouse_scale"); scale && within(*scale, 0.5, 2)) app.mouseScale = *scale;
  if (const std::string profile = textOf(c, "keyboard_profile"); !profile.empty()) app.keyboardProfile = profile;
  if (auto text = flagOf(c, "clipboard_text")) app.clipboardText = *text;
  app.clipboardHistoryEnabled = flagOf(c, "clipboard_history").value_or(false);
  app.clipboardHistoryHotkey = textOf(c, "clipboard_history_hotkey");
  updateClipboardHistoryHotkey(app);
  if (auto enabled = flagOf(c, "sharing_hotkey_enabled")) app.sharingHotkeyEnabled = *enabled;
  if (const std::string hotkey = textOf(c, "sharing_hotkey"); !hotkey.empty()) app.sharingHotkey = hotkey;
  updateSharingHotkeyRegistration(app);
  if (const json::Value* overrides = member(c, "keyboard_overrides");
      overrides != nullptr && overrides->asObject() != nullptr) {
    std::map<std::string, uint16_t> kept;
    for (const json::Member& entry : *overrides->asObject()) {
      auto usage = entry.value.asNumber();
      if (usage && *usage >= 4 && *usage <= 231) kept[entry.key] = static_cast<uint16_t>(*usage);
    }
    app.keyboardOverrides = std::move(kept);
  }
  const bool autoShare = flagOf(c, "auto_share").value_or(false);
  sendTo(app, idAutoShare, win::BM_SETCHECK, autoShare ? win::BST_CHECKED : win::BST_UNCHECKED, 0);
  if (win::HWND box = app.control(idAutoShare); box != win::kNoWindow) {
    app.desktop.enableWindow(box, autoShare || flagOf(c, "auto_share_ready").value_or(false));
  }
  restoreStartAtLogin(app, flagOf(c, "start_at_login").value_or(false));
}

void applySnapshot(App& app, const json::Value& snapshot) {
  if (const json::Value* config = member(snapshot, "config"); config != nullptr && config->asObject() != nullptr) {
    auto power = app.power.update(flagOf(*config, "prevent_mac_sleep").value_or(false),
                                  flagOf(*config, "prevent_display_sleep").value_or(false));
    if (!power) app.log.appendLog(kLevelError, power.error().text());
  }
  applyGroup(app, &snapshot);
  app.settingsSnapshot = snapshot;
  app.settingsUnconfirmed = false;
  applyLocal(app, member(snapshot, "local"));
  if (const json::Value* list = member(snapshot, "peers"); list != nullptr && list->asArray() != nullptr) {
    std::vector<Peer> peers;
    for (const json::Value& item : *list->asArray()) {
      if (auto peer = parsePeer(item)) peers.push_back(std::move(*peer));
    }
    app.peers = std::move(peers);
    sortAndRefreshPeers(app);
  }
  if (const json::Value* config = member(snapshot, "config"); config != nullptr && config->asObject() != nullptr) {
    applyConfig(app, *config);
  }
  if (const json::Value* session = member(snapshot, "session"); session != nullptr && session->asObject() != nullptr) {
    applySession(app, *session);
  }
  updateSelectionUI(app);
  refreshFileDrop(app);
}

std::string selectedEdge(App& app) {
  const win::LRESULT index = sendTo(app, idEdge, win::CB_GETCURSEL, 0, 0);
  return index >= 0 && index < 4 ? kEdges[index] : "right";
}

void selectEdge(App& app, std::string_view edge) {
  const auto it = std::ranges::find(kEdges, edge);
  const auto index = it == std::end(kEdges) ? 0 : it - std::begin(kEdges);
  sendTo(app, idEdge, win::CB_SETCURSEL, static_cast<win::WPARAM>(index), 0);
  repaintScreenLayout(app);
}

void pairOrUnpair(App& app) {
  const Peer* peer = selectedPeer(app);
  if (peer == nullptr) return;
  send(app, {{"command", json::Value::string(peer->Paired ? "unpair" : "pair")},
                  {"peer_id", json::Value::string(peer->ID)}});
}

void showPairPrompt(App& app, const json::Value& event) {
  const std::string requestID = textOf(event, "request_id");
  const std::string code = textOf(event, "code");
  if (requestID.empty() || code.empty()) return;
  const bool incoming = flagOf(event, "incoming").value_or(false);
  std::string name = textOf(event, "name");
  if (name.empty()) name = "l’autre ordinateur";
  const std::string verb = incoming ? "Autorise" : "Confirme";
  const std::string text = fmt::format(
      "{} uniquement si le même code est affiché sur les deux ordinateurs :\r\n\r\n        {}\r\n\r\n"
      "Aucune adresse IP ni aucun secret ne doivent être recopiés.",
      verb, code);
  if (pairingQuestionPending(app)) {
    app.log.appendLog(kLevelWarning, fmt::format(fmt::runtime(kMsgPairingBusy), name));
    sendPairDecision(app, requestID, false);
    return;
  }
  queueBox(app, {.text = text,
                 .caption = incoming ? "Autoriser " + name + " ?" : "Vérifier l’appairage",
                 .flags = win::MB_YESNO | win::MB_ICONINFORMATION | win::MB_DEFBUTTON2,
                 .pairingRequest = requestID,
                 .answered = [requestID](App& app, int answer) { sendPairDecision(app, requestID, answer == win::IDYES); }});
}

}  // namespace vrel::ui
