#include "identity/pinning.h"

#include "base/crypto.h"
#include "identity/certificate.h"
#include "identity/identity.h"

namespace vrel::identity {

Result<std::string> PeerFingerprint(const net::TlsStream& stream) {
  if (stream.version() != net::kTls13Version) return Error("TLS 1.3 is required");
  const auto& chain = stream.peerCertificates();
  if (chain.size() != 1) {
    return Error("expected one peer certificate, received " + std::to_string(chain.size()));
  }
  return sha256(chain.front());
}

Result<void> checkPinnedPeer(const std::vector<std::string>& chainDer, std::string_view expected) {
  // A second certificate behind a matching one is refused too: the peer is one certificate.
  if (chainDer.size() != 1) {
    return Error("expected one peer leaf certificate, received " + std::to_string(chainDer.size()));
  }
  if (!constantTimeEqual(sha256(chainDer.front()), expected)) {
    return Error("peer TLS certificate fingerprint mismatch");
  }
  if (auto parsed = parseCertificate(chainDer.front()); !parsed) {
    return wrap(parsed.error(), "parse peer certificate");
  }
  return ok();
}

Result<net::TlsClientConfig> ClientTLSConfig(const Identity& identity, std::string_view expected,
                                             std::string_view protocol) {
  if (expected.size() != kFingerprintSize) {
    return Error("expected peer fingerprint must contain 32 bytes");
  }
  net::TlsClientConfig config;
  config.certificate = identity.Certificate;
  config.protocols = {std::string(protocol)};
  config.verifyPeer = [pin = std::string(expected)](const std::vector<std::string>& chainDer) {
    return checkPinnedPeer(chainDer, pin);
  };
  return config;
}

net::TlsServerConfig ServerTLSConfig(const Identity& identity, const std::vector<std::string>& protocols) {
  // No verifyPeer: any client certificate is taken, and each handler checks it against its pair.
  return net::TlsServerConfig{
      .certificate = identity.Certificate, .protocols = protocols, .verifyPeer = {}, .handshakeTimeout = {}};
}

}  // namespace vrel::identity
