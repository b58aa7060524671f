#include "mouseclient/connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "auth/proof.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "identity/certificate.h"
#include "identity/pinning.h"
#include "mouseproto/frame.h"
#include "net/tcp.h"

namespace vrel::mouseclient {
namespace {

using mouseproto::Message;

const std::string kSecret(32, '\x5a');

struct Node {
  std::string der;
  net::TlsCertificate certificate;
};

Node makeNode(const std::string& name) {
  auto parts = identity::createCertificate(name, systemClock().wallNow()).value();
  auto certificate = net::TlsCertificate::fromDer({parts.der}, parts.keyPkcs8).value();
  return {parts.der, certificate};
}

const Node& receiverNode() {
  static const Node node = makeNode("Receiver");
  return node;
}
const Node& senderNode() {
  static const Node node = makeNode("Sender");
  return node;
}

Message frame(std::string_view type) {
  Message m;
  m.Version = mouseproto::Version;
  m.Type = type;
  return m;
}

// The receiver's side of one connection, written from the receiver's handshake: the test's
// script drives it step by step.
class PeerSession {
 public:
  explicit PeerSession(net::TlsStream& stream) : stream_(stream), lines_(stream, mouseproto::MaxFrameSize) {}

  Result<Message> read() {
    auto line = TRY(lines_.next());
    return mouseproto::DecodeLine(line);
  }
  void send(const Message& m) {
    auto line = mouseproto::EncodeLine(m);
    ASSERT_TRUE(line) << line.error().text();
    sendRaw(*line);
  }
  void sendRaw(std::string_view line) { EXPECT_TRUE(stream_.write(line)); }
  void hangUp() { stream_.close(); }
  // Moves the connection's deadline to `d` from now.
  void allowTime(Duration d) { stream_.setDeadline(Deadline::after(systemClock(), d)); }
  // Reads until the sender goes away, keeping every frame; `count` follows the frames read.
  std::vector<Message> drain(std::atomic<size_t>* count = nullptr) {
    std::vector<Message> frames;
    for (auto m = read(); m; m = read()) {
      frames.push_back(*m);
      if (count) ++*count;
    }
    return frames;
  }

  // The steps of the receiver's handshake; each may be replaced by a script.
  void readHello() {
    auto m = read();
    ASSERT_TRUE(m) << m.error().text();
    ASSERT_EQ(m->Type, "client_hello");
    hello = *m;
  }
  void sendChallenge(std::string id = sha256(receiverNode().der).substr(0, 16)) {
    serverNonce = randomBytes(32).value();
    serverId = std::move(id);
    Message m = frame("server_challenge");
    m.ServerNonce = base64::encodeRaw(serverNonce);
    m.ServerID = base64::encodeRaw(serverId);
    send(m);
  }
  void checkClientProof() {
    auto m = read();
    ASSERT_TRUE(m) << m.error().text();
    ASSERT_EQ(m->Type, "client_proof");
    const std::string expected = proof("client");
    EXPECT_TRUE(auth::Verify(expected, base64::decodeRaw(m->Proof).value())) << "the sender's proof";
  }
  void sendServerProof(std::string secret = kSecret) {
    Message m = frame("server_proof");
    m.Proof = base64::encodeRaw(proof("server", secret));
    send(m);
  }
  void sendReady(bool routed) {
    Message m = frame("ready");
    m.ScreenLeft = -1920;
    m.ScreenWidth = 1920;
    m.ScreenHeight = 1080;
    m.Routed = routed;
    send(m);
  }
  void handshake() {
    readHello();
    sendChallenge();
    checkClientProof();
    sendServerProof();
    sendReady(hello.Routed);
  }

  // A reply of the receiver's own numbering, echoing the sender's epoch.
  Message reply(std::string_view type, uint64_t seq, std::string epoch) {
    Message m = frame(type);
    m.Epoch = std::move(epoch);
    m.Seq = seq;
    if (type == "leave") {
      m.Cycle = 1;
      m.Y = 0.25;
    }
    return m;
  }

  Message hello;
  std::string serverNonce;
  std::string serverId;

 private:
  std::string proof(std::string_view role, std::string_view secret = kSecret) {
    return auth::Proof(secret, role, base64::decodeRaw(hello.ClientNonce).value(), serverNonce, serverId).value();
  }

  net::TlsStream& stream_;
  LineReader lines_;
};

// A receiver on 127.0.0.1 that accepts one connection and runs a script on it.
class ScriptedReceiver {
 public:
  using Script = std::function<void(PeerSession&)>;

  explicit ScriptedReceiver(Script script, std::vector<std::string> protocols = {std::string(mouseproto::ProtocolLive),
                                                                                 std::string(mouseproto::Protocol)},
                            net::TlsCertificate certificate = receiverNode().certificate)
      : listener_(net::TcpListener::listen("127.0.0.1:0").value()) {
    thread_ = std::thread([this, script = std::move(script), protocols = std::move(protocols), certificate] {
      auto tcp = listener_->accept(net::noContext());
      if (!tcp) return;
      net::TlsServerConfig config{
          .certificate = certificate, .protocols = protocols, .verifyPeer = {}, .handshakeTimeout = 5s};
      auto stream = net::TlsStream::server(net::noContext(), std::move(*tcp), config);
      if (!stream) return;
      (*stream)->setDeadline(Deadline::after(systemClock(), 5s));  // a hung test fails, never hangs
      PeerSession session(**stream);
      script(session);
      (*stream)->close();
    });
  }
  ~ScriptedReceiver() { finish(); }

  std::string address() const { return listener_->address().toString(); }
  // Waits for the script to end.
  void finish() {
    listener_->close();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::unique_ptr<net::TcpListener> listener_;
  std::thread thread_;
};

Config configFor(const std::string& address, bool routed = false) {
  net::TlsClientConfig tls;
  tls.certificate = senderNode().certificate;
  tls.protocols = {"something-else/1"};  // Dial offers the live input ids whatever is here
  tls.verifyPeer = [pin = sha256(receiverNode().der)](const std::vector<std::string>& chain) {
    return identity::checkPinnedPeer(chain, pin);
  };
  return Config{.Routed = routed,
                .Address = address,
                .Secret = kSecret,
                .ReturnEdge = "left",
                .DialTimeout = 2s,
                .TLSConfig = tls,
                .ReplyTimeout = PeerReplyTimeout};
}

TEST(Dial, ConfigurationIsCheckedBeforeAnyNetwork) {
  struct Case {
    const char* name;
    std::function<void(Config&)> change;
    std::string want;
  };
  const Case cases[] = {
      {"no address", [](Config& c) { c.Address = ""; }, "peer address is required"},
      {"short secret", [](Config& c) { c.Secret.pop_back(); }, "pairing secret must contain 32 bytes"},
      {"long secret", [](Config& c) { c.Secret += "x"; }, "pairing secret must contain 32 bytes"},
      {"no TLS", [](Config& c) { c.TLSConfig.reset(); }, "pinned mutual TLS configuration is required"},
      {"centre edge", [](Config& c) { c.ReturnEdge = "center"; }, "unsupported return edge \"center\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config = configFor("192.0.2.1:9");  // unreachable: a dial attempt would time out
    c.change(config);
    auto dialed = Dial(Context::background(), config);
    ASSERT_FALSE(dialed);
    EXPECT_EQ(dialed.error().text(), c.want);
  }
}

TEST(Dial, AuthenticatesBothWaysAndStreamsNumberedFrames) {
  std::vector<Message> received;
  Message hello;
  ScriptedReceiver peer([&](PeerSession& s) {
    s.handshake();
    hello = s.hello;
    received = s.drain();
  });
  auto dialed = Dial(Context::background(), configFor(peer.address()));
  ASSERT_TRUE(dialed) << dialed.error().text();
  EXPECT_TRUE(dialed->connection->heartbeatAcks());
  EXPECT_EQ(dialed->ready.ScreenLeft, -1920);
  EXPECT_EQ(dialed->ready.ScreenWidth, 1920);
  EXPECT_FALSE(dialed->ready.Routed);

  Connection& conn = *dialed->connection;
  ASSERT_TRUE(conn.SendInput("heartbeat"));
  // A frame that cannot be written still uses up its number.
  auto refused = conn.SendInput("move", [](Message& m) { m.Cycle = 1; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "zero mouse movement is not transmitted");
  ASSERT_TRUE(conn.SendInput("move", [](Message& m) {
    m.Cycle = 1;
    m.DX = -3;
  }));
  ASSERT_TRUE(conn.SendInput("key", [](Message& m) {
    m.Cycle = 1;
    m.KeyUsage = 4;
    m.Down = false;
  }));
  ASSERT_TRUE(conn.Close());
  EXPECT_TRUE(conn.Close().error().is(kClosed));
  EXPECT_TRUE(conn.SendInput("heartbeat").error().is(kClosed));
  peer.finish();

  EXPECT_EQ(hello.ReturnEdge, "left");
  EXPECT_FALSE(hello.Routed);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].Type, "heartbeat");
  EXPECT_EQ(received[0].Seq, 1u);
  EXPECT_EQ(received[1].Seq, 3u);
  EXPECT_EQ(received[1].DX, -3);
  EXPECT_EQ(received[2].Seq, 4u);
  ASSERT_TRUE(received[2].Down.has_value());
  EXPECT_FALSE(*received[2].Down);
  for (const Message& m : received) {
    EXPECT_EQ(m.Epoch, received[0].Epoch);
    EXPECT_EQ(base64::decodeRaw(m.Epoch).value().size(), mouseproto::EpochBytes);
    EXPECT_GE(m.ClientNanos, 1u);
  }
  EXPECT_LE(received[0].ClientNanos, received[1].ClientNanos);
  EXPECT_LE(received[1].ClientNanos, received[2].ClientNanos);
}

TEST(Dial, FramesFromManyTasksLeaveInOrder) {
  std::vector<Message> received;
  ScriptedReceiver peer([&](PeerSession& s) {
    s.handshake();
    received = s.drain();
  });
  auto dialed = Dial(Context::background(), configFor(peer.address()));
  ASSERT_TRUE(dialed) << dialed.error().text();
  constexpr int kTasks = 4, kFrames = 50;
  std::vector<std::thread> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.emplace_back([&] {
      for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(dialed->connection->SendInput("heartbeat"));
    });
  }
  for (auto& t : tasks) t.join();
  ASSERT_TRUE(dialed->connection->Close());
  peer.finish();
  ASSERT_EQ(received.size(), size_t{kTasks * kFrames});
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].Seq, i + 1);
    if (i > 0) {
      EXPECT_LE(received[i - 1].ClientNanos, received[i].ClientNanos);
    }
  }
}

TEST(Dial, FramesSentWithoutWaitingKeepWhatAFullSocketRefusesUntilFlushed) {
  std::promise<void> full;
  std::vector<Message> received;
  std::atomic<size_t> taken{0};
  ScriptedReceiver peer([&](PeerSession& s) {
    s.handshake();
    full.get_future().wait();  // reads nothing until the sender's socket is full
    s.allowTime(60s);          // megabytes of frames to read
    received = s.drain(&taken);
  });
  // The receiver reads on once the sender is done, also when the test stops early.
  struct Release {
    std::promise<void>& full;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) full.set_value();
    }
    ~Release() { (*this)(); }
  } release{full};
  auto dialed = Dial(Context::background(), configFor(peer.address()));
  ASSERT_TRUE(dialed) << dialed.error().text();
  Connection& conn = *dialed->connection;
  const auto hold = [](Message& m) {
    m.Cycle = 1;
    m.Down = true;
    m.Text = std::string(256, 'h');
  };
  // Never waits: sends until the socket takes no more, and then keeps the rest.
  uint64_t sent = 0;
  for (bool held = false; !held; ++sent) {
    auto now = conn.SendWithoutWaiting();
    ASSERT_TRUE(now.has_value()) << "after " << sent << " frames";
    ASSERT_TRUE(now->SendInput("keyboard_hold", hold));
    held = now->Held();
  }
  EXPECT_FALSE(conn.SendWithoutWaiting().has_value()) << "nothing may overtake the rest";
  release();
  // Flushed once the receiver has read every whole frame, so that the rest fits at once however
  // slowly a loaded machine reads megabytes.
  for (int i = 0; i < 60000 && taken.load() + 1 < sent; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(conn.Flush());
  auto now = conn.SendWithoutWaiting();
  ASSERT_TRUE(now.has_value());
  ASSERT_TRUE(now->SendInput("heartbeat"));
  EXPECT_FALSE(now->Held());
  now.reset();
  ASSERT_TRUE(conn.Close());
  peer.finish();

  ASSERT_EQ(received.size(), sent + 1);
  for (size_t i = 0; i < received.size(); ++i) ASSERT_EQ(received[i].Seq, i + 1);
  EXPECT_EQ(received.back().Type, "heartbeat");
}

TEST(Dial, RoutedSessions) {
  struct Case {
    const char* name;
    bool routed;
    bool readyRouted;
    std::string want;
  };
  const Case cases[] = {
      {"routed and confirmed", true, true, ""},
      {"routed to an older receiver", true, false, std::string(kRoutedUnavailable)},
      {"unrouted takes a routed ready", false, true, ""},
      {"unrouted", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool askedRouted = false;
    ScriptedReceiver peer([&](PeerSession& s) {
      s.readHello();
      askedRouted = s.hello.Routed;
      s.sendChallenge();
      s.checkClientProof();
      s.sendServerProof();
      s.sendReady(c.readyRouted);
      s.drain();
    });
    auto dialed = Dial(Context::background(), configFor(peer.address(), c.routed));
    if (c.want.empty()) {
      ASSERT_TRUE(dialed) << dialed.error().text();
      EXPECT_EQ(dialed->ready.Routed, c.readyRouted);
      dialed->connection.reset();
    } else {
      ASSERT_FALSE(dialed);
      EXPECT_EQ(dialed.error().text(), c.want);
    }
    peer.finish();
    EXPECT_EQ(askedRouted, c.routed);
  }
}

TEST(Dial, HandshakeFailures) {
  Message busy = frame("error");
  busy.Code = "session_busy";
  Message disabled = busy;
  disabled.Code = "remote_control_disabled";
  disabled.Detail = "contrôle à distance désactivé";
  struct Case {
    const char* name;
    ScriptedReceiver::Script script;
    std::string want;
  };
  const Case cases[] = {
      {"refusal without detail",
       [&](PeerSession& s) {
         s.readHello();
         s.send(busy);
       },
       "remote receiver error: session_busy"},
      {"refusal with detail",
       [&](PeerSession& s) {
         s.readHello();
         s.send(disabled);
       },
       "remote receiver remote_control_disabled: contrôle à distance désactivé"},
      {"proof instead of challenge",
       [](PeerSession& s) {
         s.readHello();
         Message m = frame("server_proof");
         m.Proof = base64::encodeRaw(std::string(32, 'p'));
         s.send(m);
       },
       "expected server challenge, received \"server_proof\""},
      // The frame's own rules refuse a short id as it is read.
      {"15-byte server id",
       [](PeerSession& s) {
         s.readHello();
         s.sendRaw(R"({"v":5,"type":"server_challenge","server_nonce":")" + base64::encodeRaw(std::string(32, 'n')) +
                   R"(","server_id":")" + base64::encodeRaw(std::string(15, 'i')) + "\"}\n");
       },
       "read server challenge: server id must be raw base64 encoding of exactly 16 bytes"},
      {"wrong server proof",
       [](PeerSession& s) {
         s.readHello();
         s.sendChallenge();
         s.checkClientProof();
         s.sendServerProof(std::string(32, 'w'));
       },
       "server authentication proof rejected"},
      {"error in place of the server proof",
       [&](PeerSession& s) {
         s.readHello();
         s.sendChallenge();
         s.checkClientProof();
         s.send(busy);
       },
       "expected server proof, received \"error\""},
      {"no ready",
       [](PeerSession& s) {
         s.readHello();
         s.sendChallenge();
         s.checkClientProof();
         s.sendServerProof();
         s.sendChallenge();
       },
       "expected ready, received \"server_challenge\""},
      {"malformed challenge", [](PeerSession& s) { s.readHello(), s.sendRaw("{\"v\":5}\n"); },
       "read server challenge: unsupported message type \"\""},
      {"receiver hangs up",
       [](PeerSession& s) {
         s.readHello();
         s.hangUp();
       },
       "read server challenge: EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReceiver peer([&](PeerSession& s) {
      c.script(s);
      s.drain();
    });
    auto dialed = Dial(Context::background(), configFor(peer.address()));
    ASSERT_FALSE(dialed);
    EXPECT_EQ(dialed.error().text(), c.want);
    peer.finish();  // returns only once Dial closed its side
  }
}

TEST(Dial, RefusalIsRecognisedWithItsCode) {
  ScriptedReceiver peer([](PeerSession& s) {
    s.readHello();
    Message m = frame("error");
    m.Code = "layout_restart_required";
    s.send(m);
  });
  auto dialed = Dial(Context::background(), configFor(peer.address()));
  ASSERT_FALSE(dialed);
  const Error err = wrap(dialed.error(), "start sharing");
  ASSERT_TRUE(err.is(ErrReceiver));
  EXPECT_EQ(ReceiverError::from(err)->Code, "layout_restart_required");
}

TEST(Dial, NegotiationFailures) {
  const Node other = makeNode("Other");
  {
    SCOPED_TRACE("no application protocol");
    ScriptedReceiver peer([](PeerSession&) {}, {});
    auto dialed = Dial(Context::background(), configFor(peer.address()));
    ASSERT_FALSE(dialed);
    EXPECT_EQ(dialed.error().text(), "TLS 1.3, ALPN, or peer certificate negotiation failed");
  }
  {
    SCOPED_TRACE("two certificates");
    auto leaf = identity::createCertificate("Leaf", systemClock().wallNow()).value();
    auto chain = net::TlsCertificate::fromDer({leaf.der, other.der}, leaf.keyPkcs8).value();
    ScriptedReceiver peer([](PeerSession&) {}, {std::string(mouseproto::ProtocolLive)}, chain);
    Config config = configFor(peer.address());
    config.TLSConfig->verifyPeer = [](const std::vector<std::string>&) { return ok(); };
    auto dialed = Dial(Context::background(), config);
    ASSERT_FALSE(dialed);
    EXPECT_EQ(dialed.error().text(), "TLS 1.3, ALPN, or peer certificate negotiation failed");
  }
  {
    SCOPED_TRACE("another certificate than the pinned one");
    ScriptedReceiver peer([](PeerSession&) {}, {std::string(mouseproto::Protocol)}, other.certificate);
    auto dialed = Dial(Context::background(), configFor(peer.address()));
    ASSERT_FALSE(dialed);
    EXPECT_EQ(dialed.error().text(), "TLS 1.3 mutual handshake failed: peer TLS certificate fingerprint mismatch");
  }
  {
    SCOPED_TRACE("nobody listening");
    auto listener = net::TcpListener::listen("127.0.0.1:0").value();
    const std::string address = listener->address().toString();
    listener->close();
    listener.reset();
    auto dialed = Dial(Context::background(), configFor(address));
    ASSERT_FALSE(dialed);
    EXPECT_TRUE(dialed.error().text().starts_with("connect to paired peer: ")) << dialed.error().text();
  }
}

TEST(Dial, StalledReceiverTimesOutOrIsCancelled) {
  {
    SCOPED_TRACE("dial time-out");
    ScriptedReceiver peer([](PeerSession& s) { s.drain(); });
    Config config = configFor(peer.address());
    config.DialTimeout = 200ms;
    const auto start = std::chrono::steady_clock::now();
    auto dialed = Dial(Context::background(), config);
    ASSERT_FALSE(dialed);
    EXPECT_EQ(dialed.error().text(), "read server challenge: i/o timeout");
    EXPECT_TRUE(dialed.error().is(kTimedOut));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
  {
    SCOPED_TRACE("cancelled");
    ScriptedReceiver peer([](PeerSession& s) { s.drain(); });
    CancelSource cancel(Context::background());
    std::thread canceller([&] {
      std::this_thread::sleep_for(200ms);
      cancel.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto dialed = Dial(cancel.context(), configFor(peer.address()));
    canceller.join();
    ASSERT_FALSE(dialed);
    EXPECT_TRUE(dialed.error().is(kClosed) || dialed.error().is(kCancelled)) << dialed.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << "well before the 2 s dial time-out";
  }
}

// Dials a receiver that answers the handshake, then sends what `replies` makes of the epoch.
struct ReplyCase {
  const char* name;
  std::vector<std::string> protocols;
  std::function<std::vector<Message>(PeerSession&, const std::string& epoch)> replies;
  std::vector<std::string> want;  // per Receive call: "leave <seq>" or the error text
};

void runReplies(const ReplyCase& c) {
  SCOPED_TRACE(c.name);
  ScriptedReceiver peer(
      [&](PeerSession& s) {
        s.handshake();
        auto first = s.read();  // the sender's heartbeat tells the epoch
        ASSERT_TRUE(first) << first.error().text();
        for (const Message& m : c.replies(s, first->Epoch)) s.send(m);
        s.drain();
      },
      c.protocols);
  Config config = configFor(peer.address());
  config.ReplyTimeout = 300ms;
  auto dialed = Dial(Context::background(), config);
  ASSERT_TRUE(dialed) << dialed.error().text();
  ASSERT_TRUE(dialed->connection->SendInput("heartbeat"));
  for (const std::string& want : c.want) {
    auto got = dialed->connection->Receive();
    EXPECT_EQ(got ? "leave " + std::to_string(got->Seq) : got.error().text(), want);
  }
  dialed->connection.reset();
}

TEST(Receive, RepliesOfTheReceiver) {
  const std::vector<std::string> live = {std::string(mouseproto::ProtocolLive)};
  const std::vector<std::string> plain = {std::string(mouseproto::Protocol)};
  const ReplyCase cases[] = {
      {"acknowledgements are consumed", live,
       [](PeerSession& s, const std::string& e) {
         return std::vector{s.reply("heartbeat_ack", 1, e), s.reply("heartbeat_ack", 2, e), s.reply("leave", 3, e)};
       },
       {"leave 3"}},
      {"replies 1, 2, 4", live,
       [](PeerSession& s, const std::string& e) {
         return std::vector{s.reply("heartbeat_ack", 1, e), s.reply("leave", 2, e), s.reply("leave", 4, e)};
       },
       {"leave 2", "server sequence fault: expected 3, received 4"}},
      {"another epoch", live,
       [](PeerSession& s, const std::string&) {
         return std::vector{s.reply("heartbeat_ack", 1, std::string(22, 'B'))};
       },
       {"server reply used a different input epoch"}},
      {"silent receiver on the live protocol", live,
       [](PeerSession&, const std::string&) { return std::vector<Message>{}; },
       {"peer response watchdog expired: i/o timeout"}},
      {"acknowledgement without the live protocol", plain,
       [](PeerSession& s, const std::string& e) { return std::vector{s.reply("heartbeat_ack", 1, e)}; },
       {"unexpected post-ready server message \"heartbeat_ack\""}},
      {"leave without the live protocol", plain,
       [](PeerSession& s, const std::string& e) { return std::vector{s.reply("leave", 1, e)}; }, {"leave 1"}},
      {"the receiver ends the session", live,
       [](PeerSession& s, const std::string& e) {
         Message error = frame("error");
         error.Code = "watchdog_expired";
         error.Detail = "watchdog lease expired: i/o timeout";
         return std::vector{s.reply("heartbeat_ack", 1, e), error};
       },
       {"remote receiver watchdog_expired: watchdog lease expired: i/o timeout"}},
      {"a handshake frame after ready", live,
       [](PeerSession&, const std::string&) {
         Message ready = frame("ready");
         ready.ScreenWidth = ready.ScreenHeight = 1;
         return std::vector{ready};
       },
       {"unexpected post-ready server message \"ready\""}},
  };
  for (const ReplyCase& c : cases) runReplies(c);
}

TEST(Receive, SilenceIsWaitedOutWithoutTheLiveProtocol) {
  ScriptedReceiver peer(
      [](PeerSession& s) {
        s.handshake();
        auto first = s.read();
        ASSERT_TRUE(first);
        std::this_thread::sleep_for(600ms);  // twice the reply time-out
        Message leave = s.reply("leave", 1, first->Epoch);
        s.send(leave);
        s.drain();
      },
      {std::string(mouseproto::Protocol)});
  Config config = configFor(peer.address());
  config.ReplyTimeout = 300ms;
  auto dialed = Dial(Context::background(), config);
  ASSERT_TRUE(dialed) << dialed.error().text();
  EXPECT_FALSE(dialed->connection->heartbeatAcks());
  ASSERT_TRUE(dialed->connection->SendInput("heartbeat"));
  auto leave = dialed->connection->Receive();
  ASSERT_TRUE(leave) << leave.error().text();
  EXPECT_EQ(leave->Y, 0.25);
}

TEST(Receive, CloseFromAnotherTaskEndsABlockedReceive) {
  ScriptedReceiver peer([](PeerSession& s) {
    s.handshake();
    s.drain();
  });
  auto dialed = Dial(Context::background(), configFor(peer.address()));
  ASSERT_TRUE(dialed) << dialed.error().text();
  std::thread closer([&] {
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(dialed->connection->Close());
  });
  auto got = dialed->connection->Receive();
  closer.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(kClosed)) << got.error().text();
}

}  // namespace
}  // namespace vrel::mouseclient
