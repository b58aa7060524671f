// The first steps of every send to a peer's clipboard or bulk channel: its pair, its address
// as discovered, TLS settings that pin its certificate, and the TCP connection.
#pragma once

#include <memory>

#include "net/tcp.h"
#include "net/tls.h"
#include "store/pair.h"

namespace vrel::engine {

inline constexpr std::string_view kErrNoActiveShare = "aucun partage actif avec cet appareil";
inline constexpr Duration kPeerDialLimit = 4s;
// The peer did not take the connection: not reached, or closed before its handshake, as its
// listener closes those of a computer over its connection budget. Worth another try.
inline constexpr ErrorKind kPeerNotReached{"peer not reached"};

// `err` as a connection the peer did not take, its text and kinds kept.
inline Error notReached(const Error& err) { return Error::of(kPeerNotReached, err.text(), err); }

struct PeerDial {
  std::unique_ptr<net::TcpConnection> tcp;
  net::TlsClientConfig tls;  // offers only the channel asked for
  store::Pair pair;

  // The pair secret's 32 bytes, opened.
  Result<std::string> secret() const {
    const auto bytes = TRY(pair.SecretBytes());
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
};

}  // namespace vrel::engine
