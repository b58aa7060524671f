// The workshop as its owner runs it: opening and inviting, previews and the capture of one
// key, applying a profile to a participant, closing.
#include <algorithm>

#include "base/crypto.h"
#include "base/encoding.h"
#include "engine/engine.h"
#include "engine/workshop/workshop_events.h"
#include "engine/workshop/workshop_texts.h"
#include "lanline/peer_text.h"

namespace vrel::engine {

const Clock& Engine::workshopClock() const {
  return config_.testWorkshopClock != nullptr ? *config_.testWorkshopClock : systemClock();
}

Result<void> Engine::openKeyboardWorkshop() {
  std::lock_guard transition(workshop_.transition());
  const std::string id = hex::encode(TRY(randomBytes(kWorkshopIDLength / 2)));
  workshop_.open(id, identity_->ID);
  const KeyboardDevice own = localKeyboard();
  emit(workshopEvent(id, own, own));

  std::vector<store::Pair> pairs = store_->Pairs();
  std::ranges::sort(pairs, std::less<>{}, &store::Pair::Name);
  // While this computer drives a group, the workshop is the group's: only its members are asked.
  bool group = false;
  {
    std::lock_guard lock(group_.mu);
    group = group_.running;
  }
  size_t invited = 0;
  for (const store::Pair& pair : pairs) {
    if (invited == kMaxWorkshopInvitations) break;
    if (group && !drivesGroupWith(pair.DeviceID)) continue;
    if (!discovery_->Peer(pair.DeviceID)) continue;
    ++invited;
    safeGo("keyboard_open", [this, id, peerID = pair.DeviceID] { inviteToWorkshop(id, peerID); });
  }
  return ok();
}

void Engine::inviteToWorkshop(const std::string& workshopID, const std::string& peerID) {
  auto request = keyboardRequest("keyboard_open", KeyboardPacket{.Workshop = workshopID, .Device = localKeyboard()});
  if (!request) return;
  auto reply = sendRemoteSyncContext(engineContext(), peerID, *request);
  if (!reply || !reply->Accepted) return emit(unavailableEvent(peerID));
  auto device = decodeKeyboardReply(reply->Data);
  if (!device || !cacheKeyboard(peerID, *device)) return;
  if (!workshop_.admit(workshopID, identity_->ID, peerID)) return;
  emit(keyboardDeviceEvent(*device, std::nullopt, workshopID));
}

void Engine::closeKeyboardWorkshop() {
  std::lock_guard transition(workshop_.transition());
  closeKeyboardWorkshopLocked();
}

void Engine::closeKeyboardWorkshopLocked() {
  WorkshopState::Closed closed = workshop_.close(identity_->ID);
  for (std::string& peerID : closed.participants) {
    safeGo("keyboard_close", [this, id = closed.id, peerID = std::move(peerID)] {
      auto request = keyboardRequest("keyboard_close", KeyboardPacket{.Workshop = id});
      if (request) (void)sendRemoteSyncContext(engineContext(), peerID, *request);
    });
  }
}

Result<void> Engine::previewKeyboard(uint16_t logical, std::string label, int layer, bool observe) {
  auto preview = workshop_.preview(identity_->ID, logical, std::move(label), layer, observe);
  if (!preview) return Error(std::string(kErrWorkshopClosed));
  emit(previewEvent(preview->packet));
  // Previews may arrive out of order: participants drop any whose sequence is not newer.
  for (std::string& peerID : preview->participants) {
    safeGo("keyboard_preview", [this, packet = preview->packet, peerID = std::move(peerID)] {
      auto request = keyboardRequest("keyboard_preview", packet);
      if (request) (void)sendRemoteSyncContext(engineContext(), peerID, *request);
    });
  }
  return ok();
}

Result<void> Engine::applyKeyboardToPeer(const std::string& peerID, const keymap::DeviceProfile& profile) {
  std::optional<std::string> workshopID = workshop_.applyTarget(identity_->ID, peerID);
  if (!workshopID) return Error(std::string(kErrReopenWorkshop));
  safeGo("keyboard_apply", [this, peerID, profile, id = std::move(*workshopID)] {
    auto request = keyboardRequest("keyboard_apply", KeyboardPacket{.Workshop = id, .Profile = profile});
    if (!request) return;
    auto reply = sendRemoteSyncContext(engineContext(), peerID, *request);
    if (!reply) return emit(saveFailedEvent(peerID, safeReason(reply.error())));
    if (!reply->Accepted) return emit(saveFailedEvent(peerID, lanline::cleanPeerReason(reply->Reason)));
    auto device = decodeKeyboardReply(reply->Data);
    if (!device || !cacheKeyboard(peerID, *device)) return;
    emit(keyboardDeviceEvent(*device, true));
  });
  return ok();
}

bool Engine::captureSourceKey(const adapter::Event& key) {
  const WorkshopState::Capture capture = workshop_.capture(identity_->ID, key.KeyUsage, key.Down, key.Repeat);
  if (!capture.captured) return capture.taken;
  const keymap::DeviceProfile own = store_->Configuration().DeviceKeyboard;
  auto legend = own.Layout.find(key.KeyUsage);
  std::string label = legend != own.Layout.end() ? legend->second.Label : std::string();
  // The key is taken whether or not the workshop still stands.
  (void)previewKeyboard(own.Logical(key.KeyUsage, identity_->Platform), std::move(label), capture.layer, false);
  return true;
}

void Engine::resetKeyboardCapture() { workshop_.resetCapture(); }

}  // namespace vrel::engine
