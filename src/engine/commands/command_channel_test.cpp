// Two paired engines in one process: alpha on 127.0.0.1 asks beta on 127.0.0.2, which it found
// through discovery, over the command channel; peers that stall or fail their proof are played
// by a third identity that one engine has stored as paired.
#include <gtest/gtest.h>

#include <thread>

#include "adapter/mouse.h"
#include "base/encoding.h"
#include "command/exchange.h"
#include "engine/commands/command_channel.h"
#include "engine/core/engine_test_support.h"
#include "engine/core/paired_engines_test_support.h"
#include "engine/core/running_engine_test_support.h"
#include "engine/engine.h"
#include "engine/group/group_layout.h"
#include "engine/keyboard/keyboard_state.h"
#include "engine/sessions/session_slot.h"
#include "identity/pinning.h"
#include "lanline/tls_loopback.h"
#include "net/tcp.h"

namespace vrel::engine {
namespace {

using testing::isDisarmed;
using testing::isIdle;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::textOf;
using testing::uiCommand;

using testing::kPairedSecret;
using testing::pairOf;

// Holds one accepted connection, after a finished TLS handshake when `tls` is set, and never
// writes a byte on it.
class SilentPeer {
 public:
  SilentPeer(const identity::Identity& id, bool tls) {
    auto listener = net::TcpListener::listen("127.0.0.2:0");
    EXPECT_TRUE(listener) << listener.error().text();
    listener_ = std::move(*listener);
    thread_ = std::thread([this, &id, tls] {
      auto conn = listener_->accept(stop_.context());
      if (!conn) return;
      if (!tls) {
        tcp_ = std::move(*conn);
        return;
      }
      auto stream = net::TlsStream::server(stop_.context(), std::move(*conn),
                                           identity::ServerTLSConfig(id, {std::string(kCommandProtocolID)}));
      if (stream) stream_ = std::move(*stream);
    });
  }
  ~SilentPeer() {
    stop_.cancel();
    listener_->close();
    thread_.join();
  }
  int port() const { return listener_->address().port; }

 private:
  CancelSource stop_{Context::background()};
  std::unique_ptr<net::TcpListener> listener_;
  std::unique_ptr<net::TcpConnection> tcp_;
  std::unique_ptr<net::TlsStream> stream_;
  std::thread thread_;
};

class CommandChannel : public testing::PairedEngines {
 protected:
  void awaitFound(const std::string& id, size_t from = 0) {
    ASSERT_GE(logA.waitFor(testing::peerFound(id), 10s, from), 0) << "alpha never found " << id;
  }

  // Announces `node` to alpha from beta's address, reachable at `port`.
  void announce(const identity::Identity& node, int port) {
    const size_t from = logA.events().size();
    testing::announceNode(node, port, discoveryPort);
    if (HasFatalFailure()) return;
    awaitFound(node.ID, from);
  }

  Result<command::Response> ask(std::string_view peer, const command::Request& request) {
    return alpha->sendRemoteSyncContext(Context::background(), peer, request);
  }

  // Beta driven by alpha, as its target side records it.
  void betaDrivenByAlpha() {
    auto reserved = beta->reserveSessionWithReason(kRoleTarget, idA, "alpha");
    ASSERT_TRUE(reserved.has_value());
  }

  const identity::Identity stranger = lanline::testing::makeIdentity("Poste muet");
};

TEST_F(CommandChannel, StopFromTheUserInterfaceStopsThePeersSession) {
  start();
  betaDrivenByAlpha();
  const size_t from = logB.events().size();

  ASSERT_TRUE(alpha->Handle(uiCommand("stop", idB)));

  EXPECT_GE(logB.waitFor(isIdle, 10s, from), 0);
  EXPECT_GE(logB.waitFor(isDisarmed, 1s, from), 0);
  const std::string stopped = std::string(kLogSessionStopped) + std::string(kReasonStopRequestedBy) + "alpha";
  const int line = logB.waitFor(logged("info", stopped), 1s, from);
  ASSERT_GE(line, 0);
  EXPECT_EQ(textOf(logB.events()[line], "peer"), idA.substr(0, 8));

  auto again = ask(idB, {.Type = "stop"});
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, (command::Response{.Accepted = false, .Reason = std::string(kRefuseNoSessionWithPeer)}));
}

TEST_F(CommandChannel, ReleaseAllLetsGoOfWhatThePeerHoldsPressed) {
  start();
  betaDrivenByAlpha();
  ASSERT_TRUE(betaMouse->Enter(0.5));
  auto pressed = betaMouse->Button("left", true);
  ASSERT_TRUE(pressed) << pressed.error().text();
  ASSERT_EQ(betaMouse->PressedCount(), 1);
  const size_t from = logB.events().size();

  ASSERT_TRUE(alpha->Handle(uiCommand("release_all", idB)));
  for (int i = 0; i < 100 && betaMouse->PressedCount() != 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(betaMouse->PressedCount(), 0);
  EXPECT_LT(logB.waitFor(isIdle, 0ms, from), 0) << "the session goes on";

  // Without a session with alpha, beta keeps what is pressed.
  beta->stopSession("test");
  ASSERT_TRUE(betaMouse->Enter(0.5));
  ASSERT_TRUE(betaMouse->Button("left", true));
  auto refused = ask(idB, {.Type = "release_all"});
  ASSERT_TRUE(refused) << refused.error().text();
  EXPECT_EQ(refused->Reason, kRefuseNoSessionWithPeer);
  EXPECT_EQ(betaMouse->PressedCount(), 1);
}

TEST_F(CommandChannel, AnswersByRequestType) {
  start();
  struct Case {
    std::string name;
    command::Request request;
    bool allowRemoteControl;
    command::Response expected;
  };
  const command::Request startSource{
      .Type = "start_source", .Edge = "left", .ScreenOffset = 0, .ScreenLocalScale = 1, .ScreenRemoteScale = 1};
  auto no = [](std::string_view reason) { return command::Response{.Accepted = false, .Reason = std::string(reason)}; };
  const std::vector<Case> cases = {
      {"stop without a session", {.Type = "stop"}, true, no(kRefuseNoSessionWithPeer)},
      {"release_all without a session", {.Type = "release_all"}, true, no(kRefuseNoSessionWithPeer)},
      {"start_source with remote control off", startSource, false, no(kRefuseRemoteControlOff)},
      {"keyboard_info goes to the keyboards", {.Type = "keyboard_info"}, true, no(kRefuseNotSharing)},
      {"group_view goes to the group", {.Data = "[]", .Type = "group_view"}, true, no(kRefuseNoGroupSession)},
      {"keyboard settings go to the keyboards", {.Data = "{}", .Type = "keyboard_open"}, true, no(kRefuseNotSharing)},
      {"drags go to the drags", {.Data = "{}", .Type = "drag_offer"}, true, no(kRefuseDragInvalid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::Configuration config = beta->store().Configuration();
    config.AllowRemoteControl = c.allowRemoteControl;
    ASSERT_TRUE(beta->store().SetConfiguration(config));
    auto answer = ask(idB, c.request);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(*answer, c.expected);
  }

  std::string upper;
  for (char ch : idB) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto byUpperCase = ask(upper, {.Type = "stop"});
  ASSERT_TRUE(byUpperCase) << byUpperCase.error().text();
  EXPECT_EQ(byUpperCase->Reason, kRefuseNoSessionWithPeer);
}

TEST_F(CommandChannel, AskingFailsAtOnceWithoutAConnection) {
  start();
  ASSERT_TRUE(alpha->store().PutPair(pairOf(stranger)));  // paired, but never announced
  const size_t servedFrom = logB.events().size();
  struct Case {
    std::string name;
    std::string peer;
    command::Request request;
    std::string_view error;
  };
  const Case cases[] = {
      {"not paired", std::string(32, 'c'), {.Type = "stop"}, kErrPeerNotPaired},
      {"paired but not discovered", stranger.ID, {.Type = "stop"}, kErrPeerOffline},
      // An error, not a refusal from beta: no frame left alpha.
      {"stop with an edge", idB, {.Type = "stop", .Edge = "left"}, command::kErrArrangementNotAllowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MonoTime began = systemClock().now();
    auto answer = ask(c.peer, c.request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), c.error);
    EXPECT_LT(systemClock().now() - began, 500ms);
  }
  EXPECT_LT(logB.waitFor([](const Event& e) { return nameOf(e) == "log"; }, 200ms, servedFrom), 0);
}

TEST_F(CommandChannel, AStalledPeerFailsTheCallWithinItsBounds) {
  start([](Config& a, Config&) {
    a.testCommandBound = 1500ms;
    a.testCommandStall = 300ms;
  });
  const identity::Identity frozen = lanline::testing::makeIdentity("Poste figé");
  ASSERT_TRUE(alpha->store().PutPair(pairOf(stranger)));
  ASSERT_TRUE(alpha->store().PutPair(pairOf(frozen)));
  struct Case {
    std::string name;
    const identity::Identity& peer;
    bool handshakes;
    Duration atLeast;
    Duration below;
  };
  const Case cases[] = {
      {"answers nothing after the handshake", stranger, true, 300ms, 1500ms},
      {"never finishes the handshake", frozen, false, 1500ms, 4s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilentPeer silent(c.peer, c.handshakes);
    announce(c.peer, silent.port());
    const MonoTime began = systemClock().now();
    auto answer = ask(c.peer.ID, {.Type = "stop"});
    const Duration took = systemClock().now() - began;
    ASSERT_FALSE(answer);
    EXPECT_GE(took, c.atLeast) << answer.error().text();
    EXPECT_LT(took, c.below) << answer.error().text();
  }
}

TEST_F(CommandChannel, ServingSideEndsSilentAndUnprovenPeers) {
  start([](Config&, Config& b) { b.testCommandBound = 1s; });
  ASSERT_TRUE(beta->store().PutPair(pairOf(stranger, std::string(32, '\x01'))));
  auto tls = identity::ClientTLSConfig(stranger, beta->identity().Fingerprint, kCommandProtocolID);
  ASSERT_TRUE(tls) << tls.error().text();
  auto open = [&]() -> Result<std::unique_ptr<net::TlsStream>> {
    auto tcp = TRY(net::TcpConnection::dial(Context::background(), beta->listenAddress()->toString(), {.timeout = 5s}));
    return net::TlsStream::client(Context::background(), std::move(tcp), *tls);
  };

  // Silent after the handshake: beta cuts it off when the exchange's time runs out.
  auto silent = open();
  ASSERT_TRUE(silent) << silent.error().text();
  (*silent)->setReadDeadline(Deadline::after(systemClock(), 10s));
  const MonoTime began = systemClock().now();
  std::array<char, 16> buffer{};
  auto read = (*silent)->read(buffer);
  const Duration took = systemClock().now() - began;
  EXPECT_FALSE(read && *read > 0);
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 5s);
  const int cutOff = logB.waitFor(
      [](const Event& e) {
        return nameOf(e) == "log" && textOf(e, "level") == "warning" &&
               textOf(e, "message").starts_with(std::string(kLogRemoteCommandRefused));
      },
      5s);
  ASSERT_GE(cutOff, 0);
  EXPECT_EQ(textOf(logB.events()[cutOff], "peer"), stranger.ID.substr(0, 8));

  // A wrong pair secret: no answer, and the failed proof is logged.
  const size_t from = logB.events().size();
  auto unproven = open();
  ASSERT_TRUE(unproven) << unproven.error().text();
  (*unproven)->setReadDeadline(Deadline::after(systemClock(), 5s));
  auto answer = command::Client(Context::background(), **unproven, kPairedSecret, {.Type = "stop"});
  EXPECT_FALSE(answer);
  const std::string refused = std::string(kLogRemoteCommandRefused) + std::string(command::kErrClientAuthentication);
  const int line = logB.waitFor(logged("warning", refused), 5s, from);
  ASSERT_GE(line, 0);
  EXPECT_EQ(textOf(logB.events()[line], "peer"), stranger.ID.substr(0, 8));
}

}  // namespace
}  // namespace vrel::engine
