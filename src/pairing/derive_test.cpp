#include "pairing/derive.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/utf8.h"
#include "labels/labels.h"

namespace vrel::pairing {
namespace {

TEST(PairingCode, DigestToSixDigits) {
  EXPECT_EQ(codeOfDigest(std::string("\x00\x00\x00\x2a", 4) + std::string(28, '\xff')), "000042");
  EXPECT_EQ(codeOfDigest(std::string("\xff\xff\xff\xff", 4) + std::string(28, 0)), "967295");  // 4294967295
  EXPECT_EQ(codeOfDigest(std::string("\x00\x0f\x42\x40", 4) + std::string(28, 0)), "000000");  // 1,000,000
}

TEST(PairingCode, IsTheLabelledDigestOfItsInputs) {
  const std::string cf(32, 'c'), sf(32, 's'), cn(32, '1'), sn(32, '2'), rid(16, 'r'), cb(32, 'b');
  const std::string digest = sha256(std::string(labels::kPairingCode) + cf + sf + cn + sn + rid + cb);
  EXPECT_EQ(verificationCode(cf, sf, cn, sn, rid, cb), codeOfDigest(digest));
}

TEST(PairingCode, DependsOnEveryInput) {
  const std::string cf(32, 'c'), sf(32, 's'), cn(32, '1'), sn(32, '2'), rid(16, 'r'), cb(32, 'b');
  const std::string base = verificationCode(cf, sf, cn, sn, rid, cb);
  const auto flipped = [](std::string s) {
    s[5] ^= 1;
    return s;
  };
  // Six digits collide once in a million: these inputs are fixed and known not to.
  EXPECT_NE(verificationCode(flipped(cf), sf, cn, sn, rid, cb), base);
  EXPECT_NE(verificationCode(cf, flipped(sf), cn, sn, rid, cb), base);
  EXPECT_NE(verificationCode(cf, sf, flipped(cn), sn, rid, cb), base);
  EXPECT_NE(verificationCode(cf, sf, cn, flipped(sn), rid, cb), base);
  EXPECT_NE(verificationCode(cf, sf, cn, sn, flipped(rid), cb), base);
  EXPECT_NE(verificationCode(cf, sf, cn, sn, rid, flipped(cb)), base);
  // The roles are not interchangeable.
  EXPECT_NE(verificationCode(sf, cf, cn, sn, rid, cb), base);
}

TEST(PairingCommitment, IsTheLabelledDigestInItsOrder) {
  const std::string cf(32, 'c'), sf(32, 's'), cb(32, 'b'), cn(32, 'n');
  EXPECT_EQ(commitment(cf, sf, cb, cn), sha256(std::string(labels::kPairingCommit) + cf + sf + cb + cn));
  EXPECT_NE(commitment(sf, cf, cb, cn), commitment(cf, sf, cb, cn));
}

TEST(PairingNames, SanitizeName) {
  struct Case {
    std::string name;
    std::string value, fallback, want;
  };
  std::string long65;
  for (int i = 0; i < 65; ++i) long65 += "é";
  const std::vector<Case> cases = {
      {"kept", "Bureau", "Discovery", "Bureau"},
      {"line breaks become blanks", "Bu\r\nreau", "x", "Bu  reau"},
      {"trimmed", " \t Bureau \u00a0", "x", "Bureau"},
      {"blank gives the fallback", " \r\n ", "  Portable  ", "Portable"},
      {"blank fallback gives the default", "", " ", "Ordinateur distant"},
      {"cut to 64 characters", long65, "", long65.substr(0, 128)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitizeName(c.value, c.fallback), c.want);
  }
}

TEST(PairingNames, SanitizePlatform) {
  EXPECT_EQ(sanitizePlatform("darwin", "linux"), "darwin");
  EXPECT_EQ(sanitizePlatform("Linux", "linux"), "linux");
  EXPECT_EQ(sanitizePlatform("beos", "darwin"), "darwin");
  EXPECT_EQ(sanitizePlatform("", "amiga"), "windows");
  EXPECT_EQ(sanitizePlatform("amiga", ""), "windows");
}

}  // namespace
}  // namespace vrel::pairing
