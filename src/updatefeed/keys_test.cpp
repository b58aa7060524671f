#include "updatefeed/keys.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "updatefeed/test_signer.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {
namespace {

std::string keyOf(char fill) { return base64::encode(std::string(32, fill)); }

TEST(Keys, EmbeddedKeyThenRotationKeysInWrittenOrder) {
  const std::string a = keyOf('a'), b = keyOf('b'), c = keyOf('c'), d = keyOf('d');
  struct Case {
    const char* name;
    std::string embedded;
    std::string rotation;
    std::vector<std::string> want;  // raw keys
    std::string error;
  };
  const std::vector<Case> cases = {
      {"embedded only", a, "", {std::string(32, 'a')}, ""},
      {"empty items skipped", a, ",,", {std::string(32, 'a')}, ""},
      {"three rotation keys", a, b + ", " + c + ",," + d,
       {std::string(32, 'a'), std::string(32, 'b'), std::string(32, 'c'), std::string(32, 'd')}, ""},
      {"no embedded key", "", "", {}, kErrEmbeddedKeyInvalid},
      {"embedded key not Base64", "not a key", "", {}, kErrEmbeddedKeyInvalid},
      {"embedded key of 31 bytes", base64::encode(std::string(31, 'a')), "", {}, kErrEmbeddedKeyInvalid},
      {"embedded key unpadded", base64::encodeRaw(std::string(32, 'a')), "", {}, kErrEmbeddedKeyInvalid},
      {"embedded key checked first", "", "junk", {}, kErrEmbeddedKeyInvalid},
      {"four rotation keys", a, b + "," + c + "," + d + "," + a, {}, kErrRotationAuthority},
      {"rotation key of 31 bytes", a, b + "," + base64::encode(std::string(31, 'c')), {}, kErrRotationAuthority},
      {"rotation key of 33 bytes", a, base64::encode(std::string(33, 'c')), {}, kErrRotationAuthority},
      {"rotation item not Base64", a, "b!", {}, kErrRotationAuthority},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto keys = trustedKeys(UpdateSettings{.publicKey = c.embedded, .additionalPublicKeys = c.rotation});
    if (c.error.empty()) {
      ASSERT_TRUE(keys) << keys.error().text();
      EXPECT_EQ(*keys, c.want);
    } else {
      ASSERT_FALSE(keys);
      EXPECT_EQ(keys.error().text(), c.error);
    }
  }
}

TEST(Keys, ABuildWithoutAKeyTrustsNothing) {
  const UpdateSettings built = buildUpdateSettings();
  if (!built.publicKey.empty()) GTEST_SKIP() << "this build embeds an update key";
  const auto key = PublicKey(built);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().text(), kErrEmbeddedKeyInvalid);
}

TEST(Keys, CandidateURLsComeFromTheUpdateHost) {
  EXPECT_EQ(CandidateURLs(testing::testUpdateSettings()),
            std::vector<std::string>{"https://updates.vrel.test/vrel-sync/updates/v2/manifest.json"});
  EXPECT_TRUE(CandidateURLs(UpdateSettings{}).empty());
}

}  // namespace
}  // namespace vrel::updatefeed
