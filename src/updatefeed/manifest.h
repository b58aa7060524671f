// The signed update manifest, its artifacts and the check result, with their one fixed
// serialisation: the signed bytes are recomputed from the content, never taken as received.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vrel::updatefeed {

inline constexpr std::int64_t Schema = 1;
inline constexpr char kChannel[] = "preview";
inline constexpr std::int64_t MaxArtifactBytes = 268'435'456;
inline constexpr std::int64_t MaxManifestBytes = 1'048'576;
inline constexpr size_t kMaxNotesBytes = 16'384;
inline constexpr size_t kMaxArtifacts = 8;
inline constexpr char kManifestSuffix[] = ".manifest.json";

struct Artifact {
  std::string platform{};
  std::string url{};        // absolute, or relative to the manifest's URL
  std::string sha256;     // 64 hexadecimal digits, either case
  std::int64_t size = 0;  // 1 to MaxArtifactBytes
  std::string signature{};  // standard Base64 of the Ed25519 signature over the archive

  friend bool operator==(const Artifact&, const Artifact&) = default;
};

struct Manifest {
  std::int64_t schema = 0;
  std::string channel{};
  std::string version{};
  std::string publishedAt{};  // RFC 3339
  std::string expiresAt{};    // RFC 3339; left out of the serialisation when empty
  std::string notes{};
  std::vector<Artifact> artifacts{};
  std::string signature{};  // standard Base64 of the Ed25519 signature over manifestPayload

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct CheckResult {
  bool available = false;
  std::string currentVersion{};
  std::string version{};
  std::string notes{};
  std::string manifestURL{};
  Artifact artifact{};
};

void encodeJson(json::Writer& w, const Artifact& a);
void encodeJson(json::Writer& w, const Manifest& m);
void encodeJson(json::Writer& w, const CheckResult& r);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Artifact& a);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Manifest& m);

// The manifest in the fixed compact form, signature included: how a downloaded manifest
// is saved and served.
std::string serializeManifest(const Manifest& m);

// The bytes the manifest's signature covers: the fixed form with an empty signature.
std::string manifestPayload(const Manifest& m);

// A manifest read strictly from the start of `text`: keys matched without regard to letter
// case, unknown or repeated keys refused, integers without fraction or exponent.
struct DecodedManifest {
  Manifest manifest;
  bool trailingData = false;  // something other than white space follows the object
};
Result<DecodedManifest> decodeManifest(std::string_view text);

}  // namespace vrel::updatefeed
