#include "pairing/exchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "base/encoding.h"
#include "identity/pinning.h"
#include "lanline/line_conn.h"
#include "lanline/tls_loopback.h"
#include "pairing/derive.h"
#include "pairing/frame.h"

namespace vrel::pairing {
namespace {

using lanline::testing::TlsPair;

// Every read of a test ends within this bound, so a hang fails fast.
constexpr Duration kHangBound = 5s;

const identity::Identity& alice() {
  static const auto id = lanline::testing::makeIdentity("Alice", "linux");
  return id;
}
const identity::Identity& bob() {
  static const auto id = lanline::testing::makeIdentity("Bob", "darwin");
  return id;
}

TlsPair connectPair(const std::string& protocol = std::string(kProtocolID)) {
  auto pair = lanline::testing::connect(alice(), bob(), protocol, {protocol});
  EXPECT_TRUE(pair) << pair.error().text();
  pair->client->setReadDeadline(Deadline::after(systemClock(), kHangBound));
  pair->server->setReadDeadline(Deadline::after(systemClock(), kHangBound));
  return std::move(pair).value();
}

// A user who answers `answer` and remembers what was shown.
struct User {
  explicit User(bool answer) : answer(answer) {}
  bool answer;
  std::mutex mu;
  std::vector<Prompt> prompts;

  ConfirmFunc confirm() {
    return [this](const Context&, const Prompt& p) {
      std::lock_guard lock(mu);
      prompts.push_back(p);
      return answer;
    };
  }
};

struct Outcome {
  Result<store::Pair> client = Error("not run");
  Result<store::Pair> server = Error("not run");
};

// Runs both real sides over one connection; each closes its end when it returns, as the
// engine does.
Outcome runBoth(TlsPair& conn, User& clientUser, User& serverUser, std::string_view peerName = "Bob (discovery)",
                std::string_view peerPlatform = "darwin") {
  const Context ctx = Context::background();
  auto serving = std::async(std::launch::async, [&] {
    auto r = Server(ctx, *conn.server, bob(), serverUser.confirm());
    conn.server->close();
    return r;
  });
  Outcome out;
  out.client = Client(ctx, *conn.client, alice(), peerName, peerPlatform, clientUser.confirm());
  conn.client->close();
  out.server = serving.get();
  return out;
}

// A hand-written peer that speaks frames directly.
class RawPeer {
 public:
  explicit RawPeer(net::TlsStream& conn) : conn_(conn), line_(conn, ctx_, MaxFrameSize, kWriteTimeout) {}
  void send(const Message& m) { ASSERT_TRUE(line_.writeFrame(encodeFrame(m).value())); }
  Result<Message> receive() {
    auto text = TRY(line_.readLine());
    return decodeFrame(text);
  }
  std::string binding() { return channelBinding(conn_).value(); }

 private:
  net::TlsStream& conn_;
  Context ctx_ = Context::background();
  lanline::LineConn line_;
};

std::string b64(std::string_view bytes) { return base64::encodeRaw(bytes); }

TEST(PairingExchange, BothAcceptAndGetTheSameSecret) {
  TlsPair conn = connectPair();
  User clientUser(true), serverUser(true);
  Outcome out = runBoth(conn, clientUser, serverUser);
  ASSERT_TRUE(out.client) << out.client.error().text();
  ASSERT_TRUE(out.server) << out.server.error().text();

  ASSERT_EQ(clientUser.prompts.size(), 1u);
  ASSERT_EQ(serverUser.prompts.size(), 1u);
  const Prompt& cp = clientUser.prompts[0];
  const Prompt& sp = serverUser.prompts[0];
  EXPECT_EQ(cp.Code, sp.Code);
  EXPECT_EQ(cp.Code.size(), 6u);
  EXPECT_EQ(cp.RequestID, sp.RequestID);
  EXPECT_EQ(cp.RequestID.size(), 22u);
  EXPECT_EQ(cp, (Prompt{cp.RequestID, bob().ID, "Bob", "darwin", cp.Code, false}));
  EXPECT_EQ(sp, (Prompt{sp.RequestID, alice().ID, "Alice", "linux", sp.Code, true}));

  const store::Pair& onClient = *out.client;
  const store::Pair& onServer = *out.server;
  EXPECT_EQ(onClient.DeviceID, bob().ID);
  EXPECT_EQ(onClient.Fingerprint, hex::encode(bob().Fingerprint));
  EXPECT_EQ(onClient.Name, "Bob");
  EXPECT_EQ(onClient.Platform, "darwin");
  EXPECT_EQ(onServer.DeviceID, alice().ID);
  EXPECT_EQ(onServer.Fingerprint, hex::encode(alice().Fingerprint));
  EXPECT_EQ(onServer.Name, "Alice");
  EXPECT_EQ(onServer.Platform, "linux");
  EXPECT_EQ(onClient.Secret, onServer.Secret);
  EXPECT_EQ(base64::decodeRaw(onClient.Secret).value().size(), 32u);
  EXPECT_TRUE(onClient.PairedAt && onServer.PairedAt);
  EXPECT_FALSE(onClient.LastConnected || onServer.LastConnected);
}

TEST(PairingExchange, RefusalsEndBothSides) {
  struct Case {
    std::string name;
    bool clientAccepts, serverAccepts;
    // When both refuse, each side meets whichever refusal comes first.
    std::vector<std::string> clientErrors, serverErrors;
  };
  const std::vector<Case> cases = {
      {"server's user refuses", true, false, {"pairing rejected: refusé sur l’appareil distant"},
       {"pairing rejected locally"}},
      {"client's user refuses", false, true, {"pairing cancelled locally"}, {"pairing cancelled by client"}},
      {"both refuse", false, false, {"pairing cancelled locally", "pairing rejected: refusé sur l’appareil distant"},
       {"pairing rejected locally", "pairing cancelled by client"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPair conn = connectPair();
    User clientUser(c.clientAccepts), serverUser(c.serverAccepts);
    Outcome out = runBoth(conn, clientUser, serverUser);
    ASSERT_FALSE(out.client);
    ASSERT_FALSE(out.server);
    EXPECT_THAT(c.clientErrors, ::testing::Contains(out.client.error().text()));
    EXPECT_THAT(c.serverErrors, ::testing::Contains(out.server.error().text()));
  }
}

TEST(PairingExchange, TwoPairingsAtOnceHaveTheirOwnRequestIdsAndCodes) {
  TlsPair first = connectPair(), second = connectPair();
  User c1(true), s1(true), c2(true), s2(true);
  auto one = std::async(std::launch::async, [&] { return runBoth(first, c1, s1); });
  Outcome two = runBoth(second, c2, s2);
  Outcome out1 = one.get();
  ASSERT_TRUE(out1.client && out1.server && two.client && two.server);
  EXPECT_NE(c1.prompts[0].RequestID, c2.prompts[0].RequestID);
  EXPECT_EQ(c1.prompts[0].Code, s1.prompts[0].Code);
  EXPECT_EQ(c2.prompts[0].Code, s2.prompts[0].Code);
  EXPECT_NE(out1.client->Secret, two.client->Secret);
}

TEST(PairingExchange, ConnectionChecks) {
  User user(true);
  const Context ctx = Context::background();
  {
    SCOPED_TRACE("another protocol");
    TlsPair conn = connectPair("vrel-sync-command/4");
    auto c = Client(ctx, *conn.client, alice(), "", "", user.confirm());
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text(), kErrTLSNegotiation);
    auto s = Server(ctx, *conn.server, bob(), user.confirm());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), kErrTLSNegotiation);
  }
  {
    SCOPED_TRACE("client without certificate");
    net::TlsClientConfig anonymous;
    anonymous.protocols = {std::string(kProtocolID)};
    anonymous.verifyPeer = [](const std::vector<std::string>&) { return ok(); };
    auto conn = lanline::testing::connectWith(anonymous, identity::ServerTLSConfig(bob(), {std::string(kProtocolID)}));
    ASSERT_TRUE(conn) << conn.error().text();
    auto s = Server(ctx, *conn->server, bob(), user.confirm());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), kErrPeerCertificate);
  }
  {
    SCOPED_TRACE("no confirmation function");
    TlsPair conn = connectPair();
    EXPECT_EQ(Client(ctx, *conn.client, alice(), "", "", nullptr).error().text(), kErrClientNeedsConfirm);
    EXPECT_EQ(Server(ctx, *conn.server, bob(), nullptr).error().text(), kErrServerNeedsConfirm);
  }
}

// The server against a hand-written client that stops at its first fault.
struct ServerRun {
  TlsPair conn = connectPair();
  User user{true};
  RawPeer client{*conn.client};
  std::future<Result<store::Pair>> server;

  ServerRun() {
    server = std::async(std::launch::async, [this] {
      auto r = Server(Context::background(), *conn.server, bob(), user.confirm());
      conn.server->close();
      return r;
    });
  }
  std::string finish() {
    auto r = server.get();
    return r ? std::string("paired") : r.error().text();
  }
};

TEST(PairingServer, HelloMustCarryACommitmentAlone) {
  const std::string nonce(32, 'n');
  struct Case {
    std::string name;
    Message hello;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nonce beside the commitment",
       Message{.type = "pair_hello", .nonce = b64(nonce), .commitment = b64(std::string(32, 'c'))},
       "pairing commitment required"},
      {"nonce without commitment", Message{.type = "pair_hello", .nonce = b64(nonce)}, "pairing commitment required"},
      {"31-byte commitment", Message{.type = "pair_hello", .commitment = b64(std::string(31, 'c'))},
       "pairing commitment required"},
      {"not a hello", Message{.type = "pair_reveal"}, "expected pair_hello, received \"pair_reveal\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerRun run;
    run.client.send(c.hello);
    EXPECT_EQ(run.finish(), c.error);
    EXPECT_TRUE(run.user.prompts.empty());
  }
}

TEST(PairingServer, RevealMustMatchTheCommitmentAndTheRequest) {
  const std::string committedNonce(32, 'n');
  struct Case {
    std::string name;
    std::string revealedNonce;
    bool otherRequestID;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another nonce", std::string(32, 'm'), false, "pairing commitment mismatch"},
      {"another request id", committedNonce, true, "invalid pairing reveal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerRun run;
    run.client.send(Message{
        .type = "pair_hello",
        .name = "Alice",
        .commitment = b64(commitment(alice().Fingerprint, bob().Fingerprint, run.client.binding(), committedNonce))});
    auto challenge = run.client.receive();
    ASSERT_TRUE(challenge) << challenge.error().text();
    const std::string requestID = c.otherRequestID ? std::string(22, 'A') : challenge->request_id;
    run.client.send(Message{.type = "pair_reveal", .nonce = b64(c.revealedNonce), .request_id = requestID});
    EXPECT_EQ(run.finish(), c.error);
    EXPECT_TRUE(run.user.prompts.empty());
  }
}

TEST(PairingServer, WrongCodeGetsNoSecret) {
  ServerRun run;
  const std::string nonce(32, 'n');
  run.client.send(Message{
      .type = "pair_hello",
      .platform = "beos",
      .commitment = b64(commitment(alice().Fingerprint, bob().Fingerprint, run.client.binding(), nonce))});
  auto challenge = run.client.receive();
  ASSERT_TRUE(challenge) << challenge.error().text();
  EXPECT_EQ(challenge->type, "pair_challenge");
  EXPECT_EQ(challenge->name, "Bob");
  EXPECT_EQ(challenge->platform, "darwin");
  run.client.send(Message{.type = "pair_reveal", .nonce = b64(nonce), .request_id = challenge->request_id});
  run.client.send(Message{.type = "pair_confirm", .request_id = challenge->request_id, .code = "000000"});
  const std::string error = run.finish();
  ASSERT_EQ(run.user.prompts.size(), 1u);
  const Prompt& shown = run.user.prompts[0];
  // Only a code that differs from the shown one makes this case.
  ASSERT_NE(shown.Code, "000000");
  EXPECT_EQ(error, "invalid pairing confirmation");
  EXPECT_EQ(shown.PeerName, "Ordinateur distant");
  EXPECT_EQ(shown.Platform, "windows");
  auto after = run.client.receive();
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().is(kEndOfStream)) << after.error().text();
}

// The client against a hand-written server that follows the exchange up to the result.
struct ClientRun {
  TlsPair conn = connectPair();
  User user{true};
  RawPeer server{*conn.server};
  std::future<Result<store::Pair>> client;
  std::string requestID = base64::encodeRawUrl(std::string(16, 'r'));

  explicit ClientRun(std::string peerName = "Bob (discovery)", std::string peerPlatform = "darwin") {
    client = std::async(std::launch::async, [this, peerName, peerPlatform] {
      auto r = Client(Context::background(), *conn.client, alice(), peerName, peerPlatform, user.confirm());
      conn.client->close();
      return r;
    });
  }
  // Reads the hello and answers with `challenge` (nonce and request id filled in when empty).
  void challenge(Message m) {
    ASSERT_TRUE(server.receive());
    if (m.nonce.empty()) m.nonce = b64(std::string(32, 's'));
    if (m.request_id.empty()) m.request_id = requestID;
    server.send(m);
  }
  // Reads the reveal and the confirmation.
  void readConfirmation() {
    auto reveal = server.receive();
    ASSERT_TRUE(reveal) << reveal.error().text();
    auto confirm = server.receive();
    ASSERT_TRUE(confirm) << confirm.error().text();
    EXPECT_EQ(confirm->type, "pair_confirm");
    EXPECT_EQ(confirm->request_id, requestID);
  }
  std::string finish() {
    auto r = client.get();
    return r ? std::string("paired") : r.error().text();
  }
};

TEST(PairingClient, ResultMustBeASuccessForThisRequestWithA32ByteSecret) {
  struct Case {
    std::string name;
    Message result;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another request id",
       Message{.type = "pair_success", .request_id = base64::encodeRawUrl(std::string(16, 'x')),
               .secret = b64(std::string(32, 'k'))},
       "invalid pairing success response"},
      {"31-byte secret", Message{.type = "pair_success", .request_id = "", .secret = b64(std::string(31, 'k'))},
       "pair secret must contain exactly 32 bytes"},
      {"refusal with a reason to clean", Message{.type = "pair_rejected", .reason = "non\r\nmerci\x07"},
       "pairing rejected: non  merci "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRun run;
    run.challenge(Message{.type = "pair_challenge", .name = "Bob"});
    run.readConfirmation();
    Message result = c.result;
    if (result.type == "pair_success" && result.request_id.empty()) result.request_id = run.requestID;
    run.server.send(result);
    EXPECT_EQ(run.finish(), c.error);
  }
}

TEST(PairingClient, ChallengeNamesAndPlatformsFallBackToDiscovery) {
  struct Case {
    std::string name;
    std::string challengeName, challengePlatform, discoveryName, discoveryPlatform;
    std::string shownName, shownPlatform;
  };
  const std::vector<Case> cases = {
      {"blank name gives discovery's", "  \r\n", "linux", "Bob (discovery)", "darwin", "Bob (discovery)", "linux"},
      {"both blank", "", "linux", " ", "darwin", "Ordinateur distant", "linux"},
      {"unknown platform gives discovery's", "Bob", "beos", "x", "darwin", "Bob", "darwin"},
      {"unknown everywhere", "Bob", "beos", "x", "amiga", "Bob", "windows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRun run(c.discoveryName, c.discoveryPlatform);
    run.challenge(Message{.type = "pair_challenge", .name = c.challengeName, .platform = c.challengePlatform});
    run.readConfirmation();
    run.server.send(Message{.type = "pair_success", .request_id = run.requestID, .secret = b64(std::string(32, 'k'))});
    auto ack = run.server.receive();
    ASSERT_TRUE(ack) << ack.error().text();
    EXPECT_EQ(ack->type, "pair_complete");
    auto pair = run.client.get();
    ASSERT_TRUE(pair) << pair.error().text();
    EXPECT_EQ(pair->Name, c.shownName);
    EXPECT_EQ(pair->Platform, c.shownPlatform);
    EXPECT_EQ(pair->Secret, b64(std::string(32, 'k')));
    ASSERT_EQ(run.user.prompts.size(), 1u);
    EXPECT_EQ(run.user.prompts[0].PeerName, c.shownName);
    EXPECT_FALSE(run.user.prompts[0].Incoming);
  }
}

TEST(PairingClient, UnexpectedFirstAnswers) {
  {
    ClientRun run;
    run.challenge(Message{.type = "pair_success"});
    EXPECT_EQ(run.finish(), "expected pair_challenge, received \"pair_success\"");
  }
  {
    ClientRun run;
    ASSERT_TRUE(run.server.receive());
    run.server.send(Message{.type = "pair_rejected", .reason = "occupé"});
    EXPECT_EQ(run.finish(), "pairing rejected: occupé");
  }
  {
    ClientRun run;
    ASSERT_TRUE(run.server.receive());
    run.conn.server->close();
    EXPECT_EQ(run.finish(), "read pairing challenge: EOF");
  }
}

TEST(PairingExchange, EndedContextsEndTheExchange) {
  {
    SCOPED_TRACE("stalled client: the server's context runs out");
    TlsPair conn = connectPair();
    CancelSource bounded(Context::background(), Deadline::after(systemClock(), 100ms));
    User user(true);
    auto r = Server(bounded.context(), *conn.server, bob(), user.confirm());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kDeadlineExceeded)) << r.error().text();
    EXPECT_EQ(r.error().text(), "read pairing hello: context deadline exceeded");
  }
  {
    SCOPED_TRACE("cancelled while the server's user decides");
    TlsPair conn = connectPair();
    CancelSource serverCtx(Context::background());
    ConfirmFunc waitForEnd = [&](const Context& ctx, const Prompt&) {
      serverCtx.cancel();
      return ctx.sleep(kHangBound).has_value();  // the user gives up once the exchange ends
    };
    auto serving = std::async(std::launch::async, [&] {
      auto r = Server(serverCtx.context(), *conn.server, bob(), waitForEnd);
      conn.server->close();
      return r;
    });
    User clientUser(true);
    auto c = Client(Context::background(), *conn.client, alice(), "", "", clientUser.confirm());
    auto s = serving.get();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "pairing rejected locally");
    ASSERT_FALSE(c);
    // The refusal could not be written under the ended context: the client sees the end.
    EXPECT_EQ(c.error().text(), "read pairing result: EOF");
  }
}

}  // namespace
}  // namespace vrel::pairing
