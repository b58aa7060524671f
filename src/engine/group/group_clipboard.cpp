// The clipboard inside a running group: the group keeps the latest content it has seen, copied
// here or received from a member, and offers it once to each member the pointer enters, never
// to the member it came from.
#include "engine/engine.h"

namespace vrel::engine {

void Engine::focusGroup(std::string_view memberID) {
  {
    std::lock_guard lock(group_.mu);
    group_.focus = std::string(memberID);
  }
  if (!memberID.empty()) sendGroupClipboard(memberID);
}

void Engine::rememberGroupClipboard(const clipboardadapter::Event& event, std::string_view origin) {
  // Copied before the lock and the one it replaces freed after it: a text runs to megabytes,
  // and the session gates take the group lock too.
  std::optional<clipboardadapter::Event> replaced = event;
  std::lock_guard lock(group_.mu);
  std::swap(group_.clipboard, replaced);
  group_.clipboardOrigin = std::string(origin);
  group_.clipboardDelivered.clear();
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
    // Claimed here, so two offers at once send it once.
    std::lock_guard lock(group_.mu);
    if (!group_.clipboard || group_.clipboardOrigin == memberID || group_.clipboardDelivered.contains(memberID)) return;
    event = *group_.clipboard;
    group_.clipboardDelivered.insert(std::string(memberID));
  }
  // The local clipboard changed since: its own change is on its way.
  if (clipboard_->Sequence() != event.LocalSequence || !clipboard_->EventCurrent(event)) return;
  auto revision = store_->NextClipboardRevision();
  if (!revision) return;
  startClipboardSend(event, std::string(memberID), *revision);
}

}  // namespace vrel::engine
