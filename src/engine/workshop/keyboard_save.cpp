// Saving this node's own keyboard profile, from the user interface or from the owner of a
// workshop, and telling the peers that know the profile.
#include "engine/engine.h"
#include "engine/workshop/workshop_events.h"
#include "engine/workshop/workshop_texts.h"

namespace vrel::engine {

Result<KeyboardDevice> Engine::saveDeviceKeyboardWithPermission(const keymap::DeviceProfile& profile,
                                                                bool layoutOnly, bool remote) {
  TRY(keymap::ValidateDeviceProfile(profile));
  {
    std::lock_guard lock(configurationMu_);
    store::Configuration settings = store_->Configuration();
    if (remote && !settings.AllowRemoteControl) return Error(std::string(kRefuseRemoteSettingsOff));
    keymap::DeviceProfile next = settings.DeviceKeyboard;
    if (layoutOnly) {
      if (profile.Layout == next.Layout) return localKeyboard();
      next.Layout = profile.Layout;
    } else {
      if (profile.Revision != next.Revision) return Error(std::string(kErrKeyboardChanged));
      next.Layout = profile.Layout;
      next.Bindings = profile.Bindings;
    }
    next.Revision = settings.DeviceKeyboard.Revision + 1;
    settings.DeviceKeyboard = std::move(next);
    TRY(store_->SetConfiguration(std::move(settings)));
  }
  KeyboardDevice saved = localKeyboard();
  emit(keyboardDeviceEvent(saved, !layoutOnly));
  emitSnapshot();
  pushKeyboardProfile(saved);
  return saved;
}

// Replies and failures are not looked at: a peer that missed a profile gets it again with
// its next "keyboard_info".
void Engine::pushKeyboardProfile(const KeyboardDevice& device) {
  for (std::string& peerID : keyboards_.profileWatchers()) {
    safeGo("keyboard_profile", [this, peerID = std::move(peerID), device] {
      auto request = keyboardRequest("keyboard_profile", KeyboardPacket{.Device = device});
      if (request) (void)sendRemoteSyncContext(engineContext(), peerID, *request);
    });
  }
}

}  // namespace vrel::engine
