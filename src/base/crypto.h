// The cryptographic primitives several packages share: hashing, message authentication,
// random bytes, authenticated encryption and signature checks. Bytes travel in std::string.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel {

// A sealed text that another key, nonce or additional data made, or that was altered.
inline constexpr ErrorKind ErrMessageAuthentication{"message authentication failed"};

inline constexpr size_t kSha256Bytes = 32;
inline constexpr size_t kAesGcmKeyBytes = 32;
inline constexpr size_t kAesGcmNonceBytes = 12;
inline constexpr size_t kAesGcmTagBytes = 16;
inline constexpr size_t kEd25519PublicKeyBytes = 32;
inline constexpr size_t kEd25519SignatureBytes = 64;

// The 32-byte SHA-256 digest of `data`.
std::string sha256(std::string_view data);

// SHA-256 over data that arrives in parts (files, streams).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  // The digest of everything given; the object then starts over.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The 32-byte HMAC-SHA-256 of `data` under `key`.
std::string hmacSha256(std::string_view key, std::string_view data);

// Equality in a time that depends only on the lengths, for secrets and their digests.
bool constantTimeEqual(std::string_view a, std::string_view b);

// `count` bytes from the system's cryptographic random source.
Result<std::string> randomBytes(size_t count);

// The same, straight from the operating system: a few bytes needed before anything else uses
// the crypto library, which spends milliseconds setting itself up at its first use.
Result<std::string> systemRandomBytes(size_t count);

// AES-256-GCM: the ciphertext followed by the 16-byte tag. The key has 32 bytes and the
// nonce 12; a nonce must never be used twice with the same key.
Result<std::string> aesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                               std::string_view additionalData);
// The plaintext of `sealed` (ciphertext and tag); ErrMessageAuthentication when it does not
// authenticate under this key, nonce and additional data.
Result<std::string> aesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed,
                               std::string_view additionalData);

// AES-256-GCM over data that arrives in parts, for texts too large to hold twice: the same
// ciphertext and tag as aesGcmSeal of the whole.
class AesGcmSealer {
 public:
  static Result<AesGcmSealer> create(std::string_view key, std::string_view nonce, std::string_view additionalData);
  AesGcmSealer(AesGcmSealer&&) noexcept;
  ~AesGcmSealer();
  // Appends the ciphertext of `plaintext` to `out`.
  Result<void> update(std::string_view plaintext, std::string& out);
  // The 16-byte tag of everything given.
  Result<std::string> finish();

 private:
  struct State;
  explicit AesGcmSealer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The opening side: the same plaintext as aesGcmOpen of the whole, given in parts, which the
// caller holds back until finish() has authenticated it.
class AesGcmOpener {
 public:
  static Result<AesGcmOpener> create(std::string_view key, std::string_view nonce, std::string_view additionalData);
  AesGcmOpener(AesGcmOpener&&) noexcept;
  ~AesGcmOpener();
  // Appends the plaintext of `ciphertext` to `out`, not yet authenticated.
  Result<void> update(std::string_view ciphertext, std::string& out);
  // ErrMessageAuthentication unless `tag` authenticates everything given.
  Result<void> finish(std::string_view tag);

 private:
  struct State;
  explicit AesGcmOpener(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// True when `signature` (64 bytes) is a valid Ed25519 signature of `message` under
// `publicKey` (32 bytes); false for anything else, wrong lengths included.
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace vrel
