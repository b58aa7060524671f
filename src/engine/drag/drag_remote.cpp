// The target's side between nodes: the offer on the command channel, the items on the drag
// channel into "Drag Transfers", and the peer's notices that a drag ended.
#include "base/utf8_path.h"
#include "clipboardproto/bulk_stream.h"
#include "clipboardproto/source.h"
#include "engine/engine.h"
#include "net/tls.h"

namespace vrel::engine {

namespace {

command::Response accepted() { return command::Response{.Accepted = true}; }
command::Response refused(std::string_view reason) {
  return command::Response{.Accepted = false, .Reason = std::string(reason)};
}

// One reception on the drag channel, used on the connection's task only. It goes with the
// room it reserved, its tie to the drag and then its context.
struct IncomingDragItems {
  std::shared_ptr<CancelSource> reception;
  std::shared_ptr<NativeDrag> drag;  // once its manifest is accepted
  std::optional<CancelCallback> tie;  // the drag's end cancels the reception
  SpaceReservation space;
  TransferTally tally;
};

}  // namespace

command::Response Engine::handleDragRemote(std::string_view peerID, const command::Request& request) {
  auto packet = decodeDragPacket(request.Data);
  if (!packet || !validDragID(packet->id)) return refused(kRefuseDragInvalid);
  const std::string sender(peerID);
  if (request.Type == "drag_cancel" || request.Type == "drag_finished") {
    std::shared_ptr<NativeDrag> outgoing, incoming;
    {
      std::lock_guard lock(drags_.mu);
      const auto& in = drags_.incoming;
      const bool incomingMeant =
          request.Type == "drag_cancel" && in && in->id == packet->id && in->peer == sender;
      const auto& drag = incomingMeant ? drags_.incoming : drags_.outgoing;
      if (drag && drag->id == packet->id && drag->peer == sender) (incomingMeant ? incoming : outgoing) = drag;
    }
    finishNativeDrags(outgoing, incoming, false);
    return accepted();
  }
  if (request.Type != "drag_offer" || packet->revision == 0 || !clipboardPermitted()) return refused(kRefuseDragOffer);

  std::optional<Context> session;
  {
    std::lock_guard lock(sessionMu_);
    if (session_ && session_->role == kRoleTarget && session_->peerID == sender && session_->closeConnection &&
        !session_->context.done()) {
      session = session_->context;
    }
  }
  if (!session) return refused(kRefuseDragNotControlled);
  // A computer drags one thing at a time: its offer of another drag means its earlier one has
  // ended, even where the notice of that end was lost, which would keep this slot busy for the
  // earlier drag's whole life.
  std::shared_ptr<NativeDrag> earlier;
  {
    std::lock_guard lock(drags_.mu);
    const auto& in = drags_.incoming;
    if (in && in->peer == sender && in->id != packet->id) earlier = in;
  }
  if (earlier) finishNativeDrags(nullptr, earlier, false);
  auto drag = newNativeDrag(*session, packet->id, sender, packet->revision, kDragOffered);
  bool taken = false;
  {
    std::lock_guard lock(drags_.mu);
    if (drags_.enabled && !drags_.incoming) {
      drags_.incoming = drag;
      taken = true;
    }
  }
  if (!taken) {
    drag->life->cancel();
    return refused(kRefuseDragBusy);
  }
  safeGo("files_drag_lifetime", [this, drag] { watchNativeDrag(drag, true); });
  return accepted();
}

void Engine::handleNativeDragServer(const std::shared_ptr<net::TlsStream>& conn) {
  std::optional<BulkPeer> peer = admitBulkPeer(*conn, false);
  if (!peer) return;
  IncomingDragItems in;
  in.reception = std::make_shared<CancelSource>(peer->session);
  const Context& ctx = in.reception->context();
  const std::string folder = pathInFolder(receiveSpace_.dataDirectory(), kDragTransfersFolder);
  clipboardproto::BulkOptions options = bulkOptions();
  options.Progress = in.tally.progress(kMessageDragReceiving);

  const auto accept = [&](const clipboardproto::Manifest& m) -> Result<void> {
    {
      std::lock_guard lock(drags_.mu);
      const auto& drag = drags_.incoming;
      if (!drag || drag->peer != peer->id || drag->revision != m.Revision || m.Origin != peer->id ||
          m.Kind != clipboardproto::kKindFiles || drag->phase != kDragOffered || drag->context().done()) {
        return Error(std::string(kErrDragUnexpected));
      }
      in.drag = drag;
      drag->phase = std::string(kDragReceiving);
    }
    in.tie.emplace(in.drag->context().onDone([reception = std::weak_ptr<CancelSource>(in.reception)] {
      if (auto alive = reception.lock()) alive->cancel();
    }));
    in.space = TRY(reserveTransferSpace(ctx, m.Total));
    const int64_t stored = TRY(cacheBytes(ctx, folder));
    if (stored + m.Total > cacheQuotaBytes(store_->TransferSettings().second)) {
      return Error(std::string(kErrDragCacheFull));
    }
    in.tally.report = transferProgress(std::string(kDragTransferPrefix) + in.drag->id, kTransferReceive, peer->id,
                                       static_cast<int64_t>(m.Roots.size()));
    in.tally.total = m.Total;
    return ok();
  };
  const auto apply = [&](const Context&, const clipboardproto::Received& received) -> Result<void> {
    std::lock_guard lock(drags_.mu);
    if (drags_.incoming != in.drag || in.drag->context().done() || ctx.done()) {
      return Error(std::string(kErrDragReceptionCancelled));
    }
    in.drag->paths = received.Paths;
    in.drag->phase = std::string(kDragReady);
    return ok();
  };

  const Result<void> result = [&] {
    const RunningBulkTransfer running(activeBulkTransfers_);
    return receiveBulk(ctx, *conn, peer->secret, folder, options, accept, apply);
  }();
  in.tie.reset();
  if (in.drag && !result) finishNativeDrags(nullptr, in.drag, true);
  if (const TransferTally& t = in.tally; t.report) {
    if (result) {
      t.report(kStatusCompleted, t.total, t.total, kMessageDragReceived);
    } else {
      t.report(kStatusFailed, t.done, t.total, safeReason(result.error()));
    }
  }
  in.space.release();
  in.reception->cancel();
}

}  // namespace vrel::engine
