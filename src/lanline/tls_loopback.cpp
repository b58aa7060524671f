#include "lanline/tls_loopback.h"

#include <future>

#include "base/crypto.h"
#include "identity/certificate.h"
#include "identity/pinning.h"
#include "net/tcp.h"

namespace vrel::lanline::testing {

namespace {
constexpr Duration kHandshakeBound = 5s;
}

identity::Identity makeIdentity(const std::string& name, const std::string& platform) {
  auto parts = identity::createCertificate(name, systemClock().wallNow()).value();
  const std::string fingerprint = sha256(parts.der);
  return identity::Identity{
      .ID = identity::DeviceID(fingerprint),
      .Name = name,
      .Platform = platform,
      .Certificate = net::TlsCertificate::fromDer({parts.der}, parts.keyPkcs8).value(),
      .LeafDER = parts.der,
      .Fingerprint = fingerprint,
  };
}

Result<TlsPair> connect(const identity::Identity& client, const identity::Identity& server,
                        const std::string& clientProtocol, const std::vector<std::string>& serverProtocols) {
  return connectWith(TRY(identity::ClientTLSConfig(client, server.Fingerprint, clientProtocol)),
                     identity::ServerTLSConfig(server, serverProtocols));
}

Result<TlsPair> connectWith(net::TlsClientConfig clientConfig, net::TlsServerConfig serverConfig) {
  clientConfig.handshakeTimeout = kHandshakeBound;
  serverConfig.handshakeTimeout = kHandshakeBound;

  auto listener = TRY(net::TcpListener::listen("127.0.0.1:0"));
  auto serving = std::async(std::launch::async, [&]() -> Result<std::unique_ptr<net::TlsStream>> {
    auto conn = TRY(listener->accept(net::noContext()));
    return net::TlsStream::server(net::noContext(), std::move(conn), serverConfig);
  });
  auto dialed = net::TcpConnection::dial(net::noContext(), listener->address().toString(),
                                         {.timeout = kHandshakeBound});
  Result<std::unique_ptr<net::TlsStream>> clientStream = Error("dial failed");
  if (dialed) {
    clientStream = net::TlsStream::client(net::noContext(), std::move(*dialed), clientConfig);
  } else {
    clientStream = dialed.error();
  }
  // A failed client closes its side, which ends the server's handshake too.
  if (!clientStream) listener->close();
  auto serverStream = serving.get();
  if (!clientStream) return clientStream.error();
  if (!serverStream) return serverStream.error();
  return TlsPair{std::move(*clientStream), std::move(*serverStream)};
}

}  // namespace vrel::lanline::testing
