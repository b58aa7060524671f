// A paired device as the store keeps it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/stored_time.h"

namespace vrel::store {

inline constexpr std::string_view kErrDeviceIdMismatch = "device id mismatch";
inline constexpr std::string_view kErrInvalidDeviceName = "invalid device name";
inline constexpr std::string_view kErrUnsupportedPlatform = "unsupported device platform";
inline constexpr std::string_view kErrInvalidFingerprint = "pair fingerprint is invalid";
inline constexpr std::string_view kErrInvalidSecret = "pair secret is invalid";
inline constexpr std::string_view kErrPairNotFound = "paired device not found";

struct Pair {
  std::string DeviceID;
  std::string Name;
  std::string Platform;     // "windows", "darwin" or "linux"
  std::string Fingerprint;  // hex SHA-256 of the device's certificate
  std::string Secret;       // the 32-byte pair secret, standard Base64 without padding
  StoredTime PairedAt;       // unset only until the pair is stored
  StoredTime LastConnected;  // unset until the first connection

  Result<std::array<uint8_t, 32>> SecretBytes() const;
  Result<std::array<uint8_t, 32>> FingerprintBytes() const;

  bool operator==(const Pair&) const = default;
};

// Ids are looked up lower-cased; the operations that take an id from outside also trim it.
std::string lowerDeviceID(std::string_view id);
std::string normalizeDeviceID(std::string_view id);

// The purpose under which a pair's secret is sealed: tied to the fingerprint as stored.
std::string secretPurpose(const Pair& pair);

// Checks a pair against the id it is kept under.
Result<void> validatePair(std::string_view key, const Pair& pair);

}  // namespace vrel::store
