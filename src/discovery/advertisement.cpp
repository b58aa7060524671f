#include "discovery/advertisement.h"

#include "base/encoding.h"
#include "base/json.h"
#include "base/utf8.h"
#include "identity/identity.h"
#include "unicode/unicode.h"

namespace vrel::discovery {

namespace {

constexpr size_t kFingerprintBytes = 32;
constexpr size_t kDeviceIDChars = 32;
constexpr int32_t kMaxScreenSide = 32768;
constexpr size_t kMinBootIDChars = 8;
constexpr size_t kMaxBootIDChars = 64;

// A screen side is 0 (unknown) or a plausible size in pixels.
bool validScreenSide(int32_t side, int32_t min) { return side == 0 || (side >= min && side <= kMaxScreenSide); }

}  // namespace

void encodeJson(json::Writer& w, const Advertisement& ad) {
  auto o = w.object();
  o.field("v", ad.V);
  o.field("type", ad.Type);
  o.field("device_id", ad.DeviceID);
  o.field("name", ad.Name);
  o.field("platform", ad.Platform);
  o.field("control_port", ad.ControlPort);
  o.field("fingerprint_sha256", ad.Fingerprint);
  o.field("boot_id", ad.BootID);
  o.field("capabilities", ad.Capabilities);
  o.field("screen_width", ad.ScreenWidth);
  o.field("screen_height", ad.ScreenHeight);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Advertisement& ad) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("v", ad.V));
  TRY(r.field("type", ad.Type));
  TRY(r.field("device_id", ad.DeviceID));
  TRY(r.field("name", ad.Name));
  TRY(r.field("platform", ad.Platform));
  TRY(r.field("control_port", ad.ControlPort));
  TRY(r.field("fingerprint_sha256", ad.Fingerprint));
  TRY(r.field("boot_id", ad.BootID));
  TRY(r.field("capabilities", ad.Capabilities));
  TRY(r.field("screen_width", ad.ScreenWidth));
  TRY(r.field("screen_height", ad.ScreenHeight));
  return r.finish();
}

bool supportedPlatform(std::string_view platform) {
  return platform == "windows" || platform == "darwin" || platform == "linux";
}

std::string cleanName(std::string_view name) { return identity::normalizeName(name); }

Result<std::string> encodeAdvertisement(const Advertisement& ad) {
  auto text = json::encode(ad);
  if (!text) return wrap(text.error(), "encode discovery packet");
  if (text->size() > MaxPacketBytes) return Error("discovery packet exceeds limit");
  return text;
}

Result<Advertisement> decodeAdvertisement(std::string_view datagram) {
  if (datagram.empty() || datagram.size() > MaxPacketBytes) return Error(std::string(kErrPacketSize));
  auto ad = TRY(json::decode<Advertisement>(datagram, json::kStrict));
  if (ad.V != SchemaVersion || ad.Type != kAnnounceType) return Error(std::string(kErrUnsupported));
  ad.DeviceID = unicode::toLower(unicode::trimSpace(ad.DeviceID));
  auto fingerprint = hex::decode(ad.Fingerprint);
  if (!fingerprint || fingerprint->size() != kFingerprintBytes) return Error(std::string(kErrFingerprint));
  if (ad.DeviceID.size() != kDeviceIDChars || ad.DeviceID != identity::DeviceID(*fingerprint)) {
    return Error(std::string(kErrDeviceID));
  }
  if (!supportedPlatform(ad.Platform)) return Error(std::string(kErrPlatform));
  if (ad.ControlPort < 1 || ad.ControlPort > 65535) return Error(std::string(kErrControlPort));
  if (!validScreenSide(ad.ScreenWidth, 320) || !validScreenSide(ad.ScreenHeight, 200)) {
    return Error(std::string(kErrScreen));
  }
  if (cleanName(ad.Name) != ad.Name) return Error(std::string(kErrName));
  const size_t bootChars = utf8::countCodePoints(ad.BootID);
  if (bootChars < kMinBootIDChars || bootChars > kMaxBootIDChars) return Error(std::string(kErrBootID));
  if (ad.Capabilities != std::vector<std::string>{std::string(kCapabilityMouseSource), std::string(kCapabilityMouseTarget)}) {
    return Error(std::string(kErrCapabilities));
  }
  return ad;
}

}  // namespace vrel::discovery
