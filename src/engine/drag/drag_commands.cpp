// The user interface's drag commands on both sides: the source offers a drag and hands it
// over once its items are on the target; the target's user interface answers the entry and
// reports the drop's end.
#include <algorithm>

#include "clipboardproto/handshake.h"
#include "clipboardproto/source.h"
#include "engine/engine.h"
#include "lanline/peer_text.h"

namespace vrel::engine {

namespace {

std::string transferID(std::string_view dragID) { return std::string(kDragTransferPrefix) + std::string(dragID); }

Event dragEvent(std::string_view name, std::string_view id) {
  return Event{{"event", ev::text(name)}, {"drag_id", ev::text(id)}};
}

}  // namespace

Result<void> Engine::handleDragCommand(const Command& command) {
  if (command.Command == "drag_dariro_ready") {
    std::lock_guard lock(drags_.mu);
    drags_.enabled = true;
    return ok();
  }
  if (!validDragID(command.DragID)) return Error(std::string(kErrDragID));
  if (command.Command == "drag_offer") {
    auto offered = offerNativeDragAt(command);
    if (!offered) {
      emit(dragEvent("drag_cancelled", command.DragID));
      const int64_t items = static_cast<int64_t>(command.Paths ? command.Paths->size() : 0);
      transferProgress(transferID(command.DragID), kTransferSend, "", items)(kStatusFailed, 0, 0,
                                                                              safeReason(offered.error()));
    }
    return offered;
  }
  if (command.Command == "drag_handoff") return handOverNativeDrag(command.DragID);
  if (command.Command == "drag_cancel") {
    cancelNativeDrag(command.DragID, true);
    return ok();
  }
  if (command.Command == "drag_target_ended") {
    endDragTarget(command.DragID);
    return ok();
  }
  return replyToDragEntry(command);
}

Result<Engine::DragSource> Engine::nativeDragSource(std::string_view peer, std::string_view edge) {
  const Error refused(std::string{kErrDragNoNeighbour});
  uint64_t sessionID = 0;
  std::string sessionPeer;
  std::optional<Context> session;
  bool established = false;
  {
    std::lock_guard lock(sessionMu_);
    if (!session_ || session_->role != kRoleSource || session_->context.done()) return refused;
    sessionID = session_->id;
    sessionPeer = session_->peerID;
    session = session_->context;
    established = session_->closeConnection != nullptr;
  }
  // One lock after another: the group's and the intent's are taken with none held.
  std::optional<DragSource> source;
  if (sessionPeer == kGroupPeerID) {
    source = groupDragSource(peer, edge);
  } else if (established) {
    source = peerDragSource(peer, edge, sessionPeer, *session);
  }
  if (!source) return refused;
  {
    std::lock_guard lock(sessionMu_);
    if (!session_ || session_->id != sessionID) return refused;
  }
  if (session->done() || source->parent.done()) return refused;
  return *std::move(source);
}

std::optional<Engine::DragSource> Engine::peerDragSource(std::string_view peer, std::string_view edge,
                                                         std::string_view sessionPeer, const Context& session) {
  if (!peer.empty() && store::lowerDeviceID(peer) != sessionPeer) return std::nullopt;
  std::string intentEdge;
  ScreenLayout layout;
  {
    std::lock_guard lock(sourceIntentMu_);
    intentEdge = sourceIntent_.edge;
    layout = sourceIntent_.layout;
  }
  if (!validEdge(intentEdge) || (!edge.empty() && edge != intentEdge) || !(layout.localScale > 0)) {
    return std::nullopt;
  }
  const double start = layout.remoteStart();
  return DragSource{.parent = session,
                    .peer = std::string(sessionPeer),
                    .edge = intentEdge,
                    .minimum = clamp01(start / layout.localScale),
                    .maximum = clamp01((start + layout.remoteScale) / layout.localScale)};
}

std::shared_ptr<NativeDrag> Engine::newNativeDrag(const Context& parent, std::string id, std::string peer,
                                                  uint64_t revision, std::string_view phase) {
  const Duration life = config_.testDragLife > Duration::zero() ? config_.testDragLife : kDragLife;
  auto drag = std::make_shared<NativeDrag>();
  drag->id = std::move(id);
  drag->peer = std::move(peer);
  drag->revision = revision;
  drag->life = std::make_shared<CancelSource>(parent, Deadline::after(parent.clock(), life));
  drag->phase = std::string(phase);
  return drag;
}

Result<void> Engine::offerNativeDragAt(const Command& command) {
  const std::vector<std::string> paths = command.Paths.value_or(std::vector<std::string>{});
  if (paths.empty() || paths.size() > kMaxDragPaths) return Error(std::string(kErrDragPathCount));
  if (!std::ranges::all_of(paths, absoluteLocalPath)) return Error(std::string(kErrDragNotLocal));
  const DragSource source = TRY(nativeDragSource(command.PeerID, command.Edge));
  // The drag's context starts here, so that it is cancelled on every way out below.
  auto drag = newNativeDrag(source.parent, command.DragID, source.peer, 0, kDragPreparing);
  auto revision = store_->NextClipboardRevision();
  if (!revision) {
    drag->life->cancel();
    return revision.error();
  }
  drag->revision = *revision;
  drag->edge = source.edge;
  drag->minimum = source.minimum;
  drag->maximum = source.maximum;
  bool taken = false;
  {
    std::lock_guard lock(drags_.mu);
    if (drags_.enabled && !drags_.outgoing) {
      drags_.outgoing = drag;
      taken = true;
    }
  }
  if (!taken) {
    drag->life->cancel();
    return Error(std::string(kErrDragBusy));
  }
  safeGo("files_drag_lifetime", [this, drag] { watchNativeDrag(drag, false); });
  safeGo("files_drag_send", [this, drag, paths] { runNativeDragSend(drag, paths); });
  return ok();
}

void Engine::runNativeDragSend(const std::shared_ptr<NativeDrag>& drag, const std::vector<std::string>& paths) {
  const Context& ctx = drag->context();
  TransferTally tally;
  tally.report = transferProgress(transferID(drag->id), kTransferSend, drag->peer, static_cast<int64_t>(paths.size()));
  tally.report(kStatusPreparing, 0, 0, kMessageDragHold);
  const Result<void> sent = [&]() -> Result<void> {
    const command::Request offer{.Data = encodeDragPacket({drag->id, drag->revision}), .Type = "drag_offer"};
    const command::Response answer = TRY(sendRemoteSyncContext(engineContext(), drag->peer, offer));
    if (!answer.Accepted) {
      return Error(std::string(kErrDragPeerRefused) + lanline::cleanPeerReason(answer.Reason) +
                   std::string(kErrDragPeerRefusedEnd));
    }
    if (auto ended = ctx.err()) return *std::move(ended);
    clipboardproto::BulkOptions options = bulkOptions();
    options.Progress = tally.progress(kMessageDragSending);
    const clipboardproto::Source source = TRY(clipboardproto::BuildSource(
        ctx, identity_->ID, drag->revision, clipboardproto::kKindFiles, paths, options.MaxBytes));
    tally.total = source.Manifest.Total;
    return sendBulkChannel(ctx, drag->peer, source, options, clipboardproto::kDragProtocol);
  }();
  if (!sent) {
    tally.report(ctx.done() ? kStatusCancelled : kStatusFailed, tally.done, tally.total, safeReason(sent.error()));
    cancelNativeDrag(drag->id, true);
    return;
  }
  bool current = false;
  {
    std::lock_guard lock(drags_.mu);
    if (drags_.outgoing == drag && !ctx.done()) {
      drag->phase = std::string(kDragReady);
      current = true;
    }
  }
  // A drag replaced or ended meanwhile has its end told by its watcher.
  if (!current) return;
  tally.report(kStatusCompleted, tally.total, tally.total, kMessageDragSent);
  emit(dragEvent("drag_source_ready", drag->id));
}

Result<void> Engine::handOverNativeDrag(std::string_view id) {
  std::shared_ptr<NativeDrag> drag;
  {
    std::lock_guard lock(drags_.mu);
    const auto& out = drags_.outgoing;
    if (!out || out->id != id || out->phase != kDragReady || out->context().done()) {
      return Error(std::string(kErrDragExpired));
    }
    out->phase = std::string(kDragHanded);
    drag = out;
  }
  auto* source = dynamic_cast<adapter::FileDragSource*>(mouse_.get());
  if (source == nullptr) {
    cancelNativeDrag(id, true);
    return Error(std::string(kErrDragNoNativeSource));
  }
  if (auto handed = source->BeginFileDrag(drag->id, drag->edge, drag->minimum, drag->maximum); !handed) {
    cancelNativeDrag(id, true);
    return handed;
  }
  return ok();
}

bool Engine::handedDrag(std::string_view id, std::string_view peerID, std::string_view edge) {
  std::lock_guard lock(drags_.mu);
  const auto& out = drags_.outgoing;
  return out && out->id == id && out->peer == peerID && (edge.empty() || out->edge == edge) &&
         out->phase == kDragHanded && !out->context().done();
}

Result<void> Engine::replyToDragEntry(const Command& command) {
  std::lock_guard lock(drags_.mu);
  const auto& in = drags_.incoming;
  if (!in || in->id != command.DragID || in->phase != kDragEntering || in->context().done()) {
    return Error(std::string(kErrDragReplyExpired));
  }
  // The entry waits for it; a fifth reply in a row has nobody to read it and goes.
  (void)in->ui.trySend(DragUIReply{.stage = command.Command, .window = command.WindowID});
  return ok();
}

void Engine::endDragTarget(std::string_view id) {
  std::shared_ptr<NativeDrag> drag;
  {
    std::lock_guard lock(drags_.mu);
    if (!drags_.incoming || drags_.incoming->id != id) return;
    drag = std::exchange(drags_.incoming, nullptr);
    drag->ended.close();
  }
  drag->life->cancel();
  noticeDragPeer("drag_finished", *drag, "files_drag_finished");
}

}  // namespace vrel::engine
