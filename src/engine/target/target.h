// The target side of the live input channel: a paired computer that drives this one, the
// answer to one this computer refuses, and the receiver's events as the node reports them.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "mousereceiver/logger.h"
#include "net/conn.h"

namespace vrel::engine {

class Engine;

// The longest silence between two frames of a target session.
inline constexpr Duration kTargetLease = 1500ms;
// A refused client has this long to send its "client_hello" and read the answer.
inline constexpr Duration kRefusalExchangeLimit = 1s;

inline constexpr std::string_view kLogTargetSessionEnded = "Session souris reçue terminée : ";
inline constexpr std::string_view kLogTargetSessionClosed = "Session cible fermée; état souris neutre";
inline constexpr std::string_view kLogTargetWatchdogExpired = "Watchdog souris expiré; boutons relâchés";
inline constexpr std::string_view kLogLateMoveDropped = "Mouvement déjà en transit ignoré après le retour local";
inline constexpr std::string_view kTypingGuardMessage = "Frappe clavier retenue sur ";

// Answers a refused live input client with an "error" frame carrying `code` and `detail`, but
// only when its first line, read within kRefusalExchangeLimit, is a "client_hello": anything
// else gets no byte. Failures end the answer quietly.
void rejectPairedMouseSession(net::Conn& conn, std::string_view code, std::string_view detail);

// Turns one target session's receiver events into "session" and "typing_guard" events and log
// lines, each naming the driving peer.
class ReceiverLogger final : public mousereceiver::Logger {
 public:
  ReceiverLogger(Engine& engine, std::string peerID) : engine_(engine), peerID_(std::move(peerID)) {}
  void Event(std::string_view name, const mousereceiver::Fields& fields) override;

 private:
  Engine& engine_;
  const std::string peerID_;
};

}  // namespace vrel::engine
