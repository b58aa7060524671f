#include "identity/identity.h"

#include <utility>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/json.h"
#include "base/utf8.h"
#include "identity/certificate.h"
#include "unicode/unicode.h"

namespace vrel::identity {
namespace {

constexpr std::string_view kSealedPrefix = "sealed:v1:";
constexpr size_t kMaxIdentityFileBytes = 1024 * 1024;
constexpr size_t kMaxNameCodePoints = 64;
constexpr std::string_view kCommonNamePrefix = "Vrel Fernlink ";
// X.509 bounds a common name to 64 characters, which the prefix and a long name together pass.
constexpr size_t kMaxCommonNameCodePoints = 64;

// identity.json as it lies on disk; keys in the file's order.
struct DiskIdentity {
  int64_t Schema = 0;
  std::string Name;
  std::string Platform;
  std::string HostBinding;
  std::string CertificateDER;
  std::string PrivateKeyPKCS8;
};

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DiskIdentity& d) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("schema", d.Schema));
  TRY(r.field("name", d.Name));
  TRY(r.field("platform", d.Platform));
  TRY(r.field("host_binding", d.HostBinding));
  TRY(r.field("certificate_der", d.CertificateDER));
  TRY(r.field("private_key_pkcs8", d.PrivateKeyPKCS8));
  return r.finish();
}

// Files of earlier versions carry keys this one no longer knows: they are ignored.
constexpr json::Mode kLenient{.unknownKeys = json::UnknownKeys::kIgnore, .duplicates = json::Duplicates::kLastWins};

std::string keyLabel(const DiskIdentity& d) {
  std::string label = "identity:" + d.CertificateDER;
  if (!d.HostBinding.empty()) label += ":" + d.HostBinding;
  return label;
}

bool isBinding(std::string_view binding) { return binding.size() == 64 && hex::decode(binding).has_value(); }

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

Result<Identity> fromParts(const DiskIdentity& record, std::string certificateDer, std::string keyDer) {
  TRY(checkKeyPair(certificateDer, keyDer));
  net::TlsCertificate certificate = TRY(net::TlsCertificate::fromDer({certificateDer}, keyDer));
  std::string fingerprint = sha256(certificateDer);
  std::string id = DeviceID(fingerprint);
  return Identity{.ID = std::move(id),
                  .Name = normalizeName(record.Name),
                  .Platform = record.Platform,
                  .Certificate = std::move(certificate),
                  .LeafDER = std::move(certificateDer),
                  .Fingerprint = std::move(fingerprint)};
}

// The identity of a record whose key was opened: the record is read as a whole new file
// would be, strictly, and the key must belong to the certificate.
Result<Identity> parseDisk(const DiskIdentity& record, std::string_view openedKey) {
  if (record.Schema != SchemaVersion) {
    return Error("unsupported identity schema " + std::to_string(record.Schema));
  }
  auto der = base64::decodeRaw(record.CertificateDER);
  if (!der) return wrap(der.error(), "decode certificate");
  auto key = base64::decodeRaw(openedKey);
  if (!key) return wrap(key.error(), "decode private key");
  return fromParts(record, std::move(*der), std::move(*key));
}

// The certificate's name: the device name is cut to what fits. Peers pin the certificate's
// hash and never read its names, so the cut changes nothing they compare.
std::string commonNameFor(std::string_view deviceName) {
  const std::string_view fits =
      utf8::cutToCodePoints(deviceName, kMaxCommonNameCodePoints - kCommonNamePrefix.size());
  return std::string(kCommonNamePrefix) + utf8::replaceInvalid(fits);
}

// A new identity's record, its key still in the clear: the caller seals it before writing.
Result<DiskIdentity> create(std::string_view preferredName, std::string_view platform) {
  DiskIdentity record;
  record.Schema = SchemaVersion;
  record.Name = normalizeName(preferredName);
  record.Platform = std::string(platform);
  const CertificateParts parts =
      TRY(createCertificate(commonNameFor(record.Name), std::chrono::system_clock::now()));
  record.CertificateDER = base64::encodeRaw(parts.der);
  record.PrivateKeyPKCS8 = base64::encodeRaw(parts.keyPkcs8);
  return record;
}

// Binds the record to `binding` and seals its clear key under the label that names both.
Result<void> bindAndSeal(DiskIdentity& record, std::string_view clearKey, std::string_view binding,
                         Protector& protector) {
  record.HostBinding = std::string(binding);
  record.PrivateKeyPKCS8 = TRY(protector.Seal(keyLabel(record), clearKey));
  return ok();
}

void encodeJson(json::Writer& w, const DiskIdentity& d) {
  auto o = w.object();
  o.field("schema", d.Schema);
  o.field("name", d.Name);
  o.field("platform", d.Platform);
  o.omitEmpty("host_binding", d.HostBinding);  // files of earlier versions have none
  o.field("certificate_der", d.CertificateDER);
  o.field("private_key_pkcs8", d.PrivateKeyPKCS8);
}

std::string temporaryOf(const std::string& path) { return path + ".tmp"; }

// identity.json is replaced through "identity.json.tmp", flushed before the rename so that a
// crash leaves the old file or the new one whole.
Result<void> writeAtomicPrivate(const std::string& path, std::string_view bytes) {
  return replaceFileThrough(path, temporaryOf(path), bytes,
                            {.write = "write temporary identity",
                             .protect = "restrict identity permissions",
                             .commit = "commit identity"});
}

Result<DiskIdentity> readRecord(const std::string& path) {
  const std::string bytes = TRY(readFileBounded(path, kMaxIdentityFileBytes));
  return json::decode<DiskIdentity>(bytes, kLenient);
}

}  // namespace

std::string DeviceID(std::string_view fingerprint) {
  if (fingerprint.size() < 16) return {};
  return hex::encode(fingerprint.substr(0, 16));
}

std::string normalizeName(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::string_view trimmed = unicode::trimSpace(text);
  if (trimmed.empty()) return "Ordinateur";
  if (utf8::countCodePoints(trimmed) <= kMaxNameCodePoints) return std::string(trimmed);
  // Trimmed again after the cut, so that a cleaned name is clean: peers refuse a name that
  // cleaning would change, and a cut can end in a blank.
  const std::string cut = utf8::replaceInvalid(utf8::cutToCodePoints(trimmed, kMaxNameCodePoints));
  return std::string(unicode::trimSpace(cut));
}

Result<Identity> LoadOrCreateProtectedBound(std::string_view directory, std::string_view preferredName,
                                            std::string_view platform, Protector& protector,
                                            std::string_view binding) {
  if (!isBinding(binding)) return Error("invalid machine binding");
  if (directory.empty()) return Error("identity directory is required");
  if (auto made = makeFolders(std::string(directory), 0700); !made) {
    return wrap(made.error(), "create identity directory");
  }
  const std::string path = joinPath(directory, kIdentityFile);
  removeLeftoverTemporary(temporaryOf(path));
  auto bytes = readFileBounded(path, kMaxIdentityFileBytes);
  if (bytes) {
    DiskIdentity record = TRY(json::decode<DiskIdentity>(*bytes, kLenient));
    if (!record.HostBinding.empty() && record.HostBinding != binding) return Error::of(ErrForeignHost);
    const std::string key = TRY(protector.Open(keyLabel(record), record.PrivateKeyPKCS8));
    Identity identity = TRY(parseDisk(record, key));
    if (!record.PrivateKeyPKCS8.starts_with(kSealedPrefix) || record.HostBinding.empty()) {
      TRY(bindAndSeal(record, key, binding, protector));
      TRY(writeAtomicPrivate(path, TRY(json::encodeIndented(record))));
    }
    return identity;
  }
  if (!bytes.error().is(kNotExist)) return wrap(bytes.error(), "read identity");

  DiskIdentity record = TRY(create(preferredName, platform.empty() ? "windows" : platform));
  const std::string clearKey = record.PrivateKeyPKCS8;
  Identity identity = TRY(parseDisk(record, clearKey));
  TRY(bindAndSeal(record, clearKey, binding, protector));
  TRY(writeAtomicPrivate(path, TRY(json::encodeIndented(record)) + "\n"));
  return identity;
}

Result<Identity> ReplaceForeignHost(std::string_view directory, std::string_view preferredName,
                                    std::string_view platform, Protector* protector,
                                    std::string_view binding) {
  if (protector == nullptr || !isBinding(binding)) return Error("protected machine binding required");
  const std::string path = joinPath(directory, kIdentityFile);
  const DiskIdentity old = TRY(readRecord(path));
  if (old.HostBinding.empty() || old.HostBinding == binding) {
    return Error("identity does not belong to a different computer");
  }
  // The old identity must be whole and open under this vault before anything changes.
  const std::string oldKey = TRY(protector->Open(keyLabel(old), old.PrivateKeyPKCS8));
  TRY(parseDisk(old, oldKey));

  DiskIdentity record = TRY(create(preferredName, platform));
  const std::string clearKey = record.PrivateKeyPKCS8;
  Identity identity = TRY(parseDisk(record, clearKey));
  TRY(bindAndSeal(record, clearKey, binding, *protector));
  const std::string text = TRY(json::encodeIndented(record)) + "\n";

  // The backup is a second name of the old file, and the new file then replaces the old one by
  // a rename: identity.json is never missing, also when the process dies in between.
  const std::string backup = path + ".previous-host-" + hex::encode(TRY(randomBytes(8)));
  TRY(linkFile(path, backup));
  if (auto written = writeAtomicPrivate(path, text); !written) {
    (void)removeFile(backup);  // the old identity is still in place; the write error is what matters
    return written.error();
  }
  return identity;
}

}  // namespace vrel::identity
