#include "engine/engine.h"

namespace vrel::engine {

KeyboardDevice Engine::localKeyboard() {
  return localKeyboardOf(identity_->ID, identity_->Name, identity_->Platform, store_->Configuration().DeviceKeyboard);
}

Result<void> Engine::cacheKeyboard(std::string_view peerID, KeyboardDevice device) {
  return keyboards_.cache(peerID, std::move(device));
}

std::optional<KeyboardDevice> Engine::remoteKeyboard(std::string_view peerID) const {
  return keyboards_.remote(peerID);
}

bool Engine::fetchKeyboardContext(const Context& ctx, std::string_view peerID) {
  return keyboards_.fetch(ctx, peerID, [this](const Context& c, std::string_view id, const command::Request& r) {
    return sendRemoteSyncContext(c, id, r);
  });
}

bool Engine::keyboardModeAtBoundary(std::string_view peerID, const keymap::UsageSet& heldOnPeer, bool current) const {
  return keyboards_.modeAtBoundary(peerID, heldOnPeer, current);
}

command::Response Engine::handleKeyboardInfo(std::string_view peerID) {
  return keyboards_.answerInfo(peerID, transferContext(peerID).has_value());
}

}  // namespace vrel::engine
