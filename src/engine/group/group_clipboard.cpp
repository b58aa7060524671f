// The clipboard inside a running group: the group keeps the latest content it has seen, copied
// here or received from a member, and offers it once to each member the pointer enters, never
// to the member it came from. Each member's delivery of that content is one ticket.
#include "engine/engine.h"

namespace vrel::engine {

void Engine::focusGroup(std::string_view memberID) {
  {
    std::lock_guard lock(group_.mu);
    group_.focus = std::string(memberID);
  }
  emitGroupDragEdges();
  if (!memberID.empty()) sendGroupClipboard(memberID);
}

void Engine::rememberGroupClipboard(clipboardadapter::Event event, std::string_view origin) {
  // The one it replaces is freed after the lock: a text runs to megabytes, and the session
  // gates take the group lock too.
  std::optional<clipboardadapter::Event> replaced = std::move(event);
  std::lock_guard lock(group_.mu);
  // Only an armed group reads it, and every session's stop clears it: outside one, a copy of
  // megabytes would be held for nothing.
  if (!group_.wanted) replaced.reset();
  std::swap(group_.clipboard, replaced);
  group_.clipboardOrigin = std::string(origin);
  group_.clipboardDeliveries.clear();
}

void Engine::relayGroupClipboard(std::string_view origin) {
  std::string focus;
  {
    std::lock_guard lock(group_.mu);
    if (!group_.running || group_.focus.empty() || group_.focus == origin || group_.clipboardOrigin != origin) return;
    focus = group_.focus;
  }
  sendGroupClipboard(focus);
}

void Engine::sendGroupClipboard(std::string_view memberID) {
  if (!clipboard_ || !store_->Configuration().ClipboardText) return;
  clipboardadapter::Event event;
  {
    std::lock_guard lock(group_.mu);
    if (!group_.clipboard || group_.clipboardOrigin == memberID || group_.clipboardDeliveries.contains(memberID)) {
      return;
    }
    event = *group_.clipboard;
  }
  // The local clipboard changed since: its own change is on its way.
  if (clipboard_->Sequence() != event.LocalSequence || !clipboard_->EventCurrent(event)) return;
  auto revision = store_->NextClipboardRevision();
  if (!revision) return;
  // The send claims the member's ticket, so two offers at once send it once.
  startClipboardSend(event, std::string(memberID), *revision);
}

Engine::GroupClipboardClaim Engine::claimGroupClipboardDelivery(std::string_view peerID,
                                                               const clipboardadapter::Event& event) {
  std::lock_guard lock(group_.mu);
  // Sends outside a group are not limited here.
  if (!group_.running) return {.ok = true, .finish = [](bool) {}};
  if (!group_.clipboard || group_.clipboard->LocalSequence != event.LocalSequence ||
      group_.clipboardOrigin == peerID || group_.clipboardDeliveries.contains(peerID)) {
    return {};
  }
  auto ticket = std::make_shared<const GroupState::DeliveryTicket>();
  group_.clipboardDeliveries.emplace(std::string(peerID), ticket);
  return {.ok = true, .finish = [this, peer = std::string(peerID), ticket](bool delivered) {
            std::lock_guard lock(group_.mu);
            const auto found = group_.clipboardDeliveries.find(peer);
            // The content changed or the member came back meanwhile: the ticket is no longer
            // this one's to settle.
            if (found == group_.clipboardDeliveries.end() || found->second != ticket) return;
            // A failed send leaves the way open to a later offer of the same content.
            if (!delivered) group_.clipboardDeliveries.erase(found);
          }};
}

}  // namespace vrel::engine
