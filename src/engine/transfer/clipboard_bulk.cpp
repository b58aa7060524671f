// Files, images and format bundles to the peer on the bulk channel, and what every bulk
// transfer shares: the dialling side, the byte maximum and the live pacing rate.
#include <fmt/format.h>

#include "clipboardproto/bulk_rate.h"
#include "clipboardproto/bulk_stream.h"
#include "clipboardproto/handshake.h"
#include "clipboardproto/source.h"
#include "engine/engine.h"
#include "engine/transfer/peer_dial.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kLogTransferFailed = "Transfert presse-papiers : ";
// Bounds the TLS handshake of a bulk channel only; the stream keeps its own deadlines.
constexpr Duration kBulkHandshakeLimit = 8s;

}  // namespace

const Clock& Engine::transferClock() const {
  return config_.testTransferClock != nullptr ? *config_.testTransferClock : systemClock();
}

TransferReporter Engine::transferProgress(std::string id, std::string_view direction, std::string peerID,
                                          int64_t items) {
  auto progress = std::make_shared<TransferProgress>(
      transferClock(), [this](const Event& e) { emit(e); }, std::move(id), std::string(direction), std::move(peerID),
      items);
  return [progress](std::string_view status, int64_t done, int64_t total, std::string_view message) {
    progress->report(status, done, total, message);
  };
}

clipboardproto::BulkOptions Engine::bulkOptions() {
  clipboardproto::BulkOptions options = clipboardproto::clipboardOptions();
  const int64_t environmentRate = options.BytesPerSecond;
  options.BytesPerSecond = clipboardproto::limitBytesPerSecond(store_->TransferSettings().first, environmentRate);
  options.Rate = [this, environmentRate] {
    const int64_t last = lastInteractiveInput_.load();
    const auto now = systemClock().wallNow().time_since_epoch();
    const Duration sinceInput = last == 0 ? Duration::max() : now - std::chrono::nanoseconds(last);
    return clipboardproto::liveRate(environmentRate, {.limitMib = store_->TransferSettings().first,
                                                      .sinceInteractiveInput = sinceInput,
                                                      .activeTransfers = activeBulkTransfers_.load()});
  };
  return options;
}

Result<void> Engine::sendBulkChannel(const Context& parent, std::string_view peerID,
                                     const clipboardproto::Source& source, const clipboardproto::BulkOptions& options,
                                     std::string_view channel) {
  const std::optional<Context> session = transferContext(peerID);
  if (!session) return Error(std::string(kErrNoActiveShare));
  CancelSource send(parent);
  // Declared after `send`, so it is unregistered before `send` goes.
  const CancelCallback sessionEnd = session->onDone([&send] { send.cancel(); });
  const Context& ctx = send.context();

  auto dial = dialPairedPeer(ctx, peerID, channel);
  if (!dial) return notReached(dial.error());
  dial->tls.handshakeTimeout = kBulkHandshakeLimit;
  auto tls = net::TlsStream::client(ctx, std::move(dial->tcp), dial->tls);
  if (!tls) return notReached(tls.error());
  const std::unique_ptr<net::TlsStream> conn = std::move(*tls);
  const std::string secret = TRY(dial->secret());
  const RunningBulkTransfer running(activeBulkTransfers_);
  auto result = clipboardproto::SendBulk(ctx, *conn, secret, source, options);
  conn->close();
  return result;
}

bool Engine::runClipboardBulkSend(const clipboardadapter::Event& change, const clipboardadapter::Event& content,
                                  const std::string& peerID, uint64_t revision, uint64_t generation,
                                  const Context& ctx) {
  const std::string id = fmt::format("{}:{}", identity_->ID, revision);
  const bool bundle = content.Kind == clipboardadapter::kKindFormats;
  TransferTally tally;
  tally.report = transferProgress(id, kTransferSend, peerID, bundle ? 1 : static_cast<int64_t>(content.Paths.size()));
  const TransferReporter& report = tally.report;
  report(kStatusPreparing, 0, 0, kMessagePreparing);

  clipboardproto::BulkOptions options = bulkOptions();
  options.Progress = tally.progress(kMessageTransferring);
  const Result<void> sent = [&]() -> Result<void> {
    const clipboardproto::Source source =
        TRY(clipboardproto::BuildSource(ctx, identity_->ID, revision, content.Kind, content.Paths, options.MaxBytes));
    tally.total = source.Manifest.Total;
    TRY(awaitClipboardConfirmation(ctx, generation, id, tally.total, report));
    if (!clipboard_->EventCurrent(change)) return Error::of(kCancelled);
    report(kStatusTransferring, 0, tally.total, kMessageTransferring);
    return sendClipboardAttempts(ctx, peerID, [&] {
      return sendBulkChannel(ctx, peerID, source, options, clipboardproto::kBulkClipboardProtocol);
    });
  }();

  if (sent) {
    report(kStatusCompleted, tally.total, tally.total, kMessageSent);
    return true;
  }
  if (ctx.done() || sent.error().is(kCancelled)) {
    report(kStatusCancelled, tally.done, tally.total, kMessageCancelled);
  } else {
    const std::string reason = safeReason(sent.error());
    report(kStatusFailed, tally.done, tally.total, reason);
    log("warning", std::string(kLogTransferFailed) + reason, peerID);
  }
  return false;
}

}  // namespace vrel::engine
