#include "updatefeed/keys.h"

#include <optional>

#include "base/crypto.h"
#include "base/encoding.h"
#include "unicode/unicode.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {
namespace {

std::optional<std::string> decodeKey(std::string_view text) {
  auto key = base64::decode(text);
  if (!key || key->size() != kEd25519PublicKeyBytes) return std::nullopt;
  return *std::move(key);
}

}  // namespace

Result<std::string> PublicKey(const UpdateSettings& settings) {
  auto key = decodeKey(settings.publicKey);
  if (!key) return Error(kErrEmbeddedKeyInvalid);
  return *std::move(key);
}

Result<std::vector<std::string>> trustedKeys(const UpdateSettings& settings) {
  std::vector<std::string> keys{TRY(PublicKey(settings))};
  std::string_view rest = settings.additionalPublicKeys;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view item = unicode::trimSpace(rest.substr(0, comma));
    if (!item.empty()) {
      auto key = decodeKey(item);
      if (!key || keys.size() > kMaxRotationKeys) return Error(kErrRotationAuthority);
      keys.push_back(*std::move(key));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return keys;
}

}  // namespace vrel::updatefeed
