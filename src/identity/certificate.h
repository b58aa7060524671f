// The node's self-signed TLS certificate and its ECDSA P-256 key, handled as DER bytes so that
// no TLS library type leaves this package.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vrel::identity {

struct CertificateParts {
  std::string der;       // the X.509 certificate
  std::string keyPkcs8;  // the private key as PKCS #8 DER
};

// A new P-256 key and a version 3 certificate for it, self-signed, with `commonName` as its
// only name, valid from ten minutes before `now` to ten calendar years after it.
Result<CertificateParts> createCertificate(std::string_view commonName, WallTime now);

// Checks that `der` is a certificate and `keyPkcs8` an ECDSA key whose public half is the
// certificate's.
Result<void> checkKeyPair(std::string_view der, std::string_view keyPkcs8);

// Checks that `der` parses as an X.509 certificate (no trailing bytes).
Result<void> parseCertificate(std::string_view der);

}  // namespace vrel::identity
