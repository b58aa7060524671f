// The vault: seals short secrets (private keys, pair secrets, the clipboard history) with
// AES-256-GCM into printable texts that fit a JSON string, under a key kept per data folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/io.h"
#include "base/result.h"
#include "win/user_storage.h"

namespace vrel::vault {

inline constexpr std::string_view kSealedPrefix = "sealed:v1:";

inline constexpr std::string_view kErrKeyMissing =
    "pairing vault key missing; recover the protected key or pair again";
inline constexpr std::string_view kErrInvalidValue = "invalid protected pairing value";
inline constexpr std::string_view kErrAuthentication = "pairing value authentication failed";

// Told when Open meets a secret stored in the clear (its owner seals it at its next save).
// Called on whichever task opens the value, so it must be safe on any thread.
using WarningSink = std::function<void(std::string_view message)>;

// Immutable after construction: any number of tasks seal and open at once without a lock.
class Vault {
 public:
  // "sealed:v1:" and the unpadded Base64 of nonce ‖ ciphertext ‖ tag, with the label bound in
  // as additional data. Every call draws a new nonce.
  Result<std::string> Seal(std::string_view label, std::string_view value) const;
  // The plain text of a sealed text under the same label. A value that is not a sealed text
  // comes back unchanged (stored in the clear by an earlier version; the warning sink hears it).
  Result<std::string> Open(std::string_view label, std::string_view value) const;

  // For values too large to hold twice: the plain text that `produce` writes piece by piece
  // is sealed as it comes and written to `out` piece by piece, the same text Seal makes.
  Result<void> SealTo(std::string_view label, Writer& out, const std::function<Result<void>(Writer&)>& produce) const;
  // The plain text of a sealed text read from `in`, with room made for `sealedBytes` of it;
  // the errors of Open. A text that is not sealed is refused as invalid here.
  Result<std::string> OpenFrom(std::string_view label, Reader& in, size_t sealedBytes) const;

 private:
  friend Result<Vault> newVault(std::string_view key, WarningSink warn);
  Vault(std::string key, WarningSink warn) : key_(std::move(key)), warn_(std::move(warn)) {}

  std::string key_;
  WarningSink warn_;
};

// The vault behind the seal/open interface that a package declares for itself (store,
// identity, clipboard history): `ProtectorOf<identity::Protector> protector(vault);`.
template <typename Interface>
class ProtectorOf : public Interface {
 public:
  explicit ProtectorOf(const Vault& vault) : vault_(vault) {}
  Result<std::string> Open(std::string_view label, std::string_view value) override {
    return vault_.Open(label, value);
  }
  Result<std::string> Seal(std::string_view label, std::string_view value) override {
    return vault_.Seal(label, value);
  }

 protected:
  const Vault& vault_;
};

// The same for an interface that also seals and opens piece by piece (the clipboard history).
template <typename Interface>
class StreamingProtectorOf final : public ProtectorOf<Interface> {
 public:
  using ProtectorOf<Interface>::ProtectorOf;
  Result<void> SealTo(std::string_view label, Writer& out, const std::function<Result<void>(Writer&)>& produce) override {
    return this->vault_.SealTo(label, out, produce);
  }
  Result<std::string> OpenFrom(std::string_view label, Reader& in, size_t sealedBytes) override {
    return this->vault_.OpenFrom(label, in, sealedBytes);
  }
};

// A vault over a raw 32-byte key.
Result<Vault> newVault(std::string_view key, WarningSink warn = nullptr);

// The folder of the vault keys under the user's roaming configuration folder. The keys stay
// outside the data folders, so a data folder copied elsewhere does not carry its key along.
inline constexpr std::string_view kKeyFolder = "VrelDariro/vault-keys";

// The vault of the data folder `directory`: reads its key from the user's secure storage, or
// makes and stores a new one when there is none and neither identity.json nor state.json
// holds a sealed value. A key that exists but cannot be read is never replaced.
Result<Vault> NewVault(std::string_view directory, WarningSink warn = nullptr);
// The same with the key storage given.
Result<Vault> NewVault(std::string_view directory, const win::SecureStorage& storage, WarningSink warn = nullptr);

// The storage name of the key of `directory`: "vault-" and the first 32 hex characters of the
// SHA-256 of its absolute, cleaned path (letter case kept).
Result<std::string> keyName(std::string_view directory);

}  // namespace vrel::vault
