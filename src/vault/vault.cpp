#include "vault/vault.h"

#include <vector>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/folders.h"
#include "labels/labels.h"
#include "vault/machine_binding.h"

namespace vrel::vault {
namespace {

// identity.json and state.json stay far below this; a bigger file is not ours.
constexpr size_t kMaxDataFileBytes = 256 * 1024 * 1024;

std::string additionalData(std::string_view label) {
  std::string aad(labels::kVaultAdditionalData);
  aad += label;
  return aad;
}

// True when the data folder's file `name` holds a sealed value; a missing file holds none.
Result<bool> holdsSealedValue(const std::string& directory, std::string_view name) {
  auto bytes = readFileBounded(directory + "/" + std::string(name), kMaxDataFileBytes);
  if (!bytes) {
    if (bytes.error().is(kNotExist)) return false;
    return bytes.error();
  }
  return bytes->find(kSealedPrefix) != std::string::npos;
}

// The purpose part of a label ("pair", "identity"), so that a warning never carries the
// fingerprint or certificate text that follows it.
std::string_view labelPurpose(std::string_view label) { return label.substr(0, label.find(':')); }

std::string keyNameOf(const std::string& absolute) { return "vault-" + digest(absolute).substr(0, 32); }

}  // namespace

Result<Vault> newVault(std::string_view key, WarningSink warn) {
  if (key.size() != kAesGcmKeyBytes) {
    return Error("crypto/aes: invalid key size " + std::to_string(key.size()));
  }
  return Vault(std::string(key), std::move(warn));
}

Result<std::string> keyName(std::string_view directory) { return keyNameOf(TRY(absolutePath(directory))); }

Result<Vault> NewVault(std::string_view directory, WarningSink warn) {
  const std::string roaming = TRY(win::roamingConfigFolder());
  return NewVault(directory, win::SecureStorage(roaming + "/" + std::string(kKeyFolder)), std::move(warn));
}

Result<Vault> NewVault(std::string_view directory, const win::SecureStorage& storage, WarningSink warn) {
  const std::string absolute = TRY(absolutePath(directory));
  const std::string name = keyNameOf(absolute);
  storage.removeLeftovers(name);
  auto key = storage.read(name);
  if (key) return newVault(*key, std::move(warn));
  if (!key.error().is(kNotExist)) return key.error();

  // Without its key, every sealed value of the folder would be lost for good: refuse rather
  // than make a new key over them.
  for (std::string_view file : {"identity.json", "state.json"}) {
    if (TRY(holdsSealedValue(absolute, file))) return Error(std::string(kErrKeyMissing));
  }
  const std::string fresh = TRY(randomBytes(kAesGcmKeyBytes));
  TRY(storage.write(name, fresh));
  return newVault(fresh, std::move(warn));
}

Result<std::string> Vault::Seal(std::string_view label, std::string_view value) const {
  std::string sealed = TRY(randomBytes(kAesGcmNonceBytes));
  sealed += TRY(aesGcmSeal(key_, sealed, value, additionalData(label)));
  return std::string(kSealedPrefix) + base64::encodeRaw(sealed);
}

Result<std::string> Vault::Open(std::string_view label, std::string_view value) const {
  if (!value.starts_with(kSealedPrefix)) {
    if (!value.empty() && warn_) {
      warn_("protected value \"" + std::string(labelPurpose(label)) +
            "\" was stored in the clear; it is sealed at its next save");
    }
    return std::string(value);
  }
  auto bytes = base64::decodeRaw(value.substr(kSealedPrefix.size()));
  if (!bytes || bytes->size() < kAesGcmNonceBytes) return Error(std::string(kErrInvalidValue));
  std::string_view all(*bytes);
  if (all.size() < kAesGcmNonceBytes + kAesGcmTagBytes) return Error(std::string(kErrAuthentication));
  auto plain = aesGcmOpen(key_, all.substr(0, kAesGcmNonceBytes), all.substr(kAesGcmNonceBytes),
                          additionalData(label));
  if (!plain) return Error(std::string(kErrAuthentication));
  return std::move(*plain);
}

}  // namespace vrel::vault

namespace vrel::vault {
namespace {

// Base64 goes out in whole groups of three bytes; this many at a time.
constexpr size_t kOutBytes = 3u << 18;
// Read this much of a sealed text at a time: whole groups of four characters.
constexpr size_t kInChars = 1u << 20;

// The plain text's writer for SealTo: seals what it is given and writes the Base64 of the
// result to the output in large pieces.
class SealingWriter final : public Writer {
 public:
  SealingWriter(AesGcmSealer sealer, Writer& out) : sealer_(std::move(sealer)), out_(out) {}

  Result<void> write(std::string_view plain) override {
    while (!plain.empty()) {
      const std::string_view slice = plain.substr(0, kOutBytes);
      TRY(sealer_.update(slice, pending_));
      plain.remove_prefix(slice.size());
      if (pending_.size() >= kOutBytes) TRY(flush(false));
    }
    return ok();
  }
  // Bytes that go out as they are, before the ciphertext.
  void put(std::string_view bytes) { pending_ += bytes; }
  Result<void> finish() {
    pending_ += TRY(sealer_.finish());
    return flush(true);
  }

 private:
  // Writes every whole group of three bytes, and at the end the rest.
  Result<void> flush(bool last) {
    const size_t whole = last ? pending_.size() : pending_.size() / 3 * 3;
    TRY(out_.write(base64::encodeRaw(std::string_view(pending_).substr(0, whole))));
    pending_.erase(0, whole);
    return ok();
  }

  AesGcmSealer sealer_;
  Writer& out_;
  std::string pending_;  // ciphertext not yet written as Base64
};

}  // namespace

Result<void> Vault::SealTo(std::string_view label, Writer& out,
                           const std::function<Result<void>(Writer&)>& produce) const {
  const std::string nonce = TRY(randomBytes(kAesGcmNonceBytes));
  SealingWriter sealing(TRY(AesGcmSealer::create(key_, nonce, additionalData(label))), out);
  TRY(out.write(kSealedPrefix));
  sealing.put(nonce);
  TRY(produce(sealing));
  return sealing.finish();
}

Result<std::string> Vault::OpenFrom(std::string_view label, Reader& in, size_t sealedBytes) const {
  std::string chars;   // read, not yet decoded
  std::string bytes;   // decoded, not yet opened: the nonce, then the tag's candidates
  std::string plain;
  plain.reserve(sealedBytes / 4 * 3);
  std::optional<AesGcmOpener> opener;
  std::string buffer(kInChars, '\0');
  bool prefixSeen = false;
  for (bool end = false; !end;) {
    auto got = in.read(std::span<char>(buffer));
    if (!got && !got.error().is(kEndOfStream)) return got.error();
    end = !got;
    if (got) chars.append(buffer.data(), *got);
    if (!prefixSeen) {
      if (chars.size() < kSealedPrefix.size() && !end) continue;
      if (!std::string_view(chars).starts_with(kSealedPrefix)) return Error(std::string(kErrInvalidValue));
      chars.erase(0, kSealedPrefix.size());
      prefixSeen = true;
    }
    const size_t whole = end ? chars.size() : chars.size() / 4 * 4;
    auto decoded = base64::decodeRaw(std::string_view(chars).substr(0, whole));
    if (!decoded) return Error(std::string(kErrInvalidValue));
    chars.erase(0, whole);
    bytes += *decoded;
    if (!opener) {
      if (bytes.size() < kAesGcmNonceBytes) {
        if (end) return Error(std::string(kErrInvalidValue));
        continue;
      }
      auto created = AesGcmOpener::create(key_, std::string_view(bytes).substr(0, kAesGcmNonceBytes), additionalData(label));
      if (!created) return Error(std::string(kErrAuthentication));
      opener.emplace(std::move(*created));
      bytes.erase(0, kAesGcmNonceBytes);
    }
    // The last 16 bytes may be the tag: they wait for the end.
    if (bytes.size() > kAesGcmTagBytes) {
      const size_t ready = bytes.size() - kAesGcmTagBytes;
      TRY(opener->update(std::string_view(bytes).substr(0, ready), plain));
      bytes.erase(0, ready);
    }
  }
  if (bytes.size() < kAesGcmTagBytes || !opener->finish(bytes)) return Error(std::string(kErrAuthentication));
  return plain;
}

}  // namespace vrel::vault
