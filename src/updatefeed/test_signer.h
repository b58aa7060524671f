// Test support for the update packages: fixed Ed25519 key pairs that only test builds
// trust, signing exactly the bytes the feed verifies, and signed manifests for fixtures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "updatefeed/installation.h"
#include "updatefeed/manifest.h"
#include "updatefeed/settings.h"

namespace vrel::updatefeed::testing {

inline constexpr char kTestUpdateHost[] = "updates.vrel.test";

class Signer {
 public:
  // The key test builds embed (testUpdateSettings).
  static Signer fixed();
  // A second fixed key that nothing trusts unless a test adds it.
  static Signer other();

  // Raw 32 bytes, and as the settings spell it.
  const std::string& publicKey() const { return publicKey_; }
  std::string publicKeyBase64() const;

  // The 64-byte Ed25519 signature of `message`, and its standard Base64.
  std::string sign(std::string_view message) const;
  std::string signBase64(std::string_view message) const;

  // Sets the manifest's signature over its signed bytes.
  void signManifest(Manifest& m) const;
  // Sets the inventory's signature over its signed bytes.
  void signInventory(Inventory& inv) const;
  // An artifact entry for `archive`, its digest in lower case.
  Artifact artifact(std::string platform, std::string url, std::string_view archive) const;

 private:
  explicit Signer(std::string seed);
  std::string seed_;
  std::string publicKey_;
};

// Settings of a test build: the fixed key embedded, no rotation keys, the test host and
// the payload folder "app".
UpdateSettings testUpdateSettings();

// A signed preview manifest published at `publishedAt`, valid for `validity`.
Manifest signedManifest(const Signer& signer, std::string version, std::vector<Artifact> artifacts,
                        WallTime publishedAt, Duration validity = std::chrono::days(7));

}  // namespace vrel::updatefeed::testing
