#include <algorithm>

#include "base/crypto.h"
#include "engine/commands/command_channel.h"
#include "engine/engine.h"
#include "identity/pinning.h"
#include "net/tls.h"
#include "pairing/frame.h"

namespace vrel::engine {

const std::vector<Engine::ChannelRoute>& Engine::channelRoutes() {
  // In the order the server offers them. A null handler is a channel whose handler member has
  // not landed in this build: it is refused with a log line naming it.
  static const std::vector<ChannelRoute> routes = {
      {pairing::kProtocolID, &Engine::handlePairServer},
      {"vrel-sync-mouse/5-live", &Engine::handleMouseServer},
      {"vrel-sync-mouse/5", &Engine::handleMouseServer},
      {kCommandProtocolID, &Engine::handleCommandServer},
      {"vrel-sync-clipboard/1", nullptr},
      {"vrel-sync-clipboard/2", nullptr},
      {"vrel-sync-files/1", nullptr},
      {"vrel-sync-drag/1", nullptr},
  };
  return routes;
}

Context Engine::engineContext() const {
  std::lock_guard lock(runMu_);
  return engineCtx_ ? engineCtx_->context() : Context::background();
}

Result<void> Engine::acceptLoop() {
  std::shared_ptr<net::TcpListener> listener;
  {
    std::lock_guard lock(runMu_);
    listener = listener_;
  }
  const Context ctx = engineContext();
  for (;;) {
    auto conn = TRY(listener->accept(ctx));
    // Admission is silent: a refused connection is closed before any TLS byte.
    const std::string host = conn->remoteAddress().ip.toString();
    if (!netguard::LocalIP(conn->remoteAddress().ip)) continue;
    if (!incomingLimit_.Allow(host, ctx.clock().now(), kIncomingWindow, kIncomingPerHost, kIncomingTotal)) continue;
    auto slot = connections_.Acquire(host);
    if (!slot) continue;
    auto shared = std::make_shared<std::unique_ptr<net::TcpConnection>>(std::move(conn));
    safeGo("incoming_connection", [this, shared, release = std::move(*slot)] {
      // The slot is freed however the handling ends, an internal failure included.
      struct Releaser {
        const std::function<void()>& fn;
        ~Releaser() { fn(); }
      } releaser{release};
      handleIncoming(std::move(*shared));
    });
  }
}

void Engine::handleIncoming(std::unique_ptr<net::TcpConnection> conn) {
  const Context engineCtx = engineContext();
  const std::string host = conn->remoteAddress().ip.toString();
  // Probes find a peer that vanished without closing; without them the connection still works.
  (void)conn->setKeepAlive();

  std::vector<std::string> protocols;
  for (const ChannelRoute& r : channelRoutes()) protocols.emplace_back(r.protocol);
  CancelSource handshake(engineCtx, Deadline::after(engineCtx.clock(), kHandshakeLimit));
  auto stream = net::TlsStream::server(handshake.context(), std::move(conn),
                                       identity::ServerTLSConfig(*identity_, protocols));
  if (!stream) return;  // a failed handshake is silent
  const std::shared_ptr<net::TlsStream> tls = std::move(*stream);
  tls->setReadDeadline(Deadline::never());
  tls->setWriteDeadline(Deadline::never());
  route(host, tls);
  tls->close();
}

void Engine::route(const std::string& host, const std::shared_ptr<net::TlsStream>& conn) {
  const std::string& channel = conn->protocol();
  const auto& routes = channelRoutes();
  const auto found = std::ranges::find(routes, std::string_view(channel), &ChannelRoute::protocol);
  // Only a client that offered no id gets here with one outside the table.
  if (found == routes.end()) {
    log("warning", kUnknownChannelRefused);
    return;
  }
  if (channel == pairing::kProtocolID &&
      !pairingLimit_.Allow(host, engineContext().clock().now(), kPairingWindow, kPairingPerHost, kPairingTotal)) {
    return;
  }
  if (found->handler == nullptr) {
    log("warning", std::string(kChannelNotInBuild) + channel);
    return;
  }
  (this->*(found->handler))(conn);
}

AuthenticatedPeer Engine::authenticatedPair(const net::TlsStream& conn) {
  auto fingerprint = identity::PeerFingerprint(conn);
  if (!fingerprint) return {};  // not TLS 1.3 or not exactly one certificate: silent
  AuthenticatedPeer peer{.deviceID = identity::DeviceID(*fingerprint), .pair = {}, .paired = false};
  std::optional<store::Pair> pair = store_->Pair(peer.deviceID);
  if (!pair) {
    log("warning", kUnpairedRefused, peer.deviceID);
    return peer;
  }
  auto stored = pair->FingerprintBytes();
  if (!stored ||
      !constantTimeEqual(std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()), *fingerprint)) {
    log("warning", kPairedFingerprintChanged, peer.deviceID);
    return peer;
  }
  peer.pair = std::move(*pair);
  peer.paired = true;
  return peer;
}

}  // namespace vrel::engine
