// Both ends of one pairing exchange over a finished TLS 1.3 handshake: the dialling node runs
// Client, the listening node Server. Each asks its user to compare the six-digit code through
// the engine's ConfirmFunc and, when both accept, returns the new pair with its secret.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "identity/identity.h"
#include "net/tls.h"
#include "store/pair.h"

namespace vrel::pairing {

// The bound the engine puts on one whole exchange and on the user's decision.
inline constexpr Duration PairingTimeout = 60s;
inline constexpr Duration kWriteTimeout = 3s;

inline constexpr std::string_view kRejectedReason = "refusé sur l’appareil distant";

inline constexpr std::string_view kErrTLSNegotiation = "TLS 1.3 or pairing ALPN negotiation failed";
inline constexpr std::string_view kErrPeerCertificate = "peer certificate is required for pairing";
inline constexpr std::string_view kErrClientNeedsConfirm = "pairing client requires user confirmation";
inline constexpr std::string_view kErrServerNeedsConfirm = "pairing server requires user confirmation";
inline constexpr std::string_view kErrCommitmentRequired = "pairing commitment required";
inline constexpr std::string_view kErrCommitmentMismatch = "pairing commitment mismatch";
inline constexpr std::string_view kErrInvalidReveal = "invalid pairing reveal";
inline constexpr std::string_view kErrCancelledLocally = "pairing cancelled locally";
inline constexpr std::string_view kErrRejectedLocally = "pairing rejected locally";
inline constexpr std::string_view kErrCancelledByClient = "pairing cancelled by client";
inline constexpr std::string_view kErrInvalidConfirmation = "invalid pairing confirmation";
inline constexpr std::string_view kErrInvalidSuccess = "invalid pairing success response";
inline constexpr std::string_view kErrInvalidCompletion = "invalid pairing completion acknowledgement";
inline constexpr std::string_view kErrRejectedPrefix = "pairing rejected: ";

// What the user is asked to confirm.
struct Prompt {
  std::string RequestID{};
  std::string PeerID{};
  std::string PeerName{};
  std::string Platform{};
  std::string Code{};
  bool Incoming = false;  // true on the listening side

  bool operator==(const Prompt&) const = default;
};

// True when the user accepts. May block until the user decides; it should give up (false) once
// the context ends. Called on the exchange's own task.
using ConfirmFunc = std::function<bool(const Context& ctx, const Prompt& prompt)>;

struct Options {
  Duration writeTimeout = kWriteTimeout;  // each frame's own write deadline
};

// `conn` is a client stream pinned to the fingerprint discovery announced, negotiated with
// "vrel-sync-pair/3". `peerName` and `peerPlatform` are discovery's, used only as fallbacks.
// Reads and writes end with `ctx`; the caller bounds the exchange and closes the connection.
Result<store::Pair> Client(const Context& ctx, net::TlsStream& conn, const identity::Identity& local,
                           std::string_view peerName, std::string_view peerPlatform, const ConfirmFunc& confirm,
                           const Options& options = {});

// `conn` is an accepted stream negotiated with "vrel-sync-pair/3"; the client's certificate has
// not been examined yet. The pair is returned only after the client acknowledged it.
Result<store::Pair> Server(const Context& ctx, net::TlsStream& conn, const identity::Identity& local,
                           const ConfirmFunc& confirm, const Options& options = {});

}  // namespace vrel::pairing
