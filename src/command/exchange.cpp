#include "command/exchange.h"

#include "auth/proof.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "base/format.h"
#include "base/utf8.h"
#include "command/frame.h"
#include "lanline/line_conn.h"
#include "lanline/peer_text.h"

namespace vrel::command {

namespace {

constexpr std::string_view kTypeHello = "hello";
constexpr std::string_view kTypeChallenge = "challenge";
constexpr std::string_view kTypeProof = "proof";
constexpr std::string_view kTypeServerProof = "server_proof";
constexpr std::string_view kTypeResult = "result";

Result<void> verifyConnection(const net::TlsStream& conn) {
  if (conn.version() != net::kTls13Version || conn.protocol() != kProtocolID || conn.peerCertificates().size() != 1) {
    return Error(std::string(kErrChannel));
  }
  return ok();
}

Result<void> send(lanline::LineConn& line, const Frame& f) {
  const std::string text = TRY(encodeFrame(f));
  return line.writeFrame(text);
}

Result<Frame> receive(lanline::LineConn& line) {
  const std::string text = TRY(line.readLine());
  return decodeFrame(text);
}

// The next frame, which must be of `type`; `context` names the step in the error.
Result<Frame> expect(lanline::LineConn& line, std::string_view type, std::string_view context) {
  auto f = receive(line);
  if (!f) return wrap(f.error(), context);
  if (f->type != type) return Error(std::string(context) + ": unexpected frame " + quote(f->type));
  return std::move(*f);
}

Result<std::string> nonce() {
  auto bytes = randomBytes(auth::kNonceSize);
  if (!bytes) return wrap(bytes.error(), "generate command nonce");
  return std::move(*bytes);
}

}  // namespace

Result<Response> Client(const Context& ctx, net::TlsStream& conn, std::string_view secret, const Request& request,
                        const ClientOptions& options) {
  if (secret.size() != auth::kSecretSize) return Error(std::string(kErrSecretSize));
  TRY(validateRequest(request));
  TRY(verifyConnection(conn));
  lanline::LineConn line(conn, ctx, MaxFrameSize, options.writeTimeout);

  const std::string clientNonce = TRY(nonce());
  TRY(send(line, Frame{.type = std::string(kTypeHello), .nonce = base64::encodeRaw(clientNonce)}));

  const Frame challenge = TRY(expect(line, kTypeChallenge, "invalid command challenge"));
  const std::string serverNonce = TRY(base64::decodeRawExactly(challenge.nonce, auth::kNonceSize));
  const std::string serverID = TRY(base64::decodeRawExactly(challenge.server_id, auth::kServerIdSize));

  const std::string proof = TRY(auth::Proof(secret, "client", clientNonce, serverNonce, serverID));
  TRY(send(line, Frame{.type = std::string(kTypeProof), .proof = base64::encodeRaw(proof)}));

  const Frame serverProof = TRY(expect(line, kTypeServerProof, "invalid command server proof"));
  const std::string supplied = TRY(base64::decodeRawExactly(serverProof.proof, auth::kProofSize));
  if (!auth::VerifyProof(secret, "server", clientNonce, serverNonce, serverID, supplied)) {
    return Error(std::string(kErrServerAuthentication));
  }

  TRY(send(line, Frame{.data = request.Data,
                       .type = request.Type,
                       .edge = request.Edge,
                       .screen_offset = request.ScreenOffset,
                       .screen_local_scale = request.ScreenLocalScale,
                       .screen_remote_scale = request.ScreenRemoteScale}));

  const Frame result = TRY(expect(line, kTypeResult, "invalid command response"));
  if (!result.accepted) return Error("invalid command response: missing \"accepted\"");
  // The reason goes on to events and logs: a peer's text is cut and cleaned first.
  return Response{.Data = result.data, .Accepted = *result.accepted, .Reason = lanline::cleanPeerReason(result.reason)};
}

Result<void> Server(const Context& ctx, net::TlsStream& conn, std::string_view secret, std::string_view serverID,
                    const Handler& handler, const ServerOptions& options) {
  if (secret.size() != auth::kSecretSize || serverID.size() != auth::kServerIdSize) {
    return Error(std::string(kErrServerMaterial));
  }
  if (!handler) return Error(std::string(kErrHandlerRequired));
  TRY(verifyConnection(conn));
  // One bound for the whole exchange: a peer that stops sending must not hold the connection.
  CancelSource exchange(ctx, Deadline::after(ctx.clock(), options.exchangeTimeout));
  lanline::LineConn line(conn, exchange.context(), MaxFrameSize, options.writeTimeout);

  const Frame hello = TRY(expect(line, kTypeHello, "invalid command hello"));
  const std::string clientNonce = TRY(base64::decodeRawExactly(hello.nonce, auth::kNonceSize));

  const std::string serverNonce = TRY(nonce());
  TRY(send(line, Frame{.type = std::string(kTypeChallenge),
                       .nonce = base64::encodeRaw(serverNonce),
                       .server_id = base64::encodeRaw(serverID)}));

  const Frame proof = TRY(expect(line, kTypeProof, "invalid command proof"));
  const std::string supplied = TRY(base64::decodeRawExactly(proof.proof, auth::kProofSize));
  if (!auth::VerifyProof(secret, "client", clientNonce, serverNonce, serverID, supplied)) {
    return Error(std::string(kErrClientAuthentication));
  }
  const std::string serverProof = TRY(auth::Proof(secret, "server", clientNonce, serverNonce, serverID));
  TRY(send(line, Frame{.type = std::string(kTypeServerProof), .proof = base64::encodeRaw(serverProof)}));

  const Frame incoming = TRY(receive(line));
  const Request request{.Data = incoming.data,
                        .Type = incoming.type,
                        .Edge = incoming.edge,
                        .ScreenOffset = incoming.screen_offset,
                        .ScreenLocalScale = incoming.screen_local_scale,
                        .ScreenRemoteScale = incoming.screen_remote_scale};
  if (auto valid = validateRequest(request); !valid) {
    (void)send(line, Frame{.type = std::string(kTypeResult), .accepted = false, .reason = valid.error().text()});
    return valid.error();
  }

  const Response response = handler(exchange.context(), request);
  return send(line, Frame{.data = response.Data,
                          .type = std::string(kTypeResult),
                          .accepted = response.Accepted,
                          .reason = std::string(utf8::cutToCodePoints(response.Reason, kMaxReasonCodePoints))});
}

}  // namespace vrel::command
