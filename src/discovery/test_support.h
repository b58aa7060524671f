// Announcements for the discovery tests: valid ones from a seed, and raw JSON texts whose
// members a test can change one by one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "base/encoding.h"
#include "discovery/advertisement.h"
#include "identity/identity.h"

namespace vrel::discovery::testing {

// A node made up from a seed: its certificate fingerprint is the SHA-256 of the seed.
struct FakeNode {
  std::string fingerprint;  // 32 bytes
  std::string fingerprintHex;
  std::string deviceID;

  explicit FakeNode(std::string_view seed)
      : fingerprint(sha256(seed)), fingerprintHex(hex::encode(fingerprint)), deviceID(identity::DeviceID(fingerprint)) {}

  Advertisement advertisement(std::string name, std::string bootID = "boot-0001") const {
    return Advertisement{.V = SchemaVersion,
                         .Type = std::string(kAnnounceType),
                         .DeviceID = deviceID,
                         .Name = std::move(name),
                         .Platform = "windows",
                         .ControlPort = DefaultControlPort,
                         .Fingerprint = fingerprintHex,
                         .BootID = std::move(bootID),
                         .Capabilities = {"mouse_source", "mouse_target"},
                         .ScreenWidth = 1920,
                         .ScreenHeight = 1080};
  }

  std::string datagram(std::string name, std::string bootID = "boot-0001") const {
    return encodeAdvertisement(advertisement(std::move(name), std::move(bootID))).value();
  }
};

// The members of one JSON object as raw value texts, in order.
class RawObject {
 public:
  RawObject& set(std::string_view key, std::string value) {
    for (auto& [k, v] : members_) {
      if (k == key) {
        v = std::move(value);
        return *this;
      }
    }
    members_.emplace_back(std::string(key), std::move(value));
    return *this;
  }
  RawObject& add(std::string_view key, std::string value) {
    members_.emplace_back(std::string(key), std::move(value));
    return *this;
  }
  RawObject& erase(std::string_view key) {
    std::erase_if(members_, [&](const auto& m) { return m.first == key; });
    return *this;
  }
  std::string text() const {
    std::string out = "{";
    for (const auto& [k, v] : members_) {
      if (out.size() > 1) out += ',';
      out += '"' + k + "\":" + v;
    }
    return out + "}";
  }

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

// A valid announcement of `node` as raw members.
inline RawObject rawAdvertisement(const FakeNode& node) {
  RawObject o;
  o.set("v", "6")
      .set("type", "\"vrel_sync_announce\"")
      .set("device_id", '"' + node.deviceID + '"')
      .set("name", "\"Bureau\"")
      .set("platform", "\"windows\"")
      .set("control_port", "39482")
      .set("fingerprint_sha256", '"' + node.fingerprintHex + '"')
      .set("boot_id", "\"AAAAAAAAAAAAAAAA\"")
      .set("capabilities", "[\"mouse_source\",\"mouse_target\"]")
      .set("screen_width", "1920")
      .set("screen_height", "1080");
  return o;
}

inline std::string jsonText(std::string_view s) { return '"' + std::string(s) + '"'; }

}  // namespace vrel::discovery::testing
