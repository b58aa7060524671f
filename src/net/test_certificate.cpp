#include "net/test_certificate.h"

#include <openssl/pem.h>
#include <openssl/rand.h>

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

}  // namespace

TestCertificate makeTestCertificate(const std::string& commonName) {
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
  check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
  check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  TestCertificate out;
  out.der = detail::derOf(cert.get());
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key.get());
  check(info != nullptr, "pkcs8");
  int size = i2d_PKCS8_PRIV_KEY_INFO(info, nullptr);
  out.keyPkcs8.resize(static_cast<size_t>(size));
  auto* p = reinterpret_cast<unsigned char*>(out.keyPkcs8.data());
  i2d_PKCS8_PRIV_KEY_INFO(info, &p);
  PKCS8_PRIV_KEY_INFO_free(info);

  detail::BioPtr certPem(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(certPem.get(), cert.get());
  out.pem = bioText(certPem.get());
  detail::BioPtr keyPem(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  out.keyPem = bioText(keyPem.get());
  return out;
}

}  // namespace vrel::net::testing
