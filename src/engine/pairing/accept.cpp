#include <algorithm>

#include "base/crypto.h"
#include "engine/commands/command_channel.h"
#include "engine/engine.h"
#include "identity/pinning.h"
#include "net/tls.h"
#include "pairing/frame.h"

namespace vrel::engine {

const std::vector<Engine::ChannelRoute>& Engine::channelRoutes() {
  // In the order the server offers them.
  static const std::vector<ChannelRoute> routes = {
      {pairing::kProtocolID, &Engine::handlePairServer},
      {"vrel-sync-mouse/5-live", &Engine::handleMouseServer},
      {"vrel-sync-mouse/5", &Engine::handleMouseServer},
      {kCommandProtocolID, &Engine::handleCommandServer},
      {"vrel-sync-clipboard/3", &Engine::handleClipboardServer},
      {"vrel-sync-clipboard/1", &Engine::handleClipboardServer},
      {"vrel-sync-clipboard/2", &Engine::handleClipboardBulkServer},
      {"vrel-sync-files/1", &Engine::handleFileDropServer},
      {"vrel-sync-drag/1", &Engine::handleNativeDragServer},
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
    const net::IPAddress ip = conn->remoteAddress().ip;
    const std::string host = ip.toString();
    if (!netguard::LocalIP(ip)) continue;
    // A paired computer's address keeps its own limit but no share of the total, which a
    // flood from other addresses could take.
    const MonoTime now = ctx.clock().now();
    const bool admitted = discovery_ && discovery_->PairedHost(ip)
                              ? pairedIncomingLimit_.AllowKey(host, now, kIncomingWindow, kIncomingPerHost)
                              : incomingLimit_.Allow(host, now, kIncomingWindow, kIncomingPerHost, kIncomingTotal);
    if (!admitted) continue;
    auto handshake = std::make_shared<CancelSource>(ctx, Deadline::after(ctx.clock(), kHandshakeLimit));
    // When the slots are full, a connection still in its handshake gives way to this one.
    auto slot = connections_.Acquire(host, [handshake] { handshake->cancel(); });
    if (!slot) continue;
    auto shared = std::make_shared<std::unique_ptr<net::TcpConnection>>(std::move(conn));
    safeGo("incoming_connection", [this, shared, slot = *slot, handshake] {
      // The slot is freed however the handling ends, an internal failure included.
      struct Releaser {
        const netguard::Connections::Slot& slot;
        ~Releaser() { slot.release(); }
      } releaser{slot};
      handleIncoming(std::move(*shared), handshake->context(), slot);
    });
  }
}

void Engine::handleIncoming(std::unique_ptr<net::TcpConnection> conn, const Context& handshake,
                            const netguard::Connections::Slot& slot) {
  const std::string host = conn->remoteAddress().ip.toString();
  // Probes find a peer that vanished without closing; without them the connection still works.
  (void)conn->setKeepAlive();

  std::vector<std::string> protocols;
  for (const ChannelRoute& r : channelRoutes()) protocols.emplace_back(r.protocol);
  auto stream = net::TlsStream::server(handshake, std::move(conn), identity::ServerTLSConfig(*identity_, protocols));
  if (!stream) return;  // a failed handshake is silent
  const std::shared_ptr<net::TlsStream> tls = std::move(*stream);
  // Given up for a newcomer while its handshake ended: it ends here.
  if (!slot.established()) {
    tls->close();
    return;
  }
  tls->setReadDeadline(Deadline::never());
  tls->setWriteDeadline(Deadline::never());
  route(host, tls);
  tls->close();
}

void Engine::warnRefused(std::string_view message, std::string_view peerID) {
  const Context ctx = engineContext();
  const RefusalLog::Noted noted = refusals_.note(message, ctx.clock().now());
  if (noted.tellNow) log("warning", message, peerID);
  if (!noted.summariseAt) return;
  safeGo("refusal_summary", [this, ctx, at = *noted.summariseAt] {
    (void)waitFirst({&ctx}, Deadline::at(at), ctx.clock());
    for (const auto& [kind, count] : refusals_.takeSummaries(ctx.clock().now())) {
      log("warning", refusalSummary(kind, count));
    }
  });
}

void Engine::route(const std::string& host, const std::shared_ptr<net::TlsStream>& conn) {
  const std::string& channel = conn->protocol();
  const auto& routes = channelRoutes();
  const auto found = std::ranges::find(routes, std::string_view(channel), &ChannelRoute::protocol);
  // Only a client that offered no id gets here with one outside the table.
  if (found == routes.end()) {
    warnRefused(kUnknownChannelRefused);
    return;
  }
  if (channel == pairing::kProtocolID &&
      !pairingLimit_.Allow(host, engineContext().clock().now(), kPairingWindow, kPairingPerHost, kPairingTotal)) {
    return;
  }
  if (config_.testChannelServer && config_.testChannelServer(conn)) return;
  (this->*(found->handler))(conn);
}

AuthenticatedPeer Engine::authenticatedPair(const net::TlsStream& conn) {
  auto fingerprint = identity::PeerFingerprint(conn);
  if (!fingerprint) return {};  // not TLS 1.3 or not exactly one certificate: silent
  AuthenticatedPeer peer{.deviceID = identity::DeviceID(*fingerprint), .pair = {}, .paired = false};
  std::optional<store::Pair> pair = store_->Pair(peer.deviceID);
  if (!pair) {
    warnRefused(kUnpairedRefused, peer.deviceID);
    return peer;
  }
  auto stored = pair->FingerprintBytes();
  if (!stored ||
      !constantTimeEqual(std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()), *fingerprint)) {
    warnRefused(kPairedFingerprintChanged, peer.deviceID);
    return peer;
  }
  peer.pair = std::move(*pair);
  peer.paired = true;
  return peer;
}

}  // namespace vrel::engine
