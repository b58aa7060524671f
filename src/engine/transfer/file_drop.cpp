// Files and folders dropped on the user interface, sent to a paired computer of the session on
// the file-drop channel, and the same from a peer into "Files Received". Both sides name a
// drop "files:" followed by its origin and revision, and report it under that id.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8_path.h"
#include "clipboardproto/bulk_stream.h"
#include "clipboardproto/handshake.h"
#include "clipboardproto/source.h"
#include "engine/engine.h"
#include "net/tls.h"

namespace vrel::engine {
namespace {

constexpr size_t kMaxDroppedPaths = 10'000;
// What a cut path list adds to the event's line.
constexpr std::string_view kTruncatedFlag = R"(,"paths_truncated":true)";

constexpr std::string_view kErrNotPaired = "sélectionne un ordinateur appairé pour déposer les fichiers";
constexpr std::string_view kErrNotSharing = "démarrez le partage avec cet appareil pour transférer les fichiers";
constexpr std::string_view kErrSelection = "sélection de fichiers vide ou trop grande";
constexpr std::string_view kErrNotAbsolute = "le dépôt attend des chemins de fichiers locaux absolus";
constexpr std::string_view kErrInvalidDrop = "origine ou format du dépôt invalide";

constexpr std::string_view kMessagePreparingDrop = "Préparation des fichiers déposés…";
constexpr std::string_view kMessageSendingDrop = "Glisser-copier en cours";
constexpr std::string_view kMessageDropSent = "Fichiers disponibles dans les réceptions Vrel de l’autre ordinateur";
constexpr std::string_view kMessageDropSendCancelled = "Envoi de fichiers annulé";
constexpr std::string_view kMessageReceivingDrop = "Réception des fichiers déposés";
constexpr std::string_view kMessageDropReceived = "Fichiers disponibles dans les réceptions Vrel";
constexpr std::string_view kMessageDropReceiveCancelled = "Réception annulée";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string dropID(std::string_view origin, uint64_t revision) {
  return fmt::format("{}{}:{}", kFileDropPrefix, origin, revision);
}

// Cancels the drop's context when the registry asks, without keeping it alive.
std::function<void()> cancelOf(const std::shared_ptr<CancelSource>& source) {
  return [weak = std::weak_ptr<CancelSource>(source)] {
    if (auto alive = weak.lock()) alive->cancel();
  };
}

// One reception, from its connection to its end; used on the connection's task only. It goes
// with the room it reserved and then with its context.
struct IncomingDrop {
  std::string peerID;
  std::shared_ptr<CancelSource> reception;
  SpaceReservation space;  // once accepted
  std::string id;          // once registered
  TransferTally tally;     // its reporter once accepted
};

}  // namespace

bool absoluteLocalPath(std::string_view path) {
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':' &&
                     isSeparator(path[2]);
  const bool share = path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
  return drive || share || path.starts_with('/');
}

Result<void> Engine::sendDroppedFiles(const std::string& peerID, const std::vector<std::string>& paths) {
  const std::optional<store::Pair> pair = store_->Pair(peerID);
  if (!pair) return Error(std::string(kErrNotPaired));
  const std::optional<Context> session = transferContext(pair->DeviceID);
  if (!session) return Error(std::string(kErrNotSharing));
  if (paths.empty() || paths.size() > kMaxDroppedPaths) return Error(std::string(kErrSelection));
  if (!std::ranges::all_of(paths, absoluteLocalPath)) return Error(std::string(kErrNotAbsolute));
  const uint64_t revision = TRY(store_->NextClipboardRevision());

  const std::string id = dropID(identity_->ID, revision);
  auto send = std::make_shared<CancelSource>(*session);
  if (auto added = fileTransfers_.add(id, cancelOf(send), false); !added) {
    send->cancel();
    return added.error();
  }
  safeGo("files_send", [this, id, peer = pair->DeviceID, revision, paths, send] {
    runFileDropSend(id, peer, revision, paths, send);
  });
  return ok();
}

void Engine::runFileDropSend(const std::string& id, const std::string& peerID, uint64_t revision,
                             const std::vector<std::string>& paths, const std::shared_ptr<CancelSource>& send) {
  struct Finish {
    FileTransfers& drops;
    const std::string& id;
    CancelSource& send;
    ~Finish() {
      drops.finish(id, false);
      send.cancel();
    }
  } finish{fileTransfers_, id, *send};

  const Context& ctx = send->context();
  TransferTally tally;
  tally.report = transferProgress(id, kTransferSend, peerID, static_cast<int64_t>(paths.size()));
  tally.report(kStatusPreparing, 0, 0, kMessagePreparingDrop);
  clipboardproto::BulkOptions options = bulkOptions();
  options.Progress = tally.progress(kMessageSendingDrop);
  const Result<void> sent = [&]() -> Result<void> {
    const clipboardproto::Source source = TRY(clipboardproto::BuildSource(
        ctx, identity_->ID, revision, clipboardproto::kKindFiles, paths, options.MaxBytes));
    tally.total = source.Manifest.Total;
    return sendBulkChannel(ctx, peerID, source, options, clipboardproto::kFilesProtocol);
  }();
  if (sent) {
    tally.report(kStatusCompleted, tally.total, tally.total, kMessageDropSent);
  } else if (ctx.done()) {
    tally.report(kStatusCancelled, tally.done, tally.total, kMessageDropSendCancelled);
  } else {
    tally.report(kStatusFailed, tally.done, tally.total, safeReason(sent.error()));
  }
}

void Engine::handleFileDropServer(const std::shared_ptr<net::TlsStream>& conn) {
  std::optional<BulkPeer> peer = admitBulkPeer(*conn, false);
  if (!peer) return;
  IncomingDrop in;
  in.peerID = peer->id;
  in.reception = std::make_shared<CancelSource>(peer->session);
  const Context& ctx = in.reception->context();
  const std::string folder = pathInFolder(receiveSpace_.dataDirectory(), kFilesReceivedFolder);
  clipboardproto::BulkOptions options = bulkOptions();
  options.Progress = in.tally.progress(kMessageReceivingDrop);
  const auto accept = [&](const clipboardproto::Manifest& m) -> Result<void> {
    if (m.Origin != in.peerID || m.Kind != clipboardproto::kKindFiles) return Error(std::string(kErrInvalidDrop));
    in.space = TRY(reserveTransferSpace(ctx, m.Total));
    const std::string id = dropID(m.Origin, m.Revision);
    TRY(fileTransfers_.add(id, cancelOf(in.reception), true));
    in.id = id;
    in.tally.total = m.Total;
    in.tally.report = transferProgress(id, kTransferReceive, in.peerID, static_cast<int64_t>(m.Roots.size()));
    in.tally.report(kStatusTransferring, 0, in.tally.total, kMessageReceivingDrop);
    return ok();
  };
  const auto apply = [&](const Context& applyCtx, const clipboardproto::Received& received) -> Result<void> {
    if (auto ended = applyCtx.err()) return *std::move(ended);
    emitFilesReceived(in.peerID, received);
    return ok();
  };

  // Ends before the reservation and the context that `in` holds.
  const RunningBulkTransfer running(activeBulkTransfers_);
  const Result<void> result = receiveBulk(ctx, *conn, peer->secret, folder, options, accept, apply);
  if (!in.id.empty()) fileTransfers_.finish(in.id, true);
  const TransferTally& t = in.tally;
  if (!t.report) return;
  if (result) {
    t.report(kStatusCompleted, t.total, t.total, kMessageDropReceived);
  } else if (ctx.done()) {
    t.report(kStatusCancelled, t.done, t.total, kMessageDropReceiveCancelled);
  } else {
    t.report(kStatusFailed, t.done, t.total, safeReason(result.error()));
  }
}

void Engine::emitFilesReceived(const std::string& peerID, const clipboardproto::Received& received) {
  Event event{{"event", ev::text("files_received")},
              {"peer_id", ev::text(peerID)},
              {"directory", ev::text(received.Directory)},
              {"paths", json::Value::array({})}};
  // The paths that fit in one event line; the user interface reads no longer line.
  auto encoded = json::encode(event);
  if (!encoded) return;
  size_t size = encoded->size() + 1;  // the line feed
  std::vector<json::Value> paths;
  bool truncated = false;
  for (const std::string& path : received.Paths) {
    const size_t cost = json::encode(path).value_or(std::string()).size() + (paths.empty() ? 0 : 1);
    if (size + cost + kTruncatedFlag.size() > kMaxEventLineBytes) {
      truncated = true;
      break;
    }
    size += cost;
    paths.push_back(ev::text(path));
  }
  event["paths"] = json::Value::array(std::move(paths));
  if (truncated) event.emplace("paths_truncated", ev::flag(true));
  emit(event);
}

}  // namespace vrel::engine
