#include "pairing/exchange.h"

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/format.h"
#include "identity/pinning.h"
#include "lanline/line_conn.h"
#include "lanline/peer_text.h"
#include "pairing/derive.h"
#include "pairing/frame.h"
#include "pairing/peer_watch.h"

namespace vrel::pairing {

namespace {

// The other node's fingerprint, once the connection is the one pairing speaks over.
Result<std::string> verifyConnection(const net::TlsStream& conn) {
  if (conn.version() != net::kTls13Version || conn.protocol() != kProtocolID) {
    return Error(std::string(kErrTLSNegotiation));
  }
  if (conn.peerCertificates().size() != 1) return Error(std::string(kErrPeerCertificate));
  return identity::PeerFingerprint(conn);
}

Result<void> send(lanline::LineConn& line, const Message& m) {
  const std::string frame = TRY(encodeFrame(m));
  return line.writeFrame(frame);
}

Result<Message> receive(lanline::LineConn& line) {
  const std::string text = TRY(line.readLine());
  return decodeFrame(text);
}

Result<std::string> random(size_t count, std::string_view what) {
  auto bytes = randomBytes(count);
  if (!bytes) return wrap(bytes.error(), what);
  return std::move(*bytes);
}

// The peer's reason reaches events and logs through our error text: it is cleaned first.
Error rejected(const Message& m) {
  return Error(std::string(kErrRejectedPrefix) + lanline::cleanPeerReason(m.reason));
}

Error unexpected(std::string_view expected, const Message& m) {
  return Error(fmt::format("expected {}, received {}", expected, quote(m.type)));
}

store::Pair makePair(const Context& ctx, std::string_view peerFingerprint, const Prompt& prompt,
                     std::string_view secret) {
  return store::Pair{
      .DeviceID = prompt.PeerID,
      .Name = prompt.PeerName,
      .Platform = prompt.Platform,
      .Fingerprint = hex::encode(peerFingerprint),
      .Secret = base64::encodeRaw(secret),
      .PairedAt = ctx.clock().wallNow(),
      .LastConnected = {},
  };
}

}  // namespace

Result<store::Pair> Client(const Context& ctx, net::TlsStream& conn, const identity::Identity& local,
                           std::string_view peerName, std::string_view peerPlatform, const ConfirmFunc& confirm,
                           const Options& options) {
  if (!confirm) return Error(std::string(kErrClientNeedsConfirm));
  const std::string serverFingerprint = TRY(verifyConnection(conn));
  const std::string clientNonce = TRY(random(nonceBytes, "generate client pairing nonce"));
  const std::string binding = TRY(channelBinding(conn));
  lanline::LineConn line(conn, ctx, MaxFrameSize, options.writeTimeout);

  const Message hello{
      .type = std::string(kTypeHello),
      .name = local.Name,
      .platform = local.Platform,
      .commitment = base64::encodeRaw(commitment(local.Fingerprint, serverFingerprint, binding, clientNonce)),
  };
  if (auto sent = send(line, hello); !sent) return wrap(sent.error(), "send pairing hello");

  auto challenge = receive(line);
  if (!challenge) return wrap(challenge.error(), "read pairing challenge");
  if (challenge->type == kTypeRejected) return rejected(*challenge);
  if (challenge->type != kTypeChallenge) return unexpected(kTypeChallenge, *challenge);
  const std::string serverNonce = TRY(decodeExact(challenge->nonce, nonceBytes, "server nonce"));
  const std::string requestID = TRY(decodeExact(challenge->request_id, requestIDBytes, "request id"));
  const std::string& requestText = challenge->request_id;

  TRY(send(line, Message{.type = std::string(kTypeReveal),
                         .nonce = base64::encodeRaw(clientNonce),
                         .request_id = requestText}));

  const Prompt prompt{
      .RequestID = requestText,
      .PeerID = identity::DeviceID(serverFingerprint),
      .PeerName = sanitizeName(challenge->name, peerName),
      .Platform = sanitizePlatform(challenge->platform, peerPlatform),
      .Code = verificationCode(local.Fingerprint, serverFingerprint, clientNonce, serverNonce, requestID, binding),
      .Incoming = false,
  };
  Result<Message> result = Error::of(kClosed);
  {
    // The server's refusal or its leaving ends this user's question too.
    PeerWatch watch(ctx, conn, line, kTypeRejected);
    const bool accepted = confirm(watch.context(), prompt);
    if (!accepted && !watch.peerEnded()) {
      (void)send(line, Message{.type = std::string(kTypeCancel), .request_id = requestText});
      return Error(std::string(kErrCancelledLocally));
    }
    if (accepted) {
      auto sent = send(line, Message{.type = std::string(kTypeConfirm), .request_id = requestText, .code = prompt.Code});
      if (!sent) return wrap(sent.error(), "send pairing confirmation");
    }
    result = watch.next();
  }
  if (!result) return wrap(result.error(), "read pairing result");
  if (result->type == kTypeRejected) return rejected(*result);
  if (result->type != kTypeSuccess || result->request_id != requestText) return Error(std::string(kErrInvalidSuccess));
  const std::string secret = TRY(decodeExact(result->secret, secretBytes, "pair secret"));
  store::Pair pair = makePair(ctx, serverFingerprint, prompt, secret);

  if (auto sent = send(line, Message{.type = std::string(kTypeComplete), .request_id = requestText}); !sent) {
    return wrap(sent.error(), "acknowledge pairing");
  }
  return pair;
}

Result<store::Pair> Server(const Context& ctx, net::TlsStream& conn, const identity::Identity& local,
                           const ConfirmFunc& confirm, const Options& options) {
  if (!confirm) return Error(std::string(kErrServerNeedsConfirm));
  const std::string clientFingerprint = TRY(verifyConnection(conn));
  lanline::LineConn line(conn, ctx, MaxFrameSize, options.writeTimeout);

  auto hello = receive(line);
  if (!hello) return wrap(hello.error(), "read pairing hello");
  if (hello->type != kTypeHello) return unexpected(kTypeHello, *hello);
  // A nonce sent in the clear beside the commitment would let the server choose its own after
  // seeing it: only a commitment alone is taken.
  auto committed = decodeExact(hello->commitment, kSha256Bytes, "client commitment");
  if (!committed || !hello->nonce.empty()) return Error(std::string(kErrCommitmentRequired));

  const std::string binding = TRY(channelBinding(conn));
  const std::string serverNonce = TRY(random(nonceBytes, "generate server pairing nonce"));
  const std::string requestID = TRY(random(requestIDBytes, "generate pairing request id"));
  const std::string requestText = base64::encodeRawUrl(requestID);

  const Message challenge{
      .type = std::string(kTypeChallenge),
      .name = local.Name,
      .platform = local.Platform,
      .nonce = base64::encodeRaw(serverNonce),
      .request_id = requestText,
  };
  if (auto sent = send(line, challenge); !sent) return wrap(sent.error(), "send pairing challenge");

  auto reveal = receive(line);
  if (!reveal) return Error::withCause(std::string(kErrInvalidReveal), reveal.error());
  if (reveal->type != kTypeReveal || reveal->request_id != requestText) return Error(std::string(kErrInvalidReveal));
  const std::string clientNonce = TRY(decodeExact(reveal->nonce, nonceBytes, "client nonce"));
  if (!constantTimeEqual(commitment(clientFingerprint, local.Fingerprint, binding, clientNonce), *committed)) {
    return Error(std::string(kErrCommitmentMismatch));
  }

  const Prompt prompt{
      .RequestID = requestText,
      .PeerID = identity::DeviceID(clientFingerprint),
      .PeerName = sanitizeName(hello->name, kDefaultPeerName),
      .Platform = sanitizePlatform(hello->platform, ""),
      .Code = verificationCode(clientFingerprint, local.Fingerprint, clientNonce, serverNonce, requestID, binding),
      .Incoming = true,
  };
  Result<Message> answer = Error::of(kClosed);
  {
    // The client's answer is read while this user is asked: its cancel or its leaving ends the
    // question at once.
    PeerWatch watch(ctx, conn, line, kTypeCancel);
    if (!confirm(watch.context(), prompt) && !watch.peerEnded()) {
      (void)send(line, Message{.type = std::string(kTypeRejected),
                               .request_id = requestText,
                               .reason = std::string(kRejectedReason)});
      return Error(std::string(kErrRejectedLocally));
    }
    answer = watch.next();
  }
  if (!answer) return wrap(answer.error(), "read client pairing confirmation");
  if (answer->type == kTypeCancel) return Error(std::string(kErrCancelledByClient));
  if (answer->type != kTypeConfirm || answer->request_id != requestText ||
      !constantTimeEqual(answer->code, prompt.Code)) {
    return Error(std::string(kErrInvalidConfirmation));
  }

  const std::string secret = TRY(random(secretBytes, "generate persistent pair secret"));
  if (auto sent = send(line, Message{.type = std::string(kTypeSuccess),
                                     .request_id = requestText,
                                     .secret = base64::encodeRaw(secret)});
      !sent) {
    return wrap(sent.error(), "send pairing result");
  }

  auto ack = receive(line);
  if (!ack) return wrap(ack.error(), "read pairing completion");
  if (ack->type != kTypeComplete || ack->request_id != requestText) return Error(std::string(kErrInvalidCompletion));
  return makePair(ctx, clientFingerprint, prompt, secret);
}

}  // namespace vrel::pairing
