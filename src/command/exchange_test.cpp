#include "command/exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "auth/proof.h"
#include "base/encoding.h"
#include "command/ask.h"
#include "command/frame.h"
#include "identity/pinning.h"
#include "lanline/line_conn.h"
#include "lanline/tls_loopback.h"
#include "net/tcp.h"

namespace vrel::command {
namespace {

using lanline::testing::TlsPair;

// Every read of a test ends within this bound, so a hang fails fast.
constexpr Duration kHangBound = 5s;
const std::string kSecret(32, 'k');

const identity::Identity& alice() {
  static const auto id = lanline::testing::makeIdentity("Alice");
  return id;
}
const identity::Identity& bob() {
  static const auto id = lanline::testing::makeIdentity("Bob");
  return id;
}
std::string bobServerID() { return bob().Fingerprint.substr(0, 16); }

TlsPair connectPair(const std::string& protocol = std::string(kProtocolID)) {
  auto pair = lanline::testing::connect(alice(), bob(), protocol, {protocol});
  EXPECT_TRUE(pair) << pair.error().text();
  pair->client->setReadDeadline(Deadline::after(systemClock(), kHangBound));
  pair->server->setReadDeadline(Deadline::after(systemClock(), kHangBound));
  return std::move(pair).value();
}

struct Outcome {
  Result<Response> client = Error("not run");
  Result<void> server = Error("not run");
};

// Both real sides over one connection; each closes its end when it returns, as the engine does.
Outcome runBoth(TlsPair& conn, const Request& request, const Handler& handler,
                std::string_view clientSecret = kSecret, const ServerOptions& options = {}) {
  auto serving = std::async(std::launch::async, [&] {
    auto r = Server(Context::background(), *conn.server, kSecret, bobServerID(), handler, options);
    conn.server->close();
    return r;
  });
  Outcome out;
  out.client = Client(Context::background(), *conn.client, clientSecret, request);
  conn.client->close();
  out.server = serving.get();
  return out;
}

Handler answer(Response response, std::vector<Request>* seen = nullptr) {
  return [response, seen](const Context&, const Request& r) {
    if (seen) seen->push_back(r);
    return response;
  };
}

// A hand-written peer that speaks frames directly.
class RawPeer {
 public:
  explicit RawPeer(net::TlsStream& conn) : line_(conn, ctx_, MaxFrameSize, kWriteTimeout) {}
  void send(const Frame& f) { ASSERT_TRUE(line_.writeFrame(encodeFrame(f).value())); }
  Result<Frame> receive() {
    auto text = TRY(line_.readLine());
    return decodeFrame(text);
  }

 private:
  Context ctx_ = Context::background();
  lanline::LineConn line_;
};

std::string b64(std::string_view bytes) { return base64::encodeRaw(bytes); }
std::string proofOf(std::string_view role, std::string_view clientNonce, std::string_view serverNonce) {
  return b64(auth::Proof(kSecret, role, clientNonce, serverNonce, bobServerID()).value());
}

TEST(CommandExchange, RequestReachesTheHandlerAndItsResultComesBack) {
  TlsPair conn = connectPair();
  const Request request{.Data = R"({"screens": [1, 2]})", .Type = "group_view", .ScreenOffset = 2};
  std::vector<Request> seen;
  Deadline handlerDeadline = Deadline::never();
  const Handler handler = [&](const Context& ctx, const Request& r) {
    seen.push_back(r);
    handlerDeadline = ctx.deadline();
    return Response{.Data = R"({"shown":true})", .Accepted = true, .Reason = "ok"};
  };
  Outcome out = runBoth(conn, request, handler);
  ASSERT_TRUE(out.server) << out.server.error().text();
  ASSERT_TRUE(out.client) << out.client.error().text();
  EXPECT_EQ(*out.client, (Response{.Data = R"({"shown":true})", .Accepted = true, .Reason = "ok"}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Request{.Data = R"({"screens":[1,2]})", .Type = "group_view", .ScreenOffset = 2}));
  // The handler's work is bounded by the exchange's time.
  ASSERT_FALSE(handlerDeadline.isNever());
  EXPECT_LE(*handlerDeadline.remaining(systemClock()), kExchangeTimeout);
}

TEST(CommandExchange, ReasonsAreCutByTheServerAndCleanedByTheClient) {
  std::string reason256, reason300;
  for (int i = 0; i < 256; ++i) reason256 += "é";
  reason300 = reason256 + std::string(44, 'x');
  struct Case {
    std::string name;
    Response response;
    Response received;
  };
  const std::vector<Case> cases = {
      {"300 characters arrive as 256", {.Accepted = false, .Reason = reason300}, {.Accepted = false, .Reason = reason256}},
      {"256 characters arrive whole", {.Accepted = true, .Reason = reason256}, {.Accepted = true, .Reason = reason256}},
      {"line breaks and controls", {.Accepted = false, .Reason = "non\r\nmerci\t!"},
       {.Accepted = false, .Reason = "non  merci !"}},
      {"refusal without reason", {.Accepted = false}, {.Accepted = false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPair conn = connectPair();
    Outcome out = runBoth(conn, Request{.Type = "stop"}, answer(c.response));
    ASSERT_TRUE(out.server) << out.server.error().text();
    ASSERT_TRUE(out.client) << out.client.error().text();
    EXPECT_EQ(*out.client, c.received);
  }
}

TEST(CommandExchange, ClientRefusesBadRequestsBeforeAnyFrame) {
  struct Case {
    std::string name;
    std::string secret;
    Request request;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"stop with an edge", kSecret, {.Type = "stop", .Edge = "left"},
       "screen arrangement is not allowed for this command"},
      {"31-byte secret", std::string(31, 'k'), {.Type = "stop"}, "command secret must contain 32 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPair conn = connectPair();
    auto r = Client(Context::background(), *conn.client, c.secret, c.request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    conn.server->setReadDeadline(Deadline::after(systemClock(), 100ms));
    char byte;
    auto read = conn.server->read(std::span<char>(&byte, 1));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is(kTimedOut)) << read.error().text();
  }
}

TEST(CommandExchange, ServerNeedsItsMaterialAndAHandler) {
  TlsPair conn = connectPair();
  const Context ctx = Context::background();
  const Handler handler = answer({.Accepted = true});
  EXPECT_EQ(Server(ctx, *conn.server, std::string(31, 'k'), bobServerID(), handler).error().text(), kErrServerMaterial);
  EXPECT_EQ(Server(ctx, *conn.server, kSecret, bob().Fingerprint, handler).error().text(), kErrServerMaterial);
  EXPECT_EQ(Server(ctx, *conn.server, kSecret, bobServerID(), nullptr).error().text(), kErrHandlerRequired);
}

TEST(CommandExchange, OnlyTheCommandProtocolIsServed) {
  TlsPair conn = connectPair("vrel-sync-pair/3");
  const Context ctx = Context::background();
  EXPECT_EQ(Client(ctx, *conn.client, kSecret, {.Type = "stop"}).error().text(), kErrChannel);
  EXPECT_EQ(Server(ctx, *conn.server, kSecret, bobServerID(), answer({})).error().text(), kErrChannel);
}

TEST(CommandExchange, AnotherSecretNeverReachesTheHandler) {
  TlsPair conn = connectPair();
  std::vector<Request> seen;
  Outcome out = runBoth(conn, {.Type = "stop"}, answer({.Accepted = true}, &seen), std::string(32, 'x'));
  ASSERT_FALSE(out.server);
  EXPECT_EQ(out.server.error().text(), kErrClientAuthentication);
  ASSERT_FALSE(out.client);
  EXPECT_EQ(out.client.error().text(), "invalid command server proof: EOF");
  EXPECT_TRUE(seen.empty());
}

TEST(CommandExchange, ServerAnswersARefusedRequestWithItsReason) {
  TlsPair conn = connectPair();
  std::vector<Request> seen;
  auto serving = std::async(std::launch::async, [&] {
    return Server(Context::background(), *conn.server, kSecret, bobServerID(), answer({.Accepted = true}, &seen));
  });
  RawPeer client(*conn.client);
  const std::string clientNonce(32, 'c');
  client.send(Frame{.type = "hello", .nonce = b64(clientNonce)});
  auto challenge = client.receive();
  ASSERT_TRUE(challenge) << challenge.error().text();
  EXPECT_EQ(challenge->server_id, b64(bobServerID()));
  const std::string serverNonce = base64::decodeRawExactly(challenge->nonce, 32).value();
  client.send(Frame{.type = "proof", .proof = proofOf("client", clientNonce, serverNonce)});
  auto serverProof = client.receive();
  ASSERT_TRUE(serverProof) << serverProof.error().text();
  EXPECT_EQ(serverProof->proof, proofOf("server", clientNonce, serverNonce));
  client.send(Frame{.type = "shutdown"});
  auto result = client.receive();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->accepted, false);
  EXPECT_EQ(result->reason, "unsupported command \"shutdown\"");
  auto served = serving.get();
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().text(), "unsupported command \"shutdown\"");
  EXPECT_TRUE(seen.empty());
}

// The client against a hand-written server; `act` plays the server after the hello.
Result<Response> clientAgainst(const std::function<void(RawPeer&, const std::string& clientNonce)>& act) {
  TlsPair conn = connectPair();
  auto asking = std::async(std::launch::async, [&] {
    auto r = Client(Context::background(), *conn.client, kSecret, Request{.Type = "release_all"});
    conn.client->close();
    return r;
  });
  RawPeer server(*conn.server);
  auto hello = server.receive();
  EXPECT_TRUE(hello);
  act(server, hello ? base64::decodeRawExactly(hello->nonce, 32).value() : "");
  conn.server->close();
  return asking.get();
}

TEST(CommandClient, RefusesAServerThatBreaksTheExchange) {
  const std::string serverNonce(32, 's');
  const auto challenge = [&](RawPeer& s) {
    s.send(Frame{.type = "challenge", .nonce = b64(serverNonce), .server_id = b64(bobServerID())});
  };
  const auto proofs = [&](RawPeer& s, const std::string& clientNonce) {
    challenge(s);
    (void)s.receive();
    s.send(Frame{.type = "server_proof", .proof = proofOf("server", clientNonce, serverNonce)});
    (void)s.receive();
  };
  struct Case {
    std::string name;
    std::function<void(RawPeer&, const std::string&)> act;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"result instead of challenge", [](RawPeer& s, const std::string&) { s.send(Frame{.type = "result"}); },
       "invalid command challenge: unexpected frame \"result\""},
      {"31-byte server nonce",
       [](RawPeer& s, const std::string&) {
         s.send(Frame{.type = "challenge", .nonce = b64(std::string(31, 's')), .server_id = b64(bobServerID())});
       },
       "expected 32 base64 bytes"},
      {"server proof under another secret",
       [&](RawPeer& s, const std::string& clientNonce) {
         challenge(s);
         (void)s.receive();
         s.send(Frame{.type = "server_proof",
                      .proof = b64(auth::Proof(std::string(32, 'x'), "server", clientNonce, serverNonce,
                                               bobServerID()).value())});
       },
       "command server authentication failed"},
      {"client's own proof sent back",
       [&](RawPeer& s, const std::string& clientNonce) {
         challenge(s);
         (void)s.receive();
         s.send(Frame{.type = "server_proof", .proof = proofOf("client", clientNonce, serverNonce)});
       },
       "command server authentication failed"},
      {"result without accepted",
       [&](RawPeer& s, const std::string& clientNonce) {
         proofs(s, clientNonce);
         s.send(Frame{.type = "result", .reason = "?"});
       },
       "invalid command response: missing \"accepted\""},
      {"connection ends before the result",
       [&](RawPeer& s, const std::string& clientNonce) { proofs(s, clientNonce); }, "invalid command response: EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = clientAgainst(c.act);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(CommandExchange, ResultOverTheFrameLimitIsNotSent) {
  TlsPair conn = connectPair();
  const std::string huge = "\"" + std::string(140000, 'x') + "\"";
  Outcome out = runBoth(conn, {.Type = "stop"}, answer({.Data = huge, .Accepted = true}));
  ASSERT_FALSE(out.server);
  EXPECT_EQ(out.server.error().text(), "command frame exceeds limit");
  ASSERT_FALSE(out.client);
  EXPECT_EQ(out.client.error().text(), "invalid command response: EOF");
}

TEST(CommandExchange, StalledClientIsCutOffWhenTheExchangeTimeRunsOut) {
  {
    SCOPED_TRACE("nothing sent");
    TlsPair conn = connectPair();
    auto r = Server(Context::background(), *conn.server, kSecret, bobServerID(), answer({}),
                    {.exchangeTimeout = 100ms});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kDeadlineExceeded));
    EXPECT_EQ(r.error().text(), "invalid command hello: context deadline exceeded");
  }
  {
    SCOPED_TRACE("proofs done, no request");
    TlsPair conn = connectPair();
    auto serving = std::async(std::launch::async, [&] {
      return Server(Context::background(), *conn.server, kSecret, bobServerID(), answer({}),
                    {.exchangeTimeout = 300ms});
    });
    RawPeer client(*conn.client);
    const std::string clientNonce(32, 'c');
    client.send(Frame{.type = "hello", .nonce = b64(clientNonce)});
    auto challenge = client.receive();
    ASSERT_TRUE(challenge);
    client.send(Frame{.type = "proof",
                      .proof = proofOf("client", clientNonce, base64::decodeRawExactly(challenge->nonce, 32).value())});
    ASSERT_TRUE(client.receive());
    auto r = serving.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "context deadline exceeded");
  }
}

// Reads and answers nothing until the other side gives up.
void drain(net::Conn& conn) {
  char buffer[512];
  while (conn.read(std::span<char>(buffer))) {
  }
}

// A listener for Ask: each accepted connection gets a TLS handshake (unless `handshake` is
// false) and then `serve`.
class PeerListener {
 public:
  using Serve = std::function<void(net::TlsStream&)>;
  explicit PeerListener(Serve serve, bool handshake = true) {
    listener_ = net::TcpListener::listen("127.0.0.1:0").value();
    thread_ = std::jthread([this, serve = std::move(serve), handshake] {
      auto conn = listener_->accept(net::noContext());
      if (!conn) return;
      (*conn)->setReadDeadline(Deadline::after(systemClock(), kHangBound));
      if (!handshake) {
        drain(**conn);
        return;
      }
      auto stream = net::TlsStream::server(net::noContext(), std::move(*conn),
                                           identity::ServerTLSConfig(bob(), {std::string(kProtocolID)}));
      if (stream) serve(**stream);
    });
  }
  ~PeerListener() { listener_->close(); }
  std::string address() const { return listener_->address().toString(); }

 private:
  std::unique_ptr<net::TcpListener> listener_;
  std::jthread thread_;
};

net::TlsClientConfig aliceToBob() { return identity::ClientTLSConfig(alice(), bob().Fingerprint, std::string(kProtocolID)).value(); }

TEST(CommandAsk, AsksThePeerAtItsAddress) {
  PeerListener peer([](net::TlsStream& conn) {
    (void)Server(Context::background(), conn, kSecret, bobServerID(), answer({.Accepted = false, .Reason = "non"}));
  });
  auto r = Ask(Context::background(), peer.address(), aliceToBob(), kSecret, {.Type = "stop"});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (Response{.Accepted = false, .Reason = "non"}));
}

TEST(CommandAsk, BoundsAndRefusals) {
  const auto stall = [](net::TlsStream& conn) { drain(conn); };
  {
    SCOPED_TRACE("invalid request: no connection attempt");
    std::atomic<bool> reached = false;
    PeerListener peer([&](net::TlsStream&) { reached = true; });
    auto r = Ask(Context::background(), peer.address(), aliceToBob(), kSecret, {.Type = "stop", .Edge = "left"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "screen arrangement is not allowed for this command");
    EXPECT_FALSE(reached);
  }
  {
    SCOPED_TRACE("server stalls after the handshake");
    PeerListener peer(stall);
    auto r = Ask(Context::background(), peer.address(), aliceToBob(), kSecret, {.Type = "stop"}, {.stall = 150ms});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kTimedOut)) << r.error().text();
    EXPECT_EQ(r.error().text(), "invalid command challenge: i/o timeout");
  }
  {
    SCOPED_TRACE("handshake stalls");
    PeerListener peer(stall, false);
    const auto start = systemClock().now();
    auto r = Ask(Context::background(), peer.address(), aliceToBob(), kSecret, {.Type = "stop"}, {.whole = 200ms});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kDeadlineExceeded)) << r.error().text();
    EXPECT_LT(systemClock().now() - start, 2s);
  }
  {
    SCOPED_TRACE("the asking task is cancelled");
    PeerListener peer(stall);
    CancelSource parent(Context::background());
    std::jthread canceller([&] {
      std::this_thread::sleep_for(100ms);
      parent.cancel();
    });
    auto r = Ask(parent.context(), peer.address(), aliceToBob(), kSecret, {.Type = "stop"});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kCancelled)) << r.error().text();
  }
  {
    SCOPED_TRACE("a peer with another certificate");
    auto other = identity::ClientTLSConfig(alice(), alice().Fingerprint, std::string(kProtocolID)).value();
    PeerListener peer(stall);
    auto r = Ask(Context::background(), peer.address(), other, kSecret, {.Type = "stop"});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("peer TLS certificate fingerprint mismatch"), std::string::npos)
        << r.error().text();
  }
}

}  // namespace
}  // namespace vrel::command
