// The values both ends of a pairing compute from the same inputs: the channel binding of the
// TLS connection, the client's commitment and the six-digit code, and the clean-up of the
// names and platforms that the other node announces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/tls.h"

namespace vrel::pairing {

inline constexpr size_t nonceBytes = 32;
inline constexpr size_t requestIDBytes = 16;
inline constexpr size_t secretBytes = 32;
inline constexpr size_t channelBindingBytes = 32;

inline constexpr std::string_view kDefaultPeerName = "Ordinateur distant";

// 32 bytes exported from the connection under the pairing exporter label, empty context: the
// same at both ends of one connection, different on any other connection.
Result<std::string> channelBinding(net::TlsStream& conn);

// SHA-256 of commit label ‖ client fingerprint ‖ server fingerprint ‖ channel binding ‖ client nonce.
std::string commitment(std::string_view clientFingerprint, std::string_view serverFingerprint,
                       std::string_view binding, std::string_view clientNonce);

// The six-digit code of code label ‖ client fingerprint ‖ server fingerprint ‖ client nonce ‖
// server nonce ‖ request id (raw bytes) ‖ channel binding.
std::string verificationCode(std::string_view clientFingerprint, std::string_view serverFingerprint,
                             std::string_view clientNonce, std::string_view serverNonce,
                             std::string_view requestID, std::string_view binding);

// The first four bytes of `digest` as a big-endian number, modulo 1,000,000, in six digits.
std::string codeOfDigest(std::string_view digest);

// Line breaks become blanks and the ends are trimmed; a blank value gives the trimmed fallback,
// then "Ordinateur distant"; the result is cut to 64 characters.
std::string sanitizeName(std::string_view value, std::string_view fallback);

// The value if it is "windows", "darwin" or "linux", else the fallback if it is, else "windows".
std::string sanitizePlatform(std::string_view value, std::string_view fallback);

}  // namespace vrel::pairing
