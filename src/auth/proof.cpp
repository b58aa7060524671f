#include "auth/proof.h"

#include "base/crypto.h"
#include "labels/labels.h"

namespace vrel::auth {

Result<std::string> Proof(std::string_view secret, std::string_view role, std::string_view clientNonce,
                          std::string_view serverNonce, std::string_view serverId) {
  if (secret.size() != kSecretSize) {
    return Error("pairing secret must contain " + std::to_string(kSecretSize) + " bytes");
  }
  if (role != "client" && role != "server") return Error("proof role must be client or server");
  if (clientNonce.size() != kNonceSize || serverNonce.size() != kNonceSize ||
      serverId.size() != kServerIdSize) {
    return Error("invalid authentication transcript lengths");
  }
  std::string transcript(labels::kProof);
  transcript += role;
  transcript += '\0';
  transcript += clientNonce;
  transcript += serverNonce;
  transcript += serverId;
  return hmacSha256(secret, transcript);
}

bool Verify(std::string_view expected, std::string_view supplied) {
  return expected.size() == supplied.size() && constantTimeEqual(expected, supplied);
}

bool VerifyProof(std::string_view secret, std::string_view role, std::string_view clientNonce,
                 std::string_view serverNonce, std::string_view serverId, std::string_view supplied) {
  auto expected = Proof(secret, role, clientNonce, serverNonce, serverId);
  return expected && Verify(*expected, supplied);
}

}  // namespace vrel::auth
