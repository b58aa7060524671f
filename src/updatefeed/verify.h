// Whether a manifest and its archives may be trusted: content, signatures and validity.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "updatefeed/manifest.h"
#include "updatefeed/settings.h"

namespace vrel::updatefeed {

// A manifest may be trusted for at most this long after its publication.
inline constexpr auto kMaxValidity = std::chrono::days(14);
// A publication time this far ahead of the clock is still accepted.
inline constexpr auto kClockSkew = std::chrono::minutes(5);

// Content and signature of `m` under `publicKey` (raw 32 bytes), in a fixed order whose
// first failure decides. Dates are not held against the clock here.
Result<void> VerifyManifest(std::string_view publicKey, const Manifest& m);

// VerifyManifest, and publication − 5 min ≤ now < expiry.
Result<void> verifyManifestAt(std::string_view publicKey, const Manifest& m, WallTime now);

// The first trusted key under which `m` verifies and is valid at `now`. A key list that
// cannot be built fails with its own error; no key accepting gives one error that hides
// each key's reason.
Result<std::string> trustedManifest(const UpdateSettings& settings, const Manifest& m, WallTime now);

// The first artifact for exactly `platform`.
Result<Artifact> FindArtifact(std::string_view platform, const Manifest& m);

// Size, SHA-256 and Ed25519 signature of an archive against its artifact entry.
Result<void> VerifyArtifact(std::string_view archive, std::string_view publicKey, const Artifact& artifact);

}  // namespace vrel::updatefeed
