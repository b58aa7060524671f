#include "engine/workshop/workshop_events.h"

#include "engine/workshop/workshop_texts.h"

namespace vrel::engine {
namespace {

json::Value deviceValue(const KeyboardDevice& device) {
  // A keyboard holds nothing that JSON cannot carry.
  auto value = ev::of(device);
  return value ? std::move(*value) : json::Value();
}

}  // namespace

Event workshopEvent(std::string_view workshopID, const KeyboardDevice& owner, const KeyboardDevice& own) {
  return Event{{"event", ev::text("keyboard_workshop")},
               {"workshop_id", ev::text(workshopID)},
               {"owner", deviceValue(owner)},
               {"devices", json::Value::array({deviceValue(own)})}};
}

Event keyboardDeviceEvent(const KeyboardDevice& device, std::optional<bool> saved, std::string_view workshopID) {
  Event e{{"event", ev::text("keyboard_device")}, {"device", deviceValue(device)}};
  if (saved) e.emplace("saved", ev::flag(*saved));
  if (!workshopID.empty()) e.emplace("workshop_id", ev::text(workshopID));
  return e;
}

Event previewEvent(const KeyboardPacket& packet) {
  return Event{{"event", ev::text("keyboard_preview")},
               {"key_observe", ev::flag(packet.Observe)},
               {"key_usage", ev::integer(packet.Usage)},
               {"key_label", ev::text(packet.Label)},
               {"key_layer", ev::integer(packet.Layer)},
               {"workshop_id", ev::text(packet.Workshop)}};
}

Event closedEvent(std::string_view workshopID) {
  return Event{{"event", ev::text("keyboard_closed")}, {"workshop_id", ev::text(workshopID)}};
}

Event saveFailedEvent(std::string_view peerID, std::string_view message) {
  return Event{{"event", ev::text("keyboard_save_failed")}, {"peer_id", ev::text(peerID)},
               {"message", ev::text(message)}};
}

Event unavailableEvent(std::string_view peerID) {
  return Event{{"event", ev::text("keyboard_unavailable")}, {"peer_id", ev::text(peerID)},
               {"message", ev::text(kMsgKeyboardUnavailable)}};
}

}  // namespace vrel::engine
