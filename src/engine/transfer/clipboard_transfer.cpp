// Starting, replacing and cancelling the clipboard's transfers. At most one send is current:
// each start cancels the send and the incoming transfer before it. A text goes on the text
// channel; files, images and format bundles on the bulk channel.
#include <fmt/format.h>

#include "base/throughput_work.h"
#include "engine/engine.h"
#include "engine/transfer/peer_dial.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kLogTextNotSynced = "Presse-papiers non synchronisé : ";
constexpr std::string_view kLogFormatsRefused = "Formats du presse-papiers : ";
// The peer's listener takes so many connections a second from one computer, every channel
// counted. The clipboard's connections to a peer keep this far apart, under half of that: a
// burst of copies leaves room for the other channels and its last copy still goes.
constexpr Duration kClipboardDialSpacing = 150ms;
// A connection the peer did not take is tried again after its listener's window, while the
// copy is still the latest, this many times in all.
constexpr Duration kClipboardRetryPause = 1s;
constexpr int kClipboardSendAttempts = 5;

}  // namespace

Result<void> Engine::paceClipboardDial(const Context& ctx, const std::string& peerID) {
  for (;;) {
    const MonoTime now = ctx.clock().now();
    MonoTime due;
    {
      std::lock_guard lock(clipboardDials_.mu);
      auto [last, first] = clipboardDials_.last.try_emplace(peerID, now);
      if (first || now - last->second >= kClipboardDialSpacing) {
        last->second = now;
        return ok();
      }
      due = last->second + kClipboardDialSpacing;
    }
    // A newer copy's send ends this one, and waits in its place.
    TRY(ctx.sleep(due - now));
  }
}

Result<void> Engine::sendClipboardAttempts(const Context& ctx, const std::string& peerID,
                                           const std::function<Result<void>()>& attempt) {
  for (int made = 1;; ++made) {
    TRY(paceClipboardDial(ctx, peerID));
    auto sent = attempt();
    if (sent || ctx.done() || !sent.error().is(kPeerNotReached) || made == kClipboardSendAttempts) return sent;
    if (!ctx.sleep(kClipboardRetryPause)) return sent;
  }
}

void Engine::startClipboardSend(clipboardadapter::Event event, const std::string& peerID, uint64_t revision,
                                std::string textHash) {
  const std::optional<Context> transfer = transferContext(peerID);
  if (!transfer) return;
  GroupClipboardClaim claim = claimGroupClipboardDelivery(peerID, event);
  if (!claim.ok) return;
  auto send = std::make_shared<CancelSource>(*transfer);
  uint64_t generation = 0;
  uint64_t sequence = 0;
  {
    std::unique_lock lock(clipboardTransfers_.mu);
    if (!store_->Configuration().ClipboardText || !clipboard_->EventCurrent(event) ||
        receivedWrittenSinceLocked(event.LocalSequence)) {
      lock.unlock();
      claim.finish(false);
      return;
    }
    if (clipboardTransfers_.cancel) clipboardTransfers_.cancel();
    if (clipboardTransfers_.incomingCancel) clipboardTransfers_.incomingCancel();
    generation = ++clipboardTransfers_.generation;
    sequence = clipboardTransfers_.order.stampOf(event.LocalSequence, clipboardWallMs());
    clipboardTransfers_.cancel = [weak = std::weak_ptr<CancelSource>(send)] {
      if (auto source = weak.lock()) source->cancel();
    };
    clipboardTransfers_.outgoingID = fmt::format("{}:{}", identity_->ID, revision);
  }
  safeGo("clipboard_send", [this, event = std::move(event), textHash = std::move(textHash), peerID, revision,
                             sequence, generation, send, delivered = std::move(claim.finish)]() mutable {
    runClipboardSend(std::move(event), std::move(textHash), peerID, revision, sequence, generation, send,
                     std::move(delivered));
  });
}

void Engine::runClipboardSend(clipboardadapter::Event event, std::string textHash, const std::string& peerID,
                              uint64_t revision, uint64_t sequence, uint64_t generation, const std::shared_ptr<CancelSource>& send,
                              std::function<void(bool)> delivered) {
  const ThroughputWork bulk;
  // However the send ends, an internal failure included, the group learns whether its
  // content got there.
  struct Finish {
    Engine& engine;
    uint64_t generation;
    CancelSource& send;
    std::function<void(bool)> delivered;
    bool completed = false;
    ~Finish() {
      {
        std::lock_guard lock(engine.clipboardTransfers_.mu);
        if (engine.clipboardTransfers_.generation == generation) engine.clipboardTransfers_.cancel = nullptr;
      }
      send.cancel();
      delivered(completed);
    }
  } finish{*this, generation, *send, std::move(delivered)};

  const Context& ctx = send->context();
  // The content sent: the change itself, or what a peer without format bundles takes instead.
  std::optional<clipboardadapter::Event> converted;
  if (event.Kind == clipboardadapter::kKindFormats) {
    auto asked = sendClipboardAttempts(ctx, peerID, [&]() -> Result<void> {
      converted = TRY(clipboardEventForPeer(ctx, peerID, event));
      return ok();
    });
    if (!asked) {
      if (!ctx.done()) log("warning", std::string(kLogFormatsRefused) + safeReason(asked.error()), peerID);
      return;
    }
    textHash.clear();
  }
  const clipboardadapter::Event& content = converted ? *converted : event;
  if (!content.Kind.empty() && content.Kind != clipboardadapter::kKindText) {
    finish.completed = runClipboardBulkSend(event, content, peerID, revision, generation, ctx);
    return;
  }
  if (textHash.empty()) textHash = clipboardproto::HashText(content.Text);
  // The text is megabytes at most: moved into the update, never copied.
  const clipboardproto::Update update{.Origin = identity_->ID,
                                      .Revision = revision,
                                      .Hash = std::move(textHash),
                                      .Text = std::move(converted ? converted->Text : event.Text),
                                      .Sequence = sequence};
  auto sent = sendClipboardAttempts(ctx, peerID, [&] { return sendClipboardContext(ctx, peerID, update); });
  finish.completed = sent.has_value();
  if (!sent && !ctx.done()) {
    log("warning", std::string(kLogTextNotSynced) + safeReason(sent.error()), peerID);
  }
}

void Engine::cancelClipboardTransfer(std::string_view id) {
  std::lock_guard lock(clipboardTransfers_.mu);
  if (clipboardTransfers_.cancel && (id.empty() || id == clipboardTransfers_.outgoingID)) {
    clipboardTransfers_.cancel();
  }
  if (clipboardTransfers_.incomingCancel && (id.empty() || id == clipboardTransfers_.incomingID)) {
    clipboardTransfers_.incomingCancel();
  }
}

Result<void> Engine::clipboardCancelCommand(const Command& command) {
  if (command.TransferID.starts_with(kDragTransferPrefix)) {
    cancelNativeDrag(std::string_view(command.TransferID).substr(kDragTransferPrefix.size()), true);
    return ok();
  }
  cancelFileTransfers(command.TransferID);
  cancelClipboardTransfer(command.TransferID);
  return ok();
}

}  // namespace vrel::engine
