#include <gtest/gtest.h>

#include "mousereceiver/testing_sender.h"

namespace vrel::mousereceiver {
namespace {

using mouseproto::Message;
using testing::Rig;
using testing::ScriptedSender;
using Calls = std::vector<std::string>;
using Names = std::vector<std::string>;

TEST(Session, ConfigurationIsCheckedBeforeTheConnectionIsUsed) {
  struct Case {
    const char* name;
    std::function<void(Session&)> change;
    std::string_view want;
  };
  const Case cases[] = {
      {"31-byte secret", [](Session& s) { s.Secret.pop_back(); }, kShortSecret},
      {"33-byte secret", [](Session& s) { s.Secret += "x"; }, kShortSecret},
      {"15-byte server id", [](Session& s) { s.ServerID.pop_back(); }, kShortServerID},
      {"no injector", [](Session& s) { s.Injector = nullptr; }, kNoInjector},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = net::TcpListener::listen("127.0.0.1:0").value();
    auto client = net::TcpConnection::dial(Context::background(), listener->address().toString()).value();
    auto server = listener->accept(Context::background()).value();
    testing::FakeMouse mouse;
    testing::RecordingLogger logger;
    Session session;
    session.Secret = testing::kSecret;
    session.ServerID = testing::receiverServerID();
    session.Injector = &mouse;
    session.Logger = &logger;
    c.change(session);

    EXPECT_EQ(session.Handle(Context::background(), *server).text(), c.want);
    EXPECT_EQ(logger.names(), Names{});
    EXPECT_EQ(mouse.log.calls(), Calls{});
    // Still the caller's, and still open.
    ASSERT_TRUE(server->write("still open\n"));
    client->setReadDeadline(Deadline::after(systemClock(), 2s));
    char buf[16];
    auto n = client->read(buf);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(std::string_view(buf, *n), "still open\n");
  }
}

TEST(Handshake, ReadyCarriesThisScreenAndEchoesTheRoutedRequest) {
  for (bool routed : {false, true}) {
    SCOPED_TRACE(routed ? "routed" : "unrouted");
    Rig rig;
    auto ready = rig.sender->authenticate(routed, "top");
    ASSERT_TRUE(ready) << ready.error().text();
    EXPECT_EQ(ready->Type, "ready");
    EXPECT_EQ(ready->Routed, routed);
    EXPECT_EQ(ready->ScreenLeft, -1920);
    EXPECT_EQ(ready->ScreenTop, 0);
    EXPECT_EQ(ready->ScreenWidth, 1920);
    EXPECT_EQ(ready->ScreenHeight, 1080);
    EXPECT_EQ(rig.sender->serverID, testing::receiverServerID());

    auto authenticated = rig.logger.waitFor("session_authenticated");
    ASSERT_TRUE(authenticated);
    EXPECT_EQ(authenticated->fields,
              (Fields{{"screen_width", int64_t{1920}}, {"screen_height", int64_t{1080}}, {"return_edge", "top"}}));

    // A clean close: no parting frame, everything released, the end of stream reported.
    rig.sender->close();
    Error ended = rig.receiver->wait();
    EXPECT_TRUE(ended.is(kEndOfStream)) << ended.text();
    EXPECT_EQ(rig.session.routed(), routed);
    EXPECT_EQ(rig.mouse.log.calls(),
              (Calls{"return_edge top", "cursor_idle true", "release_all_keys", "release_all"}));
    EXPECT_EQ(rig.host.log.calls(), Calls{"cancel_drag " + testing::kPeer});
    EXPECT_EQ(rig.logger.names(), (Names{"session_authenticated", "session_closed"}));
    EXPECT_EQ(rig.logger.entries().back().fields, (Fields{{"pressed_buttons_after_release", int64_t{0}},
                                                          {"pressed_keys_after_release", int64_t{0}},
                                                          {"error", ended.text()}}));
  }
}

TEST(Handshake, FailuresAreNeverAnsweredWithAnErrorFrame) {
  struct Case {
    const char* name;
    std::function<void(ScriptedSender&)> script;
    std::string want;
  };
  const Case cases[] = {
      {"wrong client proof",
       [](ScriptedSender& s) {
         s.sendHello(false);
         ASSERT_TRUE(s.read());
         Message proof = mouseproto::frameOf("client_proof");
         proof.Proof = mouseproto::testing::kNonce;
         s.send(proof);
       },
       "client authentication proof rejected"},
      {"input before the hello",
       [](ScriptedSender& s) { s.input("heartbeat", 0); },
       "expected client hello, received \"heartbeat\""},
      {"a second hello for a proof",
       [](ScriptedSender& s) {
         s.sendHello(false);
         ASSERT_TRUE(s.read());
         s.sendHello(false);
       },
       "expected client proof, received \"client_hello\""},
      {"malformed hello",
       [](ScriptedSender& s) { ASSERT_TRUE(s.sendRaw("{\"v\":5,\"type\":\"client_hello\"}\n")); },
       "read client hello: client nonce must be raw base64 encoding of exactly 32 bytes"},
      {"closed after the hello",
       [](ScriptedSender& s) {
         s.sendHello(false);
         ASSERT_TRUE(s.read());
         s.close();
       },
       "read client proof: EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.script(*rig.sender);
    auto [frame, ended] = rig.end();
    EXPECT_FALSE(frame) << frame->Code;
    EXPECT_EQ(ended.text(), c.want);
    const auto events = rig.logger.entries();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "authentication_rejected");
    EXPECT_EQ(events[0].fields, (Fields{{"reason", c.want}}));
    EXPECT_EQ(events[1].name, "session_closed");
    // Released all the same, and no return edge taken from an unproven peer.
    EXPECT_EQ(rig.mouse.log.calls(), (Calls{"release_all_keys", "release_all"}));
  }
}

TEST(Handshake, ASilentSenderIsDroppedAfterFiveSeconds) {
  Rig rig;
  const MonoTime start = systemClock().now();
  auto [frame, ended] = rig.end();
  // The receiver's bound started while the rig connected, a little before `start`.
  EXPECT_GE(systemClock().now() - start, AuthenticationTimeout - 200ms);
  EXPECT_FALSE(frame);
  EXPECT_TRUE(ended.is(kTimedOut)) << ended.text();
  EXPECT_EQ(ended.text(), "read client hello: i/o timeout");
  EXPECT_EQ(rig.logger.names(), (Names{"authentication_rejected", "session_closed"}));
}

}  // namespace
}  // namespace vrel::mousereceiver
