// Starting, replacing and cancelling the clipboard's transfers. At most one send is current:
// each start cancels the send and the incoming transfer before it. A text goes on the text
// channel; files, images and format bundles on the bulk channel.
#include <fmt/format.h>

#include "engine/engine.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kLogTextNotSynced = "Presse-papiers non synchronisé : ";
constexpr std::string_view kLogFormatsRefused = "Formats du presse-papiers : ";
constexpr std::string_view kDragPrefix = "drag:";

}  // namespace

void Engine::startClipboardSend(const clipboardadapter::Event& event, const std::string& peerID, uint64_t revision) {
  const std::optional<Context> transfer = transferContext(peerID);
  if (!transfer) return;
  auto send = std::make_shared<CancelSource>(*transfer);
  uint64_t generation = 0;
  {
    std::lock_guard lock(clipboardTransfers_.mu);
    if (!store_->Configuration().ClipboardText || !clipboard_->EventCurrent(event)) return;
    if (clipboardTransfers_.cancel) clipboardTransfers_.cancel();
    if (clipboardTransfers_.incomingCancel) clipboardTransfers_.incomingCancel();
    generation = ++clipboardTransfers_.generation;
    clipboardTransfers_.cancel = [weak = std::weak_ptr<CancelSource>(send)] {
      if (auto source = weak.lock()) source->cancel();
    };
    clipboardTransfers_.outgoingID = fmt::format("{}:{}", identity_->ID, revision);
  }
  safeGo("clipboard_send", [this, event, peerID, revision, generation, send] {
    runClipboardSend(event, peerID, revision, generation, send);
  });
}

void Engine::runClipboardSend(const clipboardadapter::Event& event, const std::string& peerID, uint64_t revision,
                              uint64_t generation, const std::shared_ptr<CancelSource>& send) {
  struct Finish {
    Engine& engine;
    uint64_t generation;
    CancelSource& send;
    ~Finish() {
      {
        std::lock_guard lock(engine.clipboardTransfers_.mu);
        if (engine.clipboardTransfers_.generation == generation) engine.clipboardTransfers_.cancel = nullptr;
      }
      send.cancel();
    }
  } finish{*this, generation, *send};

  const Context& ctx = send->context();
  clipboardadapter::Event content = event;
  if (event.Kind == clipboardadapter::kKindFormats) {
    // A peer without format bundles gets their text or image instead.
    auto forPeer = clipboardEventForPeer(ctx, peerID, event);
    if (!forPeer) {
      if (!ctx.done()) log("warning", std::string(kLogFormatsRefused) + safeReason(forPeer.error()), peerID);
      return;
    }
    content = std::move(*forPeer);
  }
  if (!content.Kind.empty() && content.Kind != clipboardadapter::kKindText) {
    runClipboardBulkSend(event, content, peerID, revision, generation, ctx);
    return;
  }
  const clipboardproto::Update update{.Origin = identity_->ID,
                                      .Revision = revision,
                                      .Hash = clipboardproto::HashText(content.Text),
                                      .Text = content.Text};
  auto sent = sendClipboardContext(ctx, peerID, update);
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
  // This build has no native drags to cancel.
  if (command.TransferID.starts_with(kDragPrefix)) return ok();
  cancelFileTransfers(command.TransferID);
  cancelClipboardTransfer(command.TransferID);
  return ok();
}

}  // namespace vrel::engine
