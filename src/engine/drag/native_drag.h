// Native drags of files from the computer that drives to the computer it drives: at most one
// outgoing and one incoming drag per node, each with its phase, its context and, on the
// target, the user interface's replies during the entry.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "engine/core/lock_order.h"

namespace vrel::engine {

inline constexpr std::string_view kDragTransferPrefix = "drag:";
inline constexpr size_t kMaxDragPaths = 128;
inline constexpr Duration kDragLife = std::chrono::minutes(30);
// Both replies of the user interface during an entry fit in this one limit.
inline constexpr Duration kDragEntryLimit = 400ms;
inline constexpr size_t kDragReplyPlaces = 4;
inline constexpr Duration kDragAbortWait = 300ms;

// Phases of an outgoing drag.
inline constexpr std::string_view kDragPreparing = "preparing";
inline constexpr std::string_view kDragReady = "ready";
inline constexpr std::string_view kDragHanded = "handed";
// Phases of an incoming drag ("ready" too).
inline constexpr std::string_view kDragOffered = "offered";
inline constexpr std::string_view kDragReceiving = "receiving";
inline constexpr std::string_view kDragEntering = "entering";
inline constexpr std::string_view kDragDragging = "dragging";
inline constexpr std::string_view kDragAborting = "aborting";

// Errors of the user interface's commands.
inline constexpr std::string_view kErrDragID = "identifiant de glissement invalide";
inline constexpr std::string_view kErrDragPathCount = "le glissement accepte de 1 à 128 éléments à la fois";
inline constexpr std::string_view kErrDragNotLocal = "le glissement attend des fichiers locaux";
inline constexpr std::string_view kErrDragNoNeighbour = "le fichier doit viser un voisin connecté du bureau local";
inline constexpr std::string_view kErrDragBusy = "un glissement est déjà en cours";
inline constexpr std::string_view kErrDragExpired = "glissement expiré";
inline constexpr std::string_view kErrDragNoNativeSource = "glissement natif indisponible";
inline constexpr std::string_view kErrDragReplyExpired = "glissement reçu expiré";
// The peer refused the offer: followed by its reason and kErrDragPeerRefusedEnd.
inline constexpr std::string_view kErrDragPeerRefused = "glisser-déposer indisponible : ";
inline constexpr std::string_view kErrDragPeerRefusedEnd = " (mettez les deux postes à jour)";

// Refusals of the command-channel requests.
inline constexpr std::string_view kRefuseDragInvalid = "glissement invalide";
inline constexpr std::string_view kRefuseDragOffer = "offre refusée";
inline constexpr std::string_view kRefuseDragNotControlled = "ce poste ne reçoit pas le contrôle de cet appareil";
inline constexpr std::string_view kRefuseDragBusy = "réception native indisponible ou occupée";

// Refusals of the dragged items' reception.
inline constexpr std::string_view kErrDragUnexpected = "transfert sans glissement autorisé";
inline constexpr std::string_view kErrDragCacheFull =
    "cache de glissement plein ; libérez de l’espace dans Drag Transfers";
inline constexpr std::string_view kErrDragReceptionCancelled = "glissement annulé";

// Failures of the entry on the target.
inline constexpr std::string_view kErrDragNotPrepared = "glissement non préparé ou déjà utilisé";
inline constexpr std::string_view kErrDragNoNativeTarget = "destination native indisponible";
inline constexpr std::string_view kErrDragPrepareSlow = "préparation du glissement natif trop lente";
inline constexpr std::string_view kErrDragSurfaceNotReady = "surface native non prête";
inline constexpr std::string_view kErrDragStartSlow = "démarrage du glissement natif trop lent";
inline constexpr std::string_view kErrDragNotStarted = "glissement natif non démarré";
// The received paths would not fit in one event line of the user interface.
inline constexpr std::string_view kErrDragListTooLong = "liste du glissement trop longue pour être annoncée";

// What the user reads beside the drag's transfer.
inline constexpr std::string_view kMessageDragHold = "Gardez le bouton enfoncé au bord de l’écran…";
inline constexpr std::string_view kMessageDragSending = "Gardez le bouton enfoncé ; le fichier prépare son passage…";
inline constexpr std::string_view kMessageDragSent = "Fichier prêt — poursuivez le glissement sur l’autre écran";
inline constexpr std::string_view kMessageDragReceiving = "Préparation du glissement reçu…";
inline constexpr std::string_view kMessageDragReceived = "Prêt à déposer dans l’application de votre choix";

// 32 characters that read as 16 bytes of hexadecimal, in either case.
bool validDragID(std::string_view id);

// The payload of "drag_offer", "drag_cancel" and "drag_finished" between nodes.
struct DragPacket {
  std::string id;
  uint64_t revision = 0;  // left out when 0
};
std::string encodeDragPacket(const DragPacket& packet);
// Read leniently: keys it does not define are ignored.
Result<DragPacket> decodeDragPacket(std::string_view data);

// One reply of the target's user interface during an entry.
struct DragUIReply {
  std::string stage;  // "drag_target_ready" or "drag_target_started"
  uint64_t window = 0;
};

struct NativeDrag {
  std::string id;
  std::string peer;
  uint64_t revision = 0;
  std::shared_ptr<CancelSource> life;  // the drag's context: 30 minutes under its parent
  // Outgoing only: the local edge and the part of it that leads to the peer.
  std::string edge;
  double minimum = 0, maximum = 0;
  // Incoming only.
  Channel<DragUIReply> ui{kDragReplyPlaces};
  Channel<std::monostate> ended{1};  // only ever closed
  std::once_flag abortOnce;
  // Under the state's lock.
  std::string phase;
  std::vector<std::string> paths;  // incoming: the stored top-level paths

  const Context& context() const { return life->context(); }
};

struct NativeDragState {
  // Slots, phases, paths and the closing of `ended` change under it; taken alone.
  RankedMutex mu{LockRank::kNativeDrags};
  bool enabled = false;  // the user interface's drag surface is ready
  std::shared_ptr<NativeDrag> outgoing;
  std::shared_ptr<NativeDrag> incoming;
};

}  // namespace vrel::engine
