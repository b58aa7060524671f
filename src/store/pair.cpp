#include "store/pair.h"

#include <algorithm>

#include "base/encoding.h"
#include "base/utf8.h"
#include "unicode/unicode.h"

namespace vrel::store {
namespace {

constexpr size_t kMaxNameChars = 64;

bool sameID(std::string_view a, std::string_view b) { return unicode::toLower(a) == unicode::toLower(b); }

Result<std::array<uint8_t, 32>> exactly32(Result<std::string> decoded, std::string_view failure) {
  if (!decoded || decoded->size() != 32) return Error(std::string(failure));
  std::array<uint8_t, 32> bytes;
  std::copy(decoded->begin(), decoded->end(), bytes.begin());
  return bytes;
}

}  // namespace

std::string lowerDeviceID(std::string_view id) { return unicode::toLower(id); }

std::string normalizeDeviceID(std::string_view id) { return unicode::toLower(unicode::trimSpace(id)); }

std::string secretPurpose(const Pair& pair) { return "pair:" + pair.Fingerprint; }

Result<std::array<uint8_t, 32>> Pair::SecretBytes() const {
  return exactly32(base64::decodeRaw(Secret), kErrInvalidSecret);
}

Result<std::array<uint8_t, 32>> Pair::FingerprintBytes() const {
  return exactly32(hex::decode(unicode::trimSpace(Fingerprint)), kErrInvalidFingerprint);
}

Result<void> validatePair(std::string_view key, const Pair& pair) {
  if (key.empty() || !sameID(key, pair.DeviceID)) return Error(std::string(kErrDeviceIdMismatch));
  auto nameChars = utf8::countCodePoints(pair.Name);
  if (nameChars == 0 || nameChars > kMaxNameChars) return Error(std::string(kErrInvalidDeviceName));
  if (pair.Platform != "darwin" && pair.Platform != "windows" && pair.Platform != "linux") {
    return Error(std::string(kErrUnsupportedPlatform));
  }
  TRY(pair.FingerprintBytes());
  TRY(pair.SecretBytes());
  return ok();
}

}  // namespace vrel::store
