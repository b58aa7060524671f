#include "bare_tls.h"

#include <charconv>

#include "base/lines.h"
#include "identity/pinning.h"

namespace vrel::bench {

Result<std::unique_ptr<EchoServer>> EchoServer::start(const identity::Identity& identity, const std::string& host) {
  std::unique_ptr<EchoServer> server(new EchoServer());
  server->identity_ = &identity;
  server->listener_ = TRY(net::TcpListener::listen(host + ":0"));
  server->port_ = server->listener_->address().port;
  server->acceptor_ = std::thread([raw = server.get()] { raw->acceptLoop(); });
  return server;
}

EchoServer::~EchoServer() {
  stop_.cancel();
  listener_->close();
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : connections_) t.join();
}

void EchoServer::acceptLoop() {
  for (;;) {
    auto tcp = listener_->accept(stop_.context());
    if (!tcp) return;
    std::lock_guard lock(mu_);
    connections_.emplace_back([this, conn = std::move(*tcp)]() mutable { serve(std::move(conn)); });
  }
}

void EchoServer::serve(std::unique_ptr<net::TcpConnection> tcp) {
  auto stream = net::TlsStream::server(stop_.context(), std::move(tcp),
                                       identity::ServerTLSConfig(*identity_, {std::string(kEchoProtocol)}));
  if (!stream) return;
  const CancelCallback closeAtStop = stop_.context().onDone([s = stream->get()] { s->close(); });
  LineReader lines(**stream, kMaxEchoLine);
  for (;;) {
    auto line = lines.next();
    if (!line) return;
    const Nanos arrived = monotonicNanos();
    Nanos sent = 0;
    std::from_chars(line->data(), line->data() + line->size(), sent);
    {
      std::lock_guard lock(mu_);
      latencies_.push_back(arrived - sent);
    }
    if (!(*stream)->write(*line + "\n")) return;
  }
}

std::vector<Nanos> EchoServer::takeLatencies() {
  std::lock_guard lock(mu_);
  return std::exchange(latencies_, {});
}

Result<std::unique_ptr<net::TlsStream>> dialEcho(const identity::Identity& own, const std::string& serverFingerprint,
                                                 const std::string& address) {
  auto tls = TRY(identity::ClientTLSConfig(own, serverFingerprint, kEchoProtocol));
  auto tcp = TRY(net::TcpConnection::dial(Context::background(), address, {.timeout = 5s}));
  return net::TlsStream::client(Context::background(), std::move(tcp), tls);
}

std::string stampedLine(Nanos sentAt, size_t size) {
  std::string line = std::to_string(sentAt) + " ";
  if (line.size() + 1 < size) line.append(size - line.size() - 1, 'x');
  line.push_back('\n');
  return line;
}

}  // namespace vrel::bench
