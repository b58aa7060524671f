#include "engine/commands/command.h"

#include "appkeys/rule_json.h"
#include "desktopgrid/grid_json.h"
#include "keymap/keymap_json.h"

namespace vrel::engine {

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Command& c) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("profile_name", c.ProfileName));
  TRY(r.field("app_key_rules", c.AppKeyRules));
  TRY(r.field("group_layout", c.GroupLayout));
  TRY(r.field("key_observe", c.KeyObserve));
  TRY(r.field("command", c.Command));
  TRY(r.field("peer_id", c.PeerID));
  TRY(r.field("controller", c.Controller));
  TRY(r.field("edge", c.Edge));
  TRY(r.field("request_id", c.RequestID));
  TRY(r.field("accept", c.Accept));
  TRY(r.field("allow_remote_control", c.AllowRemoteControl));
  TRY(r.field("mouse_scale", c.MouseScale));
  TRY(r.field("scroll_scale", c.ScrollScale));
  TRY(r.field("auto_share", c.AutoShare));
  TRY(r.field("prevent_mac_sleep", c.PreventMacSleep));
  TRY(r.field("prevent_display_sleep", c.PreventDisplaySleep));
  TRY(r.field("start_at_login", c.StartAtLogin));
  TRY(r.field("transfer_limit_mib", c.TransferLimitMiB));
  TRY(r.field("clipboard_rename_prompt", c.ClipboardRenamePrompt));
  TRY(r.field("clipboard_confirm_mb", c.ClipboardConfirmMB));
  TRY(r.field("clipboard_cache_gib", c.ClipboardCacheGiB));
  TRY(r.field("keyboard_profile", c.KeyboardProfile));
  TRY(r.field("keyboard_overrides", c.KeyboardOverrides));
  TRY(r.field("keyboard_rules", c.KeyboardRules));
  TRY(r.field("clipboard_text", c.ClipboardText));
  TRY(r.field("clipboard_history", c.ClipboardHistory));
  TRY(r.field("clipboard_history_days", c.ClipboardHistoryDays));
  TRY(r.field("clipboard_history_hotkey", c.ClipboardHistoryHotkey));
  TRY(r.field("history_id", c.HistoryID));
  TRY(r.field("sharing_hotkey_enabled", c.SharingHotkeyEnabled));
  TRY(r.field("crossing_key", c.CrossingKey));
  TRY(r.field("sharing_hotkey", c.SharingHotkey));
  TRY(r.field("screen_offset", c.ScreenOffset));
  TRY(r.field("screen_local_scale", c.ScreenLocalScale));
  TRY(r.field("screen_remote_scale", c.ScreenRemoteScale));
  TRY(r.field("transfer_id", c.TransferID));
  TRY(r.field("profile", c.Profile));
  TRY(r.field("workshop_id", c.WorkshopID));
  TRY(r.field("key_usage", c.KeyUsage));
  TRY(r.field("key_label", c.KeyLabel));
  TRY(r.field("key_layer", c.KeyLayer));
  TRY(r.field("capture", c.Capture));
  TRY(r.field("drag_id", c.DragID));
  TRY(r.field("window_id", c.WindowID));
  TRY(r.field("paths", c.Paths));
  return r.finish();
}

Result<Command> decodeCommand(std::string_view line) {
  return json::decode<Command>(line, kCommandLineMode);
}

}  // namespace vrel::engine
