#include "updatefeed/verify.h"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/format.h"
#include "unicode/unicode.h"
#include "updatefeed/keys.h"
#include "updatefeed/texts.h"
#include "updatefeed/version.h"

namespace vrel::updatefeed {
namespace {

// A time the clock cannot hold is refused, not moved to the nearest one it can: the feed's
// interval must be the one its publisher signed.
std::optional<WallTime> parseManifestTime(std::string_view text) {
  auto t = parseTimeWithinClock(text);
  if (!t || !*t) return std::nullopt;  // the zero time lies outside any sensible interval
  return **t;
}

bool isHexDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::optional<std::string> decodeSignature(std::string_view text) {
  auto bytes = base64::decode(text);
  if (!bytes || bytes->size() != kEd25519SignatureBytes) return std::nullopt;
  return *std::move(bytes);
}

Result<void> verifyArtifactEntries(const Manifest& m) {
  std::set<std::string_view> platforms;
  for (const Artifact& a : m.artifacts) {
    if (!platforms.insert(a.platform).second) return Error(kErrDuplicatePlatform + quote(a.platform));
    if (a.platform.empty() || a.url.empty() || a.size < 1 || a.size > MaxArtifactBytes) {
      return Error(kErrArtifactMetadata);
    }
    if (!isHexDigest(a.sha256)) return Error(kErrArtifactHash);
    if (!decodeSignature(a.signature)) return Error(kErrArtifactSignature);
  }
  return ok();
}

std::string lowerHex(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return (c >= 'A' && c <= 'F') ? c - 'A' + 'a' : c; });
  return out;
}

}  // namespace

Result<void> VerifyManifest(std::string_view publicKey, const Manifest& m) {
  if (publicKey.size() != kEd25519PublicKeyBytes) return Error(kErrAuthority);
  if (m.schema != Schema || m.channel != kChannel || !isPreviewVersion(unicode::trimSpace(m.version))) {
    return Error(kErrMetadata);
  }
  if (m.notes.size() > kMaxNotesBytes || m.artifacts.empty() || m.artifacts.size() > kMaxArtifacts) {
    return Error(kErrPreviewLimits);
  }
  const auto published = parseManifestTime(m.publishedAt);
  const auto expires = parseManifestTime(m.expiresAt);
  // Two held times can lie further apart than a duration counts, so the interval is compared,
  // never subtracted; adding the maximum validity stays within the clock's range.
  if (!published || !expires || *expires <= *published || *expires > *published + kMaxValidity) {
    return Error(kErrValidityInterval);
  }
  const auto signature = decodeSignature(m.signature);
  if (!signature) return Error(kErrSignatureInvalid);
  if (!ed25519Verify(publicKey, manifestPayload(m), *signature)) return Error(kErrSignatureRejected);
  return verifyArtifactEntries(m);
}

Result<void> verifyManifestAt(std::string_view publicKey, const Manifest& m, WallTime now) {
  TRY(VerifyManifest(publicKey, m));
  // Both times parsed in VerifyManifest.
  const WallTime published = *parseManifestTime(m.publishedAt);
  const WallTime expires = *parseManifestTime(m.expiresAt);
  if (now < published - kClockSkew || now >= expires) return Error(kErrNotTrusted);
  return ok();
}

Result<std::string> trustedManifest(const UpdateSettings& settings, const Manifest& m, WallTime now) {
  for (std::string& key : TRY(trustedKeys(settings))) {
    if (verifyManifestAt(key, m, now)) return std::move(key);
  }
  return Error(kErrNotTrusted);
}

Result<Artifact> FindArtifact(std::string_view platform, const Manifest& m) {
  const auto found = std::find_if(m.artifacts.begin(), m.artifacts.end(),
                                  [&](const Artifact& a) { return a.platform == platform; });
  if (found == m.artifacts.end()) return Error(kErrNoArtifact + std::string(platform));
  return *found;
}

Result<void> VerifyArtifact(std::string_view archive, std::string_view publicKey, const Artifact& artifact) {
  if (static_cast<std::int64_t>(archive.size()) != artifact.size) {
    return Error(fmt::format("artifact size mismatch: expected {}, got {}", artifact.size, archive.size()));
  }
  if (hex::encode(sha256(archive)) != lowerHex(artifact.sha256)) return Error(kErrArtifactSHA256);
  const auto signature = decodeSignature(artifact.signature);
  if (!signature || !ed25519Verify(publicKey, archive, *signature)) return Error(kErrArtifactRejected);
  return ok();
}

}  // namespace vrel::updatefeed
