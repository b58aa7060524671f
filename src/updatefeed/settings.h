// The trust anchors and places of the update feed. Keys are read from this record only,
// and a production program takes it whole from its build (`buildUpdateSettings`): no flag,
// variable or file can change it at run time.
#pragma once

#include <string>
#include <vector>

namespace vrel::updatefeed {

struct UpdateSettings {
  // Standard Base64 of the 32-byte Ed25519 key that signs the feed (44 characters).
  std::string publicKey{};
  // Further keys for a key rotation: standard Base64, comma-separated, at most three.
  std::string additionalPublicKeys{};
  // The update server's host name, with a port when it needs one.
  std::string updateHost{};
  // The payload folder's name below the launcher's folder.
  std::string payloadDir{};
};

// The values this program was built with. A program links exactly one definition:
// vrel_updatefeed_build_settings (CMake: VREL_UPDATE_PUBLIC_KEY, VREL_UPDATE_ADDITIONAL_PUBLIC_KEYS,
// VREL_UPDATE_HOST, VREL_UPDATE_PAYLOAD_DIR), or, for the test builds of a program that
// process-level tests run, vrel_updatefeed_test_build_settings (testUpdateSettings).
UpdateSettings buildUpdateSettings();

// The manifest URLs that `Check` tries in order; none without an update host.
std::vector<std::string> CandidateURLs(const UpdateSettings& settings);

}  // namespace vrel::updatefeed
