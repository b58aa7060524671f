#include "identity/pinning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "base/crypto.h"
#include "base/files.h"
#include "identity/certificate.h"
#include "identity/identity.h"
#include "net/tcp.h"
#include "vault/vault.h"

namespace vrel::identity {
namespace {

namespace fs = std::filesystem;


// A node identity made in a folder of its own, as a node's first start makes it.
Identity makeIdentity(const std::string& name) {
  const std::string dir = makeTemporaryFolder("pinning-test-").value();
  const vault::Vault vault = vault::newVault(std::string(32, 1)).value();
  vault::ProtectorOf<Protector> protector(vault);
  auto id = LoadOrCreateProtectedBound(dir, name, "windows", protector, std::string(64, 'c'));
  fs::remove_all(dir);
  return std::move(id).value();
}

const Identity& alice() {
  static const Identity id = makeIdentity("Alice");
  return id;
}
const Identity& bob() {
  static const Identity id = makeIdentity("Bob");
  return id;
}
const Identity& mallory() {
  static const Identity id = makeIdentity("Mallory");
  return id;
}

const std::string kProtocol = "vrel-sync-command/4";

struct Handshake {
  Result<std::unique_ptr<net::TlsStream>> client = Error("not run");
  Result<std::unique_ptr<net::TlsStream>> server = Error("not run");
};

// One TLS handshake over loopback, each side bounded so that a hang fails the test.
Handshake handshake(net::TlsClientConfig client, net::TlsServerConfig server) {
  client.handshakeTimeout = 5s;
  server.handshakeTimeout = 5s;
  auto listener = net::TcpListener::listen("127.0.0.1:0").value();
  auto serving = std::async(std::launch::async, [&]() -> Result<std::unique_ptr<net::TlsStream>> {
    auto conn = TRY(listener->accept(net::noContext()));
    return net::TlsStream::server(net::noContext(), std::move(conn), server);
  });
  Handshake out;
  auto conn = net::TcpConnection::dial(net::noContext(), listener->address().toString(), {.timeout = 5s});
  if (conn) out.client = net::TlsStream::client(net::noContext(), std::move(*conn), client);
  // A refused client closes its side, which ends the server's handshake too.
  if (!out.client) listener->close();
  out.server = serving.get();
  return out;
}

TEST(Pinning, ClientReachesOnlyThePinnedServerWhichSeesTheClientsFingerprint) {
  auto [client, server] =
      handshake(ClientTLSConfig(alice(), bob().Fingerprint, kProtocol).value(),
                ServerTLSConfig(bob(), {"vrel-sync-pair/3", kProtocol}));
  ASSERT_TRUE(client) << client.error().text();
  ASSERT_TRUE(server) << server.error().text();
  EXPECT_EQ((*client)->protocol(), kProtocol);
  EXPECT_EQ((*server)->protocol(), kProtocol);

  auto seen = PeerFingerprint(**server);
  ASSERT_TRUE(seen) << seen.error().text();
  EXPECT_EQ(*seen, alice().Fingerprint);
  EXPECT_EQ(DeviceID(*seen), alice().ID);
  EXPECT_EQ(PeerFingerprint(**client).value(), bob().Fingerprint);
}

TEST(Pinning, AnotherServerIsRefused) {
  auto [client, server] = handshake(ClientTLSConfig(alice(), bob().Fingerprint, kProtocol).value(),
                                    ServerTLSConfig(mallory(), {kProtocol}));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().text(), "peer TLS certificate fingerprint mismatch");
  EXPECT_FALSE(server);
}

TEST(Pinning, ServerSendingTwoCertificatesIsRefusedEvenWhenTheFirstMatches) {
  const CertificateParts server = createCertificate("Vrel Fernlink Serveur", std::chrono::system_clock::now()).value();
  net::TlsServerConfig twoCertificates = ServerTLSConfig(bob(), {kProtocol});
  twoCertificates.certificate = net::TlsCertificate::fromDer({server.der, mallory().LeafDER}, server.keyPkcs8).value();
  auto [client, unused] =
      handshake(ClientTLSConfig(alice(), sha256(server.der), kProtocol).value(), twoCertificates);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().text(), "expected one peer leaf certificate, received 2");
}

TEST(Pinning, ServerReportsAClientWithoutCertificate) {
  net::TlsClientConfig anonymous = ClientTLSConfig(alice(), bob().Fingerprint, kProtocol).value();
  anonymous.certificate.reset();
  auto [client, server] = handshake(anonymous, ServerTLSConfig(bob(), {kProtocol}));
  ASSERT_TRUE(client) << client.error().text();
  ASSERT_TRUE(server) << server.error().text();
  auto seen = PeerFingerprint(**server);
  ASSERT_FALSE(seen);
  EXPECT_EQ(seen.error().text(), "expected one peer certificate, received 0");
}

TEST(Pinning, PinCheck) {
  struct Case {
    const char* name;
    std::vector<std::string> chain;
    std::string expected;
    std::string error;  // empty: accepted
  };
  std::string notACertificate = "not a certificate";
  const Case cases[] = {
      {"the pinned certificate", {bob().LeafDER}, bob().Fingerprint, ""},
      {"no certificate", {}, bob().Fingerprint, "expected one peer leaf certificate, received 0"},
      {"a second one behind a match", {bob().LeafDER, mallory().LeafDER}, bob().Fingerprint,
       "expected one peer leaf certificate, received 2"},
      {"another certificate", {mallory().LeafDER}, bob().Fingerprint, "peer TLS certificate fingerprint mismatch"},
      {"pinned bytes that are no certificate", {notACertificate}, sha256(notACertificate),
       "parse peer certificate: x509: malformed certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = checkPinnedPeer(c.chain, c.expected);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
    }
  }
}

TEST(Pinning, ClientConfigNeedsA32ByteFingerprint) {
  for (size_t size : {0, 31, 33}) {
    SCOPED_TRACE(size);
    auto config = ClientTLSConfig(alice(), std::string(size, 'x'), kProtocol);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().text(), "expected peer fingerprint must contain 32 bytes");
  }
  auto config = ClientTLSConfig(alice(), bob().Fingerprint, kProtocol).value();
  EXPECT_EQ(config.protocols, std::vector<std::string>{kProtocol});
  ASSERT_TRUE(config.certificate.has_value());
  EXPECT_EQ(config.certificate->chainDer(), std::vector<std::string>{alice().LeafDER});

  const std::vector<std::string> order{"vrel-sync-mouse/5-live", "vrel-sync-mouse/5"};
  EXPECT_EQ(ServerTLSConfig(bob(), order).protocols, order);
}

}  // namespace
}  // namespace vrel::identity
