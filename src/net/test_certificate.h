// Self-signed ECDSA P-256 certificates for the TLS tests.
#pragma once

#include <string>

namespace vrel::net::testing {

struct TestCertificate {
  std::string der;
  std::string keyPkcs8;
  std::string pem;
  std::string keyPem;
};

TestCertificate makeTestCertificate(const std::string& commonName);

}  // namespace vrel::net::testing
