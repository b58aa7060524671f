#include "updatefeed/installation.h"

#include <filesystem>
#include <set>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "installlayout/payload_names.h"
#include "unicode/unicode.h"
#include "updatefeed/keys.h"
#include "updatefeed/manifest.h"
#include "updatefeed/texts.h"
#include "updatefeed/update_files.h"

namespace vrel::updatefeed {
namespace {

constexpr json::Mode kInventoryReadMode{.unknownKeys = json::UnknownKeys::kIgnore};
constexpr size_t kHashChunk = 64 * 1024;

bool wellFormedFor(const Inventory& inv, std::string_view version) {
  return inv.format == kInventoryFormat && inv.version == version && inv.files.size() >= kMinInventoryEntries &&
         inv.files.size() <= kMaxInventoryEntries;
}

Result<void> verifyInventorySignature(const UpdateSettings& settings, const Inventory& inv) {
  const std::vector<std::string> keys = TRY(trustedKeys(settings));
  const std::string signature = TRY(base64::decode(inv.signature));
  const std::string payload = inventoryPayload(inv);
  for (const std::string& key : keys) {
    if (ed25519Verify(key, payload, signature)) return ok();
  }
  return Error(kErrInstallationSignature);
}

}  // namespace

void encodeJson(json::Writer& w, const InventoryEntry& e) {
  auto o = w.object();
  o.field("name", e.name);
  o.field("sha256", e.sha256);
  o.field("size", e.size);
}

void encodeJson(json::Writer& w, const Inventory& inv) {
  auto o = w.object();
  o.field("format", inv.format);
  o.field("version", inv.version);
  o.field("files", inv.files);
  o.field("signature", inv.signature);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, InventoryEntry& e) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("name", e.name));
  TRY(r.field("sha256", e.sha256));
  TRY(r.field("size", e.size));
  return r.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Inventory& inv) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("format", inv.format));
  TRY(r.field("version", inv.version));
  TRY(r.field("files", inv.files));
  TRY(r.field("signature", inv.signature));
  return r.finish();
}

std::string inventoryPayload(const Inventory& inv) {
  Inventory unsigned_ = inv;
  unsigned_.signature.clear();
  // Texts and integers alone: the writer cannot refuse them.
  return json::encode(unsigned_).value();
}

Result<FileDigest> fileDigest(const std::string& path) {
  // A link is refused rather than hashed in place of the file it points to.
  auto opened = openRegularFile(path);
  if (!opened) {
    if (opened.error().is(kLinkRefused) || opened.error().is(kNotRegularFile)) return Error(kErrExecutableTypeOrSize);
    return opened.error();
  }
  if (opened->size < 1 || opened->size > static_cast<uint64_t>(MaxArtifactBytes)) return Error(kErrExecutableTypeOrSize);

  Sha256 hash;
  FdReader file(opened->fd.get(), path);
  std::string chunk(kHashChunk, '\0');
  std::int64_t total = 0;
  for (;;) {
    auto n = file.read(chunk);
    if (!n) {
      if (n.error().is(kEndOfStream)) break;
      return n.error();
    }
    total += static_cast<std::int64_t>(*n);
    if (total > MaxArtifactBytes) return Error(kErrOversizedExecutable);
    hash.update(std::string_view(chunk.data(), *n));
  }
  return FileDigest{.sha256 = hex::encode(hash.finish()), .bytes = total};
}

bool isSignedFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
  // Windows drops a final dot or blank, so "a.exe." would open "a.exe".
  return name.back() != '.' && name.back() != ' ';
}

Result<void> VerifyInstallation(const UpdateSettings& settings, const std::string& root, std::string_view version) {
  const auto bytes = readBoundedFile(pathText(utf8Path(root) / installlayout::kAttestationFile), kMaxInventoryBytes);
  if (!bytes) return Error(kErrAttestationUnreadable);
  const auto inventory = json::decode<Inventory>(*bytes, kInventoryReadMode);
  if (!inventory || !wellFormedFor(*inventory, version)) return Error(kErrAttestationInvalid);
  TRY(verifyInventorySignature(settings, *inventory));

  std::set<std::string> recorded;
  for (const InventoryEntry& entry : inventory->files) {
    if (!isSignedFileName(entry.name) || !recorded.insert(unicode::toLower(entry.name)).second) {
      return Error(kErrSignedPath);
    }
    const auto digest = fileDigest(pathText(utf8Path(root) / utf8Path(entry.name)));
    if (!digest || digest->sha256 != entry.sha256 || digest->bytes != entry.size) {
      return Error(kErrIntegrityRejected + entry.name);
    }
  }
  for (const std::string& required : installlayout::requiredPayloadNames(version)) {
    if (!recorded.contains(unicode::toLower(required))) return Error(kErrIncompleteSet);
  }
  return ok();
}

}  // namespace vrel::updatefeed
