// One clipboard text to the peer over the text channel: dial, pin the peer's certificate,
// prove the pair secret, send the update and read the peer's verdict.
#include "auth/proof.h"
#include "clipboardproto/text_channel.h"
#include "engine/commands/command_channel.h"
#include "engine/engine.h"
#include "identity/pinning.h"
#include "net/tcp.h"
#include "net/tls.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kClipboardTextProtocol = "vrel-sync-clipboard/1";
constexpr std::string_view kErrNoActiveShare = "aucun partage actif avec cet appareil";
constexpr Duration kClipboardDialLimit = 4s;
// Covers the TLS handshake and the whole exchange after the connection is made.
constexpr Duration kClipboardExchangeLimit = 12s;

std::string bytesText(const std::array<uint8_t, 32>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

Result<void> Engine::sendClipboardContext(const Context& parent, std::string_view peerID,
                                          const clipboardproto::Update& update) {
  const std::optional<Context> session = transferContext(peerID);
  if (!session) return Error(std::string(kErrNoActiveShare));
  CancelSource send(parent);
  // Declared after `send`, so it is unregistered before `send` goes.
  const CancelCallback sessionEnd = session->onDone([&send] { send.cancel(); });
  const Context& ctx = send.context();

  const std::string id = store::lowerDeviceID(peerID);
  const std::optional<store::Pair> pair = store_->Pair(id);
  if (!pair) return Error(std::string(kErrPeerNotPaired));
  const std::optional<discovery::Peer> peer = discovery_->Peer(id);
  if (!peer) return Error(std::string(kErrPeerOffline));
  const auto fingerprint = TRY(pair->FingerprintBytes());
  const net::TlsClientConfig tls =
      TRY(identity::ClientTLSConfig(*identity_, bytesText(fingerprint), kClipboardTextProtocol));

  auto tcp = TRY(net::TcpConnection::dial(ctx, peer->Address, {.timeout = kClipboardDialLimit}));
  CancelSource bounded(ctx, Deadline::after(ctx.clock(), kClipboardExchangeLimit));
  std::unique_ptr<net::TlsStream> conn = TRY(net::TlsStream::client(bounded.context(), std::move(tcp), tls));
  const auto secret = TRY(pair->SecretBytes());
  auto result = clipboardproto::Client(bounded.context(), *conn, bytesText(secret), update);
  conn->close();
  return result;
}

}  // namespace vrel::engine
