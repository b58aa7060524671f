// The state of one attempt of a running group. Only the attempt's own task reads or writes it;
// the link tasks reach it through their updates alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "adapter/capabilities.h"
#include "adapter/event.h"
#include "adapter/typing_guard.h"
#include "desktopgrid/cursor.h"
#include "desktopgrid/grid.h"
#include "engine/group/group_link.h"
#include "engine/keyboard/key_pipeline.h"
#include "engine/keyboard/keyboard_negotiation.h"

namespace vrel::engine {

struct GroupAttempt {
  GroupAttempt(Context context, std::function<void()> cancel, adapter::GroupSource& source,
               adapter::KeyboardPointerSource* retention, desktopgrid::Layout layout, uint16_t copyModifier)
      : context(std::move(context)),
        cancel(std::move(cancel)),
        source(source),
        retention(retention),
        layout(std::move(layout)),
        copyModifier(copyModifier) {}

  // Fixed for the attempt's life.
  const Context context;               // the group session's
  const std::function<void()> cancel;  // ends the attempt, and nothing more: the group stays armed
  adapter::GroupSource& source;
  adapter::KeyboardPointerSource* const retention;  // none when the adapter cannot keep the keyboard
  const desktopgrid::Layout layout;
  const uint16_t copyModifier;  // of the copy chord, for the typing guard

  // The members whose link is ready, by device id.
  std::map<std::string, std::shared_ptr<GroupPeer>, std::less<>> peers;
  std::shared_ptr<GroupPeer> active;        // has the pointer
  std::shared_ptr<GroupPeer> keyboardPeer;  // keeps the keyboard while the pointer is elsewhere
  std::set<std::string> buttons;            // held, as the capture named them
  keymap::UsageSet keys;                    // held, sent to the member that has the keyboard
  adapter::TypingGuard guard;
  desktopgrid::Cursor cursor;  // the pointer on the active member's screen
  // The local edge through which the pointer last left this screen.
  std::string localEdge = std::string(desktopgrid::kRight);
  // The translation of keys for the member they go to; none until a member has had them.
  std::optional<KeyPipeline> keyPath;
  // The "keyboard_hold" notices, per member.
  std::map<std::string, KeyboardNotice, std::less<>> notices;
  // An event read ahead while moves were merged; it is routed next.
  std::optional<adapter::Event> pending;
};

}  // namespace vrel::engine
