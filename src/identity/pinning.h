// TLS 1.3 configurations of the LAN channels: each side accepts the other by the SHA-256
// fingerprint of the one certificate it presents, never by chain or name validation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/tls.h"

namespace vrel::identity {

struct Identity;

inline constexpr size_t kFingerprintSize = 32;

// The fingerprint of the one certificate the peer presented in a finished TLS 1.3 handshake.
Result<std::string> PeerFingerprint(const net::TlsStream& stream);

// Accepts a server only when it sends exactly one certificate whose SHA-256 is `expected`.
Result<void> checkPinnedPeer(const std::vector<std::string>& chainDer, std::string_view expected);

// A client that presents `identity`'s certificate, offers `protocol` alone and accepts only the
// server whose certificate has the fingerprint `expected` (32 bytes).
Result<net::TlsClientConfig> ClientTLSConfig(const Identity& identity, std::string_view expected,
                                             std::string_view protocol);

// A server that presents `identity`'s certificate and asks for, but neither requires nor checks,
// a client certificate: each handler authenticates the client with PeerFingerprint.
net::TlsServerConfig ServerTLSConfig(const Identity& identity, const std::vector<std::string>& protocols);

}  // namespace vrel::identity
