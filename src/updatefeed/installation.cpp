#include "updatefeed/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/fd.h"
#include "installlayout/payload_names.h"
#include "unicode/unicode.h"
#include "updatefeed/keys.h"
#include "updatefeed/manifest.h"
#include "updatefeed/texts.h"
#include "updatefeed/update_files.h"

namespace vrel::updatefeed {
namespace {

namespace fs = std::filesystem;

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
  // O_NOFOLLOW: a link is refused rather than hashed in place of the file it points to.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) return Error(kErrExecutableTypeOrSize);
    return Error::file("open", path, systemError(errno));
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return Error::file("stat", path, systemError(errno));
  if (!S_ISREG(st.st_mode) || st.st_size < 1 || st.st_size > MaxArtifactBytes) return Error(kErrExecutableTypeOrSize);

  Sha256 hash;
  std::string chunk(kHashChunk, '\0');
  std::int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::file("read", path, systemError(errno));
    }
    if (n == 0) break;
    total += n;
    if (total > MaxArtifactBytes) return Error(kErrOversizedExecutable);
    hash.update(std::string_view(chunk.data(), static_cast<size_t>(n)));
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
  const auto bytes = readBoundedFile((fs::path(root) / installlayout::kAttestationFile).string(), kMaxInventoryBytes);
  if (!bytes) return Error(kErrAttestationUnreadable);
  const auto inventory = json::decode<Inventory>(*bytes, kInventoryReadMode);
  if (!inventory || !wellFormedFor(*inventory, version)) return Error(kErrAttestationInvalid);
  TRY(verifyInventorySignature(settings, *inventory));

  std::set<std::string> recorded;
  for (const InventoryEntry& entry : inventory->files) {
    if (!isSignedFileName(entry.name) || !recorded.insert(unicode::toLower(entry.name)).second) {
      return Error(kErrSignedPath);
    }
    const auto digest = fileDigest((fs::path(root) / entry.name).string());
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
