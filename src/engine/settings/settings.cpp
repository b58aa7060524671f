#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/settings/settings.h"
#include "keymap/hotkey.h"
#include "store/config_checks.h"

namespace vrel::engine {
namespace {

template <typename T>
void applyGiven(const std::optional<T>& given, T& setting) {
  if (given) setting = *given;
}
void applyGiven(const std::string& given, std::string& setting) {
  if (!given.empty()) setting = given;
}

// Step 4: the given keys over `next`, in their order, with this command's own refusals.
Result<void> applyGivenKeys(SettingsHost& host, const Command& c, const store::Configuration& previous,
                            store::Configuration& next) {
  if (c.AppKeyRules) next.AppKeyRules = *c.AppKeyRules;
  if (c.AutoShare) {
    if (*c.AutoShare && !previous.LastSharing) return Error(std::string(kErrNothingToRemember));
    next.AutoShare = *c.AutoShare;
  }
  applyGiven(c.AllowRemoteControl, next.AllowRemoteControl);
  if (!c.Edge.empty()) {
    if (!store::validEdge(c.Edge)) return Error(std::string(kErrInvalidEdge));
    next.PreferredEdge = c.Edge;
  }
  applyGiven(c.MouseScale, next.MouseScale);
  applyGiven(c.ScrollScale, next.ScrollScale);
  applyGiven(c.PreventDisplaySleep, next.PreventDisplaySleep);
  applyGiven(c.PreventMacSleep, next.PreventMacSleep);
  applyGiven(c.StartAtLogin, next.StartAtLogin);
  applyGiven(c.TransferLimitMiB, next.TransferLimitMiB);
  applyGiven(c.ClipboardRenamePrompt, next.ClipboardRenamePrompt);
  applyGiven(c.ClipboardConfirmMB, next.ClipboardConfirmMB);
  applyGiven(c.ClipboardCacheGiB, next.ClipboardCacheGiB);
  applyGiven(c.KeyboardProfile, next.KeyboardProfile);
  applyGiven(c.KeyboardOverrides, next.KeyboardOverrides);
  applyGiven(c.KeyboardRules, next.KeyboardRules);
  applyGiven(c.ClipboardText, next.ClipboardText);
  applyGiven(c.ClipboardHistory, next.ClipboardHistory);
  applyGiven(c.ClipboardHistoryDays, next.ClipboardHistoryDays);
  applyGiven(c.ClipboardHistoryHotkey, next.ClipboardHistoryHotkey);
  if (next.ClipboardHistory && !host.hasClipboardHistory()) return Error(std::string(kErrHistoryUnavailable));
  applyGiven(c.SharingHotkeyEnabled, next.SharingHotkeyEnabled);
  applyGiven(c.CrossingKey, next.CrossingKey);
  applyGiven(c.SharingHotkey, next.SharingHotkey);
  applyGiven(c.ScreenOffset, next.ScreenOffset);
  applyGiven(c.ScreenLocalScale, next.ScreenLocalScale);
  applyGiven(c.ScreenRemoteScale, next.ScreenRemoteScale);
  return ok();
}

// What the adapter was told by this command, so that a later refusal can take it back.
struct AdapterChanges {
  adapter::ApplicationKeys* rules = nullptr;        // set when it received the new rules
  adapter::CrossingKeySource* crossing = nullptr;  // set when it received the new key

  void undo(const store::Configuration& previous) const {
    // Best effort: the refusal being reported matters more than a failed undo.
    if (rules) (void)rules->SetApplicationKeyRules(previous.AppKeyRules);
    if (crossing) (void)crossing->SetCrossingKey(keymap::HotkeyUsage(previous.CrossingKey));
  }
};

// Puts `previous` back after a component refused its part; the refusal is what gets reported.
Error refused(SettingsHost& host, const store::Configuration& previous, Error err) {
  (void)host.setConfiguration(previous);
  host.emitSnapshot();
  return err;
}

Event clipboardState(bool enabled, const Result<void>& change) {
  Event event{{"event", ev::text("clipboard_state")}, {"enabled", ev::flag(enabled)}, {"ok", ev::flag(bool(change))}};
  if (!change) event.emplace("message", ev::text(safeReason(change.error())));
  return event;
}

// Step 9: start or stop the clipboard agent as the clipboard settings now ask.
Result<void> alignClipboardWorker(SettingsHost& host, ClipboardSwitches& controller,
                                  const store::Configuration& previous, store::Configuration& next) {
  const bool wanted = next.ClipboardText || next.ClipboardHistory;
  const bool real = next.ClipboardText != previous.ClipboardText ||
                    next.ClipboardHistory != previous.ClipboardHistory || wanted != controller.Enabled();
  if (real && !next.ClipboardText) host.clipboardLocalChanged();

  Result<void> enabled = controller.SetEnabled(wanted);
  if (enabled) {
    if (auto prompt = controller.SetFileRenamePrompt(next.ClipboardRenamePrompt); !prompt) {
      host.log("warning", "Renommage au collage indisponible : " + safeReason(prompt.error()));
      next.ClipboardRenamePrompt = false;
      (void)controller.SetFileRenamePrompt(false);
      (void)host.setConfiguration(next);
    }
  }
  host.emit(clipboardState(next.ClipboardText && controller.Enabled(), enabled));
  if (!enabled) {
    if (wanted) {
      next.ClipboardText = false;
      next.ClipboardHistory = false;
      (void)host.setConfiguration(next);
    }
    host.emitSnapshot();
    return enabled.error();
  }
  if (real) {
    host.log("info", next.ClipboardText      ? kLogClipboardOn
                     : next.ClipboardHistory ? kLogClipboardHistoryOnly
                                             : kLogClipboardOff);
  }
  return ok();
}

}  // namespace

Result<void> applySettings(SettingsHost& host, const Command& c) {
  // Even a command refused below stops a pending resume.
  if (c.AutoShare && !*c.AutoShare) host.cancelStartupSharing();
  auto configurationLock = host.lockConfiguration();

  const store::Configuration previous = host.configuration();
  store::Configuration next = previous;
  TRY(applyGivenKeys(host, c, previous, next));

  if (auto stored = host.setConfiguration(next); !stored) {
    host.emitSnapshot();
    return stored.error();
  }

  AdapterChanges adapterChanges;
  if (c.AppKeyRules) {
    if (auto* keys = host.applicationKeys()) {
      if (auto set = keys->SetApplicationKeyRules(next.AppKeyRules); !set) return refused(host, previous, set.error());
      adapterChanges.rules = keys;
    }
  }
  if (next.CrossingKey != previous.CrossingKey) {
    if (auto* crossing = host.crossingKeys()) {
      if (auto set = crossing->SetCrossingKey(keymap::HotkeyUsage(next.CrossingKey)); !set) {
        adapterChanges.undo(previous);
        return refused(host, previous, set.error());
      }
      adapterChanges.crossing = crossing;
    }
  }

  ClipboardSwitches* controller = host.clipboard();
  if (c.ClipboardRenamePrompt && controller != nullptr) {
    if (auto set = controller->SetFileRenamePrompt(next.ClipboardRenamePrompt); !set) {
      (void)controller->SetFileRenamePrompt(previous.ClipboardRenamePrompt);
      adapterChanges.undo(previous);
      return refused(host, previous, set.error());
    }
  }
  if ((c.ClipboardText || c.ClipboardHistory) && controller != nullptr) {
    TRY(alignClipboardWorker(host, *controller, previous, next));
  }

  host.stopSharingAfterLayoutChange(previous, next);
  host.emitSnapshot();
  return ok();
}

}  // namespace vrel::engine
