#include <set>

#include "base/crypto.h"
#include "base/encoding.h"
#include "engine/engine.h"
#include "engine/settings/screen_profiles.h"
#include "hostinfo/hostinfo.h"
#include "keymap/hotkey.h"
#include "net/address.h"
#include "store/connection_due.h"

#include "appkeys/rule_json.h"
#include "keymap/keymap_json.h"

namespace vrel::engine {
namespace {

// A list or map that is empty was never stored: null, as the settings file leaves it.
template <typename T>
Result<json::Value> storedOrNull(const T& v) {
  if (v.empty()) return json::Value();
  return ev::of(v);
}

Result<Fields> settingsObject(const store::Configuration& c) {
  return Fields{
      {"app_key_rules", TRY(storedOrNull(c.AppKeyRules))},
      {"allow_remote_control", ev::flag(c.AllowRemoteControl)},
      {"edge", ev::text(c.PreferredEdge)},
      {"mouse_scale", TRY(ev::of(c.MouseScale))},
      {"scroll_scale", TRY(ev::of(c.ScrollScale))},
      {"start_at_login", ev::flag(c.StartAtLogin)},
      {"prevent_mac_sleep", ev::flag(c.PreventMacSleep)},
      {"prevent_display_sleep", ev::flag(c.PreventDisplaySleep)},
      {"auto_share", ev::flag(c.AutoShare)},
      {"auto_share_ready", ev::flag(c.LastSharing.has_value())},
      {"transfer_limit_mib", ev::integer(c.TransferLimitMiB)},
      {"clipboard_cache_gib", ev::integer(c.ClipboardCacheGiB)},
      {"clipboard_confirm_mb", ev::integer(c.ClipboardConfirmMB)},
      {"clipboard_rename_prompt", ev::flag(c.ClipboardRenamePrompt)},
      {"keyboard_profile", ev::text(c.KeyboardProfile)},
      {"keyboard_overrides", TRY(storedOrNull(c.KeyboardOverrides))},
      {"keyboard_rules", TRY(storedOrNull(c.KeyboardRules))},
      {"device_keyboard", TRY(ev::of(c.DeviceKeyboard))},
      {"clipboard_text", ev::flag(c.ClipboardText)},
      {"clipboard_history", ev::flag(c.ClipboardHistory)},
      {"clipboard_history_days", ev::integer(c.ClipboardHistoryDays)},
      {"clipboard_history_hotkey", ev::text(c.ClipboardHistoryHotkey)},
      {"sharing_hotkey_enabled", ev::flag(c.SharingHotkeyEnabled)},
      {"sharing_hotkey", ev::text(c.SharingHotkey)},
      {"crossing_key", ev::text(c.CrossingKey)},
      {"screen_offset", TRY(ev::of(c.ScreenOffset))},
      {"screen_local_scale", TRY(ev::of(c.ScreenLocalScale))},
      {"screen_remote_scale", TRY(ev::of(c.ScreenRemoteScale))},
  };
}

Fields discoveredPeerMap(const discovery::Peer& peer, const std::optional<store::Pair>& pair, bool online) {
  return Fields{
      {"id", ev::text(peer.DeviceID)},
      {"name", ev::text(pair ? pair->Name : peer.Name)},
      {"address", ev::text(peerHost(peer.Address))},
      {"platform", ev::text(peer.Platform)},
      {"online", ev::flag(online)},
      {"paired", ev::flag(pair.has_value())},
      {"screen_width", ev::integer(peer.ScreenWidth)},
      {"screen_height", ev::integer(peer.ScreenHeight)},
  };
}

Fields offlinePairMap(const store::Pair& pair) {
  return Fields{
      {"id", ev::text(pair.DeviceID)},
      {"name", ev::text(pair.Name)},
      {"platform", ev::text(pair.Platform)},
      {"online", ev::flag(false)},
      {"paired", ev::flag(true)},
  };
}

}  // namespace

std::string peerHost(std::string_view address) {
  auto split = net::splitHostPort(address);
  return split ? split->first : std::string();
}

bool plainSharingHotkey(uint16_t usage, std::string_view hotkey, const std::map<uint16_t, bool>& held) {
  if (keymap::HotkeyUsage(hotkey) != usage) return false;
  for (const auto& [key, down] : held) {
    if (down && key >= 224 && key <= 231) return false;
  }
  return true;
}

Fields Engine::localMap() {
  const adapter::Screen screen = mouse_->Screen();
  return Fields{
      {"id", ev::text(identity_->ID)},
      {"name", ev::text(identity_->Name)},
      {"platform", ev::text(identity_->Platform)},
      {"os_name", ev::text(hostinfo::Name())},
      {"address", ev::text(hostinfo::Addresses())},
      {"screen_width", ev::integer(screen.Width)},
      {"screen_height", ev::integer(screen.Height)},
  };
}

Fields Engine::featureMap() const {
  Fields features;
  for (std::string_view key : {"mouse", "bidirectional", "multi_computer", "discovery",
                               "pairing_without_manual_secret", "keyboard", "keyboard_layout_settings",
                               "typing_guard"}) {
    features.emplace(key, ev::flag(true));
  }
  features.emplace("source_feel", ev::flag(identity_->Platform != "linux"));
  // Reported whenever there is a controller, whether or not its agent runs.
  for (std::string_view key : {"clipboard", "clipboard_text", "clipboard_images", "clipboard_files"}) {
    features.emplace(key, ev::flag(clipboard_ != nullptr));
  }
  return features;
}

void Engine::emitSnapshot() {
  std::vector<json::Value> peers;
  std::set<std::string, std::less<>> seen;
  for (const discovery::Peer& peer : discovery_->Peers()) {
    peers.push_back(ev::object(discoveredPeerMap(peer, store_->Pair(peer.DeviceID), true)));
    seen.insert(peer.DeviceID);
  }
  for (const store::Pair& pair : store_->Pairs()) {
    if (!seen.contains(pair.DeviceID)) peers.push_back(ev::object(offlinePairMap(pair)));
  }
  auto settings = settingsObject(store_->Configuration());
  if (!settings) return;  // a value JSON cannot carry: the event could not be written either

  Event event{
      {"event", ev::text("snapshot")},
      {"version", ev::text(kVersion)},
      {"local", ev::object(localMap())},
      {"peers", json::Value::array(std::move(peers))},
      {"config", ev::object(*settings)},
      {"features", ev::object(featureMap())},
      {"group", ev::object(groupView())},
  };
  // A profile file that cannot be read leaves the key out; the snapshot still goes.
  if (auto profiles = readScreenProfiles(config_.DataDirectory)) {
    if (auto listed = ev::of(*profiles)) event.emplace("screen_profiles", std::move(*listed));
  }
  {
    std::lock_guard lock(sessionMu_);
    event.emplace("session", ev::object(session_ ? Fields{{"role", ev::text(session_->role)},
                                                           {"peer_id", ev::text(session_->peerID)},
                                                           {"name", ev::text(session_->peerName)},
                                                           {"state", ev::text("active")}}
                                                  : Fields{{"state", ev::text("idle")}}));
  }
  emit(event);
}

void Engine::discoveryEvent(const discovery::Event& event) {
  const auto pair = store_->Pair(event.Peer.DeviceID);
  emit(Event{{"event", ev::text("peer")},
             {"kind", ev::text(discovery::kindText(event.Kind))},
             {"peer", ev::object(discoveredPeerMap(event.Peer, pair, event.Kind != discovery::EventKind::kLost))}});
  // A burst of changes (a network that many nodes join at once, or a flood of adverts) gets
  // one snapshot after its "peer" events, not one each.
  if (peerSnapshotPending_.exchange(true)) return;
  safeGo("peer_snapshot", [this] {
    const Context ctx = engineContext();
    if (waitFirst({&ctx}, Deadline::after(ctx.clock(), kPeerSnapshotDelay), ctx.clock()) == 0) return;
    // Cleared first: a change while this snapshot is built gets one of its own.
    peerSnapshotPending_ = false;
    emitSnapshot();
  });
}

bool Engine::pairedDiscoveryIdentity(std::string_view deviceID, std::string_view fingerprintHex) {
  const auto pair = store_->Pair(deviceID);
  if (!pair) return false;
  auto stored = pair->FingerprintBytes();
  auto given = hex::decode(fingerprintHex);
  if (!stored || !given) return false;
  const std::string_view storedBytes(reinterpret_cast<const char*>(stored->data()), stored->size());
  return given->size() == storedBytes.size() && constantTimeEqual(*given, storedBytes);
}

void Engine::emitSession(std::string_view role, std::string_view peerID, std::string_view name,
                         std::string_view state) {
  if (peerID != "group" && (state == "connected_local" || state == "remote_active")) {
    const auto pair = store_->Pair(peerID);
    const WallTime now = systemClock().wallNow();
    if (pair && store::connectionDue(pair->LastConnected, now)) {
      safeGo("session_audit", [this, id = std::string(peerID), now] { (void)store_->MarkConnected(id, now); });
    }
  }
  emit(Event{{"event", ev::text("session")},
             {"role", ev::text(role)},
             {"peer_id", ev::text(peerID)},
             {"name", ev::text(name)},
             {"state", ev::text(state)}});
}

}  // namespace vrel::engine
