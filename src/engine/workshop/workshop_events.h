// The keyboard workshop's node events.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/event.h"
#include "engine/keyboard/keyboard_device.h"

namespace vrel::engine {

// "keyboard_workshop": a workshop opened here or joined; `devices` holds this node's keyboard.
Event workshopEvent(std::string_view workshopID, const KeyboardDevice& owner, const KeyboardDevice& own);
// "keyboard_device", with "saved" or "workshop_id" when given.
Event keyboardDeviceEvent(const KeyboardDevice& device, std::optional<bool> saved = std::nullopt,
                          std::string_view workshopID = {});
// "keyboard_preview" with the preview's members.
Event previewEvent(const KeyboardPacket& packet);
// "keyboard_closed", "keyboard_save_failed" and "keyboard_unavailable".
Event closedEvent(std::string_view workshopID);
Event saveFailedEvent(std::string_view peerID, std::string_view message);
Event unavailableEvent(std::string_view peerID);

}  // namespace vrel::engine
