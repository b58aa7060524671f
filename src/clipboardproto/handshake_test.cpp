#include "clipboardproto/handshake.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "auth/proof.h"
#include "base/encoding.h"
#include "clipboardproto/channel_testing.h"
#include "identity/pinning.h"

namespace vrel::clipboardproto {
namespace {

using lanline::testing::TlsPair;
using testing::bob;
using testing::bobServerID;
using testing::errorText;
using testing::kSecret;
using testing::RawPeer;

std::string b64(std::string_view bytes) { return base64::encodeRaw(bytes); }

std::string proofOf(std::string_view secret, std::string_view role, std::string_view clientNonce,
                    std::string_view serverNonce) {
  return b64(auth::Proof(secret, role, clientNonce, serverNonce, bobServerID()).value());
}

TEST(ClipboardChannelTls, EachChannelIsCheckedOnBothEnds) {
  struct Case {
    std::string name;
    std::string protocol;
    bool text;
    bool bulk;
  };
  const std::vector<Case> cases = {
      {"text channel", "vrel-sync-clipboard/1", true, false},
      {"sequenced text channel", "vrel-sync-clipboard/3", true, false},
      {"bulk clipboard", "vrel-sync-clipboard/2", false, true},
      {"file drop", "vrel-sync-files/1", false, true},
      {"drag", "vrel-sync-drag/1", false, true},
      {"command channel", "vrel-sync-command/4", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPair pair = testing::tlsPair(c.protocol);
    for (net::Conn* end : {static_cast<net::Conn*>(pair.client.get()), static_cast<net::Conn*>(pair.server.get())}) {
      auto text = verifyTLS(*end);
      auto bulk = verifyBulkTLS(*end);
      EXPECT_EQ(text ? "" : text.error().text(), c.text ? "" : kErrTextChannel);
      EXPECT_EQ(bulk ? "" : bulk.error().text(), c.bulk ? "" : kErrBulkChannel);
    }
  }
}

TEST(ClipboardChannelTls, RefusesPlainTcpAndAClientWithoutCertificate) {
  auto tcp = testing::tcpPair();
  EXPECT_EQ(errorText(verifyTLS(*tcp.client)), kErrTlsRequired);
  EXPECT_EQ(errorText(verifyBulkTLS(*tcp.server)), kErrBulkTlsRequired);

  // The server sees no client certificate: the channel is not mutual.
  const auto withoutClientCertificate = [](std::string_view protocol) {
    auto config = identity::ClientTLSConfig(testing::alice(), bob().Fingerprint, protocol).value();
    config.certificate.reset();
    auto pair = lanline::testing::connectWith(config, identity::ServerTLSConfig(bob(), {std::string(protocol)}));
    EXPECT_TRUE(pair) << pair.error().text();
    return std::move(pair).value();
  };
  TlsPair text = withoutClientCertificate(kTextProtocol);
  EXPECT_TRUE(verifyTLS(*text.client));
  EXPECT_EQ(errorText(verifyTLS(*text.server)), kErrTextChannel);
  TlsPair files = withoutClientCertificate(kFilesProtocol);
  EXPECT_TRUE(verifyBulkTLS(*files.client));
  EXPECT_EQ(errorText(verifyBulkTLS(*files.server)), kErrBulkChannel);
}

struct Outcome {
  Result<void> client = Error("not run");
  Result<void> server = Error("not run");
};

// Both real sides; each closes its end when it returns, as the channel ends' callers do.
Outcome authenticateBoth(std::string_view clientSecret, std::string_view serverSecret) {
  TlsPair pair = testing::tlsPair();
  auto serving = std::async(std::launch::async, [&] {
    auto lines = openLines(*pair.server, Context::background());
    auto r = authenticateServer(lines, serverSecret, bobServerID());
    pair.server->close();
    return r;
  });
  Outcome out;
  auto lines = openLines(*pair.client, Context::background());
  out.client = authenticateClient(*pair.client, lines, clientSecret);
  pair.client->close();
  out.server = serving.get();
  return out;
}

TEST(ClipboardHandshake, SameSecretAuthenticatesBothSides) {
  Outcome out = authenticateBoth(kSecret, kSecret);
  EXPECT_TRUE(out.client) << out.client.error().text();
  EXPECT_TRUE(out.server) << out.server.error().text();
}

TEST(ClipboardHandshake, AnotherSecretGetsNoServerProof) {
  Outcome out = authenticateBoth(std::string(32, 'x'), kSecret);
  ASSERT_FALSE(out.server);
  EXPECT_EQ(out.server.error().text(), kErrClientAuthentication);
  ASSERT_FALSE(out.client);
  EXPECT_EQ(out.client.error().text(), "invalid clipboard server proof: EOF");
}

// The real client against a server played by hand; `act` answers its hello.
Result<void> clientAgainst(const std::function<void(RawPeer&, const std::string& clientNonce)>& act) {
  TlsPair pair = testing::tlsPair();
  auto asking = std::async(std::launch::async, [&] {
    auto lines = openLines(*pair.client, Context::background());
    auto r = authenticateClient(*pair.client, lines, kSecret);
    pair.client->close();
    return r;
  });
  RawPeer server(*pair.server);
  auto hello = server.receive();
  EXPECT_TRUE(hello && hello->Type == "hello");
  act(server, hello ? base64::decodeRawExactly(hello->Nonce, 32).value() : "");
  pair.server->close();
  return asking.get();
}

TEST(ClipboardHandshake, ClientRefusesAServerThatBreaksTheOpening) {
  const std::string serverNonce(32, 's');
  const auto challengeWith = [&](std::string nonce, std::string serverID) {
    return [=](RawPeer& s, const std::string&) {
      s.send(Wire{.Type = "challenge", .Nonce = nonce, .ServerID = serverID});
      // The client stops here: nothing follows.
      auto next = s.receive();
      ASSERT_FALSE(next);
      EXPECT_TRUE(next.error().is(kEndOfStream)) << next.error().text();
    };
  };
  const auto afterChallenge = [&](std::function<void(RawPeer&, const std::string&)> then) {
    return [=](RawPeer& s, const std::string& clientNonce) {
      s.send(Wire{.Type = "challenge", .Nonce = b64(serverNonce), .ServerID = b64(bobServerID())});
      auto proof = s.receive();
      ASSERT_TRUE(proof) << proof.error().text();
      EXPECT_EQ(proof->Proof, proofOf(kSecret, "client", clientNonce, serverNonce));
      then(s, clientNonce);
    };
  };
  const auto serverProof = [](std::string proof) {
    return [=](RawPeer& s, const std::string&) { s.send(Wire{.Type = "server_proof", .Proof = proof}); };
  };
  struct Case {
    std::string name;
    std::function<void(RawPeer&, const std::string&)> act;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no answer", [](RawPeer&, const std::string&) {}, "invalid clipboard challenge: EOF"},
      {"result instead of challenge",
       [](RawPeer& s, const std::string&) { s.send(Wire{.Type = "result", .Accepted = true}); },
       "invalid clipboard challenge: unexpected frame \"result\""},
      {"not a frame", [](RawPeer& s, const std::string&) { s.sendLine(R"({"v":3,"type":"challenge"})"); },
       "invalid clipboard challenge: invalid clipboard frame"},
      {"padded nonce", challengeWith(base64::encode(serverNonce), b64(bobServerID())), "expected 32 base64 bytes"},
      {"31-byte nonce", challengeWith(b64(serverNonce.substr(1)), b64(bobServerID())), "expected 32 base64 bytes"},
      {"15-byte server id", challengeWith(b64(serverNonce), b64(bobServerID().substr(1))), "expected 16 base64 bytes"},
      {"another computer's id", challengeWith(b64(serverNonce), b64(testing::alice().Fingerprint.substr(0, 16))),
       std::string(kErrServerIdentity)},
      {"no server proof", afterChallenge([](RawPeer&, const std::string&) {}), "invalid clipboard server proof: EOF"},
      {"challenge again", afterChallenge([&](RawPeer& s, const std::string&) {
         s.send(Wire{.Type = "challenge", .Nonce = b64(serverNonce), .ServerID = b64(bobServerID())});
       }),
       "invalid clipboard server proof: unexpected frame \"challenge\""},
      {"padded server proof", afterChallenge(serverProof(base64::encode(std::string(32, 'p')))),
       "expected 32 base64 bytes"},
      {"proof under another secret", afterChallenge([&](RawPeer& s, const std::string& clientNonce) {
         serverProof(proofOf(std::string(32, 'x'), "server", clientNonce, serverNonce))(s, clientNonce);
       }),
       std::string(kErrServerAuthentication)},
      {"the client's own proof sent back", afterChallenge([&](RawPeer& s, const std::string& clientNonce) {
         serverProof(proofOf(kSecret, "client", clientNonce, serverNonce))(s, clientNonce);
       }),
       std::string(kErrServerAuthentication)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = clientAgainst(c.act);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

// The real server against a client played by hand. `act` runs the client; what the server
// returned comes back.
Result<void> serverAgainst(const std::function<void(RawPeer&)>& act) {
  TlsPair pair = testing::tlsPair();
  auto serving = std::async(std::launch::async, [&] {
    auto lines = openLines(*pair.server, Context::background());
    auto r = authenticateServer(lines, kSecret, bobServerID());
    pair.server->close();
    return r;
  });
  RawPeer client(*pair.client);
  act(client);
  pair.client->close();
  return serving.get();
}

TEST(ClipboardHandshake, ServerRefusesAClientThatBreaksTheOpening) {
  const std::string clientNonce(32, 'c');
  const auto proving = [&](std::function<std::string(const std::string& serverNonce)> proof) {
    return [=](RawPeer& c) {
      c.send(Wire{.Type = "hello", .Nonce = b64(clientNonce)});
      auto challenge = c.receive();
      ASSERT_TRUE(challenge) << challenge.error().text();
      EXPECT_EQ(challenge->ServerID, b64(bobServerID()));
      c.send(Wire{.Type = "proof", .Proof = proof(base64::decodeRawExactly(challenge->Nonce, 32).value())});
      // A failed proof gets nothing back.
      auto next = c.receive();
      ASSERT_FALSE(next);
      EXPECT_TRUE(next.error().is(kEndOfStream)) << next.error().text();
    };
  };
  struct Case {
    std::string name;
    std::function<void(RawPeer&)> act;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no hello", [](RawPeer&) {}, "invalid clipboard hello: EOF"},
      {"proof first", [](RawPeer& c) { c.send(Wire{.Type = "proof", .Proof = b64(std::string(32, 'p'))}); },
       "invalid clipboard hello: unexpected frame \"proof\""},
      {"unknown key", [](RawPeer& c) { c.sendLine(R"({"v":1,"type":"hello","extra":1})"); },
       "invalid clipboard hello: json: unknown field \"extra\""},
      {"padded nonce", [&](RawPeer& c) { c.send(Wire{.Type = "hello", .Nonce = base64::encode(clientNonce)}); },
       "expected 32 base64 bytes"},
      {"hello twice",
       [&](RawPeer& c) {
         c.send(Wire{.Type = "hello", .Nonce = b64(clientNonce)});
         (void)c.receive();
         c.send(Wire{.Type = "hello", .Nonce = b64(clientNonce)});
       },
       "invalid clipboard proof: unexpected frame \"hello\""},
      {"31-byte proof",
       [&](RawPeer& c) {
         c.send(Wire{.Type = "hello", .Nonce = b64(clientNonce)});
         (void)c.receive();
         c.send(Wire{.Type = "proof", .Proof = b64(std::string(31, 'p'))});
       },
       "expected 32 base64 bytes"},
      {"proof under another secret",
       proving([&](const std::string& sn) { return proofOf(std::string(32, 'x'), "client", clientNonce, sn); }),
       std::string(kErrClientAuthentication)},
      {"the server's role", proving([&](const std::string& sn) { return proofOf(kSecret, "server", clientNonce, sn); }),
       std::string(kErrClientAuthentication)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = serverAgainst(c.act);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

}  // namespace
}  // namespace vrel::clipboardproto
