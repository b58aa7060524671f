// The proof with which two paired nodes show each other, inside a pinned TLS connection, that
// they hold the same pair secret without sending it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::auth {

inline constexpr size_t kSecretSize = 32;
inline constexpr size_t kNonceSize = 32;
inline constexpr size_t kServerIdSize = 16;
inline constexpr size_t kProofSize = 32;

// HMAC-SHA-256 under the 32-byte pair secret of the transcript label ‖ role ‖ 0x00 ‖ client
// nonce ‖ server nonce ‖ server id. `role` is "client" or "server": the two sides' proofs differ,
// so one side's proof cannot be replayed as the other's.
Result<std::string> Proof(std::string_view secret, std::string_view role, std::string_view clientNonce,
                          std::string_view serverNonce, std::string_view serverId);

// True when both proofs have the same length and bytes; equal lengths are compared in constant
// time. Never compare proofs any other way.
bool Verify(std::string_view expected, std::string_view supplied);

// Whether `supplied` is `role`'s proof of this transcript under `secret`; a transcript that
// cannot be proved counts as not proved.
bool VerifyProof(std::string_view secret, std::string_view role, std::string_view clientNonce,
                 std::string_view serverNonce, std::string_view serverId, std::string_view supplied);

}  // namespace vrel::auth
