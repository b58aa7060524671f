// The node's single sharing session: as source, as target or as the driver of a group
// ("group"). A task takes the slot before it dials or accepts, and gives it back when it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"

namespace vrel::engine {

inline constexpr std::string_view kRoleSource = "source";
inline constexpr std::string_view kRoleTarget = "target";
inline constexpr std::string_view kGroupPeerID = "group";

// The session that holds the slot.
struct ActiveSession {
  uint64_t id = 0;  // tells this session apart from earlier and later ones
  Context context;  // a child of the engine's context
  std::string role;
  std::string peerID;
  std::string peerName;
  std::shared_ptr<CancelSource> cancel;
  std::function<void()> closeConnection;  // absent until a connection is attached
  // Where the peer's listener is, as the session reached it: what discovery has not told yet
  // (or no longer tells) while the session is live. Empty for a group.
  std::string peerAddress;
};

// What the task that took the slot holds until it calls finishSession.
struct SessionReservation {
  uint64_t id = 0;
  Context context;
  std::shared_ptr<CancelSource> cancelSource;
  void cancel() const { cancelSource->cancel(); }
};

// Why a session cannot start; the detail is written for the user of the other computer.
struct SessionRefusal {
  std::string code;
  std::string detail;
  bool operator==(const SessionRefusal&) const = default;
};

inline constexpr std::string_view kRefusalRemoteControlDisabled = "remote_control_disabled";
inline constexpr std::string_view kRefusalLayoutRestartRequired = "layout_restart_required";
inline constexpr std::string_view kRefusalSessionBusy = "session_busy";

inline constexpr std::string_view kDetailRemoteControlDisabled =
    "Sur l’autre ordinateur, autorisez le contrôle à distance dans Appareils.";
inline constexpr std::string_view kDetailLayoutRestartRequired =
    "Disposition modifiée sur l’autre ordinateur : cliquez sur Démarrer le partage sur celui-ci.";
inline constexpr std::string_view kDetailSessionBusy =
    "Une session est déjà active sur l’autre ordinateur. Arrêtez-la avant de reprendre le partage.";

// Written on the refusing computer, with the peer's id.
inline constexpr std::string_view kLogRemoteControlDisabled = "Contrôle entrant refusé par les réglages";
inline constexpr std::string_view kLogLayoutRestartRequired = "Disposition modifiée : cliquez sur Démarrer le partage.";
inline constexpr std::string_view kLogSessionBusy = "Une autre session souris est déjà active";

inline constexpr std::string_view kLogSessionStopped = "Session arrêtée : ";

// Reasons of stopSession callers that end up in its log line.
inline constexpr std::string_view kReasonStopRequested = "arrêt demandé";
inline constexpr std::string_view kReasonUnpaired = "appareil dissocié";
inline constexpr std::string_view kReasonGroupRelease = "libération des entrées du groupe";

}  // namespace vrel::engine
