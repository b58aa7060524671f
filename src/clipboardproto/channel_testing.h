// Test support for the clipboard channels: two paired nodes over loopback TLS 1.3, a plain TCP
// pair, and a hand-played peer that speaks frames directly.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "clipboardproto/frame.h"
#include "clipboardproto/handshake.h"
#include "lanline/tls_loopback.h"
#include "net/tcp.h"

namespace vrel::clipboardproto::testing {

// Every read of a test ends within this bound, so a hang fails fast.
inline constexpr Duration kHangBound = 10s;
inline const std::string kSecret(32, 'k');

inline const identity::Identity& alice() {
  static const auto id = lanline::testing::makeIdentity("Alice");
  return id;
}
inline const identity::Identity& bob() {
  static const auto id = lanline::testing::makeIdentity("Bob");
  return id;
}
// Bob serves; his device id as 16 bytes.
inline std::string bobServerID() { return bob().Fingerprint.substr(0, 16); }

// The error's text, or a text no check expects when there was none.
template <typename T>
std::string errorText(const Result<T>& r) {
  return r ? "(no error)" : r.error().text();
}

inline void boundReads(net::Conn& conn) { conn.setReadDeadline(Deadline::after(systemClock(), kHangBound)); }

// Alice dials Bob, offering `protocol`; Bob accepts `serverProtocols` (`protocol` when empty).
inline lanline::testing::TlsPair tlsPair(std::string_view protocol = kTextProtocol,
                                         std::vector<std::string> serverProtocols = {}) {
  if (serverProtocols.empty()) serverProtocols = {std::string(protocol)};
  auto pair = lanline::testing::connect(alice(), bob(), std::string(protocol), serverProtocols);
  EXPECT_TRUE(pair) << pair.error().text();
  boundReads(*pair->client);
  boundReads(*pair->server);
  return std::move(pair).value();
}

struct TcpPair {
  std::unique_ptr<net::TcpListener> listener;
  std::unique_ptr<net::TcpConnection> client;
  std::unique_ptr<net::TcpConnection> server;
};

inline TcpPair tcpPair() {
  TcpPair pair;
  pair.listener = net::TcpListener::listen("127.0.0.1:0").value();
  pair.client = net::TcpConnection::dial(net::noContext(), pair.listener->address().toString()).value();
  pair.server = pair.listener->accept(net::noContext()).value();
  boundReads(*pair.client);
  boundReads(*pair.server);
  return pair;
}

// One end played by hand: frames go out exactly as given.
class RawPeer {
 public:
  explicit RawPeer(net::Conn& conn) : conn_(conn), lines_(openLines(conn, ctx_)) {}
  void send(const Wire& f) { ASSERT_TRUE(write(lines_, f)); }
  void sendLine(std::string_view line) { ASSERT_TRUE(lines_.writeFrame(std::string(line) + "\n")); }
  Result<Wire> receive() { return read(lines_); }
  lanline::LineConn& lines() { return lines_; }
  net::Conn& conn() { return conn_; }

 private:
  Context ctx_ = Context::background();
  net::Conn& conn_;
  lanline::LineConn lines_;
};

}  // namespace vrel::clipboardproto::testing
