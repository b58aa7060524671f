#include "updatefeed/manifest.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "updatefeed/test_signer.h"
#include "updatefeed/verify.h"

namespace vrel::updatefeed {
namespace {

const std::string kDigest(64, 'a');
const std::string kArtifactSignature = base64::encode(std::string(64, 's'));

// Escapes of every kind the signed form names: HTML characters, U+2028, the short control
// escapes, another control character, a quote, a backslash and plain UTF-8.
const std::string kNotes = "Notes <b>&amp;</b>\u2028line\bback\x1f" "end \"q\" \\ \xC3\xA9\n\t";
const std::string kNotesSigned =
    R"(Notes \u003cb\u003e\u0026amp;\u003c/b\u003e\u2028line\bback\u001fend \"q\" \\ )" "\xC3\xA9" R"(\n\t)";

Manifest sample() {
  return Manifest{
      .schema = 1,
      .channel = "preview",
      .version = "1.4.0-beta.2",
      .publishedAt = "2026-01-10T08:00:00Z",
      .expiresAt = "2026-01-17T08:00:00Z",
      .notes = kNotes,
      .artifacts = {{.platform = "windows-x64", .url = "files/a.zip", .sha256 = kDigest, .size = 42,
                     .signature = kArtifactSignature}},
      .signature = "set by the signer",
  };
}

TEST(Manifest, SignedBytesFollowTheFixedForm) {
  const std::string artifact =
      R"({"platform":"windows-x64","url":"files/a.zip","sha256":")" + kDigest + R"(","size":42,)"
      R"("signature":")" + kArtifactSignature + R"("})";
  Manifest m = sample();
  EXPECT_EQ(manifestPayload(m), R"({"schema":1,"channel":"preview","version":"1.4.0-beta.2",)"
                                R"("published_at":"2026-01-10T08:00:00Z","expires_at":"2026-01-17T08:00:00Z",)"
                                R"("notes":")" + kNotesSigned + R"(","artifacts":[)" + artifact +
                                    R"(],"signature":""})");
  EXPECT_EQ(serializeManifest(m), R"({"schema":1,"channel":"preview","version":"1.4.0-beta.2",)"
                                  R"("published_at":"2026-01-10T08:00:00Z","expires_at":"2026-01-17T08:00:00Z",)"
                                  R"("notes":")" + kNotesSigned + R"(","artifacts":[)" + artifact +
                                      R"(],"signature":"set by the signer"})");
  m.expiresAt.clear();
  EXPECT_EQ(manifestPayload(m), R"({"schema":1,"channel":"preview","version":"1.4.0-beta.2",)"
                                R"("published_at":"2026-01-10T08:00:00Z",)"
                                R"("notes":")" + kNotesSigned + R"(","artifacts":[)" + artifact +
                                    R"(],"signature":""})");
}

TEST(Manifest, ReceivedFormDoesNotMatterOnlyContent) {
  // The signer signs the fixed form written out by hand; the manifest arrives reordered,
  // spaced, with keys in other cases and its characters escaped differently.
  const testing::Signer signer = testing::Signer::fixed();
  const std::string fixedForm =
      R"({"schema":1,"channel":"preview","version":"1.4.0-beta.2","published_at":"2026-01-10T08:00:00Z",)"
      R"("expires_at":"2026-01-17T08:00:00Z","notes":")" + kNotesSigned +
      R"(","artifacts":[{"platform":"windows-x64","url":"files/a.zip","sha256":")" + kDigest +
      R"(","size":42,"signature":")" + kArtifactSignature + R"("}],"signature":""})";
  const std::string received = "\n{ \"signature\" : \"" + signer.signBase64(fixedForm) + "\",\r\n" +
                               R"(  "Artifacts": [ { "size": 42, "SHA256": ")" + kDigest +
                               R"(", "signature": ")" + kArtifactSignature +
                               R"(", "url": "files/a.zip", "platform": "windows-x64" } ],)" +
                               R"(  "notes": "Notes <b>\u0026amp;</b>\u2028line\u0008back\u001Fend \"q\" \\ \u00e9\n\u0009",)" +
                               R"(  "expires_at": "2026-01-17T08:00:00Z", "Published_At": "2026-01-10T08:00:00Z",)" +
                               R"(  "version": "1.4.0-beta.2", "channel": "preview", "schema": 1 }  )" + "\n";
  const auto decoded = decodeManifest(received);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_FALSE(decoded->trailingData);
  EXPECT_EQ(manifestPayload(decoded->manifest), fixedForm);
  EXPECT_TRUE(VerifyManifest(signer.publicKey(), decoded->manifest));
}

TEST(Manifest, DecodingIsStrict) {
  const std::string valid = serializeManifest(sample());
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: decodes
    bool trailing = false;
  };
  const std::vector<Case> cases = {
      {"fixed form", valid, ""},
      {"white space after the object", valid + " \n\t\r", ""},
      {"second value after the object", valid + "{}", "", true},
      {"text after the object", valid + " x", "", true},
      {"unknown key", R"({"schema":1,"mirror":"x"})", R"(json: unknown field "mirror")"},
      {"unknown key in an artifact", R"({"artifacts":[{"platform":"p","arch":"x"}]})", R"(json: unknown field "arch")"},
      {"repeated key", R"({"version":"1.0.0","version":"9.0.0"})", R"(json: duplicate field "version")"},
      {"repeated key in another case", R"({"version":"1.0.0","VERSION":"9.0.0"})", R"(json: duplicate field "VERSION")"},
      {"repeated key in an artifact", R"({"artifacts":[{"size":1,"Size":2}]})", R"(json: duplicate field "Size")"},
      {"integer with a fraction", R"({"schema":1.0})",
       R"(json: cannot unmarshal number 1.0 into field "schema" of type int64)"},
      {"integer with an exponent", R"({"artifacts":[{"size":1e3}]})",
       R"(json: cannot unmarshal number 1e3 into field "size" of type int64)"},
      {"text for an integer", R"({"schema":"1"})", R"(json: cannot unmarshal string into field "schema" of type int64)"},
      {"not an object", "[]", "json: cannot unmarshal array into value of type object"},
      {"invalid UTF-8", "{\"notes\":\"\xFF\"}", "invalid UTF-8 in string literal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decodeManifest(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded) << decoded.error().text();
      EXPECT_EQ(decoded->trailingData, c.trailing);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().text(), c.error);
    }
  }
  EXPECT_EQ(decodeManifest(valid)->manifest, sample());
}

TEST(Manifest, CheckResultLeavesOutEmptyTexts) {
  const CheckResult full{.available = true, .currentVersion = "1.0.0", .version = "1.1.0", .notes = "n",
                         .manifestURL = "https://u/m.json", .artifact = sample().artifacts[0]};
  const std::string artifact = *json::encode(sample().artifacts[0]);
  EXPECT_EQ(*json::encode(full), R"({"available":true,"current_version":"1.0.0","version":"1.1.0","notes":"n",)"
                                 R"("manifest_url":"https://u/m.json","artifact":)" + artifact + "}");
  EXPECT_EQ(*json::encode(CheckResult{.currentVersion = "1.0.0"}),
            R"({"available":false,"current_version":"1.0.0",)"
            R"("artifact":{"platform":"","url":"","sha256":"","size":0,"signature":""}})");
}

}  // namespace
}  // namespace vrel::updatefeed
