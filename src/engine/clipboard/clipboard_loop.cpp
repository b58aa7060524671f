// The clipboard's flow to the peer: each local change the controller reports is checked, given
// a revision and handed to its send; only the newest of several waiting changes goes on.
#include <utility>

#include "base/block_reuse.h"
#include "base/throughput_work.h"
#include "engine/clipboard/clipboard_marker.h"
#include "engine/engine.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kLogWorkerStopped = "Worker presse-papiers arrêté; souris/clavier restent actifs";
constexpr std::string_view kLogRevisionNotSaved = "Révision presse-papiers non enregistrée";

bool isText(const clipboardadapter::Event& event) {
  return event.Kind.empty() || event.Kind == clipboardadapter::kKindText;
}

// The group keeps a copy of its own while the send takes the change; a text of megabytes is
// copied into memory that prefers huge pages.
clipboardadapter::Event groupCopy(clipboardadapter::Event& event) {
  std::string text = std::exchange(event.Text, {});
  clipboardadapter::Event copy = event;
  reserveLargeBlock(copy.Text, text.size());
  copy.Text.assign(text);
  event.Text = std::move(text);
  return copy;
}

}  // namespace

const Clock& Engine::clipboardClock() const {
  return config_.testClipboardClock != nullptr ? *config_.testClipboardClock : systemClock();
}

uint64_t Engine::clipboardWallMs() const {
  const auto since = clipboardClock().wallNow().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void Engine::noteLocalClipboardState(const clipboardadapter::Event& event) {
  // Content this node wrote for a peer holds that peer's place already.
  if (parseClipboardMarker(event.Marker)) return;
  std::lock_guard lock(clipboardTransfers_.mu);
  clipboardTransfers_.order.localChange(event.LocalSequence, clipboardWallMs(), identity_->ID);
}

void Engine::clipboardLoop(const Context& ctx) {
  // Hashing a text of megabytes must not hold up the pointer.
  const ThroughputWork bulk;
  const std::shared_ptr<Channel<clipboardadapter::Event>> events = clipboard_->Events();
  for (;;) {
    if (waitFirst({&ctx, events.get()}) == 0 || ctx.done()) return;
    std::optional<clipboardadapter::Event> newest = events->tryReceive();
    if (!newest) {
      if (!events->closed()) continue;
      log("warning", kLogWorkerStopped);
      return;
    }
    // Every state is placed, the first report of a copy (before the agent read it) included.
    noteLocalClipboardState(*newest);
    rememberClipboardHistoryEvent(*newest);
    while (auto later = events->tryReceive()) {
      noteLocalClipboardState(*later);
      rememberClipboardHistoryEvent(*later);
      newest = std::move(later);
    }
    if (events->closed()) return;
    handleLocalClipboardChange(std::move(*newest));
  }
}

void Engine::handleLocalClipboardChange(clipboardadapter::Event event) {
  if (!clipboard_->EventCurrent(event)) return;
  {
    // A peer's newer copy was written over this one before it was sent: the peer keeps its own.
    std::lock_guard lock(clipboardTransfers_.mu);
    if (receivedWrittenSinceLocked(event.LocalSequence)) return;
  }
  // Content this node wrote for a peer, whichever origin it names.
  if (parseClipboardMarker(event.Marker)) return;
  if (!store_->Configuration().ClipboardText || !clipboardPermitted()) return;
  if (event.Kind == clipboardadapter::kKindUnsupported) {
    clipboardLocalChanged();
    std::lock_guard lock(group_.mu);
    group_.clipboard.reset();
    return;
  }

  std::string hash = clipboardproto::HashText(event.Text);
  {
    std::lock_guard lock(clipboardEcho_.mu);
    const auto found = clipboardEcho_.suppressed.find(hash);
    if (found != clipboardEcho_.suppressed.end()) {
      // A received text that comes back within its window stays here; the entry stays too.
      if (isText(event) && found->second > clipboardClock().now()) return;
      clipboardEcho_.suppressed.erase(found);
    }
  }
  clipboardLocalChanged();
  rememberGroupClipboard(groupCopy(event), identity_->ID);

  const std::optional<std::string> target = clipboardTargetPeer();
  if (!target) return;
  auto revision = store_->NextClipboardRevision();
  if (!revision) {
    log("warning", kLogRevisionNotSaved, *target);
    return;
  }
  startClipboardSend(std::move(event), *target, *revision, std::move(hash));
}

std::optional<std::string> Engine::clipboardTargetPeer() {
  bool groupRunning = false;
  std::string focus;
  {
    std::lock_guard lock(group_.mu);
    groupRunning = group_.running;
    focus = group_.focus;
  }
  std::string peer;
  if (groupRunning) {
    peer = std::move(focus);
  } else {
    std::lock_guard lock(sessionMu_);
    if (session_) peer = session_->peerID;
  }
  if (peer.empty() || !transferContext(peer)) return std::nullopt;
  return peer;
}

void Engine::clipboardLocalChanged() {
  std::lock_guard lock(clipboardTransfers_.mu);
  ++clipboardTransfers_.generation;
  if (clipboardTransfers_.cancel) clipboardTransfers_.cancel();
  if (clipboardTransfers_.incomingCancel) clipboardTransfers_.incomingCancel();
}

}  // namespace vrel::engine
