#include "updatefeed/verify.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/format.h"
#include "updatefeed/test_signer.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {
namespace {

using testing::Signer;

const WallTime kNow = WallTime{} + std::chrono::seconds(1'765'000'000);
const std::string kArchive = "archive bytes";

Manifest validManifest(const Signer& signer = Signer::fixed()) {
  return testing::signedManifest(signer, "2.0.0", {signer.artifact("windows-x64", "v2.zip", kArchive)},
                                 kNow - std::chrono::hours(1));
}

TEST(VerifyManifest, ChecksInOrderFirstFailureDecides) {
  const Signer signer = Signer::fixed();
  const std::string published = formatTime(kNow);
  const auto after = [&](Duration d) { return formatTime(kNow + d); };
  struct Case {
    const char* name;
    std::function<void(Manifest&)> change;
    std::string error;  // empty: verifies
    bool resign = true;
  };
  const std::vector<Case> cases = {
      {"valid", [](Manifest&) {}, ""},
      {"version with surrounding white space", [](Manifest& m) { m.version = " 2.0.0-rc.1\n"; }, ""},
      {"schema 2", [](Manifest& m) { m.schema = 2; }, kErrMetadata},
      {"another channel", [](Manifest& m) { m.channel = "stable"; }, kErrMetadata},
      {"version of two numbers", [](Manifest& m) { m.version = "2.0"; }, kErrMetadata},
      {"version with a leading v", [](Manifest& m) { m.version = "v2.0.0"; }, kErrMetadata},
      {"metadata before limits", [](Manifest& m) { m.schema = 0; m.artifacts.clear(); }, kErrMetadata},
      {"notes of 16384 bytes", [](Manifest& m) { m.notes.assign(16384, 'n'); }, ""},
      {"notes of 16385 bytes", [](Manifest& m) { m.notes.assign(16385, 'n'); }, kErrPreviewLimits},
      {"no artifact", [](Manifest& m) { m.artifacts.clear(); }, kErrPreviewLimits},
      {"nine artifacts", [&](Manifest& m) {
         for (int i = 0; i < 8; ++i) m.artifacts.push_back(signer.artifact("p" + std::to_string(i), "u", "x"));
       }, kErrPreviewLimits},
      {"exactly 14 days", [&](Manifest& m) { m.publishedAt = published; m.expiresAt = after(std::chrono::days(14)); }, ""},
      {"14 days and a second", [&](Manifest& m) {
         m.publishedAt = published;
         m.expiresAt = after(std::chrono::days(14) + std::chrono::seconds(1));
       }, kErrValidityInterval},
      {"expiry at publication", [&](Manifest& m) { m.publishedAt = m.expiresAt = published; }, kErrValidityInterval},
      {"expiry before publication", [&](Manifest& m) { m.publishedAt = published; m.expiresAt = after(-1s); },
       kErrValidityInterval},
      {"no expiry", [](Manifest& m) { m.expiresAt.clear(); }, kErrValidityInterval},
      {"unreadable publication", [](Manifest& m) { m.publishedAt = "yesterday"; }, kErrValidityInterval},
      // Times the clock cannot hold, signed as they stand: refused before any arithmetic on them.
      {"publication before the clock's years", [](Manifest& m) {
         m.publishedAt = "0001-01-01T00:00:01Z";
         m.expiresAt = "2025-01-01T00:00:00Z";
       }, kErrValidityInterval},
      {"expiry after the clock's years", [](Manifest& m) {
         m.publishedAt = "2261-12-31T00:00:00Z";
         m.expiresAt = "2262-01-02T00:00:00Z";
       }, kErrValidityInterval},
      {"held times further apart than a duration counts", [](Manifest& m) {
         m.publishedAt = "1678-01-01T00:00:00Z";
         m.expiresAt = "2261-12-31T00:00:00Z";
       }, kErrValidityInterval},
      {"14 days ending at the clock's last instant", [](Manifest& m) {
         m.publishedAt = "2261-12-17T23:59:59.999999999Z";
         m.expiresAt = "2261-12-31T23:59:59.999999999Z";
       }, ""},
      {"offsets are read", [&](Manifest& m) {
         m.publishedAt = "2026-01-01T10:00:00+02:00";
         m.expiresAt = "2026-01-15T08:00:00Z";
       }, ""},
      {"no signature", [](Manifest& m) { m.signature.clear(); }, kErrSignatureInvalid, false},
      {"signature of 63 bytes", [](Manifest& m) { m.signature = base64::encode(std::string(63, 's')); },
       kErrSignatureInvalid, false},
      {"signature not Base64", [](Manifest& m) { m.signature = "!!"; }, kErrSignatureInvalid, false},
      {"content changed after signing", [](Manifest& m) { m.notes = "changed"; }, kErrSignatureRejected, false},
      {"signed by another key", [](Manifest& m) { Signer::other().signManifest(m); }, kErrSignatureRejected, false},
      {"duplicate platform", [&](Manifest& m) { m.artifacts.push_back(signer.artifact("windows-x64", "b.zip", "b")); },
       "duplicate artifact platform \"windows-x64\""},
      {"duplicate platform quoted with escapes", [&](Manifest& m) {
         m.artifacts = {signer.artifact("a\"b\n", "u", "x"), signer.artifact("a\"b\n", "u", "x")};
       }, R"(duplicate artifact platform "a\"b\n")"},
      {"empty platform", [](Manifest& m) { m.artifacts[0].platform.clear(); }, kErrArtifactMetadata},
      {"empty URL", [](Manifest& m) { m.artifacts[0].url.clear(); }, kErrArtifactMetadata},
      {"size 0", [](Manifest& m) { m.artifacts[0].size = 0; }, kErrArtifactMetadata},
      {"largest size", [](Manifest& m) { m.artifacts[0].size = MaxArtifactBytes; }, ""},
      {"size over 256 MiB", [](Manifest& m) { m.artifacts[0].size = MaxArtifactBytes + 1; }, kErrArtifactMetadata},
      {"digest of 63 digits", [](Manifest& m) { m.artifacts[0].sha256.pop_back(); }, kErrArtifactHash},
      {"digest with a non-hex digit", [](Manifest& m) { m.artifacts[0].sha256[5] = 'g'; }, kErrArtifactHash},
      {"upper-case digest", [](Manifest& m) { m.artifacts[0].sha256 = std::string(64, 'F'); }, ""},
      {"artifact signature of 32 bytes", [](Manifest& m) { m.artifacts[0].signature = base64::encode(std::string(32, 's')); },
       kErrArtifactSignature},
      {"artifacts checked in order", [&](Manifest& m) {
         m.artifacts.push_back(signer.artifact("linux-x64", "", "x"));
         m.artifacts[0].sha256 = "bad";
       }, kErrArtifactHash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = validManifest();
    c.change(m);
    if (c.resign) signer.signManifest(m);
    const auto verified = VerifyManifest(signer.publicKey(), m);
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << verified.error().text();
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().text(), c.error);
    }
  }
  EXPECT_EQ(VerifyManifest(signer.publicKey().substr(1), validManifest()).error().text(), kErrAuthority);
}

TEST(VerifyManifest, ValidNowWithinClockSkewAndBeforeExpiry) {
  const Signer signer = Signer::fixed();
  const UpdateSettings settings = testing::testUpdateSettings();
  const auto publishedAt = [&](Duration fromNow) {
    return testing::signedManifest(signer, "2.0.0", {signer.artifact("windows-x64", "v2.zip", kArchive)},
                                   kNow + fromNow, std::chrono::days(1));
  };
  struct Case {
    const char* name;
    Manifest manifest;
    WallTime at;
    bool accepted;
  };
  const Manifest day = publishedAt(-std::chrono::hours(1));
  const WallTime expiry = kNow - std::chrono::hours(1) + std::chrono::days(1);
  const std::vector<Case> cases = {
      {"published 4 minutes ahead", publishedAt(std::chrono::minutes(4)), kNow, true},
      {"published 5 minutes ahead", publishedAt(std::chrono::minutes(5)), kNow, true},
      {"published 6 minutes ahead", publishedAt(std::chrono::minutes(6)), kNow, false},
      {"just before expiry", day, expiry - 1ns, true},
      {"at expiry", day, expiry, false},
      {"after expiry", day, expiry + std::chrono::hours(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = trustedManifest(settings, c.manifest, c.at);
    if (c.accepted) {
      ASSERT_TRUE(key) << key.error().text();
      EXPECT_EQ(*key, signer.publicKey());
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().text(), kErrNotTrusted);
    }
  }
}

TEST(VerifyManifest, TrustFollowsTheKeyList) {
  const Signer fixed = Signer::fixed();
  const Signer other = Signer::other();
  const std::string a = base64::encode(std::string(32, 'a'));
  const UpdateSettings withRotation{.publicKey = fixed.publicKeyBase64(),
                                    .additionalPublicKeys = a + "," + other.publicKeyBase64()};

  const auto rotated = trustedManifest(withRotation, validManifest(other), kNow);
  ASSERT_TRUE(rotated) << rotated.error().text();
  EXPECT_EQ(*rotated, other.publicKey());
  EXPECT_EQ(*trustedManifest(withRotation, validManifest(fixed), kNow), fixed.publicKey());

  // One error for every refusal, whatever each key found.
  const auto refused = trustedManifest(testing::testUpdateSettings(), validManifest(other), kNow);
  EXPECT_EQ(refused.error().text(), kErrNotTrusted);
  Manifest bad = validManifest(fixed);
  bad.schema = 3;
  EXPECT_EQ(trustedManifest(withRotation, bad, kNow).error().text(), kErrNotTrusted);

  // A key list that cannot be built refuses even a manifest its embedded key signed.
  struct Case {
    const char* name;
    std::string rotation;
  };
  for (const Case& c : {Case{"four rotation keys", a + "," + a + "," + a + "," + a},
                        Case{"a rotation key of 31 bytes", base64::encode(std::string(31, 'a'))}}) {
    SCOPED_TRACE(c.name);
    const UpdateSettings broken{.publicKey = fixed.publicKeyBase64(), .additionalPublicKeys = c.rotation};
    EXPECT_EQ(trustedManifest(broken, validManifest(fixed), kNow).error().text(), kErrRotationAuthority);
  }
  EXPECT_EQ(trustedManifest(UpdateSettings{}, validManifest(fixed), kNow).error().text(), kErrEmbeddedKeyInvalid);
}

TEST(VerifyArtifact, SizeDigestAndSignature) {
  const Signer signer = Signer::fixed();
  const Artifact artifact = signer.artifact("windows-x64", "v2.zip", kArchive);
  Artifact upper = artifact;
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Artifact otherDigest = artifact;
  otherDigest.sha256 = hex::encode(sha256("other"));
  struct Case {
    const char* name;
    std::string archive;
    Artifact artifact;
    std::string key;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"intact", kArchive, artifact, signer.publicKey(), ""},
      {"upper-case digest", kArchive, upper, signer.publicKey(), ""},
      {"one byte longer", kArchive + "x", artifact, signer.publicKey(), "artifact size mismatch: expected 13, got 14"},
      {"one byte shorter", kArchive.substr(1), artifact, signer.publicKey(), "artifact size mismatch: expected 13, got 12"},
      {"flipped byte", "Archive bytes", artifact, signer.publicKey(), kErrArtifactSHA256},
      {"other digest", kArchive, otherDigest, signer.publicKey(), kErrArtifactSHA256},
      {"signed by another key", kArchive, Signer::other().artifact("windows-x64", "v2.zip", kArchive),
       signer.publicKey(), kErrArtifactRejected},
      {"checked with another key", kArchive, artifact, Signer::other().publicKey(), kErrArtifactRejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verified = VerifyArtifact(c.archive, c.key, c.artifact);
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << verified.error().text();
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().text(), c.error);
    }
  }
}

TEST(FindArtifact, MatchesThePlatformExactly) {
  const Signer signer = Signer::fixed();
  const Manifest m = testing::signedManifest(
      signer, "2.0.0", {signer.artifact("windows-arm64", "a.zip", "a"), signer.artifact("windows-x64", "b.zip", "b")}, kNow);
  EXPECT_EQ(FindArtifact("windows-x64", m)->url, "b.zip");
  EXPECT_EQ(FindArtifact("Windows-x64", m).error().text(), "manifest has no artifact for Windows-x64");
  EXPECT_EQ(FindArtifact("windows-amd64", m).error().text(), "manifest has no artifact for windows-amd64");
}

}  // namespace
}  // namespace vrel::updatefeed
