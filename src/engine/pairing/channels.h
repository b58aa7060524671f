// What the engine's listener does with each connection: the admission limits, the TLS
// handshake bound, the channels it routes by protocol id, and who a paired channel's peer is.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "store/pair.h"

namespace vrel::engine {

inline constexpr std::string_view kUnknownChannelRefused = "Canal réseau inconnu refusé";
inline constexpr std::string_view kUnpairedRefused = "Appareil non appairé refusé";
inline constexpr std::string_view kPairedFingerprintChanged = "Empreinte d’un appareil appairé modifiée";

inline constexpr Duration kHandshakeLimit = 8s;

// Connections admitted per remote host and in all within one window.
inline constexpr Duration kIncomingWindow = 1s;
inline constexpr int kIncomingPerHost = 12;
inline constexpr int kIncomingTotal = 60;

// Pairing connections admitted after their handshake, per remote host and in all.
inline constexpr Duration kPairingWindow = 60s;
inline constexpr int kPairingPerHost = 3;
inline constexpr int kPairingTotal = 10;

// The peer of a channel between paired devices, as its client certificate shows it.
struct AuthenticatedPeer {
  std::string deviceID;  // from the certificate; empty when none could be computed
  store::Pair pair;      // empty unless `paired`
  bool paired = false;   // a paired device whose certificate is the one stored
};

}  // namespace vrel::engine
