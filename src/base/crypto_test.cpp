#include "base/crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "base/encoding.h"

namespace vrel {
namespace {

std::string unhex(std::string_view text) { return hex::decode(text).value(); }

TEST(Crypto, Sha256StandardVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 16));
    EXPECT_EQ(hex::encode(sha256(c.input)), c.digest);
    // The same digest from uneven parts, and again after finish() started over.
    Sha256 streaming;
    for (int round = 0; round < 2; ++round) {
      for (size_t at = 0, part = 1; at < c.input.size(); at += part, part = part * 3 + 1) {
        streaming.update(std::string_view(c.input).substr(at, part));
      }
      EXPECT_EQ(hex::encode(streaming.finish()), c.digest);
    }
  }
}

TEST(Crypto, HmacSha256Rfc4231) {
  struct Case {
    const char* name;
    std::string key;
    std::string data;
    const char* mac;
  };
  const Case cases[] = {
      {"case 1", std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 6, key longer than a block", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex::encode(hmacSha256(c.key, c.data)), c.mac);
  }
  EXPECT_EQ(hmacSha256("", "").size(), kSha256Bytes);
}

TEST(Crypto, ConstantTimeEqual) {
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_TRUE(constantTimeEqual(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(constantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
  EXPECT_FALSE(constantTimeEqual("abc", "ab"));
  EXPECT_FALSE(constantTimeEqual("", "a"));
}

TEST(Crypto, RandomBytes) {
  for (const auto& draw : {randomBytes, systemRandomBytes}) {
    auto a = draw(32);
    auto b = draw(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(draw(0)->size(), 0u);
  }
}

TEST(Crypto, AesGcmKnownAnswer) {
  // McGrew and Viega's GCM test case 14: zero key, zero nonce, one zero block.
  std::string key(32, '\0'), nonce(12, '\0');
  auto sealed = aesGcmSeal(key, nonce, std::string(16, '\0'), "");
  ASSERT_TRUE(sealed) << sealed.error().text();
  EXPECT_EQ(hex::encode(*sealed), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
  // Test case 13: nothing to encrypt, only the tag.
  EXPECT_EQ(hex::encode(*aesGcmSeal(key, nonce, "", "")), "530f8afbc74536b9a963b4f1c4cb738b");
}

TEST(Crypto, AesGcmInPartsIsTheWholeSealAndOpen) {
  const std::string key = *randomBytes(kAesGcmKeyBytes);
  const std::string nonce = *randomBytes(kAesGcmNonceBytes);
  const std::string plain = *randomBytes(100'000);
  const std::string whole = *aesGcmSeal(key, nonce, plain, "aad");
  for (size_t part : {size_t{1}, size_t{15}, size_t{16}, size_t{4096}, plain.size()}) {
    SCOPED_TRACE(part);
    AesGcmSealer sealer = *AesGcmSealer::create(key, nonce, "aad");
    std::string sealed;
    for (size_t at = 0; at < plain.size(); at += part) ASSERT_TRUE(sealer.update(std::string_view(plain).substr(at, part), sealed));
    sealed += *sealer.finish();
    EXPECT_EQ(sealed, whole);

    AesGcmOpener opener = *AesGcmOpener::create(key, nonce, "aad");
    std::string opened;
    const std::string_view ciphertext = std::string_view(whole).substr(0, plain.size());
    for (size_t at = 0; at < ciphertext.size(); at += part) ASSERT_TRUE(opener.update(ciphertext.substr(at, part), opened));
    EXPECT_TRUE(opener.finish(std::string_view(whole).substr(plain.size())));
    EXPECT_EQ(opened, plain);
  }
  AesGcmOpener opener = *AesGcmOpener::create(key, nonce, "other aad");
  std::string opened;
  ASSERT_TRUE(opener.update(std::string_view(whole).substr(0, plain.size()), opened));
  EXPECT_TRUE(opener.finish(std::string_view(whole).substr(plain.size())).error().is(ErrMessageAuthentication));
}

TEST(Crypto, AesGcmRoundTripAndTamperDetection) {
  std::string key = *randomBytes(kAesGcmKeyBytes);
  std::string nonce = *randomBytes(kAesGcmNonceBytes);
  std::string plain = "pair secret \x01\x02";
  std::string aad = "vrel-vault-v1:pair:ab";
  std::string sealed = *aesGcmSeal(key, nonce, plain, aad);
  ASSERT_EQ(sealed.size(), plain.size() + kAesGcmTagBytes);
  EXPECT_EQ(*aesGcmOpen(key, nonce, sealed, aad), plain);
  EXPECT_EQ(*aesGcmOpen(key, nonce, *aesGcmSeal(key, nonce, "", aad), aad), "");

  auto flipped = [](std::string s, size_t at) {
    s[at] ^= 0x01;
    return s;
  };
  struct Case {
    const char* name;
    std::string key, nonce, sealed, aad;
  };
  const Case tampered[] = {
      {"ciphertext", key, nonce, flipped(sealed, 0), aad},
      {"tag", key, nonce, flipped(sealed, sealed.size() - 1), aad},
      {"additional data", key, nonce, sealed, aad + "x"},
      {"nonce", key, flipped(nonce, 11), sealed, aad},
      {"key", flipped(key, 5), nonce, sealed, aad},
      {"cut short", key, nonce, sealed.substr(0, sealed.size() - 1), aad},
      {"shorter than a tag", key, nonce, sealed.substr(0, kAesGcmTagBytes - 1), aad},
  };
  for (const Case& c : tampered) {
    SCOPED_TRACE(c.name);
    auto opened = aesGcmOpen(c.key, c.nonce, c.sealed, c.aad);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is(ErrMessageAuthentication)) << opened.error().text();
  }
  EXPECT_FALSE(aesGcmSeal(key.substr(1), nonce, plain, aad).error().is(ErrMessageAuthentication));
  EXPECT_EQ(aesGcmSeal(key, nonce.substr(1), plain, aad).error().text(), "AES-256-GCM: nonce of 11 bytes, want 12");
  EXPECT_EQ(aesGcmOpen(key + "x", nonce, sealed, aad).error().text(), "AES-256-GCM: key of 33 bytes, want 32");
}

TEST(Crypto, Ed25519VerifyRfc8032) {
  struct Vector {
    const char* name;
    std::string publicKey, message, signature;
  };
  const Vector vectors[] = {
      {"test 1", unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
       unhex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")},
      {"test 2", unhex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), unhex("72"),
       unhex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    EXPECT_TRUE(ed25519Verify(v.publicKey, v.message, v.signature));
    std::string otherMessage = v.message + "x";
    std::string badSignature = v.signature;
    badSignature[10] ^= 0x40;
    EXPECT_FALSE(ed25519Verify(v.publicKey, otherMessage, v.signature));
    EXPECT_FALSE(ed25519Verify(v.publicKey, v.message, badSignature));
    EXPECT_FALSE(ed25519Verify(v.publicKey, v.message, v.signature.substr(0, 63)));
    EXPECT_FALSE(ed25519Verify(v.publicKey.substr(0, 31), v.message, v.signature));
  }
  // Another vector's key does not verify this one.
  EXPECT_FALSE(ed25519Verify(vectors[1].publicKey, vectors[0].message, vectors[0].signature));
}

}  // namespace
}  // namespace vrel
