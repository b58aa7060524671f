// Certificates for the TLS tests: self-signed ECDSA P-256 ones for pinned peers, and a test
// authority with server certificates it issues for tests of chain and host-name checks.
#pragma once

#include <string>
#include <vector>

namespace vrel::net::testing {

struct TestCertificate {
  std::string der;
  std::string keyPkcs8;
  std::string pem;
  std::string keyPem;
};

// A self-signed certificate, not an authority.
TestCertificate makeTestCertificate(const std::string& commonName);

// A self-signed certificate authority.
TestCertificate makeTestAuthority(const std::string& commonName);

// A server certificate issued by `authority` for the DNS names `hostNames` (the first is also
// its common name).
TestCertificate makeServerCertificate(const TestCertificate& authority, const std::vector<std::string>& hostNames);

}  // namespace vrel::net::testing
