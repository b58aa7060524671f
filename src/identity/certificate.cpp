#include "identity/certificate.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <ctime>
#include <memory>

namespace vrel::identity {
namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// "<step>: <first queued OpenSSL reason>", draining the queue so that no stale error is
// blamed on a later call.
Error sslError(std::string_view step) {
  std::string text(step);
  bool first = true;
  while (unsigned long code = ERR_get_error()) {
    if (first) {
      char reason[256];
      ERR_error_string_n(code, reason, sizeof reason);
      text += ": ";
      text += reason;
      first = false;
    }
  }
  return Error(std::move(text));
}

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

Result<X509Ptr> decodeCertificate(std::string_view der) {
  const unsigned char* p = bytesOf(der);
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return sslError("x509: malformed certificate");
  if (p != bytesOf(der) + der.size()) return Error("x509: trailing data");
  return cert;
}

Result<PkeyPtr> decodePkcs8(std::string_view der) {
  const unsigned char* p = bytesOf(der);
  Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
  if (!info) return sslError("x509: malformed PKCS #8 private key");
  if (p != bytesOf(der) + der.size()) return Error("x509: trailing data after PKCS #8 private key");
  PkeyPtr key(EVP_PKCS82PKEY(info.get()));
  if (!key) return sslError("x509: unsupported PKCS #8 private key");
  return key;
}

// Ten calendar years on, as a calendar does it (29 February becomes 1 March).
time_t tenYearsAfter(time_t t) {
  using namespace std::chrono;
  const sys_seconds at{seconds{t}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  // A day past the month's end counts on into the next month.
  const sys_days later{year_month_day{date.year() + years{10}, date.month(), date.day()}};
  return static_cast<time_t>((later + (at - day)).time_since_epoch().count());
}

Result<void> addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) return sslError(OBJ_nid2sn(nid));
  return ok();
}

// A uniformly random serial number below 2^128.
Result<BignumPtr> randomSerial() {
  BignumPtr serial(BN_new());
  if (!serial || BN_rand(serial.get(), 128, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) {
    return sslError("random serial");
  }
  return serial;
}

Result<X509Ptr> signedCertificate(EVP_PKEY* key, const BIGNUM* serial, std::string_view commonName,
                                  WallTime now) {
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) return sslError("new certificate");

  if (!BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()))) {
    return sslError("set serial");
  }

  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8, bytesOf(commonName),
                                 static_cast<int>(commonName.size()), -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1) {
    return sslError("set names");
  }

  const time_t created = std::chrono::system_clock::to_time_t(now);
  if (!ASN1_TIME_set(X509_getm_notBefore(cert.get()), created - 10 * 60) ||
      !ASN1_TIME_set(X509_getm_notAfter(cert.get()), tenYearsAfter(created))) {
    return sslError("set validity");
  }
  if (X509_set_pubkey(cert.get(), key) != 1) return sslError("set public key");

  TRY(addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment"));
  TRY(addExtension(cert.get(), NID_ext_key_usage, "serverAuth,clientAuth"));
  TRY(addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE"));

  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return sslError("sign");
  return cert;
}

Result<std::string> encodeCertificate(X509* cert) {
  int size = i2d_X509(cert, nullptr);
  if (size <= 0) return sslError("encode certificate");
  std::string der(static_cast<size_t>(size), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(cert, &p);
  return der;
}

Result<std::string> encodePkcs8(EVP_PKEY* key) {
  Pkcs8Ptr info(EVP_PKEY2PKCS8(key));
  if (!info) return sslError("PKCS #8");
  int size = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
  if (size <= 0) return sslError("PKCS #8 DER");
  std::string der(static_cast<size_t>(size), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_PKCS8_PRIV_KEY_INFO(info.get(), &p);
  return der;
}

}  // namespace

Result<CertificateParts> createCertificate(std::string_view commonName, WallTime now) {
  PkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return wrap(sslError("EC P-256"), "generate identity key");

  auto serial = randomSerial();
  if (!serial) return wrap(serial.error(), "generate certificate serial");
  auto cert = signedCertificate(key.get(), serial->get(), commonName, now);
  if (!cert) return wrap(cert.error(), "create identity certificate");
  CertificateParts parts;
  auto der = encodeCertificate(cert->get());
  if (!der) return wrap(der.error(), "create identity certificate");
  parts.der = std::move(*der);
  auto pkcs8 = encodePkcs8(key.get());
  if (!pkcs8) return wrap(pkcs8.error(), "encode identity key");
  parts.keyPkcs8 = std::move(*pkcs8);
  return parts;
}

Result<void> checkKeyPair(std::string_view der, std::string_view keyPkcs8) {
  auto cert = decodeCertificate(der);
  if (!cert) return wrap(cert.error(), "parse identity certificate");
  auto key = decodePkcs8(keyPkcs8);
  if (!key) return wrap(key.error(), "parse identity key");
  if (EVP_PKEY_get_base_id(key->get()) != EVP_PKEY_EC) return Error("identity key is not ECDSA");
  EVP_PKEY* certKey = X509_get0_pubkey(cert->get());
  if (certKey == nullptr || EVP_PKEY_eq(certKey, key->get()) != 1) {
    ERR_clear_error();
    return Error("identity private key does not match certificate");
  }
  return ok();
}

Result<void> parseCertificate(std::string_view der) {
  TRY(decodeCertificate(der));
  return ok();
}

}  // namespace vrel::identity
