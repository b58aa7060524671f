// Clipboard text from a paired computer of the session: written only when it comes from the
// computer the connection authenticated, clipboard text is on, and it is newer than everything
// already applied from that computer.
#include <fmt/format.h>

#include "auth/proof.h"
#include "base/throughput_work.h"
#include "clipboardproto/text_channel.h"
#include "engine/clipboard/clipboard_echo.h"
#include "engine/clipboard/clipboard_marker.h"
#include "engine/engine.h"
#include "lanline/peer_text.h"
#include "net/tls.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kLogReceiveDisabled = "Synchronisation presse-papiers refusée car désactivée";
constexpr std::string_view kLogIncomingInterrupted = "Canal presse-papiers entrant interrompu : ";
constexpr std::string_view kErrOriginMismatch = "clipboard origin does not match authenticated peer";
// Covers the proof handshake and the whole exchange.
constexpr Duration kClipboardServeLimit = 12s;
// How long received content waits for a clipboard that another program holds open, and the
// pause between its tries (each of which the agent spends 400 ms on).
constexpr Duration kHeldClipboardPatience = 4s;
constexpr Duration kHeldClipboardPause = 100ms;

std::string bytesText(const std::array<uint8_t, 32>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

void Engine::handleClipboardServer(const std::shared_ptr<net::TlsStream>& conn) {
  // Decrypting, decoding and checking megabytes must not hold up the pointer.
  const ThroughputWork bulk;
  const AuthenticatedPeer peer = authenticatedPair(*conn);
  if (!peer.paired) return;
  const std::string& peerID = peer.pair.DeviceID;
  if (!clipboard_ || !store_->Configuration().ClipboardText || !clipboardPermitted()) {
    log("warning", kLogReceiveDisabled, peerID);
    return;
  }
  // A paired computer outside the session or group gets no word.
  const std::optional<Context> transfer = transferContext(peerID);
  if (!transfer) return;
  // The reception begins: content received here is written only onto this clipboard.
  const ClipboardAdmission admitted = admitClipboardContent();
  auto secret = peer.pair.SecretBytes();
  if (!secret) return;

  CancelSource bounded(*transfer, Deadline::after(transfer->clock(), kClipboardServeLimit));
  const Context& ctx = bounded.context();
  const std::string serverID = identity_->Fingerprint.substr(0, auth::kServerIdSize);
  const auto handler = [&](const Context& handlerCtx, const clipboardproto::Update& update) -> Result<void> {
    // The sender is told why, never where: a local path names the user.
    if (auto received = receiveClipboardText(handlerCtx, peerID, admitted, update); !received) {
      return peerRefusal(received.error());
    }
    relayGroupClipboard(peerID);
    return ok();
  };
  auto served = clipboardproto::Server(ctx, *conn, bytesText(*secret), serverID, handler);
  // Out of time or cut by the end of the session: not worth a warning.
  if (!served && !ctx.done()) {
    log("warning",
        std::string(kLogIncomingInterrupted) + lanline::cleanPeerReason(safeReason(served.error())), peerID);
  }
}

Engine::ClipboardAdmission Engine::admitClipboardContent() {
  ClipboardAdmission admitted;
  {
    std::lock_guard lock(clipboardTransfers_.mu);
    admitted.ownWrites = clipboardTransfers_.ownWrites;
  }
  // Read after the count of our own writes: a write of ours ending between the two then counts
  // as after the admission, and the sequence it left is the one expected.
  admitted.sequence = clipboard_->Sequence();
  return admitted;
}

uint64_t Engine::expectedClipboardSequence(const ClipboardAdmission& admitted) {
  std::lock_guard lock(clipboardTransfers_.mu);
  // Content written here since the admission is no copy of the person's.
  return clipboardTransfers_.ownWrites != admitted.ownWrites ? clipboardTransfers_.sequenceAfterOwnWrite
                                                             : admitted.sequence;
}

bool Engine::receivedWrittenSinceLocked(uint64_t localSequence) const {
  const uint64_t written = clipboardTransfers_.sequenceAfterOwnWrite;
  if (clipboardTransfers_.ownWrites == 0 || written >> 32 != localSequence >> 32) return false;
  return clipboardStateAfter(written, localSequence);
}

Result<void> Engine::writeReceivedContent(const Context& ctx, std::optional<uint64_t> localState,
                                          std::string_view origin, uint64_t copySequence,
                                          const std::function<Result<uint64_t>()>& write) {
  const Deadline patience = Deadline::after(ctx.clock(), kHeldClipboardPatience);
  for (;;) {
    if (localState) {
      std::lock_guard lock(clipboardTransfers_.mu);
      if (clipboardTransfers_.generation != *localState) return Error::of(clipboardadapter::kLocalClipboardChanged);
    }
    auto written = write();
    if (written) {
      // The write's own state: the clipboard may already be at a copy the person made just after.
      const uint64_t sequence = *written;
      std::lock_guard lock(clipboardTransfers_.mu);
      ++clipboardTransfers_.ownWrites;
      clipboardTransfers_.sequenceAfterOwnWrite = sequence;
      // The local copy on its way to a peer is no longer what this clipboard holds: sent on, it
      // would land there after the content that replaced it here. A copy the person made just
      // after the write is, and its send goes on.
      const bool holds = clipboardTransfers_.order.written(sequence, copySequence, std::string(origin), clipboardWallMs());
      if (holds && clipboardTransfers_.cancel) clipboardTransfers_.cancel();
      return ok();
    }
    // Held by another program: written once it lets go, unless that takes too long.
    if (!written.error().is(clipboardadapter::kClipboardHeld) || patience.passed(ctx.clock())) return written.error();
    TRY(ctx.sleep(kHeldClipboardPause));
  }
}

Result<void> Engine::receiveClipboardText(const Context& ctx, const std::string& peerID, ClipboardAdmission admitted,
                                          const clipboardproto::Update& update) {
  if (update.Origin != peerID) return Error(std::string(kErrOriginMismatch));
  if (update.Sequence != 0) {
    // Seen, written or not: a copy made here from now on comes after it.
    std::lock_guard lock(clipboardTransfers_.mu);
    clipboardTransfers_.order.seen(update.Sequence);
  }
  const uint64_t revision = update.Revision;
  auto alreadyApplied = [&] {
    std::lock_guard lock(clipboardEcho_.mu);
    const auto found = clipboardEcho_.incoming.find(peerID);
    return found != clipboardEcho_.incoming.end() && !revisionAfter(revision, found->second);
  };
  // Newer content from the same computer was taken up for receiving meanwhile.
  auto newerTakenUp = [&] {
    return clipboardTransfers_.incomingOrigin == peerID && revisionAfter(clipboardTransfers_.incomingRevision, revision);
  };
  // Ignored content is accepted all the same: the sender counts its send as done.
  if (alreadyApplied()) return ok();
  {
    std::lock_guard lock(clipboardTransfers_.mu);
    if (newerTakenUp()) return ok();
    if (clipboardTransfers_.incomingCancel) clipboardTransfers_.incomingCancel();
    clipboardTransfers_.incomingOrigin = peerID;
    clipboardTransfers_.incomingRevision = revision;
  }

  std::lock_guard apply(clipboardTransfers_.applyMu);
  {
    std::lock_guard lock(clipboardTransfers_.mu);
    if (newerTakenUp()) return ok();
  }
  if (ctx.done() || !store_->Configuration().ClipboardText || !clipboardPermitted()) return ok();
  if (alreadyApplied()) return ok();

  const std::string marker = clipboardMarker(update.Origin, revision, update.Hash);
  uint64_t expected = expectedClipboardSequence(admitted);
  if (update.Sequence != 0) {
    std::lock_guard lock(clipboardTransfers_.mu);
    // A copy made here after the peer's, or the peer's own copy offered again, stays.
    if (!clipboardTransfers_.order.later(update.Sequence, peerID)) return ok();
    // Written only over the copy it was judged against: one made since is newer than it.
    const std::optional<uint64_t> judged = clipboardTransfers_.order.heldState();
    if (judged && *judged >> 32 == expected >> 32 && clipboardStateAfter(*judged, expected)) expected = *judged;
  }
  // Only the clipboard's own sequence tells whether the person copied here after the admission:
  // this node may take in a copy made before it, megabytes read by the agent, only later.
  auto written = writeReceivedContent(ctx, std::nullopt, peerID, update.Sequence, [&] {
    return clipboard_->WriteTextAtSequence(ctx, update.Text, marker, expected);
  });
  // The person copied here since the reception began: that copy stays, and goes to the peer.
  if (!written && written.error().is(clipboardadapter::kLocalClipboardChanged)) return ok();
  TRY(std::move(written));
  // Remembered as the clipboard holds it now, for the members of a running group.
  rememberGroupClipboard(clipboardadapter::Event{.Kind = std::string(clipboardadapter::kKindText),
                                                 .Paths = {},
                                                 .Text = update.Text,
                                                 .Marker = marker,
                                                 .Bytes = static_cast<int64_t>(update.Text.size()),
                                                 .LocalSequence = clipboard_->Sequence()},
                         peerID);
  if (clipboardHistoryOn()) {
    queueClipboardHistory(clipboardadapter::Event{.Kind = std::string(clipboardadapter::kKindText),
                                                  .Paths = {},
                                                  .Text = update.Text,
                                                  .Marker = {},
                                                  .Bytes = static_cast<int64_t>(update.Text.size()),
                                                  .LocalSequence = 0});
  }
  {
    std::lock_guard lock(clipboardEcho_.mu);
    clipboardEcho_.incoming[peerID] = revision;
    const MonoTime now = clipboardClock().now();
    std::erase_if(clipboardEcho_.suppressed, [now](const auto& entry) { return entry.second < now; });
    clipboardEcho_.suppressed[update.Hash] = now + kClipboardEchoWindow;
  }
  log("info", fmt::format("Presse-papiers texte reçu ({} octets, révision {})", update.Text.size(), revision), peerID);
  return ok();
}

}  // namespace vrel::engine
