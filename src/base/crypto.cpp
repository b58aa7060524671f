#include "base/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

namespace vrel {
namespace {

const unsigned char* bytes(std::string_view data) {
  // OpenSSL refuses a null pointer even with a zero length in places.
  static const unsigned char kNothing = 0;
  return data.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(data.data());
}

unsigned char* bytes(std::string& data) { return reinterpret_cast<unsigned char*>(data.data()); }

// The queued OpenSSL error texts, emptying the queue so they do not reach a later call.
std::string drainErrors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "unknown OpenSSL error" : text;
}

// Digest and MAC calls fail only when memory or the library itself is broken.
void require(int rc, const char* what) {
  if (rc != 1) throw std::runtime_error(fmt::format("{}: {}", what, drainErrors()));
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

CipherCtx newCipherCtx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::bad_alloc();
  return ctx;
}

Result<void> checkGcmInputs(std::string_view key, std::string_view nonce, std::string_view data,
                            std::string_view additionalData) {
  if (key.size() != kAesGcmKeyBytes) {
    return Error(fmt::format("AES-256-GCM: key of {} bytes, want {}", key.size(), kAesGcmKeyBytes));
  }
  if (nonce.size() != kAesGcmNonceBytes) {
    return Error(fmt::format("AES-256-GCM: nonce of {} bytes, want {}", nonce.size(), kAesGcmNonceBytes));
  }
  // OpenSSL counts lengths in int.
  if (data.size() > INT_MAX - kAesGcmTagBytes || additionalData.size() > INT_MAX) return Error("AES-256-GCM: data too large");
  return ok();
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr) throw std::bad_alloc();
  require(EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr), "SHA-256 init");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
  // Data that another core just wrote, or that left the cache, digests about a third slower
  // than data in the cache: the digest waits on each line. Fetching the next block while this
  // one is digested hides that wait and costs nothing when the data is already there.
  constexpr size_t kPiece = 4096;
  constexpr size_t kLine = 64;
  while (data.size() > kPiece) {
    const std::string_view next = data.substr(kPiece, kPiece);
    for (size_t at = 0; at < next.size(); at += kLine) __builtin_prefetch(next.data() + at);
    require(EVP_DigestUpdate(state_->ctx, data.data(), kPiece), "SHA-256 update");
    data.remove_prefix(kPiece);
  }
  require(EVP_DigestUpdate(state_->ctx, data.data(), data.size()), "SHA-256 update");
}

std::string Sha256::finish() {
  std::string digest(kSha256Bytes, '\0');
  require(EVP_DigestFinal_ex(state_->ctx, bytes(digest), nullptr), "SHA-256 final");
  require(EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr), "SHA-256 init");
  return digest;
}

std::string sha256(std::string_view data) {
  std::string digest(kSha256Bytes, '\0');
  require(EVP_Digest(data.data(), data.size(), bytes(digest), nullptr, EVP_sha256(), nullptr), "SHA-256");
  return digest;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  std::string mac(kSha256Bytes, '\0');
  unsigned int length = 0;
  if (key.size() > INT_MAX) throw std::invalid_argument("HMAC-SHA-256: key too large");
  if (HMAC(EVP_sha256(), bytes(key), static_cast<int>(key.size()), bytes(data), data.size(), bytes(mac), &length) == nullptr) {
    require(0, "HMAC-SHA-256");
  }
  return mac;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(bytes(a), bytes(b), a.size()) == 0;
}

Result<std::string> randomBytes(size_t count) {
  std::string out(count, '\0');
  if (count > INT_MAX) return Error("random bytes: count too large");
  if (count > 0 && RAND_bytes(bytes(out), static_cast<int>(count)) != 1) return Error("random bytes: " + drainErrors());
  return out;
}

Result<std::string> aesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                               std::string_view additionalData) {
  TRY(checkGcmInputs(key, nonce, plaintext, additionalData));
  CipherCtx ctx = newCipherCtx();
  std::string out(plaintext.size() + kAesGcmTagBytes, '\0');
  int length = 0;
  int tail = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(additionalData), static_cast<int>(additionalData.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes(out), &length, bytes(plaintext), static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes(out) + length, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagBytes, bytes(out) + plaintext.size()) != 1) {
    return Error("AES-256-GCM seal: " + drainErrors());
  }
  return out;
}

Result<std::string> aesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed,
                               std::string_view additionalData) {
  TRY(checkGcmInputs(key, nonce, sealed, additionalData));
  if (sealed.size() < kAesGcmTagBytes) return Error::of(ErrMessageAuthentication);
  std::string_view ciphertext = sealed.substr(0, sealed.size() - kAesGcmTagBytes);
  std::string tag(sealed.substr(ciphertext.size()));
  CipherCtx ctx = newCipherCtx();
  std::string plain(ciphertext.size(), '\0');
  int length = 0;
  int tail = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(additionalData), static_cast<int>(additionalData.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(ciphertext), static_cast<int>(ciphertext.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagBytes, tag.data()) != 1) {
    return Error("AES-256-GCM open: " + drainErrors());
  }
  if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &tail) != 1) {
    ERR_clear_error();
    return Error::of(ErrMessageAuthentication);
  }
  return plain;
}

bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (publicKey.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  bool valid = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
               EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message), message.size()) == 1;
  // A refused key or signature leaves errors queued; they must not reach a later call.
  ERR_clear_error();
  return valid;
}

}  // namespace vrel
