#include "clipboardproto/handshake.h"

#include <algorithm>
#include <array>

#include "auth/proof.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "base/format.h"
#include "clipboardproto/frame.h"
#include "identity/pinning.h"
#include "net/tls.h"

namespace vrel::clipboardproto {

namespace {

constexpr std::array kBulkProtocols{kBulkClipboardProtocol, kFilesProtocol, kDragProtocol};

bool mutualTls13(const net::TlsStream& tls) {
  return tls.version() == net::kTls13Version && tls.peerCertificates().size() == 1;
}

// The next frame, which must be of `type`; `step` names the handshake step in the error.
Result<Wire> expect(lanline::LineConn& lines, std::string_view type, std::string_view step) {
  auto f = read(lines);
  if (!f) return wrap(f.error(), step);
  if (f->Type != type) return Error(std::string(step) + ": unexpected frame " + quote(f->Type));
  return std::move(*f);
}

Result<void> checkServerID(const net::Conn& conn, std::string_view serverID) {
  const auto* tls = dynamic_cast<const net::TlsStream*>(&conn);
  if (tls == nullptr) return Error(std::string(kErrTlsRequired));
  const std::string pinned = TRY(identity::PeerFingerprint(*tls));
  if (pinned.substr(0, auth::kServerIdSize) != serverID) return Error(std::string(kErrServerIdentity));
  return ok();
}

}  // namespace

Result<std::string_view> verifyTLS(const net::Conn& conn) {
  const auto* tls = dynamic_cast<const net::TlsStream*>(&conn);
  if (tls == nullptr) return Error(std::string(kErrTlsRequired));
  const std::string& channel = tls->protocol();
  if (!mutualTls13(*tls) || (channel != kTextProtocol && channel != kSequencedTextProtocol)) {
    return Error(std::string(kErrTextChannel));
  }
  return channel == kTextProtocol ? kTextProtocol : kSequencedTextProtocol;
}

Result<void> verifyBulkTLS(const net::Conn& conn) {
  const auto* tls = dynamic_cast<const net::TlsStream*>(&conn);
  if (tls == nullptr) return Error(std::string(kErrBulkTlsRequired));
  if (!mutualTls13(*tls) || std::ranges::find(kBulkProtocols, tls->protocol()) == kBulkProtocols.end()) {
    return Error(std::string(kErrBulkChannel));
  }
  return ok();
}

Result<void> authenticateClient(const net::Conn& conn, lanline::LineConn& lines, std::string_view secret) {
  const std::string clientNonce = TRY(randomBytes(auth::kNonceSize));
  TRY(write(lines, Wire{.Type = std::string(kTypeHello), .Nonce = base64::encodeRaw(clientNonce)}));

  const Wire challenge = TRY(expect(lines, kTypeChallenge, "invalid clipboard challenge"));
  const std::string serverNonce = TRY(base64::decodeRawExactly(challenge.Nonce, auth::kNonceSize));
  const std::string serverID = TRY(base64::decodeRawExactly(challenge.ServerID, auth::kServerIdSize));
  TRY(checkServerID(conn, serverID));

  const std::string proof = TRY(auth::Proof(secret, "client", clientNonce, serverNonce, serverID));
  TRY(write(lines, Wire{.Type = std::string(kTypeProof), .Proof = base64::encodeRaw(proof)}));

  const Wire serverProof = TRY(expect(lines, kTypeServerProof, "invalid clipboard server proof"));
  const std::string supplied = TRY(base64::decodeRawExactly(serverProof.Proof, auth::kProofSize));
  if (!auth::VerifyProof(secret, "server", clientNonce, serverNonce, serverID, supplied)) {
    return Error(std::string(kErrServerAuthentication));
  }
  return ok();
}

Result<void> authenticateServer(lanline::LineConn& lines, std::string_view secret, std::string_view serverID) {
  const Wire hello = TRY(expect(lines, kTypeHello, "invalid clipboard hello"));
  const std::string clientNonce = TRY(base64::decodeRawExactly(hello.Nonce, auth::kNonceSize));

  const std::string serverNonce = TRY(randomBytes(auth::kNonceSize));
  TRY(write(lines, Wire{.Type = std::string(kTypeChallenge),
                        .Nonce = base64::encodeRaw(serverNonce),
                        .ServerID = base64::encodeRaw(serverID)}));

  const Wire proof = TRY(expect(lines, kTypeProof, "invalid clipboard proof"));
  const std::string supplied = TRY(base64::decodeRawExactly(proof.Proof, auth::kProofSize));
  if (!auth::VerifyProof(secret, "client", clientNonce, serverNonce, serverID, supplied)) {
    return Error(std::string(kErrClientAuthentication));
  }
  const std::string serverProof = TRY(auth::Proof(secret, "server", clientNonce, serverNonce, serverID));
  return write(lines, Wire{.Type = std::string(kTypeServerProof), .Proof = base64::encodeRaw(serverProof)});
}

}  // namespace vrel::clipboardproto
