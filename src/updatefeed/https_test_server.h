// Tests only: an HTTPS server on 127.0.0.1 that answers GET requests from a script, one
// request per connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "net/tcp.h"
#include "net/test_certificate.h"
#include "net/tls.h"

namespace vrel::updatefeed::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ScriptedResponse {
  int status = 200;
  Headers headers{};
  std::string body{};
  Duration delay{0};  // before the status line
  // Nonzero: the body goes in pieces of this size with `pause` after each.
  size_t chunkSize = 0;
  Duration pause{0};
  // Closes the connection after this many body bytes, although the whole length was announced.
  std::optional<size_t> closeAfter{};
  // Runs when the request has arrived, before anything is sent.
  std::function<void()> beforeSending{};
};

ScriptedResponse redirectTo(std::string location, int status = 302);

struct SeenRequest {
  std::string method;
  std::string target;
  Headers headers;
  // The first header of that name (letter case aside).
  std::optional<std::string> header(std::string_view name) const;
};

class HttpsTestServer {
 public:
  // Serves with `certificate` (its PEM chain and key) on a free port of 127.0.0.1.
  explicit HttpsTestServer(const net::testing::TestCertificate& certificate);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // "127.0.0.1:port".
  std::string address() const { return listener_->address().toString(); }
  uint16_t port() const { return listener_->address().port; }

  // Answers GET `target` (path and query, or the path alone for any query) with `response`;
  // other targets get 404.
  void route(const std::string& target, ScriptedResponse response);
  // Requests in order of arrival.
  std::vector<SeenRequest> requests() const;
  // TCP connections accepted so far, with or without a request.
  int connections() const { return connections_.load(); }

 private:
  void acceptLoop();
  void serve(std::unique_ptr<net::TcpConnection> connection);
  Result<void> answer(net::Conn& conn, const ScriptedResponse& response);

  CancelSource stop_;
  net::TlsServerConfig tls_;
  std::unique_ptr<net::TcpListener> listener_;
  mutable std::mutex mu_;
  std::map<std::string, ScriptedResponse> routes_;
  std::vector<SeenRequest> requests_;
  std::vector<std::thread> handlers_;
  std::atomic<int> connections_{0};
  std::thread acceptor_;
};

}  // namespace vrel::updatefeed::testing
