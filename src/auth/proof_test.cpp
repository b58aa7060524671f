#include "auth/proof.h"

#include <gtest/gtest.h>

#include "base/encoding.h"

namespace vrel::auth {
namespace {

struct Inputs {
  std::string secret = bytes(32, 0, 1);  // 00 01 02 ... 1f
  std::string role = "client";
  std::string clientNonce = std::string(32, '\x11');
  std::string serverNonce = std::string(32, '\x22');
  std::string serverId = bytes(16, 0, 1);

  static std::string bytes(size_t n, int start, int step) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += static_cast<char>(start + step * static_cast<int>(i));
    return out;
  }
  Result<std::string> proof() const { return Proof(secret, role, clientNonce, serverNonce, serverId); }
};

// Frozen vectors: a change of the label or of the transcript's layout breaks every peer.
TEST(Proof, Vectors) {
  Inputs in;
  auto client = in.proof();
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_EQ(hex::encode(*client), "a3f1388d4c064ff6b616ae58765ff03e58fc13b1e1ca2db7f83aa9c67883b97e");
  in.role = "server";
  auto server = in.proof();
  ASSERT_TRUE(server);
  EXPECT_EQ(hex::encode(*server), "c9006f008a46bae7e4969b06bbaac9b15f3de1fab0a968ee7eb584cb6ade6d62");
  EXPECT_EQ(in.proof().value(), *server);  // pure: the same inputs, the same proof
}

TEST(Proof, EveryInputChangesTheProof) {
  const Inputs base;
  const std::string reference = base.proof().value();
  struct Case {
    const char* name;
    void (*change)(Inputs&);
  };
  const Case cases[] = {
      {"secret", [](Inputs& in) { in.secret[31] ^= 1; }},
      {"client nonce", [](Inputs& in) { in.clientNonce[0] ^= 1; }},
      {"server nonce", [](Inputs& in) { in.serverNonce[17] ^= 1; }},
      {"server id", [](Inputs& in) { in.serverId[15] ^= 1; }},
      {"nonces swapped", [](Inputs& in) { std::swap(in.clientNonce, in.serverNonce); }},
      {"role", [](Inputs& in) { in.role = "server"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs in;
    c.change(in);
    auto p = in.proof();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), kProofSize);
    EXPECT_NE(*p, reference);
  }
}

TEST(Proof, Errors) {
  struct Case {
    const char* name;
    void (*change)(Inputs&);
    const char* error;
  };
  const Case cases[] = {
      {"31-byte secret, checked before the role",
       [](Inputs& in) { in.secret.pop_back(); in.role = "Client"; }, "pairing secret must contain 32 bytes"},
      {"33-byte secret", [](Inputs& in) { in.secret += 'x'; }, "pairing secret must contain 32 bytes"},
      {"role case matters", [](Inputs& in) { in.role = "Client"; }, "proof role must be client or server"},
      {"empty role", [](Inputs& in) { in.role.clear(); }, "proof role must be client or server"},
      {"15-byte server id", [](Inputs& in) { in.serverId.pop_back(); }, "invalid authentication transcript lengths"},
      {"17-byte server id", [](Inputs& in) { in.serverId += 'x'; }, "invalid authentication transcript lengths"},
      {"31-byte client nonce", [](Inputs& in) { in.clientNonce.pop_back(); }, "invalid authentication transcript lengths"},
      {"31-byte server nonce", [](Inputs& in) { in.serverNonce.pop_back(); }, "invalid authentication transcript lengths"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs in;
    c.change(in);
    auto p = in.proof();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text(), c.error);
  }
}

TEST(Verify, ComparesLengthAndBytes) {
  const std::string proof = Inputs().proof().value();
  std::string flipped = proof;
  flipped[0] ^= 0x80;
  EXPECT_TRUE(Verify(proof, proof));
  EXPECT_FALSE(Verify(proof, proof.substr(0, 31)));
  EXPECT_FALSE(Verify(proof.substr(0, 31), proof));
  EXPECT_FALSE(Verify(proof, flipped));
  EXPECT_TRUE(Verify("", ""));
}

TEST(VerifyProof, TakesOnlyTheRolesProofOfAProvableTranscript) {
  Inputs in;
  const std::string client = in.proof().value();
  EXPECT_TRUE(VerifyProof(in.secret, "client", in.clientNonce, in.serverNonce, in.serverId, client));
  EXPECT_FALSE(VerifyProof(in.secret, "server", in.clientNonce, in.serverNonce, in.serverId, client));
  EXPECT_FALSE(VerifyProof(in.secret, "client", in.serverNonce, in.clientNonce, in.serverId, client));
  // A transcript that cannot be proved is refused, whatever is supplied.
  EXPECT_FALSE(VerifyProof(in.secret.substr(1), "client", in.clientNonce, in.serverNonce, in.serverId, ""));
  EXPECT_FALSE(VerifyProof(in.secret, "peer", in.clientNonce, in.serverNonce, in.serverId, ""));
}

}  // namespace
}  // namespace vrel::auth
