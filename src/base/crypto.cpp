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

namespace {

// One GCM context, for either direction.
struct GcmState {
  CipherCtx ctx = newCipherCtx();
  bool sealing = true;

  Result<void> init(std::string_view key, std::string_view nonce, std::string_view additionalData) {
    TRY(checkGcmInputs(key, nonce, {}, additionalData));
    int length = 0;
    const int rc = sealing ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce))
                           : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce));
    if (rc != 1 || !add(nullptr, additionalData, length)) return failed();
    return ok();
  }
  bool add(unsigned char* out, std::string_view in, int& length) {
    return sealing ? EVP_EncryptUpdate(ctx.get(), out, &length, bytes(in), static_cast<int>(in.size())) == 1
                   : EVP_DecryptUpdate(ctx.get(), out, &length, bytes(in), static_cast<int>(in.size())) == 1;
  }
  // OpenSSL counts lengths in int: large parts go through in slices.
  Result<void> update(std::string_view in, std::string& out) {
    constexpr size_t kSlice = size_t{1} << 30;
    while (!in.empty()) {
      const std::string_view slice = in.substr(0, kSlice);
      const size_t at = out.size();
      out.resize(at + slice.size());
      int length = 0;
      if (!add(bytes(out) + at, slice, length)) return failed();
      out.resize(at + static_cast<size_t>(length));
      in.remove_prefix(slice.size());
    }
    return ok();
  }
  Error failed() const { return Error(std::string(sealing ? "AES-256-GCM seal: " : "AES-256-GCM open: ") + drainErrors()); }
};

}  // namespace

struct AesGcmSealer::State : GcmState {};
struct AesGcmOpener::State : GcmState {};

AesGcmSealer::AesGcmSealer(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesGcmSealer::AesGcmSealer(AesGcmSealer&&) noexcept = default;
AesGcmSealer::~AesGcmSealer() = default;

Result<AesGcmSealer> AesGcmSealer::create(std::string_view key, std::string_view nonce,
                                          std::string_view additionalData) {
  auto state = std::make_unique<State>();
  TRY(state->init(key, nonce, additionalData));
  return AesGcmSealer(std::move(state));
}

Result<void> AesGcmSealer::update(std::string_view plaintext, std::string& out) { return state_->update(plaintext, out); }

Result<std::string> AesGcmSealer::finish() {
  unsigned char rest[16];
  int tail = 0;
  std::string tag(kAesGcmTagBytes, '\0');
  if (EVP_EncryptFinal_ex(state_->ctx.get(), rest, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(state_->ctx.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagBytes, tag.data()) != 1) {
    return state_->failed();
  }
  return tag;
}

AesGcmOpener::AesGcmOpener(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesGcmOpener::AesGcmOpener(AesGcmOpener&&) noexcept = default;
AesGcmOpener::~AesGcmOpener() = default;

Result<AesGcmOpener> AesGcmOpener::create(std::string_view key, std::string_view nonce,
                                          std::string_view additionalData) {
  auto state = std::make_unique<State>();
  state->sealing = false;
  TRY(state->init(key, nonce, additionalData));
  return AesGcmOpener(std::move(state));
}

Result<void> AesGcmOpener::update(std::string_view ciphertext, std::string& out) {
  return state_->update(ciphertext, out);
}

Result<void> AesGcmOpener::finish(std::string_view tag) {
  if (tag.size() != kAesGcmTagBytes) return Error::of(ErrMessageAuthentication);
  std::string copy(tag);
  unsigned char rest[16];
  int tail = 0;
  if (EVP_CIPHER_CTX_ctrl(state_->ctx.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagBytes, copy.data()) != 1) {
    return state_->failed();
  }
  if (EVP_DecryptFinal_ex(state_->ctx.get(), rest, &tail) != 1) {
    ERR_clear_error();
    return Error::of(ErrMessageAuthentication);
  }
  return ok();
}

Result<std::string> aesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                               std::string_view additionalData) {
  TRY(checkGcmInputs(key, nonce, plaintext, additionalData));
  AesGcmSealer sealer = TRY(AesGcmSealer::create(key, nonce, additionalData));
  std::string out;
  out.reserve(plaintext.size() + kAesGcmTagBytes);
  TRY(sealer.update(plaintext, out));
  out += TRY(sealer.finish());
  return out;
}

Result<std::string> aesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed,
                               std::string_view additionalData) {
  TRY(checkGcmInputs(key, nonce, sealed, additionalData));
  if (sealed.size() < kAesGcmTagBytes) return Error::of(ErrMessageAuthentication);
  const std::string_view ciphertext = sealed.substr(0, sealed.size() - kAesGcmTagBytes);
  AesGcmOpener opener = TRY(AesGcmOpener::create(key, nonce, additionalData));
  std::string plain;
  plain.reserve(ciphertext.size());
  TRY(opener.update(ciphertext, plain));
  TRY(opener.finish(sealed.substr(ciphertext.size())));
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
