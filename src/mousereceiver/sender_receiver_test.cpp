// The real sender against this receiver, with the node's live injector over the input adapter
// on a simulated desktop.
#include <gtest/gtest.h>

#include <algorithm>

#include "adapter/injection_test_support.h"
#include "adapter/mouse.h"
#include "identity/pinning.h"
#include "mouseclient/connection.h"
#include "mousereceiver/live_input.h"
#include "mousereceiver/testing_sender.h"
#include "win/desktop.h"
#include "win/driver.h"

namespace vrel::mousereceiver {
namespace {

using mouseproto::Message;
using Names = std::vector<std::string>;

constexpr uint32_t kLeftDown = 2;
constexpr uint32_t kLeftUp = 4;
constexpr uint32_t kWheel = 2048;

// The adapter does not take a return edge yet: its own, "left", is the one these tests use.
// Everything else goes to the adapter unchanged.
class LeftEdgeAdapter final : public adapter::Mouse,
                              public adapter::KeyboardInjector,
                              public adapter::KeyboardCorrectionInjector,
                              public adapter::CursorIdle,
                              public adapter::DeferredMoveInjector {
 public:
  explicit LeftEdgeAdapter(adapter::Mouse& inner)
      : inner_(inner),
        keyboard_(dynamic_cast<adapter::KeyboardInjector&>(inner)),
        corrections_(dynamic_cast<adapter::KeyboardCorrectionInjector&>(inner)),
        cursor_(dynamic_cast<adapter::CursorIdle&>(inner)),
        deferring_(dynamic_cast<adapter::DeferredMoveInjector&>(inner)) {}

  Result<void> SetReturnEdge(std::string_view edge) override {
    return edge == "left" ? ok() : inner_.SetReturnEdge(edge);
  }
  Result<void> Button(std::string_view name, bool down) override { return inner_.Button(name, down); }
  Result<void> Enter(double y) override { return inner_.Enter(y); }
  Result<adapter::Leave> Move(int32_t dx, int32_t dy) override { return inner_.Move(dx, dy); }
  int PressedCount() override { return inner_.PressedCount(); }
  Result<void> ReleaseAll() override { return inner_.ReleaseAll(); }
  adapter::Screen Screen() override { return inner_.Screen(); }
  Result<void> Wheel(int32_t vertical, int32_t horizontal) override { return inner_.Wheel(vertical, horizontal); }
  Result<void> Close() override { return inner_.Close(); }
  Result<void> ReturnLocal(double y) override { return inner_.ReturnLocal(y); }
  Result<std::shared_ptr<adapter::EventQueue>> StartSource(const Context& ctx, std::string_view edge) override {
    return inner_.StartSource(ctx, edge);
  }
  Result<void> StopSource() override { return inner_.StopSource(); }
  Result<void> Key(uint16_t usage, bool down, bool repeat) override { return keyboard_.Key(usage, down, repeat); }
  int PressedKeyCount() override { return keyboard_.PressedKeyCount(); }
  Result<void> ReleaseAllKeys() override { return keyboard_.ReleaseAllKeys(); }
  Result<void> Action(std::string_view name) override { return corrections_.Action(name); }
  Result<void> Text(std::string_view text) override { return corrections_.Text(text); }
  Result<void> SetCursorIdle(bool idle) override { return cursor_.SetCursorIdle(idle); }
  Result<adapter::Leave> MoveDeferred(int32_t dx, int32_t dy) override { return deferring_.MoveDeferred(dx, dy); }
  Result<void> InjectDeferredMove() override { return deferring_.InjectDeferredMove(); }

 private:
  adapter::Mouse& inner_;
  adapter::KeyboardInjector& keyboard_;
  adapter::KeyboardCorrectionInjector& corrections_;
  adapter::CursorIdle& cursor_;
  adapter::DeferredMoveInjector& deferring_;
};

class SenderAndReceiver : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = win::Desktop::create();
    auto built = adapter::NewPlatform(*desktop, nullptr);
    ASSERT_TRUE(built) << built.error().text();
    mouse = std::move(*built);
    leftEdge.emplace(*mouse);
    live.emplace(*leftEdge, host, testing::kPeer);
    session.Secret = testing::kSecret;
    session.ServerID = testing::receiverServerID();
    session.Injector = &*live;
    session.Logger = &logger;
    receiver.emplace(session, std::vector<std::string>{std::string(mouseproto::ProtocolLive),
                                                       std::string(mouseproto::Protocol)});
  }
  void TearDown() override {
    if (connection) (void)connection->Close();
    receiver.reset();
    live.reset();
    if (mouse) (void)mouse->Close();
  }

  void dial(bool routed) {
    net::TlsClientConfig tls;
    tls.certificate = testing::senderComputer().certificate;
    tls.verifyPeer = [pin = sha256(testing::receiverComputer().der)](const std::vector<std::string>& chain) {
      return identity::checkPinnedPeer(chain, pin);
    };
    auto dialed = mouseclient::Dial(Context::background(), {.Routed = routed,
                                                            .Address = receiver->address(),
                                                            .Secret = testing::kSecret,
                                                            .ReturnEdge = "left",
                                                            .DialTimeout = 5s,
                                                            .TLSConfig = tls});
    ASSERT_TRUE(dialed) << dialed.error().text() << "; the receiver: " << receiver->wait().text();
    EXPECT_EQ(dialed->ready.Routed, routed);
    EXPECT_EQ(dialed->ready.ScreenWidth, 1920);
    EXPECT_EQ(dialed->ready.ScreenHeight, 1080);
    EXPECT_TRUE(dialed->connection->heartbeatAcks());
    connection = std::move(dialed->connection);
  }
  void send(std::string_view type, uint64_t cycle, const std::function<void(Message&)>& fill = {}) {
    auto sent = connection->SendInput(type, [&](Message& m) {
      m.Cycle = cycle;
      if (fill) fill(m);
    });
    ASSERT_TRUE(sent) << type << ": " << sent.error().text();
  }
  // The receiver's refusal that ends the connection, by its code.
  std::string refusalCode() {
    auto reply = connection->Receive();
    EXPECT_FALSE(reply);
    if (reply) return "a " + reply->Type + " instead";
    auto refusal = mouseclient::ReceiverError::from(reply.error());
    return refusal ? refusal->Code : reply.error().text();
  }

  std::shared_ptr<win::Desktop> desktop;
  std::unique_ptr<adapter::Mouse> mouse;
  std::optional<LeftEdgeAdapter> leftEdge;
  testing::FakeHost host;
  std::optional<LiveInput> live;
  testing::RecordingLogger logger;
  Session session;
  std::optional<testing::LoopbackReceiver> receiver;
  std::unique_ptr<mouseclient::Connection> connection;
};

TEST_F(SenderAndReceiver, AVisitIsInjectedAndLeavesAtTheReturnEdge) {
  ASSERT_NO_FATAL_FAILURE(dial(false));
  send("enter", 1, [](Message& m) { m.Y = 0.5; });
  send("move", 1, [](Message& m) {
    m.DX = 100;
    m.DY = -40;
  });
  send("button", 1, [](Message& m) {
    m.Button = "left";
    m.Down = true;
  });
  send("button", 1, [](Message& m) {
    m.Button = "left";
    m.Down = false;
  });
  send("wheel", 1, [](Message& m) { m.Vertical = 120; });
  send("key", 1, [](Message& m) {
    m.KeyUsage = 4;
    m.Down = true;
  });
  send("key", 1, [](Message& m) {
    m.KeyUsage = 4;
    m.Down = false;
  });
  send("text", 1, [](Message& m) { m.Text = "é"; });
  send("heartbeat", 1);
  const MonoTime until = systemClock().now() + 2s;
  while (desktop->driver().cursorPos() != win::POINT{102, 500} && systemClock().now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(desktop->driver().cursorPos(), (win::POINT{102, 500}));
  send("move", 1, [](Message& m) { m.DX = -32768; });

  auto leave = connection->Receive();  // the acknowledgement is taken on the way
  ASSERT_TRUE(leave) << leave.error().text();
  EXPECT_EQ(leave->Type, "leave");
  EXPECT_EQ(leave->Cycle, 1u);
  EXPECT_EQ(leave->Seq, 2u);

  const std::vector<adapter::Sent> sent = adapter::takeSent(*desktop);
  const auto has = [&](uint32_t flags, uint32_t data = 0) {
    return std::any_of(sent.begin(), sent.end(), [&](const adapter::Sent& s) {
      return s.type == win::INPUT_MOUSE && s.flags == flags && s.data == data;
    });
  };
  EXPECT_TRUE(has(kLeftDown));
  EXPECT_TRUE(has(kLeftUp));
  EXPECT_TRUE(has(kWheel, 120));
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const adapter::Sent& s) {
    return s.type == win::INPUT_KEYBOARD && s.scan == 0x1E;  // the A key by its scan code
  }));
  EXPECT_EQ(host.interactiveInputs, 5);

  // Then the sender falls silent.
  EXPECT_EQ(refusalCode(), "watchdog_expired");
  EXPECT_TRUE(receiver->wait().text().starts_with("watchdog lease expired"));
  EXPECT_EQ(logger.names(), (Names{"session_authenticated", "remote_enter", "remote_leave", "watchdog_expired",
                                   "session_closed"}));
  EXPECT_EQ(mouse->PressedCount(), 0);
}

// Moves that arrive together may be injected as one, where the last takes the pointer; a button
// behind them acts there, and a move with nothing behind it is injected at once.
TEST_F(SenderAndReceiver, MovesThatArriveTogetherEndWhereTheLastTakesThePointer) {
  ASSERT_NO_FATAL_FAILURE(dial(false));
  send("enter", 1, [](Message& m) { m.Y = 0.5; });
  constexpr int kMoves = 300;
  for (int i = 0; i < kMoves; ++i) send("move", 1, [](Message& m) { m.DX = 3; });
  send("button", 1, [](Message& m) {
    m.Button = "left";
    m.Down = true;
  });
  send("button", 1, [](Message& m) {
    m.Button = "left";
    m.Down = false;
  });
  const auto waitForCursor = [&](win::POINT at) {
    const MonoTime until = systemClock().now() + 5s;
    while (desktop->driver().cursorPos() != at && systemClock().now() < until) std::this_thread::sleep_for(1ms);
    return desktop->driver().cursorPos();
  };
  EXPECT_EQ(waitForCursor({2 + 3 * kMoves, 540}), (win::POINT{2 + 3 * kMoves, 540}));
  std::vector<adapter::Sent> sent;
  const auto isUp = [](const adapter::Sent& s) { return s.flags == kLeftUp; };
  const MonoTime until = systemClock().now() + 5s;
  while (std::none_of(sent.begin(), sent.end(), isUp)) {
    ASSERT_LT(systemClock().now(), until);
    std::this_thread::sleep_for(1ms);
    for (const adapter::Sent& s : adapter::takeSent(*desktop)) sent.push_back(s);
  }
  const auto down = std::find_if(sent.begin(), sent.end(), [](const adapter::Sent& s) { return s.flags == kLeftDown; });
  ASSERT_NE(down, sent.end());
  ASSERT_NE(down, sent.begin());
  EXPECT_LE(static_cast<size_t>(down - sent.begin()), static_cast<size_t>(kMoves));
  EXPECT_EQ(*std::prev(down), adapter::mouseSent(30804, 32798, 0, 49153));  // x 902 of 1920, y 540 of 1080
  EXPECT_EQ(host.interactiveInputs, kMoves);

  send("move", 1, [](Message& m) { m.DY = 7; });
  EXPECT_EQ(waitForCursor({2 + 3 * kMoves, 547}), (win::POINT{2 + 3 * kMoves, 547}));
}

TEST_F(SenderAndReceiver, RoutedVisitsEndOnlyByTheSenderAndFaultsComeBackWithTheirCode) {
  ASSERT_NO_FATAL_FAILURE(dial(true));
  send("enter", 1, [](Message& m) {
    m.Y = 0.25;
    m.ReturnEdge = "left";
  });
  send("button", 1, [](Message& m) {
    m.Button = "left";
    m.Down = true;
  });
  send("move", 1, [](Message& m) { m.DX = -32768; });  // past the edge: stays here
  send("exit", 1, [](Message& m) { m.Y = 0.25; });
  send("move", 1, [](Message& m) { m.DX = 5; });  // already in flight: dropped
  send("enter", 3);
  EXPECT_EQ(refusalCode(), "cycle_fault");
  EXPECT_EQ(receiver->wait().text(), "enter cycle fault: expected 2, received 3");
  EXPECT_EQ(logger.names(), (Names{"session_authenticated", "remote_enter", "source_exit",
                                   "post_leave_frame_dropped", "session_closed"}));
  // The held button was let go when the sender ended the visit.
  const std::vector<adapter::Sent> sent = adapter::takeSent(*desktop);
  ASSERT_TRUE(std::any_of(sent.begin(), sent.end(), [](const adapter::Sent& s) { return s.flags == kLeftUp; }));
  EXPECT_EQ(mouse->PressedCount(), 0);
}

}  // namespace
}  // namespace vrel::mousereceiver
