// Test support for the LAN channel packages: node identities made in memory and TLS 1.3
// connections between them over loopback, as the engine dials and accepts them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "identity/identity.h"
#include "net/tls.h"

namespace vrel::lanline::testing {

// A fresh certificate and key under `name`, never written to disk.
identity::Identity makeIdentity(const std::string& name, const std::string& platform = "windows");

struct TlsPair {
  std::unique_ptr<net::TlsStream> client;
  std::unique_ptr<net::TlsStream> server;
};

// A loopback connection with both configurations as given (handshake bounds added).
Result<TlsPair> connectWith(net::TlsClientConfig client, net::TlsServerConfig server);

// `client` dials `server` pinning its certificate and offering `clientProtocol`; the server
// accepts `serverProtocols`. Each handshake is bounded, so a hang fails the test.
Result<TlsPair> connect(const identity::Identity& client, const identity::Identity& server,
                        const std::string& clientProtocol, const std::vector<std::string>& serverProtocols);

inline Result<TlsPair> connect(const identity::Identity& client, const identity::Identity& server,
                               const std::string& protocol) {
  return connect(client, server, protocol, {protocol});
}

}  // namespace vrel::lanline::testing
