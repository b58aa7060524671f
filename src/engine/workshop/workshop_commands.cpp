// The user interface's keyboard commands: the checks of each and the operation it hands to.
#include "engine/engine.h"
#include "engine/workshop/workshop_texts.h"
#include "keymap/text.h"
#include "keymap/usage.h"
#include "store/state_codec.h"

namespace vrel::engine {
namespace {

bool validLayer(int64_t layer) { return layer >= 0 && layer <= kMaxKeyLayer; }

}  // namespace

Result<void> Engine::handleKeyboardCommand(const Command& command) {
  const std::string_view name = command.Command;
  if (name == "keyboard_open") return openKeyboardWorkshop();
  if (name == "keyboard_close") {
    closeKeyboardWorkshop();
    return ok();
  }
  if (name == "keyboard_apply") {
    if (!command.Profile) return Error(std::string(kErrProfileMissing));
    TRY(keymap::ValidateDeviceProfile(*command.Profile));
    const std::string peerID = store::lowerDeviceID(command.PeerID);
    if (peerID.empty() || peerID == identity_->ID) {
      TRY(saveDeviceKeyboardWithPermission(*command.Profile, false, false));
      return ok();
    }
    return applyKeyboardToPeer(peerID, *command.Profile);
  }
  if (name == "keyboard_layout") {
    if (!command.Profile) return Error(std::string(kErrLayoutMissing));
    TRY(saveDeviceKeyboardWithPermission(*command.Profile, true, false));
    return ok();
  }
  if (name == "keyboard_capture") return captureCommand(command);
  if (name == "keyboard_preview") return previewCommand(command);
  if (name == "keyboard_library") {
    if (!command.Profile) return Error(std::string(kErrProfileMissing));
    saveKeyboardLibrary(command);
    return ok();
  }
  return Error(std::string(kErrUnknownKeyboardCommand));
}

Result<void> Engine::captureCommand(const Command& command) {
  if (!command.Capture.value_or(false)) {
    workshop_.disarmCapture();
    return ok();
  }
  if (!validLayer(command.KeyLayer)) return Error(std::string(kErrCaptureLayer));
  if (!workshop_.armCapture(identity_->ID, static_cast<int>(command.KeyLayer))) {
    return Error(std::string(kErrNotMainKeyboard));
  }
  return ok();
}

Result<void> Engine::previewCommand(const Command& command) {
  if (!keymap::ValidUsage(command.KeyUsage) || !validLayer(command.KeyLayer) ||
      (!command.KeyLabel.empty() && !keymap::ValidText(command.KeyLabel))) {
    return Error(std::string(kErrPreviewKey));
  }
  const uint16_t logical = store_->Configuration().DeviceKeyboard.Logical(command.KeyUsage, identity_->Platform);
  return previewKeyboard(logical, command.KeyLabel, static_cast<int>(command.KeyLayer), command.KeyObserve);
}

void Engine::saveKeyboardLibrary(const Command& command) {
  auto entries = store_->SaveKeyboardSnapshot(command.PeerID, command.ProfileName, *command.Profile);
  Event e{{"event", ev::text("keyboard_library")},
          {"peer_id", ev::text(command.PeerID)},
          {"named", ev::flag(!command.ProfileName.empty())}};
  if (entries) {
    auto list = ev::of(*entries);
    e.emplace("entries", list ? std::move(*list) : json::Value());
  } else {
    e.emplace("entries", json::Value());
    e.emplace("message", ev::text(entries.error().text()));
  }
  emit(e);
}

}  // namespace vrel::engine
