#include "mouseclient/connection.h"

#include <fmt/format.h>

#include "auth/proof.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "base/format.h"
#include "mouseproto/frame.h"
#include "net/tcp.h"

namespace vrel::mouseclient {

using mouseproto::frameOf;
using mouseproto::Message;

namespace {

Result<void> checkConfig(const Config& config) {
  if (config.Address.empty()) return Error("peer address is required");
  if (config.Secret.size() != auth::kSecretSize) return Error("pairing secret must contain 32 bytes");
  if (!config.TLSConfig) return Error("pinned mutual TLS configuration is required");
  if (!mouseproto::ValidEdge(config.ReturnEdge)) return Error("unsupported return edge " + quote(config.ReturnEdge));
  return ok();
}

bool negotiatedLiveInput(const net::TlsStream& stream) {
  const std::string& protocol = stream.protocol();
  return stream.version() == net::kTls13Version &&
         (protocol == mouseproto::Protocol || protocol == mouseproto::ProtocolLive) &&
         stream.peerCertificates().size() == 1;
}

}  // namespace

Connection::Connection(std::unique_ptr<net::TlsStream> conn, std::string epoch, Duration replyTimeout)
    : heartbeatAcks_(conn->protocol() == mouseproto::ProtocolLive),
      conn_(std::move(conn)),
      scanner_(*conn_, mouseproto::MaxFrameSize),
      epoch_(std::move(epoch)),
      replyTimeout_(replyTimeout),
      started_(systemClock().now()) {}

Connection::~Connection() { conn_->close(); }

Result<void> Connection::Close() {
  if (closed_.exchange(true)) return Error::of(kClosed);
  conn_->close();
  return ok();
}

Result<std::string> Connection::nextInputLine(std::string_view type, const std::function<void(Message&)>& mutate) {
  Message frame = frameOf(type);
  frame.Epoch = epoch_;
  frame.Seq = nextSeq_++;
  // Zero means "no time" on the wire.
  const int64_t elapsed = Duration(systemClock().now() - started_).count();
  frame.ClientNanos = elapsed > 0 ? static_cast<uint64_t>(elapsed) : 1;
  if (mutate) mutate(frame);
  return mouseproto::EncodeLine(frame);
}

Result<void> Connection::SendInput(std::string_view type, const std::function<void(Message&)>& mutate) {
  std::lock_guard lock(writeMu_);
  const std::string line = TRY(nextInputLine(type, mutate));
  conn_->setWriteDeadline(Deadline::after(systemClock(), FrameWriteTimeout));
  return conn_->write(line);
}

std::optional<Connection::ImmediateSender> Connection::SendWithoutWaiting() {
  std::unique_lock lock(writeMu_, std::try_to_lock);
  if (!lock || conn_->holdsUnsent()) return std::nullopt;
  return ImmediateSender(*this, std::move(lock));
}

Result<void> Connection::ImmediateSender::SendInput(std::string_view type, const std::function<void(Message&)>& mutate) {
  const std::string line = TRY(connection_->nextInputLine(type, mutate));
  held_ = held_ || !TRY(connection_->conn_->writeWithoutWaiting(line));
  return ok();
}

Result<void> Connection::Flush() {
  std::lock_guard lock(writeMu_);
  conn_->setWriteDeadline(Deadline::after(systemClock(), FrameWriteTimeout));
  return conn_->write(std::string_view());
}

Result<void> Connection::writeFrame(const Message& frame) {
  const std::string line = TRY(mouseproto::EncodeLine(frame));
  std::lock_guard lock(writeMu_);
  conn_->setWriteDeadline(Deadline::after(systemClock(), FrameWriteTimeout));
  return conn_->write(line);
}

Result<Message> Connection::readFrame() {
  const std::string line = TRY(scanner_.next());
  return mouseproto::DecodeLine(line);
}

Result<Message> Connection::Receive() {
  for (;;) {
    if (heartbeatAcks_) conn_->setReadDeadline(Deadline::after(systemClock(), replyTimeout_));
    auto frame = readFrame();
    if (!frame) {
      if (heartbeatAcks_ && frame.error().is(kTimedOut)) return wrap(frame.error(), "peer response watchdog expired");
      return frame.error();
    }
    if (frame->Type == "error") return ReceiverError::fromPeer(frame->Code, frame->Detail).toError();
    const bool counted = frame->Type == "leave" || (frame->Type == "heartbeat_ack" && heartbeatAcks_);
    if (!counted) return Error("unexpected post-ready server message " + quote(frame->Type));
    if (frame->Epoch != epoch_) return Error("server reply used a different input epoch");
    if (frame->Seq != nextServerSeq_) {
      return Error(fmt::format("server sequence fault: expected {}, received {}", nextServerSeq_, frame->Seq));
    }
    ++nextServerSeq_;
    if (frame->Type == "leave") return std::move(*frame);
  }
}

Result<Message> Connection::authenticate(const Config& config) {
  auto clientNonce = randomBytes(auth::kNonceSize);
  if (!clientNonce) return wrap(clientNonce.error(), "generate client nonce");

  Message hello = frameOf("client_hello");
  hello.ClientNonce = base64::encodeRaw(*clientNonce);
  hello.ReturnEdge = config.ReturnEdge;
  hello.Routed = config.Routed;
  if (auto sent = writeFrame(hello); !sent) return wrap(sent.error(), "send client hello");

  auto challenge = readFrame();
  if (!challenge) return wrap(challenge.error(), "read server challenge");
  if (challenge->Type == "error") return ReceiverError::fromPeer(challenge->Code, challenge->Detail).toError();
  if (challenge->Type != "server_challenge") return Error("expected server challenge, received " + quote(challenge->Type));
  auto serverNonce = base64::decodeRaw(challenge->ServerNonce);
  if (!serverNonce || serverNonce->size() != auth::kNonceSize) return Error("invalid server nonce");
  auto serverId = base64::decodeRaw(challenge->ServerID);
  if (!serverId || serverId->size() != auth::kServerIdSize) return Error("invalid server id");

  Message proof = frameOf("client_proof");
  proof.Proof = base64::encodeRaw(TRY(auth::Proof(config.Secret, "client", *clientNonce, *serverNonce, *serverId)));
  if (auto sent = writeFrame(proof); !sent) return wrap(sent.error(), "send client proof");

  auto answer = readFrame();
  if (!answer) return wrap(answer.error(), "read server proof");
  if (answer->Type != "server_proof") return Error("expected server proof, received " + quote(answer->Type));
  auto supplied = base64::decodeRaw(answer->Proof);
  if (!supplied) return Error("invalid server proof encoding");
  const std::string expected = TRY(auth::Proof(config.Secret, "server", *clientNonce, *serverNonce, *serverId));
  if (expected.size() != auth::kProofSize || !auth::Verify(expected, *supplied)) {
    return Error("server authentication proof rejected");
  }

  auto ready = readFrame();
  if (!ready) return wrap(ready.error(), "read ready message");
  if (ready->Type != "ready") return Error("expected ready, received " + quote(ready->Type));
  return std::move(*ready);
}

Result<Dialed> Dial(const Context& ctx, const Config& config) {
  TRY(checkConfig(config));
  const Duration timeout = config.DialTimeout > Duration::zero() ? config.DialTimeout : DefaultDialTimeout;
  net::TlsClientConfig tls = *config.TLSConfig;
  tls.protocols = {std::string(mouseproto::ProtocolLive), std::string(mouseproto::Protocol)};
  tls.handshakeTimeout = timeout;

  auto tcp = net::TcpConnection::dial(ctx, config.Address, {.timeout = timeout, .keepAlive = true});
  if (!tcp) return wrap(tcp.error(), "connect to paired peer");
  // The stream closes the TCP connection when its handshake fails.
  auto stream = net::TlsStream::client(ctx, std::move(*tcp), tls);
  if (!stream) return wrap(stream.error(), "TLS 1.3 mutual handshake failed");
  if (!negotiatedLiveInput(**stream)) {
    (*stream)->close();
    return Error("TLS 1.3, ALPN, or peer certificate negotiation failed");
  }

  auto epoch = randomBytes(mouseproto::EpochBytes);
  if (!epoch) return wrap(epoch.error(), "generate input epoch");
  std::unique_ptr<Connection> connection(
      new Connection(std::move(*stream), base64::encodeRaw(*epoch), config.ReplyTimeout));
  // Until Dial returns, the end of `ctx` closes the connection so a blocked read ends at once;
  // declared after the connection, the hook goes first.
  CancelCallback hook = ctx.onDone([stream = connection->conn_.get()] { stream->close(); });

  connection->conn_->setDeadline(Deadline::after(systemClock(), timeout));
  Message ready = TRY(connection->authenticate(config));
  if (config.Routed && !ready.Routed) return Error(std::string(kRoutedUnavailable));
  connection->conn_->setDeadline(Deadline::never());
  if (auto err = ctx.err()) return *err;
  return Dialed{.connection = std::move(connection), .ready = std::move(ready)};
}

}  // namespace vrel::mouseclient
