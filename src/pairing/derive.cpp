#include "pairing/derive.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/utf8.h"
#include "labels/labels.h"
#include "unicode/unicode.h"

namespace vrel::pairing {

namespace {

constexpr size_t kMaxNameCodePoints = 64;

bool knownPlatform(std::string_view p) { return p == "windows" || p == "darwin" || p == "linux"; }

}  // namespace

Result<std::string> channelBinding(net::TlsStream& conn) {
  return conn.exportKeyingMaterial(labels::kPairingExporter, "", channelBindingBytes);
}

std::string commitment(std::string_view clientFingerprint, std::string_view serverFingerprint,
                       std::string_view binding, std::string_view clientNonce) {
  Sha256 h;
  h.update(labels::kPairingCommit);
  h.update(clientFingerprint);
  h.update(serverFingerprint);
  h.update(binding);
  h.update(clientNonce);
  return h.finish();
}

std::string verificationCode(std::string_view clientFingerprint, std::string_view serverFingerprint,
                             std::string_view clientNonce, std::string_view serverNonce,
                             std::string_view requestID, std::string_view binding) {
  Sha256 h;
  h.update(labels::kPairingCode);
  h.update(clientFingerprint);
  h.update(serverFingerprint);
  h.update(clientNonce);
  h.update(serverNonce);
  h.update(requestID);
  h.update(binding);
  return codeOfDigest(h.finish());
}

std::string codeOfDigest(std::string_view digest) {
  uint32_t n = 0;
  for (size_t i = 0; i < 4 && i < digest.size(); ++i) n = (n << 8) | static_cast<uint8_t>(digest[i]);
  return fmt::format("{:06d}", n % 1'000'000);
}

std::string sanitizeName(std::string_view value, std::string_view fallback) {
  std::string text(value);
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::string_view chosen = unicode::trimSpace(text);
  if (chosen.empty()) chosen = unicode::trimSpace(fallback);
  if (chosen.empty()) chosen = kDefaultPeerName;
  return std::string(utf8::cutToCodePoints(chosen, kMaxNameCodePoints));
}

std::string sanitizePlatform(std::string_view value, std::string_view fallback) {
  if (knownPlatform(value)) return std::string(value);
  if (knownPlatform(fallback)) return std::string(fallback);
  return "windows";
}

}  // namespace vrel::pairing
