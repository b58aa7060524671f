#include "updatefeed/test_signer.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/format.h"

namespace vrel::updatefeed::testing {
namespace {

// The private keys of RFC 8032's first two test vectors: public, and for tests only.
constexpr char kFixedSeedHex[] = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr char kOtherSeedHex[] = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PKey privateKey(std::string_view seed) {
  PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(seed.data()), seed.size()),
           &EVP_PKEY_free);
  if (!key) throw std::runtime_error("load test Ed25519 key");
  return key;
}

}  // namespace

Signer::Signer(std::string seed) : seed_(std::move(seed)) {
  const PKey key = privateKey(seed_);
  publicKey_.resize(kEd25519PublicKeyBytes);
  size_t length = publicKey_.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey_.data()), &length) != 1 ||
      length != kEd25519PublicKeyBytes) {
    throw std::runtime_error("derive test Ed25519 public key");
  }
}

Signer Signer::fixed() { return Signer(hex::decode(kFixedSeedHex).value()); }
Signer Signer::other() { return Signer(hex::decode(kOtherSeedHex).value()); }

std::string Signer::publicKeyBase64() const { return base64::encode(publicKey_); }

std::string Signer::sign(std::string_view message) const {
  const PKey key = privateKey(seed_);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string signature(kEd25519SignatureBytes, '\0');
  size_t length = signature.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != kEd25519SignatureBytes) {
    throw std::runtime_error("Ed25519 test signature");
  }
  return signature;
}

std::string Signer::signBase64(std::string_view message) const { return base64::encode(sign(message)); }

void Signer::signManifest(Manifest& m) const { m.signature = signBase64(manifestPayload(m)); }

void Signer::signInventory(Inventory& inv) const { inv.signature = signBase64(inventoryPayload(inv)); }

Artifact Signer::artifact(std::string platform, std::string url, std::string_view archive) const {
  return Artifact{
      .platform = std::move(platform),
      .url = std::move(url),
      .sha256 = hex::encode(sha256(archive)),
      .size = static_cast<std::int64_t>(archive.size()),
      .signature = signBase64(archive),
  };
}

UpdateSettings testUpdateSettings() {
  return UpdateSettings{
      .publicKey = Signer::fixed().publicKeyBase64(),
      .additionalPublicKeys = "",
      .updateHost = kTestUpdateHost,
      .payloadDir = "app",
  };
}

Manifest signedManifest(const Signer& signer, std::string version, std::vector<Artifact> artifacts,
                        WallTime publishedAt, Duration validity) {
  Manifest m{
      .schema = Schema,
      .channel = kChannel,
      .version = std::move(version),
      .publishedAt = formatTime(publishedAt),
      .expiresAt = formatTime(publishedAt + validity),
      .notes = "",
      .artifacts = std::move(artifacts),
      .signature = "",
  };
  signer.signManifest(m);
  return m;
}

}  // namespace vrel::updatefeed::testing
