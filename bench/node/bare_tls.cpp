#include "bare_tls.h"

#include <algorithm>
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
  auto stream = net::TlsStream::server(
      stop_.context(), std::move(tcp),
      identity::ServerTLSConfig(*identity_, {std::string(kEchoProtocol), std::string(kLinesProtocol),
                                             std::string(kSinkProtocol)}));
  if (!stream) return;
  const CancelCallback closeAtStop = stop_.context().onDone([s = stream->get()] { s->close(); });
  if ((*stream)->protocol() == kSinkProtocol) {
    sink(**stream);
  } else {
    lines(**stream, (*stream)->protocol() == kEchoProtocol);
  }
}

void EchoServer::lines(net::TlsStream& stream, bool answer) {
  LineReader reader(stream, kMaxEchoLine);
  for (;;) {
    auto line = reader.nextView();
    if (!line) return;
    const Nanos arrived = monotonicNanos();
    Nanos sent = 0;
    std::from_chars(line->data(), line->data() + line->size(), sent);
    {
      std::lock_guard lock(mu_);
      latencies_.push_back(arrived - sent);
    }
    if (answer && !stream.write(std::string(*line) + "\n")) return;
  }
}

void EchoServer::sink(net::TlsStream& stream) {
  const Context ctx = stop_.context();
  std::vector<char> buffer(256 << 10);
  uint64_t count = 0;
  for (size_t got = 0; got < sizeof count;) {
    auto n = stream.read(ctx, std::span(reinterpret_cast<char*>(&count) + got, sizeof count - got));
    if (!n) return;
    got += *n;
  }
  for (uint64_t got = 0; got < count;) {
    auto n = stream.read(ctx, std::span(buffer.data(), std::min<uint64_t>(buffer.size(), count - got)));
    if (!n) return;
    got += *n;
  }
  (void)stream.write("k");
}

std::vector<Nanos> EchoServer::takeLatencies() {
  std::lock_guard lock(mu_);
  return std::exchange(latencies_, {});
}

Result<std::unique_ptr<net::TlsStream>> dialEcho(const identity::Identity& own, const std::string& serverFingerprint,
                                                 const std::string& address, std::string_view protocol) {
  auto tls = TRY(identity::ClientTLSConfig(own, serverFingerprint, protocol));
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
