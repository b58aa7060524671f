// Starting, replacing and cancelling the clipboard's transfers. At most one send is current:
// each start cancels the send and the incoming transfer before it. A text goes on the text
// channel; files, images and format bundles on the bulk channel.
#include <fmt/format.h>

#include "base/throughput_work.h"
#include "engine/engine.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kLogTextNotSynced = "Presse-papiers non synchronisé : ";
constexpr std::string_view kLogFormatsRefused = "Formats du presse-papiers : ";

}  // namespace

void Engine::startClipboardSend(clipboardadapter::Event event, const std::string& peerID, uint64_t revision,
                                std::string textHash) {
  const std::optional<Context> transfer = transferContext(peerID);
  if (!transfer) return;
  GroupClipboardClaim claim = claimGroupClipboardDelivery(peerID, event);
  if (!claim.ok) return;
  auto send = std::make_shared<CancelSource>(*transfer);
  uint64_t generation = 0;
  {
    std::unique_lock lock(clipboardTransfers_.mu);
    if (!store_->Configuration().ClipboardText || !clipboard_->EventCurrent(event)) {
      lock.unlock();
      claim.finish(false);
      return;
    }
    if (clipboardTransfers_.cancel) clipboardTransfers_.cancel();
    if (clipboardTransfers_.incomingCancel) clipboardTransfers_.incomingCancel();
    generation = ++clipboardTransfers_.generation;
    clipboardTransfers_.cancel = [weak = std::weak_ptr<CancelSource>(send)] {
      if (auto source = weak.lock()) source->cancel();
    };
    clipboardTransfers_.outgoingID = fmt::format("{}:{}", identity_->ID, revision);
  }
  safeGo("clipboard_send", [this, event = std::move(event), textHash = std::move(textHash), peerID, revision,
                             generation, send, delivered = std::move(claim.finish)]() mutable {
    runClipboardSend(std::move(event), std::move(textHash), peerID, revision, generation, send,
                     std::move(delivered));
  });
}

void Engine::runClipboardSend(clipboardadapter::Event event, std::string textHash, const std::string& peerID,
                              uint64_t revision, uint64_t generation, const std::shared_ptr<CancelSource>& send,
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
    auto forPeer = clipboardEventForPeer(ctx, peerID, event);
    if (!forPeer) {
      if (!ctx.done()) log("warning", std::string(kLogFormatsRefused) + safeReason(forPeer.error()), peerID);
      return;
    }
    converted = std::move(*forPeer);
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
                                      .Text = std::move(converted ? converted->Text : event.Text)};
  auto sent = sendClipboardContext(ctx, peerID, update);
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
