#include "net/test_certificate.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "net/tls_openssl.h"

namespace vrel::net::testing {

namespace {

void check(bool okay, const char* what) {
  if (!okay) throw std::runtime_error(std::string("test certificate: ") + what);
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

// A fresh P-256 key and an unsigned certificate for it, valid from ten minutes ago for a year.
std::pair<detail::PkeyPtr, detail::X509Ptr> newCertificate(const std::string& commonName) {
  detail::PkeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  detail::X509Ptr cert(X509_new());
  check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
  return {std::move(key), std::move(cert)};
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(extension != nullptr, "extension");
  check(X509_add_ext(cert, extension, -1) == 1, "add extension");
  X509_EXTENSION_free(extension);
}

TestCertificate encoded(X509* cert, EVP_PKEY* key) {
  TestCertificate out;
  out.der = detail::derOf(cert);
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  check(info != nullptr, "pkcs8");
  int size = i2d_PKCS8_PRIV_KEY_INFO(info, nullptr);
  out.keyPkcs8.resize(static_cast<size_t>(size));
  auto* p = reinterpret_cast<unsigned char*>(out.keyPkcs8.data());
  i2d_PKCS8_PRIV_KEY_INFO(info, &p);
  PKCS8_PRIV_KEY_INFO_free(info);

  detail::BioPtr certPem(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(certPem.get(), cert);
  out.pem = bioText(certPem.get());
  detail::BioPtr keyPem(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(keyPem.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  out.keyPem = bioText(keyPem.get());
  return out;
}

}  // namespace

TestCertificate makeTestCertificate(const std::string& commonName) {
  auto [key, cert] = newCertificate(commonName);
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1, "issuer");
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");
  return encoded(cert.get(), key.get());
}

TestCertificate makeTestAuthority(const std::string& commonName) {
  auto [key, cert] = newCertificate(commonName);
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1, "issuer");
  addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");
  return encoded(cert.get(), key.get());
}

TestCertificate makeServerCertificate(const TestCertificate& authority, const std::vector<std::string>& hostNames) {
  check(!hostNames.empty(), "no host name");
  const auto* derIn = reinterpret_cast<const unsigned char*>(authority.der.data());
  detail::X509Ptr issuer(d2i_X509(nullptr, &derIn, static_cast<long>(authority.der.size())));
  const auto* keyIn = reinterpret_cast<const unsigned char*>(authority.keyPkcs8.data());
  detail::PkeyPtr issuerKey(d2i_AutoPrivateKey(nullptr, &keyIn, static_cast<long>(authority.keyPkcs8.size())));
  check(issuer != nullptr && issuerKey != nullptr, "authority");

  auto [key, cert] = newCertificate(hostNames.front());
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer.get())) == 1, "issuer");
  std::string names;
  for (const std::string& host : hostNames) names += (names.empty() ? "DNS:" : ",DNS:") + host;
  addExtension(cert.get(), issuer.get(), NID_subject_alt_name, names);
  addExtension(cert.get(), issuer.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), issuer.get(), NID_ext_key_usage, "serverAuth");
  addExtension(cert.get(), issuer.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert.get(), issuerKey.get(), EVP_sha256()) > 0, "sign");
  return encoded(cert.get(), key.get());
}

}  // namespace vrel::net::testing
