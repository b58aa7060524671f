#include <algorithm>

#include "engine/engine.h"
#include "identity/pinning.h"
#include "net/tls.h"

namespace vrel::engine {
namespace {

constexpr Duration kHandshakeLimit = 8s;

// In the order the server offers them.
const std::vector<std::string> kChannels = {
    "vrel-sync-pair/3",    "vrel-sync-mouse/5-live", "vrel-sync-mouse/5", "vrel-sync-command/4",
    "vrel-sync-clipboard/1", "vrel-sync-clipboard/2", "vrel-sync-files/1", "vrel-sync-drag/1",
};

}  // namespace

Result<void> Engine::acceptLoop() {
  std::shared_ptr<net::TcpListener> listener;
  Context ctx = Context::background();
  {
    std::lock_guard lock(runMu_);
    listener = listener_;
    ctx = engineCtx_->context();
  }
  for (;;) {
    auto conn = TRY(listener->accept(ctx));
    // Admission is silent: a refused connection is closed before any TLS byte.
    const std::string host = conn->remoteAddress().ip.toString();
    if (!netguard::LocalIP(conn->remoteAddress().ip)) continue;
    if (!incomingLimit_.Allow(host, systemClock().now(), 1s, 12, 60)) continue;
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
  Context engineCtx = Context::background();
  {
    std::lock_guard lock(runMu_);
    engineCtx = engineCtx_->context();
  }
  CancelSource handshake(engineCtx, Deadline::after(engineCtx.clock(), kHandshakeLimit));
  auto stream = net::TlsStream::server(handshake.context(), std::move(conn), identity::ServerTLSConfig(*identity_, kChannels));
  if (!stream) return;  // a failed handshake is silent
  (*stream)->setReadDeadline(Deadline::never());
  (*stream)->setWriteDeadline(Deadline::never());
  const std::string& channel = (*stream)->protocol();
  if (std::ranges::find(kChannels, channel) == kChannels.end()) {
    log("warning", "Canal réseau inconnu refusé");
  } else {
    // The handlers of the channels come with pairing, sessions, commands and transfers.
    log("warning", "Canal réseau pas encore disponible : " + channel);
  }
  (*stream)->close();
}

}  // namespace vrel::engine
