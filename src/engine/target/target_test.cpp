// This computer driven by a paired computer: the real sender dials the engine's listener over
// TLS with pinned identities, and the tests read the engine's events and what its adapter
// injected on the simulated desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "adapter/injection_test_support.h"
#include "adapter/mouse.h"
#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "engine/source/forwarding_mouse_test_support.h"
#include "engine/target/target.h"
#include "identity/pinning.h"
#include "lanline/tls_loopback.h"
#include "mouseclient/connection.h"
#include "mouseproto/frame.h"
#include "mouseproto/testing_frames.h"
#include "win/constants.h"

namespace vrel::engine {
namespace {

using mouseproto::Message;
using testing::EventLog;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::Running;
using testing::textOf;
using Lines = std::vector<std::string>;

const std::string kSecret(32, '\x42');
constexpr std::string_view kPeerName = "Poste A";
constexpr uint32_t kLeftDown = 0x2;
constexpr uint32_t kLeftUp = 0x4;
constexpr uint32_t kWheel = 0x800;
constexpr uint32_t kHorizontalWheel = 0x1000;
constexpr uint32_t kKeyUp = 0x2;
constexpr uint32_t kUnicode = 0x4;
constexpr uint16_t kScanA = 0x1E;

// An event as a line to compare: logs by level, peer and message, the others as their JSON.
std::string render(const Event& e) {
  if (nameOf(e) == "log") return "log " + textOf(e, "level") + " " + textOf(e, "peer") + " " + textOf(e, "message");
  auto line = json::encode(ev::object(e));
  return line ? *line : line.error().text();
}

// The adapter with nothing beyond the pointer: no keyboard, corrections, cursor idling or resume.
using PointerOnlyAdapter = testing::ForwardingMouse;

class TargetSide : public testing::EngineFolders {
 protected:
  void TearDown() override {
    connection.reset();
    // The engine's shutdown does not wait for a target session's task, which still uses the
    // adapter while it ends: let it end first.
    if (engine) {
      EXPECT_TRUE(engine->waitInputWorkers(5s));
      // Its last use of the adapter is the snapshot that follows its "idle".
      const auto events = log.events();
      for (size_t i = events.size(); i-- > 0;) {
        if (sessionState("idle")(events[i])) {
          expectEvent(named("snapshot"), i + 1, "the snapshot after the session");
          break;
        }
      }
    }
    running.reset();
    engine.reset();
    EngineFolders::TearDown();
  }

  // Node B with the sender paired; `configure` changes its settings first.
  void start(const std::function<void(Config&)>& configure = {}) {
    Config config = configFor("poste-b", log);
    if (configure) configure(config);
    desktop = desktops.back().get();
    engine = newEngine(std::move(config));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->store().PutPair(testing::storedPair(sender, std::string(kPeerName), kSecret)));
    running.emplace(*engine);
    ASSERT_GE(log.waitFor(named("engine_ready")), 0);
  }
  void changeSettings(const std::function<void(store::Configuration&)>& change) {
    store::Configuration c = engine->store().Configuration();
    change(c);
    ASSERT_TRUE(engine->store().SetConfiguration(c));
  }

  // The paired sender's live input connection to B, routed as this system's senders open them.
  Result<mouseclient::Dialed> dial() {
    auto tls = TRY(identity::ClientTLSConfig(sender, engine->identity().Fingerprint, "unused"));
    return mouseclient::Dial(Context::background(), {.Routed = true,
                                                     .Address = engine->listenAddress()->toString(),
                                                     .Secret = kSecret,
                                                     .ReturnEdge = "left",
                                                     .DialTimeout = 5s,
                                                     .TLSConfig = tls});
  }
  void connect() {
    auto dialed = dial();
    ASSERT_TRUE(dialed) << dialed.error().text();
    connection = std::move(dialed->connection);
  }
  static void send(mouseclient::Connection& to, std::string_view type, uint64_t cycle,
                   const std::function<void(Message&)>& fill = {}) {
    auto sent = to.SendInput(type, [&](Message& m) {
      m.Cycle = cycle;
      if (fill) fill(m);
    });
    ASSERT_TRUE(sent) << type << ": " << sent.error().text();
  }
  void send(std::string_view type, uint64_t cycle, const std::function<void(Message&)>& fill = {}) {
    send(*connection, type, cycle, fill);
  }
  void enter(uint64_t cycle) {
    send("enter", cycle, [](Message& m) {
      m.Y = 0.5;
      m.ReturnEdge = "left";
    });
  }
  // Returns once B has handled every frame sent before: the end of a keyboard hold is reported
  // in order.
  void settle(uint64_t cycle) {
    const size_t from = log.events().size();
    send("keyboard_hold", cycle, [](Message& m) { m.Down = false; });
    expectEvent([](const Event& e) { return nameOf(e) == "typing_guard"; }, from, "the end of the hold");
  }
  // Moves by `dx` and waits until B's cursor has moved.
  void moveAndSettle(int32_t dx) {
    const win::POINT before = desktop->driver().cursorPos();
    send("move", 1, [&](Message& m) { m.DX = dx; });
    const MonoTime until = systemClock().now() + 2s;
    while (desktop->driver().cursorPos().x == before.x && systemClock().now() < until) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_NE(desktop->driver().cursorPos().x, before.x) << "the move was not injected";
  }

  // Waits for the next event from `from` on that `match` accepts; its index after it.
  size_t expectEvent(const std::function<bool(const Event&)>& match, size_t from, std::string_view what) {
    const int at = log.waitFor(match, std::chrono::seconds(5), from);
    EXPECT_GE(at, 0) << "no " << what;
    return at < 0 ? from : static_cast<size_t>(at) + 1;
  }
  static std::function<bool(const Event&)> sessionState(std::string state) {
    return [state](const Event& e) { return nameOf(e) == "session" && textOf(e, "state") == state; };
  }
  // The events from index `from` up to `to`, rendered, without snapshots and peer events.
  Lines eventsFrom(size_t from, size_t to = SIZE_MAX) {
    Lines out;
    const auto events = log.events();
    const std::vector<std::string> skipped = {"snapshot", "peer"};
    for (size_t i = from; i < std::min(to, events.size()); ++i) {
      if (std::ranges::find(skipped, nameOf(events[i])) == skipped.end()) out.push_back(render(events[i]));
    }
    return out;
  }
  std::string peerTag() const { return sender.ID.substr(0, 8); }
  std::string sessionEvent(std::string_view state, std::string_view name = "") const {
    return R"({"event":"session","name":")" + std::string(name) + R"(","peer_id":")" + sender.ID +
           R"(","role":"target","state":")" + std::string(state) + R"("})";
  }

  EventLog log;
  const identity::Identity sender = lanline::testing::makeIdentity("poste-a");
  win::Desktop* desktop = nullptr;
  std::unique_ptr<Engine> engine;
  std::optional<Running> running;
  std::unique_ptr<mouseclient::Connection> connection;
};

TEST_F(TargetSide, AVisitIsInjectedAndReportedAndTheEndOfTheConnectionLetsEverythingGo) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(engine->lastInteractiveInput(), 0);
  ASSERT_NO_FATAL_FAILURE(connect());
  size_t at = expectEvent(sessionState("connected_local"), 0, "connected_local");
  const Lines opened = eventsFrom(0, at);
  ASSERT_GE(opened.size(), 2u);
  EXPECT_EQ(opened[opened.size() - 2], sessionEvent("connecting", kPeerName));
  EXPECT_EQ(opened.back(), sessionEvent("connected_local"));
  const size_t visitStart = at;

  // A visit: the pointer, a button, a key, a text that stands for a key, and typing held on B.
  enter(1);
  const size_t entered = expectEvent(sessionState("remote_active"), at, "remote_active");
  ASSERT_NO_FATAL_FAILURE(moveAndSettle(100));
  send("button", 1, [](Message& m) {
    m.Button = "left";
    m.Down = true;
  });
  send("button", 1, [](Message& m) {
    m.Button = "left";
    m.Down = false;
  });
  send("key", 1, [](Message& m) {
    m.KeyUsage = 4;
    m.Down = true;
  });
  send("key", 1, [](Message& m) {
    m.KeyUsage = 4;
    m.Down = false;
  });
  send("text", 1, [](Message& m) {
    m.Text = "é";
    m.KeyUsage = 0x34;
  });
  send("keyboard_hold", 1, [](Message& m) {
    m.Down = true;
    m.Text = "Poste A";
  });
  // The sender ends the visit: B is back to connected, its guard cleared.
  send("exit", 1, [](Message& m) { m.Y = 0.5; });
  at = expectEvent(sessionState("connected_local"), entered, "connected_local after the exit");
  EXPECT_EQ(eventsFrom(visitStart, at),
            (Lines{sessionEvent("remote_active"),
                   R"({"active":true,"event":"typing_guard","message":"Frappe clavier retenue sur Poste A"})",
                   R"({"active":false,"event":"typing_guard"})", sessionEvent("connected_local")}));
  EXPECT_GT(engine->lastInteractiveInput(), 0);
  const std::vector<adapter::Sent> visit = adapter::takeSent(*desktop);
  const auto sentOne = [](const std::vector<adapter::Sent>& sent, const std::function<bool(const adapter::Sent&)>& f) {
    return std::ranges::any_of(sent, f);
  };
  EXPECT_EQ(desktop->driver().cursorPos(), (win::POINT{102, 540}));
  EXPECT_TRUE(sentOne(visit, [](const adapter::Sent& s) { return s.type == win::INPUT_MOUSE && s.flags == kLeftDown; }));
  EXPECT_TRUE(sentOne(visit, [](const adapter::Sent& s) { return s.type == win::INPUT_KEYBOARD && s.scan == kScanA; }));
  EXPECT_TRUE(sentOne(visit, [](const adapter::Sent& s) {
    return s.type == win::INPUT_KEYBOARD && (s.flags & kUnicode) != 0 && s.scan == 0xE9;
  }));

  // A second visit ends with the connection while a button and a key are held on B.
  enter(2);
  send("button", 2, [](Message& m) {
    m.Button = "left";
    m.Down = true;
  });
  send("key", 2, [](Message& m) {
    m.KeyUsage = 4;
    m.Down = true;
  });
  at = expectEvent(sessionState("remote_active"), at, "remote_active");
  ASSERT_TRUE(connection->Close());
  expectEvent(sessionState("idle"), at, "idle");
  // A clean close by the sender is no fault: the receiver's own line, and no warning.
  const Lines closed = eventsFrom(at);
  ASSERT_GE(closed.size(), 2u);
  EXPECT_EQ(closed[closed.size() - 2], "log info " + peerTag() + " " + std::string(kLogTargetSessionClosed));
  EXPECT_EQ(closed.back(), R"({"event":"session","state":"idle"})");
  const std::vector<adapter::Sent> released = adapter::takeSent(*desktop);
  EXPECT_TRUE(sentOne(released, [](const adapter::Sent& s) { return s.type == win::INPUT_MOUSE && s.flags == kLeftUp; }));
  EXPECT_TRUE(sentOne(released, [](const adapter::Sent& s) {
    return s.type == win::INPUT_KEYBOARD && s.scan == kScanA && (s.flags & kKeyUp) != 0;
  }));

  // The slot is free again: the same peer connects anew.
  ASSERT_NO_FATAL_FAILURE(connect());
  expectEvent(sessionState("connected_local"), at, "connected_local of the next session");
}

TEST_F(TargetSide, ASecondSenderIsBusyWhileTheFirstGoesOn) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(connect());
  enter(1);
  const size_t at = expectEvent(sessionState("remote_active"), 0, "remote_active");

  auto second = dial();
  ASSERT_FALSE(second);
  const auto refusal = mouseclient::ReceiverError::from(second.error());
  ASSERT_TRUE(refusal) << second.error().text();
  EXPECT_EQ(refusal->Code, kRefusalSessionBusy);
  EXPECT_EQ(refusal->Detail, kDetailSessionBusy);

  // The first session never noticed: its pointer still moves and the slot stayed its own.
  ASSERT_NO_FATAL_FAILURE(moveAndSettle(10));
  EXPECT_EQ(eventsFrom(at), (Lines{"log warning " + peerTag() + " " + std::string(kLogSessionBusy)}));
}

TEST_F(TargetSide, RemoteControlOffIsRefusedBeforeAnySession) {
  ASSERT_NO_FATAL_FAILURE(start());
  changeSettings([](store::Configuration& c) { c.AllowRemoteControl = false; });
  const size_t before = log.events().size();

  auto dialed = dial();
  ASSERT_FALSE(dialed);
  const auto refusal = mouseclient::ReceiverError::from(dialed.error());
  ASSERT_TRUE(refusal) << dialed.error().text();
  EXPECT_EQ(refusal->Code, kRefusalRemoteControlDisabled);
  EXPECT_EQ(refusal->Detail, kDetailRemoteControlDisabled);  // its typographic apostrophe included
  EXPECT_EQ(eventsFrom(before), (Lines{"log warning " + peerTag() + " " + std::string(kLogRemoteControlDisabled)}));
  EXPECT_FALSE(engine->clipboardPermitted());  // no slot was taken
}

TEST_F(TargetSide, ARefusedClientThatDoesNotSayHelloFirstGetsNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  changeSettings([](store::Configuration& c) { c.AllowRemoteControl = false; });
  struct Case {
    std::string name;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing within a second", ""},
      {"another frame", mouseproto::EncodeLine(mouseproto::testing::validFrame("heartbeat")).value()},
      {"not a frame", "client_hello\n"},
      {"a line over the frame limit", R"({"v":5,"type":"client_hello","pad":")" + std::string(4100, 'x') + "\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tls = identity::ClientTLSConfig(sender, engine->identity().Fingerprint, mouseproto::ProtocolLive);
    ASSERT_TRUE(tls);
    tls->handshakeTimeout = 5s;
    auto tcp = net::TcpConnection::dial(Context::background(), engine->listenAddress()->toString(), {.timeout = 2s});
    ASSERT_TRUE(tcp) << tcp.error().text();
    auto stream = net::TlsStream::client(Context::background(), std::move(*tcp), *tls);
    ASSERT_TRUE(stream) << stream.error().text();
    const MonoTime started = systemClock().now();
    if (!c.sent.empty()) {
      ASSERT_TRUE((*stream)->write(c.sent));
    }
    (*stream)->setReadDeadline(Deadline::after(systemClock(), 5s));
    char byte;
    auto read = (*stream)->read(std::span<char>(&byte, 1));
    ASSERT_FALSE(read) << "the engine answered";
    EXPECT_FALSE(read.error().is(kTimedOut)) << "the connection was left open";
    if (c.sent.empty()) {
      EXPECT_GE(systemClock().now() - started, kRefusalExchangeLimit - 50ms);
    }
  }
}

TEST_F(TargetSide, WheelAmountsAreScaledByTheSettingAndKeepTheirFractions) {
  ASSERT_NO_FATAL_FAILURE(start());
  changeSettings([](store::Configuration& c) { c.ScrollScale = 0.5; });
  ASSERT_NO_FATAL_FAILURE(connect());
  enter(1);
  const auto wheel = [&](int32_t vertical, int32_t horizontal) {
    send("wheel", 1, [&](Message& m) {
      m.Vertical = vertical;
      m.Horizontal = horizontal;
    });
  };
  wheel(1, 1);  // half a unit on each axis: nothing yet
  wheel(1, 0);  // the vertical half completes; the horizontal one waits
  wheel(0, 1);
  ASSERT_NO_FATAL_FAILURE(settle(1));
  // The setting is read on every amount, the carried fraction kept across the change.
  changeSettings([](store::Configuration& c) { c.ScrollScale = 1.5; });
  wheel(1, 0);
  wheel(1, 0);
  ASSERT_NO_FATAL_FAILURE(settle(1));

  std::vector<std::pair<uint32_t, int32_t>> wheels;
  for (const adapter::Sent& s : adapter::takeSent(*desktop)) {
    if (s.type == win::INPUT_MOUSE && (s.flags == kWheel || s.flags == kHorizontalWheel)) {
      wheels.emplace_back(s.flags, static_cast<int32_t>(s.data));
    }
  }
  EXPECT_EQ(wheels, (std::vector<std::pair<uint32_t, int32_t>>{
                        {kWheel, 1}, {kHorizontalWheel, 1}, {kWheel, 1}, {kWheel, 2}}));
}

TEST_F(TargetSide, AnAdapterWithoutKeyboardOrCorrectionsEndsTheSessionWithTheFixedTexts) {
  ASSERT_NO_FATAL_FAILURE(start([](Config& config) {
    config.testAdapter = [](std::unique_ptr<adapter::Mouse> inner) -> std::unique_ptr<adapter::Mouse> {
      return std::make_unique<PointerOnlyAdapter>(std::move(inner));
    };
  }));
  struct Case {
    std::string name;
    std::function<void(mouseclient::Connection&)> play;  // after "ready"
    std::string code;
    std::string detail;
  };
  const Case cases[] = {
      {"key",
       [](mouseclient::Connection& c) {
         send(c, "enter", 1);
         send(c, "key", 1, [](Message& m) {
           m.KeyUsage = 4;
           m.Down = true;
         });
       },
       "injection_failed", "inject keyboard event: clavier natif indisponible"},
      {"text",
       [](mouseclient::Connection& c) {
         send(c, "enter", 1);
         send(c, "text", 1, [](Message& m) { m.Text = "é"; });
       },
       "injection_failed", "inject keyboard correction: texte natif indisponible"},
      {"action",
       [](mouseclient::Connection& c) {
         send(c, "enter", 1);
         send(c, "action", 1, [](Message& m) { m.Action = "copy"; });
       },
       "injection_failed", "inject keyboard correction: commande native indisponible"},
      {"pointer resume",
       [](mouseclient::Connection& c) {
         send(c, "enter", 1);
         send(c, "pointer_pause", 1);
         send(c, "pointer_resume", 1, [](Message& m) {
           m.Y = 0.5;
           m.ReturnEdge = "left";
         });
       },
       "session_error", "pointer resume unsupported"},
      {"file drag",
       [](mouseclient::Connection& c) {
         send(c, "enter", 1, [](Message& m) { m.DragID = "0123456789abcdef0123456789abcdef"; });
       },
       "session_error", "enter remote mode: glissement non préparé ou déjà utilisé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = log.events().size();
    ASSERT_NO_FATAL_FAILURE(connect());
    c.play(*connection);
    auto reply = connection->Receive();
    ASSERT_FALSE(reply) << reply->Type;
    const auto refusal = mouseclient::ReceiverError::from(reply.error());
    ASSERT_TRUE(refusal) << reply.error().text();
    EXPECT_EQ(refusal->Code, c.code);
    EXPECT_EQ(refusal->Detail, c.detail);
    expectEvent(logged("warning", std::string(kLogTargetSessionEnded) + c.detail), before, "the warning");
    expectEvent(sessionState("idle"), before, "idle");
    connection.reset();
  }
}

TEST_F(TargetSide, StoppingSharingEndsTheTargetSessionWithoutAWarning) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(connect());
  enter(1);
  send("button", 1, [](Message& m) {
    m.Button = "left";
    m.Down = true;
  });
  const size_t at = expectEvent(sessionState("remote_active"), 0, "remote_active");

  engine->stopSession(kReasonStopRequested);
  EXPECT_FALSE(connection->Receive());
  ASSERT_TRUE(engine->waitInputWorkers(5s));
  expectEvent(sessionState("idle"), at, "idle");
  const Lines stopped = eventsFrom(at);
  EXPECT_NE(std::ranges::find(stopped, "log info " + peerTag() + " " + std::string(kLogTargetSessionClosed)),
            stopped.end());
  EXPECT_TRUE(std::ranges::none_of(stopped, [](const std::string& line) {
    return line.find(kLogTargetSessionEnded) != std::string::npos;
  }));
  EXPECT_NE(std::ranges::find(stopped, "log info " + peerTag() + " " + std::string(kLogSessionStopped) +
                                            std::string(kReasonStopRequested)),
            stopped.end());
  // The stop reports the empty slot; the session's own end does not report it again.
  EXPECT_EQ(std::ranges::count(stopped, std::string(R"({"event":"session","state":"idle"})")), 1);
  EXPECT_EQ(desktop->driver().keyDown(win::VK_LBUTTON), false);
}

// The receiver's events one by one, and the typing guard's naming.
class ReceiverEvents : public testing::EngineFolders {
 protected:
  void SetUp() override {
    EngineFolders::SetUp();
    engine = newEngine(configFor("poste-b", log));
    ASSERT_TRUE(engine);
  }
  Lines translated(std::string_view name, const mousereceiver::Fields& fields) {
    const size_t before = log.events().size();
    ReceiverLogger(*engine, std::string(kPeer)).Event(name, fields);
    Lines out;
    const auto events = log.events();
    for (size_t i = before; i < events.size(); ++i) out.push_back(render(events[i]));
    return out;
  }

  static constexpr std::string_view kPeer = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
  EventLog log;
  std::unique_ptr<Engine> engine;
};

TEST_F(ReceiverEvents, EachReceiverEventBecomesItsSessionTypingGuardOrLogEvent) {
  const auto session = [](std::string_view state) {
    return R"({"event":"session","name":"","peer_id":")" + std::string(kPeer) + R"(","role":"target","state":")" +
           std::string(state) + R"("})";
  };
  const std::string cleared = R"({"active":false,"event":"typing_guard"})";
  const std::string peer = std::string(kPeer.substr(0, 8));
  using mousereceiver::Fields;
  struct Case {
    std::string name;
    std::string event;
    Fields fields;
    Lines expected;
  };
  const Case cases[] = {
      {"authenticated", "session_authenticated", {{"screen_width", int64_t{1920}}}, {session("connected_local")}},
      {"enter", "remote_enter", {{"cycle", uint64_t{1}}}, {session("remote_active")}},
      {"leave", "remote_leave", {{"cycle", uint64_t{1}}}, {session("connected_local")}},
      {"the sender's exit", "source_exit", {{"cycle", uint64_t{1}}}, {cleared, session("connected_local")}},
      {"pause", "pointer_paused", {}, {cleared}},
      {"retention",
       "keyboard_retention",
       {{"active", true}, {"owner", std::string("Bureau")}},
       {R"({"active":true,"event":"typing_guard","message":"Frappe clavier retenue sur Bureau"})"}},
      {"retention with an owner that would forge a line",
       "keyboard_retention",
       {{"active", true}, {"owner", std::string("Bureau\n{\"event\":\"fatal\"}\u2028\x07")}},
       {R"({"active":true,"event":"typing_guard","message":"Frappe clavier retenue sur Bureau {\"event\":\"fatal\"}  "})"}},
      {"retention without an owner text",
       "keyboard_retention",
       {{"active", true}, {"owner", int64_t{7}}},
       {R"({"active":true,"event":"typing_guard","message":"Frappe clavier retenue sur "})"}},
      {"retention ended", "keyboard_retention", {{"active", false}, {"owner", std::string("Bureau")}}, {cleared}},
      {"retention without active", "keyboard_retention", {{"owner", std::string("Bureau")}}, {cleared}},
      {"retention with a text active", "keyboard_retention", {{"active", std::string("true")}}, {cleared}},
      {"closed",
       "session_closed",
       {{"error", std::string("EOF")}},
       {cleared, "log info " + peer + " " + std::string(kLogTargetSessionClosed)}},
      {"watchdog", "watchdog_expired", {{"lease_ms", int64_t{1500}}},
       {"log warning " + peer + " " + std::string(kLogTargetWatchdogExpired)}},
      {"late move", "post_leave_frame_dropped", {{"cycle", uint64_t{1}}},
       {"log debug " + peer + " " + std::string(kLogLateMoveDropped)}},
      {"rejected handshake", "authentication_rejected", {{"reason", std::string("timeout")}}, {}},
      {"unknown", "something_new", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translated(c.event, c.fields), c.expected);
  }
}

TEST_F(ReceiverEvents, TheTypingGuardNamesThePairedPeerElseThisComputer) {
  const identity::Identity paired = lanline::testing::makeIdentity("poste-a");
  ASSERT_TRUE(engine->store().PutPair(testing::storedPair(paired, "Salon", kSecret)));
  const std::string own = engine->identity().Name;
  struct Case {
    std::string name;
    std::string peerID;
    std::string shown;
  };
  const Case cases[] = {
      {"paired peer", paired.ID, "Salon"},
      {"this computer", "", own},
      {"unknown peer", std::string(kPeer), own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = log.events().size();
    engine->emitTypingGuard(c.peerID);
    const auto events = log.events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(render(events.back()), R"({"active":true,"delay_ms":750,"event":"typing_guard","message":"Frappe clavier retenue sur )" +
                                         c.shown + R"(","peer_id":")" + c.peerID + R"("})");
  }
}

}  // namespace
}  // namespace vrel::engine
