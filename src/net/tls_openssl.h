// OpenSSL pieces shared by the TLS sources of src/net (never included by a header).
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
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
struct FreeSslCtx {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using X509Ptr = std::unique_ptr<X509, FreeX509>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, FreeSslCtx>;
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
  // The TLS contexts that present this certificate, one per role, made at first use: a context
  // costs far more to make than a connection, and connections can share it.
  mutable std::mutex contextsMu;
  mutable detail::SslCtxPtr serverContext;
  mutable detail::SslCtxPtr clientContext;
};

}  // namespace vrel::net
