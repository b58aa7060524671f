// One clipboard text to the peer over the text channel: dial, pin the peer's certificate,
// prove the pair secret, send the update and read the peer's verdict.
#include "clipboardproto/handshake.h"
#include "clipboardproto/text_channel.h"
#include "engine/engine.h"
#include "engine/transfer/peer_dial.h"

namespace vrel::engine {
namespace {

// Covers the TLS handshake and the whole exchange after the connection is made.
constexpr Duration kClipboardExchangeLimit = 12s;

}  // namespace

Result<void> Engine::sendClipboardContext(const Context& parent, std::string_view peerID,
                                          const clipboardproto::Update& update) {
  const std::optional<Context> session = transferContext(peerID);
  if (!session) return Error(std::string(kErrNoActiveShare));
  CancelSource send(parent);
  // Declared after `send`, so it is unregistered before `send` goes.
  const CancelCallback sessionEnd = session->onDone([&send] { send.cancel(); });
  const Context& ctx = send.context();

  auto dial = dialPairedPeer(ctx, peerID, clipboardproto::kTextProtocol);
  if (!dial) return notReached(dial.error());
  // A peer that knows the copy's sequence takes it; an older one the text alone.
  dial->tls.protocols = {std::string(clipboardproto::kSequencedTextProtocol), std::string(clipboardproto::kTextProtocol)};
  CancelSource bounded(ctx, Deadline::after(ctx.clock(), kClipboardExchangeLimit));
  auto tls = net::TlsStream::client(bounded.context(), std::move(dial->tcp), dial->tls);
  if (!tls) return notReached(tls.error());
  const std::unique_ptr<net::TlsStream> conn = std::move(*tls);
  const std::string secret = TRY(dial->secret());
  auto result = clipboardproto::Client(bounded.context(), *conn, secret, update);
  conn->close();
  return result;
}

}  // namespace vrel::engine
