// Copied files, images and format bundles from a paired computer of the session: the manifest
// is taken only from the computer the connection authenticated, with room reserved in the
// receive folders, when it is newer than everything taken up from that computer; once every
// file is in "Clipboard Transfers" the paths go on the local clipboard with a marker, unless a
// newer local or received content came meanwhile.
#include "auth/proof.h"
#include "base/utf8_path.h"
#include "clipboardformats/bundle_files.h"
#include "clipboardproto/bulk_stream.h"
#include "engine/clipboard/clipboard_marker.h"
#include "engine/engine.h"
#include "net/tls.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kMessageReceived = "Presse-papiers prêt à coller";
constexpr std::string_view kLogReceiveInterrupted = "Transfert presse-papiers interrompu : ";
constexpr std::string_view kErrOriginMismatch = "clipboard origin does not match authenticated peer";
constexpr std::string_view kErrSuperseded = "clipboard transfer superseded";
constexpr std::string_view kErrCacheSaturated = "cache presse-papiers saturé";
constexpr std::string_view kErrCacheFull = "cache presse-papiers plein ; libérez des copies dans « Clipboard Transfers »";
constexpr std::string_view kErrSyncOff = "synchronisation du presse-papiers désactivée";
// An acceptance waits this long for a write of received content to the clipboard to end, so
// that it answers well within the sender's wait for "ready".
constexpr Duration kApplyLockWait = 5s;
// Bounds the clipboard write of the received paths.
constexpr Duration kWriteFilesLimit = 20s;

Error fail(std::string_view text) { return Error(std::string(text)); }

// One reception, from its connection to its end; used on the connection's task only. It goes
// with the room it reserved and then with its context.
struct IncomingBulk {
  std::string peerID;
  std::shared_ptr<CancelSource> reception;
  SpaceReservation space;  // once accepted
  uint64_t incomingGeneration = 0;  // this reception's, once accepted
  uint64_t transfersGeneration = 0;  // the transfer state's at acceptance
  uint64_t expectedSequence = 0;  // the clipboard's at acceptance
  TransferTally tally;  // its reporter once accepted
};

}  // namespace

Result<void> Engine::receiveBulk(const Context& ctx, net::TlsStream& conn, const std::string& secret,
                                 const std::string& folder, const clipboardproto::BulkOptions& options,
                                 const clipboardproto::AcceptFunc& accept, const clipboardproto::ApplyFunc& apply) {
  const std::string serverID = identity_->Fingerprint.substr(0, auth::kServerIdSize);
  // The sender is told why, never where: a local path names the user.
  const clipboardproto::AcceptFunc cleanAccept = [&](const clipboardproto::Manifest& m) -> Result<void> {
    if (auto accepted = accept(m); !accepted) return peerRefusal(accepted.error());
    return ok();
  };
  const clipboardproto::ApplyFunc cleanApply = [&](const Context& applyCtx,
                                                   const clipboardproto::Received& received) -> Result<void> {
    if (auto applied = apply(applyCtx, received); !applied) return peerRefusal(applied.error());
    return ok();
  };
  return clipboardproto::ReceiveBulk(ctx, conn, secret, serverID, folder, options, accept ? cleanAccept : nullptr,
                                     apply ? cleanApply : nullptr);
}

std::optional<Engine::BulkPeer> Engine::admitBulkPeer(const net::TlsStream& conn, bool clipboardContent) {
  const AuthenticatedPeer peer = authenticatedPair(conn);
  if (!peer.paired) return std::nullopt;
  if (clipboardContent && (!clipboard_ || !store_->Configuration().ClipboardText)) return std::nullopt;
  if (!clipboardPermitted()) return std::nullopt;
  std::optional<Context> session = transferContext(peer.pair.DeviceID);
  if (!session) return std::nullopt;
  auto secret = peer.pair.SecretBytes();
  if (!secret) return std::nullopt;
  return BulkPeer{.id = peer.pair.DeviceID,
                  .session = std::move(*session),
                  .secret = std::string(reinterpret_cast<const char*>(secret->data()), secret->size())};
}

void Engine::handleClipboardBulkServer(const std::shared_ptr<net::TlsStream>& conn) {
  std::optional<BulkPeer> peer = admitBulkPeer(*conn, true);
  if (!peer) return;
  IncomingBulk in;
  in.peerID = peer->id;
  in.reception = std::make_shared<CancelSource>(peer->session);
  const Context& ctx = in.reception->context();
  clipboardproto::BulkOptions options = bulkOptions();
  options.Progress = in.tally.progress(kMessageTransferring);
  const std::string cache = pathInFolder(receiveSpace_.dataDirectory(), kClipboardTransfersFolder);

  const auto accept = [&](const clipboardproto::Manifest& m) -> Result<void> {
    if (m.Origin != in.peerID) return fail(kErrOriginMismatch);
    in.space = TRY(reserveTransferSpace(ctx, m.Total));
    {
      std::unique_lock apply(clipboardTransfers_.applyMu, std::defer_lock);
      const Duration wait = config_.testApplyLockWait > Duration::zero() ? config_.testApplyLockWait : kApplyLockWait;
      if (!apply.try_lock_for(wait)) return fail(kErrSuperseded);
      std::lock_guard lock(clipboardTransfers_.mu);
      std::optional<uint64_t> applied;
      {
        std::lock_guard echo(clipboardEcho_.mu);
        const auto found = clipboardEcho_.incoming.find(in.peerID);
        if (found != clipboardEcho_.incoming.end()) applied = found->second;
      }
      ClipboardTransfers& t = clipboardTransfers_;
      if ((applied && !revisionAfter(m.Revision, *applied)) ||
          (t.incomingOrigin == m.Origin && !revisionAfter(m.Revision, t.incomingRevision))) {
        return fail(kErrSuperseded);
      }
      t.incomingOrigin = m.Origin;
      t.incomingRevision = m.Revision;
      if (t.incomingCancel) t.incomingCancel();
      in.incomingGeneration = ++t.incomingGeneration;
      t.incomingCancel = [weak = std::weak_ptr<CancelSource>(in.reception)] {
        if (auto reception = weak.lock()) reception->cancel();
      };
      t.incomingID = m.ID();
      in.transfersGeneration = t.generation;
      in.expectedSequence = clipboard_->Sequence();
    }
    in.tally.total = m.Total;
    const bool bundle = m.Kind == clipboardproto::kKindFormats;
    in.tally.report = transferProgress(m.ID(), kTransferReceive, in.peerID,
                                       bundle ? 1 : static_cast<int64_t>(m.Roots.size()));
    in.tally.report(kStatusTransferring, 0, in.tally.total, kMessageTransferring);

    // The reservation counted every receive folder; this folder alone may have grown since.
    auto cached = cacheBytes(ctx, cache);
    if (!cached) return cached.error().is(kTooManyEntries) ? fail(kErrCacheSaturated) : cached.error();
    if (*cached > cacheQuotaBytes(store_->TransferSettings().second) - m.Total) return fail(kErrCacheFull);
    return ok();
  };

  const auto apply = [&](const Context& applyCtx, const clipboardproto::Received& received) -> Result<void> {
    const clipboardproto::Manifest& m = received.Manifest;
    std::lock_guard applying(clipboardTransfers_.applyMu);
    {
      std::lock_guard lock(clipboardTransfers_.mu);
      const bool stale = clipboardTransfers_.generation != in.transfersGeneration ||
                         clipboardTransfers_.incomingGeneration != in.incomingGeneration;
      if (stale || applyCtx.done()) return fail(kErrSuperseded);
    }
    if (!store_->Configuration().ClipboardText || !clipboardPermitted()) return fail(kErrSyncOff);
    if (m.Kind == clipboardproto::kKindFormats) TRY(clipboardformats::Load(received.Paths));
    {
      std::lock_guard echo(clipboardEcho_.mu);
      const auto found = clipboardEcho_.incoming.find(in.peerID);
      if (found != clipboardEcho_.incoming.end() && !revisionAfter(m.Revision, found->second)) {
        return fail(kErrSuperseded);
      }
    }
    const std::string marker = clipboardMarker(m.Origin, m.Revision, m.Hash());
    {
      const CancelSource bounded(applyCtx, Deadline::after(applyCtx.clock(), kWriteFilesLimit));
      // The bulk channel carries no place in the order of copies: counted as made on arrival.
      TRY(writeReceivedContent(bounded.context(), in.transfersGeneration, in.peerID, 0, [&] {
        return clipboard_->WriteFiles(bounded.context(), m.Kind, received.Paths, marker, in.expectedSequence);
      }));
    }
    {
      std::lock_guard echo(clipboardEcho_.mu);
      clipboardEcho_.incoming[in.peerID] = m.Revision;
    }
    queueClipboardHistory(clipboardadapter::Event{.Kind = m.Kind,
                                                  .Paths = received.Paths,
                                                  .Text = {},
                                                  .Marker = {},
                                                  .Bytes = m.Total,
                                                  .LocalSequence = 0});
    rememberGroupClipboard(clipboardadapter::Event{.Kind = m.Kind,
                                                   .Paths = received.Paths,
                                                   .Text = {},
                                                   .Marker = marker,
                                                   .Bytes = m.Total,
                                                   .LocalSequence = clipboard_->Sequence()},
                           in.peerID);
    return ok();
  };

  // Ends before the reservation and the context that `in` holds.
  const RunningBulkTransfer running(activeBulkTransfers_);
  const Result<void> result = receiveBulk(ctx, *conn, peer->secret, cache, options, accept, apply);
  if (in.incomingGeneration != 0) {
    std::lock_guard lock(clipboardTransfers_.mu);
    if (clipboardTransfers_.incomingGeneration == in.incomingGeneration) clipboardTransfers_.incomingCancel = nullptr;
  }
  if (result) relayGroupClipboard(in.peerID);
  const TransferTally& t = in.tally;
  if (t.report) {
    if (result) {
      t.report(kStatusCompleted, t.total, t.total, kMessageReceived);
    } else if (ctx.done()) {
      t.report(kStatusCancelled, t.done, t.total, kMessageCancelled);
    } else {
      t.report(kStatusFailed, t.done, t.total, safeReason(result.error()));
    }
  }
  if (!result && !ctx.done()) {
    log("warning", std::string(kLogReceiveInterrupted) + safeReason(result.error()), in.peerID);
  }
}

}  // namespace vrel::engine
