// OpenSSL pieces shared by the TLS sources of src/net (never included by a header).
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/tls.h"

namespace vrel::net::detail {

struct FreeX509 {
  void operator()(X509* x) const { X509_free(x); }
};
struct FreePkey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeBio {
  void operator()(BIO* b) const { BIO_free(b); }
};
using X509Ptr = std::unique_ptr<X509, FreeX509>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, FreePkey>;
using BioPtr = std::unique_ptr<BIO, FreeBio>;

// Empties this thread's OpenSSL error queue and returns "<op>: <first reason>" (or "<op>"
// alone when the queue held nothing).
Error takeOpenSslError(std::string_view op);

// The DER form of a certificate.
std::string derOf(X509* cert);

}  // namespace vrel::net::detail

namespace vrel::net {

struct TlsCertificate::Parsed {
  std::vector<detail::X509Ptr> chain;
  detail::PkeyPtr key;
  std::vector<std::string> chainDer;
};

}  // namespace vrel::net
