#include "store/state_codec.h"

#include <algorithm>
#include <array>

#include "appkeys/rule_json.h"
#include "base/json.h"
#include "base/stored_time.h"
#include "keymap/keymap_json.h"

namespace vrel::store {
namespace {

// Readers accept any valid JSON with the file's keys, so a repeated key takes its last value.
constexpr json::Mode kStateMode{.duplicates = json::Duplicates::kLastWins,
                                .invalidUtf8 = json::InvalidUtf8::kReplace};

// Settings of earlier versions, dropped from "config" when a file is read.
constexpr std::array<std::string_view, 5> kRetiredConfigKeys = {
    "magic_keyboard_handoff", "magic_keyboard_model", "magic_keyboard_connection",
    "desktop_shortcut_enabled", "desktop_shortcut"};

bool isRetired(std::string_view key) {
  return std::find(kRetiredConfigKeys.begin(), kRetiredConfigKeys.end(), key) != kRetiredConfigKeys.end();
}

json::Value discardRetiredKeyboardPreferences(const json::Value& top) {
  const auto* members = top.asObject();
  if (!members) return top;
  std::vector<json::Member> kept = *members;
  for (auto& member : kept) {
    const auto* config = member.value.asObject();
    if (member.key != "config" || !config) continue;
    std::vector<json::Member> settings;
    for (const auto& setting : *config) {
      if (!isRetired(setting.key)) settings.push_back(setting);
    }
    member.value = json::Value::object(std::move(settings));
  }
  return json::Value::object(std::move(kept));
}

// The zero time stands for "not set"; so does a null.
Result<void> decodeTime(json::ObjectReader& r, std::string_view key, StoredTime& out) {
  std::optional<std::string> text;
  TRY(r.field(key, text));
  if (!text) return ok();
  out = TRY(StoredTime::parse(*text));
  return ok();
}

}  // namespace

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, SharingPlan& plan) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("mode", plan.Mode));
  TRY(r.field("peer_id", plan.PeerID));
  TRY(r.field("edge", plan.Edge));
  return r.finish();
}

void encodeJson(json::Writer& w, const SharingPlan& plan) {
  auto o = w.object();
  o.field("mode", plan.Mode);
  o.omitEmpty("peer_id", plan.PeerID);
  o.omitEmpty("edge", plan.Edge);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Configuration& c) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("app_key_rules", c.AppKeyRules));
  TRY(r.field("auto_share", c.AutoShare));
  TRY(r.field("last_sharing", c.LastSharing));
  TRY(r.field("allow_remote_control", c.AllowRemoteControl));
  TRY(r.field("preferred_edge", c.PreferredEdge));
  TRY(r.field("prevent_mac_sleep", c.PreventMacSleep));
  TRY(r.field("prevent_display_sleep", c.PreventDisplaySleep));
  TRY(r.field("start_at_login", c.StartAtLogin));
  TRY(r.field("mouse_scale", c.MouseScale));
  TRY(r.field("scroll_scale", c.ScrollScale));
  TRY(r.field("transfer_limit_mib", c.TransferLimitMiB));
  TRY(r.field("clipboard_cache_gib", c.ClipboardCacheGiB));
  TRY(r.field("clipboard_rename_prompt", c.ClipboardRenamePrompt));
  TRY(r.field("clipboard_confirm_mb", c.ClipboardConfirmMB));
  TRY(r.field("keyboard_profile", c.KeyboardProfile));
  TRY(r.field("keyboard_overrides", c.KeyboardOverrides));
  TRY(r.field("keyboard_rules", c.KeyboardRules));
  TRY(r.field("device_keyboard", c.DeviceKeyboard));
  TRY(r.field("clipboard_text", c.ClipboardText));
  TRY(r.field("clipboard_history", c.ClipboardHistory));
  TRY(r.field("clipboard_history_days", c.ClipboardHistoryDays));
  TRY(r.field("clipboard_history_hotkey", c.ClipboardHistoryHotkey));
  TRY(r.field("sharing_hotkey_enabled", c.SharingHotkeyEnabled));
  TRY(r.field("crossing_key", c.CrossingKey));
  TRY(r.field("sharing_hotkey", c.SharingHotkey));
  TRY(r.field("screen_offset", c.ScreenOffset));
  TRY(r.field("screen_local_scale", c.ScreenLocalScale));
  TRY(r.field("screen_remote_scale", c.ScreenRemoteScale));
  return r.finish();
}

void encodeJson(json::Writer& w, const Configuration& c) {
  auto o = w.object();
  o.omitEmpty("app_key_rules", c.AppKeyRules);
  o.omitEmpty("auto_share", c.AutoShare);
  o.omitEmpty("last_sharing", c.LastSharing);
  o.field("allow_remote_control", c.AllowRemoteControl);
  o.field("preferred_edge", c.PreferredEdge);
  o.field("prevent_mac_sleep", c.PreventMacSleep);
  o.field("prevent_display_sleep", c.PreventDisplaySleep);
  o.field("start_at_login", c.StartAtLogin);
  o.field("mouse_scale", c.MouseScale);
  o.field("scroll_scale", c.ScrollScale);
  o.field("transfer_limit_mib", c.TransferLimitMiB);
  o.field("clipboard_cache_gib", c.ClipboardCacheGiB);
  o.field("clipboard_rename_prompt", c.ClipboardRenamePrompt);
  o.field("clipboard_confirm_mb", c.ClipboardConfirmMB);
  o.field("keyboard_profile", c.KeyboardProfile);
  o.omitEmpty("keyboard_overrides", c.KeyboardOverrides);
  o.omitEmpty("keyboard_rules", c.KeyboardRules);
  o.field("device_keyboard", c.DeviceKeyboard);
  o.field("clipboard_text", c.ClipboardText);
  o.field("clipboard_history", c.ClipboardHistory);
  o.field("clipboard_history_days", c.ClipboardHistoryDays);
  o.field("clipboard_history_hotkey", c.ClipboardHistoryHotkey);
  o.field("sharing_hotkey_enabled", c.SharingHotkeyEnabled);
  o.field("crossing_key", c.CrossingKey);
  o.field("sharing_hotkey", c.SharingHotkey);
  o.field("screen_offset", c.ScreenOffset);
  o.field("screen_local_scale", c.ScreenLocalScale);
  o.field("screen_remote_scale", c.ScreenRemoteScale);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Pair& p) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("device_id", p.DeviceID));
  TRY(r.field("name", p.Name));
  TRY(r.field("platform", p.Platform));
  TRY(r.field("fingerprint_sha256", p.Fingerprint));
  TRY(r.field("secret", p.Secret));
  TRY(decodeTime(r, "paired_at", p.PairedAt));
  TRY(decodeTime(r, "last_connected", p.LastConnected));
  return r.finish();
}

void encodeJson(json::Writer& w, const Pair& p) {
  auto o = w.object();
  o.field("device_id", p.DeviceID);
  o.field("name", p.Name);
  o.field("platform", p.Platform);
  o.field("fingerprint_sha256", p.Fingerprint);
  o.field("secret", p.Secret);
  o.field("paired_at", p.PairedAt.text());
  o.field("last_connected", p.LastConnected.text());
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, KeyboardSnapshot& s) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("name", s.Name));
  TRY(decodeTime(r, "created", s.Created));
  TRY(r.field("profile", s.Profile));
  return r.finish();
}

void encodeJson(json::Writer& w, const KeyboardSnapshot& s) {
  auto o = w.object();
  o.field("name", s.Name);
  o.field("created", s.Created.text());
  o.field("profile", s.Profile);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DiskState& state) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("keyboard_library", state.KeyboardLibrary));
  TRY(r.field("schema", state.Schema));
  TRY(r.field("config", state.Config));
  TRY(r.field("pairs", state.Pairs));
  TRY(r.field("clipboard_revision", state.ClipboardRevision));
  return r.finish();
}

void encodeJson(json::Writer& w, const DiskState& state) {
  auto o = w.object();
  o.omitEmpty("keyboard_library", state.KeyboardLibrary);
  o.field("schema", state.Schema);
  o.field("config", state.Config);
  o.field("pairs", state.Pairs);
  o.omitEmpty("clipboard_revision", state.ClipboardRevision);
}

Result<DiskState> decodeState(std::string_view text) {
  auto top = TRY(json::parse(text, kStateMode));
  DiskState state;
  TRY(json::decodeValue(discardRetiredKeyboardPreferences(top), kStateMode, state));
  return state;
}

Result<std::string> encodeState(const DiskState& state) {
  return json::encodeIndented(state);
}

}  // namespace vrel::store
