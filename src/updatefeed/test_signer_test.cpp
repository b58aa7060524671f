#include "updatefeed/test_signer.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/encoding.h"
#include "updatefeed/keys.h"

namespace vrel::updatefeed::testing {
namespace {

TEST(TestSigner, SignsAsEd25519Does) {
  // RFC 8032, test 1: the fixed key, the empty message.
  const Signer signer = Signer::fixed();
  EXPECT_EQ(hex::encode(signer.publicKey()), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  EXPECT_EQ(hex::encode(signer.sign("")),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
            "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");

  const Signer other = Signer::other();
  EXPECT_NE(other.publicKey(), signer.publicKey());
  EXPECT_TRUE(ed25519Verify(other.publicKey(), "archive", other.sign("archive")));
  EXPECT_FALSE(ed25519Verify(signer.publicKey(), "archive", other.sign("archive")));
}

TEST(TestSigner, TestBuildsTrustTheFixedKeyOnly) {
  const auto keys = trustedKeys(testUpdateSettings());
  ASSERT_TRUE(keys) << keys.error().text();
  EXPECT_EQ(*keys, std::vector<std::string>{Signer::fixed().publicKey()});
  EXPECT_EQ(testUpdateSettings().updateHost, "updates.vrel.test");
}

}  // namespace
}  // namespace vrel::updatefeed::testing
