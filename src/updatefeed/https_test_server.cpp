#include "updatefeed/https_test_server.h"

#include <stdexcept>

#include <fmt/format.h>

#include "unicode/unicode.h"

namespace vrel::updatefeed::testing {
namespace {

constexpr size_t kMaxRequestHead = 64 * 1024;

net::TlsServerConfig serverConfig(const net::testing::TestCertificate& certificate) {
  auto parsed = net::TlsCertificate::fromPem(certificate.pem, certificate.keyPem);
  if (!parsed) throw std::runtime_error("test server certificate: " + parsed.error().text());
  return net::TlsServerConfig{
      .certificate = *std::move(parsed), .protocols = {"http/1.1"}, .verifyPeer = {}, .handshakeTimeout = 5s};
}

const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    default: return "Scripted";
  }
}

// The request line and headers, up to the blank line.
Result<std::string> readHead(const Context& ctx, net::Conn& conn) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxRequestHead) return Error("request head too long");
    head.append(buffer, TRY(conn.read(ctx, buffer)));
  }
  return head.substr(0, head.find("\r\n\r\n"));
}

std::optional<SeenRequest> parseHead(std::string_view head) {
  SeenRequest out;
  size_t lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const size_t firstSpace = requestLine.find(' ');
  const size_t secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return std::nullopt;
  out.method = requestLine.substr(0, firstSpace);
  out.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  while (lineEnd != std::string_view::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    out.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return out;
}

}  // namespace

ScriptedResponse redirectTo(std::string location, int status) {
  return ScriptedResponse{.status = status, .headers = {{"Location", std::move(location)}}};
}

std::optional<std::string> SeenRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (unicode::equalFold(key, name)) return value;
  }
  return std::nullopt;
}

HttpsTestServer::HttpsTestServer(const net::testing::TestCertificate& certificate)
    : stop_(Context::background()), tls_(serverConfig(certificate)) {
  auto listener = net::TcpListener::listen("127.0.0.1:0");
  if (!listener) throw std::runtime_error("test server: " + listener.error().text());
  listener_ = *std::move(listener);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpsTestServer::~HttpsTestServer() {
  stop_.cancel();
  listener_->close();
  acceptor_.join();
  for (std::thread& handler : handlers_) handler.join();
}

void HttpsTestServer::route(const std::string& target, ScriptedResponse response) {
  std::lock_guard lock(mu_);
  routes_[target] = std::move(response);
}

std::vector<SeenRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void HttpsTestServer::acceptLoop() {
  for (;;) {
    auto connection = listener_->accept(stop_.context());
    if (!connection) return;
    ++connections_;
    std::lock_guard lock(mu_);
    handlers_.emplace_back([this, c = *std::move(connection)]() mutable { serve(std::move(c)); });
  }
}

void HttpsTestServer::serve(std::unique_ptr<net::TcpConnection> connection) {
  const Context& ctx = stop_.context();
  auto stream = net::TlsStream::server(ctx, std::move(connection), tls_);
  if (!stream) return;  // e.g. a client that refused the certificate
  net::Conn& conn = **stream;
  auto head = readHead(ctx, conn);
  std::optional<SeenRequest> request = head ? parseHead(*head) : std::nullopt;
  if (!request) {
    conn.close();
    return;
  }
  ScriptedResponse response{.status = 404, .body = "not found"};
  {
    std::lock_guard lock(mu_);
    requests_.push_back(*request);
    const std::string path = request->target.substr(0, request->target.find('?'));
    if (const auto found = routes_.find(request->target); found != routes_.end()) {
      response = found->second;
    } else if (const auto byPath = routes_.find(path); byPath != routes_.end()) {
      response = byPath->second;
    }
  }
  (void)answer(conn, response);
  conn.close();
}

Result<void> HttpsTestServer::answer(net::Conn& conn, const ScriptedResponse& response) {
  const Context& ctx = stop_.context();
  if (response.beforeSending) response.beforeSending();
  if (response.delay > Duration::zero()) TRY(ctx.sleep(response.delay));
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reasonOf(response.status));
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", response.body.size());
  TRY(conn.write(ctx, head));

  const std::string_view body =
      std::string_view(response.body).substr(0, response.closeAfter.value_or(response.body.size()));
  const size_t piece = response.chunkSize > 0 ? response.chunkSize : body.size();
  for (size_t sent = 0; sent < body.size(); sent += piece) {
    TRY(conn.write(ctx, body.substr(sent, piece)));
    if (response.pause > Duration::zero()) TRY(ctx.sleep(response.pause));
  }
  return ok();
}

}  // namespace vrel::updatefeed::testing
