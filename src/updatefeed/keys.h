// The Ed25519 keys the feed trusts, rebuilt from the settings at every use.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "updatefeed/settings.h"

namespace vrel::updatefeed {

inline constexpr size_t kMaxRotationKeys = 3;

// The embedded key's 32 bytes, or "embedded update public key is invalid".
Result<std::string> PublicKey(const UpdateSettings& settings);

// The embedded key followed by the rotation keys in their written order (1 to 4 keys).
// Empty rotation items are skipped; more than three, or one that is not 32 bytes, give
// "invalid embedded rotation authority".
Result<std::vector<std::string>> trustedKeys(const UpdateSettings& settings);

}  // namespace vrel::updatefeed
