// The keyboard requests of peers, checked in a fixed order; the first failing check gives
// the reason of the refusal.
#include "engine/engine.h"
#include "engine/workshop/workshop_events.h"
#include "engine/workshop/workshop_texts.h"
#include "keymap/text.h"

namespace vrel::engine {
namespace {

command::Response refused(std::string_view reason) { return command::Response{.Reason = std::string(reason)}; }

command::Response acceptedWith(const KeyboardDevice& device) {
  auto data = json::encode(device);
  if (!data) return refused(data.error().text());
  return command::Response{.Data = std::move(*data), .Accepted = true};
}

bool validParameters(const KeyboardPacket& p) {
  return p.Workshop.size() <= kWorkshopIDLength && p.Layer >= 0 && p.Layer <= kMaxKeyLayer &&
         (p.Label.empty() || keymap::ValidText(p.Label));
}

}  // namespace

command::Response Engine::handleKeyboardRemote(std::string_view peerID, const command::Request& request) {
  if (!transferContext(peerID)) return refused(kRefuseNotSharing);
  if (request.Type == kKeyboardInfo) return handleKeyboardInfo(peerID);
  if (request.Type != "keyboard_close" && !store_->Configuration().AllowRemoteControl) {
    return refused(kRefuseRemoteSettingsOff);
  }
  auto packet = json::decode<KeyboardPacket>(request.Data, json::kStrict);
  if (!packet) return refused(kRefuseKeyboardPacket);
  if (!validParameters(*packet)) return refused(kRefuseKeyboardParameters);
  if (request.Type == "keyboard_profile") {
    if (!packet->Device) return refused(kRefuseProfileAbsent);
    if (auto cached = cacheKeyboard(peerID, *packet->Device); !cached) return refused(cached.error().text());
    emit(keyboardDeviceEvent(*packet->Device));
    return command::Response{.Accepted = true};
  }
  std::lock_guard transition(workshop_.transition());
  return answerWorkshopRequest(peerID, request.Type, *packet);
}

command::Response Engine::answerWorkshopRequest(std::string_view peerID, std::string_view type,
                                                const KeyboardPacket& packet) {
  // The controller's keyboard is set up from the controller: a member may neither make it a
  // participant of its own workshop nor act as the owner of one it joined earlier. Leaving
  // such a workshop stays allowed.
  if (type != "keyboard_close" && drivesGroupWith(peerID)) return refused(kRefuseGroupController);
  if (type == "keyboard_open") {
    if (!store_->Configuration().AllowRemoteControl || packet.Workshop.size() != kWorkshopIDLength ||
        !packet.Device) {
      return refused(kRefuseRemoteSettingsOff);
    }
    if (auto cached = cacheKeyboard(peerID, *packet.Device); !cached) return refused(cached.error().text());
    workshop_.join(packet.Workshop, std::string(peerID));
    const KeyboardDevice own = localKeyboard();
    emit(workshopEvent(packet.Workshop, *packet.Device, own));
    return acceptedWith(own);
  }
  if (!workshop_.acceptRequest(peerID, packet, type == "keyboard_preview")) return refused(kRefuseWorkshopGone);
  if (type == "keyboard_apply") {
    if (!packet.Profile) return refused(kRefuseProfileAbsent);
    auto saved = saveDeviceKeyboardWithPermission(*packet.Profile, false, true);
    if (!saved) return refused(saved.error().text());
    return acceptedWith(*saved);
  }
  if (type == "keyboard_close") {
    closeKeyboardWorkshopLocked();
    emit(closedEvent(packet.Workshop));
    return command::Response{.Accepted = true};
  }
  if (type == "keyboard_preview") {
    emit(previewEvent(packet));
    return command::Response{.Accepted = true};
  }
  return refused(std::string(kRefuseUnknownKeyboardRequest) + std::string(type));
}

}  // namespace vrel::engine
