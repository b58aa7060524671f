// The LAN announcement datagram: one JSON object per UDP datagram, no line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace vrel::discovery {

inline constexpr int SchemaVersion = 6;
inline constexpr int DefaultPort = 39480;         // UDP, listened on and sent to
inline constexpr int DefaultControlPort = 39482;  // TCP, advertised for connections
inline constexpr size_t MaxPacketBytes = 1024;
inline constexpr Duration DefaultInterval = 1s;
inline constexpr Duration DefaultExpiry = 4s;

inline constexpr std::string_view kAnnounceType = "vrel_sync_announce";
inline constexpr std::string_view kCapabilityMouseSource = "mouse_source";
inline constexpr std::string_view kCapabilityMouseTarget = "mouse_target";

// The decoder's errors; the receiver drops a datagram on any of them without a word.
inline constexpr std::string_view kErrPacketSize = "invalid discovery packet size";
inline constexpr std::string_view kErrUnsupported = "unsupported discovery advertisement";
inline constexpr std::string_view kErrFingerprint = "invalid discovery certificate fingerprint";
inline constexpr std::string_view kErrDeviceID = "discovery device id does not match certificate fingerprint";
inline constexpr std::string_view kErrPlatform = "unsupported peer platform";
inline constexpr std::string_view kErrControlPort = "invalid peer control port";
inline constexpr std::string_view kErrScreen = "invalid peer screen dimensions";
inline constexpr std::string_view kErrName = "invalid peer name";
inline constexpr std::string_view kErrBootID = "invalid boot id";
inline constexpr std::string_view kErrCapabilities = "unsupported peer capabilities";

struct Advertisement {
  int V = 0;
  std::string Type;
  std::string DeviceID;
  std::string Name;
  std::string Platform;
  int ControlPort = 0;
  std::string Fingerprint;  // "fingerprint_sha256": hex of the certificate's SHA-256
  std::string BootID;
  std::vector<std::string> Capabilities;
  int32_t ScreenWidth = 0;
  int32_t ScreenHeight = 0;

  bool operator==(const Advertisement&) const = default;
};

// "windows", "darwin" or "linux".
bool supportedPlatform(std::string_view platform);

// The name as it is announced: line breaks become blanks, the ends are trimmed, a blank name
// becomes "Ordinateur" and a longer one is cut to 64 code points.
std::string cleanName(std::string_view name);

// The datagram's bytes, keys in their fixed order, all written. Fails when the text would not
// fit one datagram.
Result<std::string> encodeAdvertisement(const Advertisement& ad);

// Reads a datagram strictly (a key outside the format or a value of another JSON type is an
// error) and checks it; "device_id" comes back trimmed and lower-cased.
Result<Advertisement> decodeAdvertisement(std::string_view datagram);

}  // namespace vrel::discovery
