#include "identity/certificate.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace vrel::identity {
namespace {

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr parse(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

std::string commonName(X509_NAME* name) {
  int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (i < 0) return {};
  ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
}

// Seconds from `t` to the certificate time `when`.
long long secondsFrom(time_t t, const ASN1_TIME* when) {
  ASN1_TIME* base = ASN1_TIME_set(nullptr, t);
  int days = 0, seconds = 0;
  ASN1_TIME_diff(&days, &seconds, base, when);
  ASN1_TIME_free(base);
  return static_cast<long long>(days) * 86400 + seconds;
}

// 2024-02-29T12:00:00Z: ten calendar years on is 2034-03-01, not 2034-02-28.
const WallTime kLeapDay = std::chrono::system_clock::from_time_t(1709208000);

TEST(Certificate, HasTheProfileOfANodeCertificate) {
  auto parts = createCertificate("Vrel Fernlink Bureau é", kLeapDay);
  ASSERT_TRUE(parts) << parts.error().text();
  X509Ptr cert = parse(parts->der);
  ASSERT_TRUE(cert);

  EXPECT_EQ(X509_get_version(cert.get()), X509_VERSION_3);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  EXPECT_EQ(X509_NAME_entry_count(subject), 1);
  EXPECT_EQ(commonName(subject), "Vrel Fernlink Bureau é");
  EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(cert.get())), 0);
  EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(cert.get())), 1);

  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_EC);
  char curve[32] = {};
  EVP_PKEY_get_group_name(key, curve, sizeof curve, nullptr);
  EXPECT_STREQ(curve, "prime256v1");
  EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_ecdsa_with_SHA256);

  const time_t created = 1709208000;
  EXPECT_EQ(secondsFrom(created, X509_get0_notBefore(cert.get())), -600);
  // 2034-03-01T12:00:00Z
  EXPECT_EQ(secondsFrom(2024827200, X509_get0_notAfter(cert.get())), 0);

  ASSERT_EQ(X509_get_ext_count(cert.get()), 3);
  struct Expected {
    int nid;
    bool critical;
  };
  const Expected extensions[] = {{NID_key_usage, true}, {NID_ext_key_usage, false}, {NID_basic_constraints, true}};
  for (int i = 0; i < 3; ++i) {
    X509_EXTENSION* ext = X509_get_ext(cert.get(), i);
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(ext)), extensions[i].nid) << i;
    EXPECT_EQ(X509_EXTENSION_get_critical(ext) != 0, extensions[i].critical) << i;
  }
  EXPECT_EQ(X509_get_key_usage(cert.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT));
  auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert.get(), NID_ext_key_usage, nullptr, nullptr));
  ASSERT_NE(eku, nullptr);
  ASSERT_EQ(sk_ASN1_OBJECT_num(eku), 2);
  EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, 0)), NID_server_auth);
  EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, 1)), NID_client_auth);
  EXTENDED_KEY_USAGE_free(eku);
  auto* constraints = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(cert.get(), NID_basic_constraints, nullptr, nullptr));
  ASSERT_NE(constraints, nullptr);
  EXPECT_FALSE(constraints->ca);
  EXPECT_EQ(constraints->pathlen, nullptr);
  BASIC_CONSTRAINTS_free(constraints);

  EXPECT_TRUE(checkKeyPair(parts->der, parts->keyPkcs8));
}

TEST(Certificate, SerialsAreRandomAndBelowTwoTo128) {
  auto a = createCertificate("Vrel Fernlink A", kLeapDay);
  auto b = createCertificate("Vrel Fernlink A", kLeapDay);
  ASSERT_TRUE(a && b);
  X509Ptr ca = parse(a->der), cb = parse(b->der);
  BIGNUM* sa = ASN1_INTEGER_to_BN(X509_get0_serialNumber(ca.get()), nullptr);
  BIGNUM* sb = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cb.get()), nullptr);
  EXPECT_LE(BN_num_bits(sa), 128);
  EXPECT_FALSE(BN_is_negative(sa));
  EXPECT_NE(BN_cmp(sa, sb), 0);
  BN_free(sa);
  BN_free(sb);
  EXPECT_NE(a->keyPkcs8, b->keyPkcs8);
}

TEST(Certificate, KeyPairChecks) {
  auto a = createCertificate("Vrel Fernlink A", kLeapDay);
  auto b = createCertificate("Vrel Fernlink B", kLeapDay);
  ASSERT_TRUE(a && b);

  // An RSA key in PKCS #8 form.
  EVP_PKEY* rsa = EVP_RSA_gen(1024);
  ASSERT_NE(rsa, nullptr);
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(rsa);
  unsigned char* out = nullptr;
  int size = i2d_PKCS8_PRIV_KEY_INFO(info, &out);
  std::string rsaPkcs8(reinterpret_cast<char*>(out), static_cast<size_t>(size));
  OPENSSL_free(out);
  PKCS8_PRIV_KEY_INFO_free(info);
  EVP_PKEY_free(rsa);

  struct Case {
    const char* name;
    std::string der;
    std::string key;
    std::string errorPrefix;
  };
  const Case cases[] = {
      {"not a certificate", "junk", a->keyPkcs8, "parse identity certificate: "},
      {"certificate with trailing bytes", a->der + "x", a->keyPkcs8, "parse identity certificate: x509: trailing data"},
      {"not a key", a->der, "junk", "parse identity key: "},
      {"RSA key", a->der, rsaPkcs8, "identity key is not ECDSA"},
      {"another node's key", a->der, b->keyPkcs8, "identity private key does not match certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = checkKeyPair(c.der, c.key);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with(c.errorPrefix)) << r.error().text();
  }
  EXPECT_TRUE(parseCertificate(a->der));
  EXPECT_FALSE(parseCertificate(a->der.substr(0, a->der.size() - 1)));
}

}  // namespace
}  // namespace vrel::identity
