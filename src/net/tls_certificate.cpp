#include <openssl/pem.h>

#include <algorithm>

#include "net/tls_openssl.h"

namespace vrel::net {

namespace detail {

Error takeOpenSslError(std::string_view op) {
  unsigned long first = ERR_get_error();
  while (ERR_get_error() != 0) {
  }
  if (first == 0) return Error(std::string(op));
  const char* reason = ERR_reason_error_string(first);
  return Error(std::string(op) + ": " + (reason ? reason : "error " + std::to_string(ERR_GET_REASON(first))));
}

std::string derOf(X509* cert) {
  int size = i2d_X509(cert, nullptr);
  if (size <= 0) return {};
  std::string der(static_cast<size_t>(size), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(cert, &out);
  return der;
}

}  // namespace detail

using detail::takeOpenSslError;

namespace {
// Never prompts: an encrypted PEM key is refused instead of asking on the terminal.
int noPassphrase(char*, int, int, void*) { return 0; }
}  // namespace

Result<TlsCertificate> TlsCertificate::fromDer(std::vector<std::string> chainDer, std::string_view keyPkcs8) {
  if (chainDer.empty()) return Error("TLS certificate chain is empty");
  auto parsed = std::make_shared<Parsed>();
  ERR_clear_error();
  for (const std::string& der : chainDer) {
    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    detail::X509Ptr cert(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    if (!cert) return takeOpenSslError("parse TLS certificate");
    if (in != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
      return Error("parse TLS certificate: trailing data");
    }
    parsed->chain.push_back(std::move(cert));
  }
  const auto* keyIn = reinterpret_cast<const unsigned char*>(keyPkcs8.data());
  parsed->key.reset(d2i_AutoPrivateKey(nullptr, &keyIn, static_cast<long>(keyPkcs8.size())));
  if (!parsed->key) return takeOpenSslError("parse TLS private key");
  if (X509_check_private_key(parsed->chain.front().get(), parsed->key.get()) != 1) {
    ERR_clear_error();
    return Error("TLS private key does not match certificate");
  }
  parsed->chainDer = std::move(chainDer);
  return TlsCertificate(std::move(parsed));
}

Result<TlsCertificate> TlsCertificate::fromPem(std::string_view certificatesPem, std::string_view keyPem) {
  ERR_clear_error();
  detail::BioPtr certs(BIO_new_mem_buf(certificatesPem.data(), static_cast<int>(certificatesPem.size())));
  std::vector<std::string> chain;
  while (detail::X509Ptr cert{PEM_read_bio_X509(certs.get(), nullptr, noPassphrase, nullptr)}) {
    chain.push_back(detail::derOf(cert.get()));
  }
  ERR_clear_error();  // the end of the PEM list shows as an error
  if (chain.empty()) return Error("parse TLS certificate: no PEM certificate");
  detail::BioPtr keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
  detail::PkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr));
  if (!key) return takeOpenSslError("parse TLS private key");
  int size = i2d_PrivateKey(key.get(), nullptr);
  std::string der(static_cast<size_t>(std::max(size, 0)), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (size <= 0 || i2d_PrivateKey(key.get(), &out) != size) return takeOpenSslError("encode TLS private key");
  return fromDer(std::move(chain), der);
}

const std::vector<std::string>& TlsCertificate::chainDer() const { return parsed_->chainDer; }

}  // namespace vrel::net
