// The installation check: the signed inventory "payload-attestation.json" of a payload
// folder lists every file of one version with its size and SHA-256, and the check holds the
// folder to it. The launcher, the user interface and the update client run it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "updatefeed/settings.h"

namespace vrel::updatefeed {

inline constexpr char kInventoryFormat[] = "vrel-windows-payload-v1";
inline constexpr size_t kMaxInventoryBytes = 65'536;
inline constexpr size_t kMinInventoryEntries = 6;
inline constexpr size_t kMaxInventoryEntries = 16;

struct InventoryEntry {
  std::string name{};    // a bare file name, unique without regard to letter case
  std::string sha256{};  // 64 lower-case hexadecimal digits
  std::int64_t size = 0;

  friend bool operator==(const InventoryEntry&, const InventoryEntry&) = default;
};

struct Inventory {
  std::string format{};
  std::string version{};
  std::vector<InventoryEntry> files{};
  std::string signature{};  // standard Base64 of the Ed25519 signature over inventoryPayload

  friend bool operator==(const Inventory&, const Inventory&) = default;
};

void encodeJson(json::Writer& w, const InventoryEntry& e);
void encodeJson(json::Writer& w, const Inventory& inv);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, InventoryEntry& e);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Inventory& inv);

// The bytes the inventory's signature covers: the fixed compact form (as the manifest's)
// with an empty signature.
std::string inventoryPayload(const Inventory& inv);

struct FileDigest {
  std::string sha256;  // lower-case hexadecimal
  std::int64_t bytes = 0;
};

// A regular file (a link is not followed) of 1 to MaxArtifactBytes bytes, hashed whole; else
// "invalid executable type or size", or "oversized executable" when it grew past the limit.
Result<FileDigest> fileDigest(const std::string& path);

// True when the inventory may name `name`: a bare file name that Windows would not read
// as another one (no "/", "\" or ":", no NUL, not "", "." or "..", no final dot or blank).
bool isSignedFileName(std::string_view name);

// Holds the payload folder `root` to its inventory for `version`, the first failure
// deciding: the inventory is readable, well formed for that version with 6 to 16 entries,
// signed by a trusted key; every entry names a distinct bare file whose size and digest
// match; and the six required files of the version are listed.
Result<void> VerifyInstallation(const UpdateSettings& settings, const std::string& root, std::string_view version);

}  // namespace vrel::updatefeed
