#include <atomic>

#include <gtest/gtest.h>

#include "mousereceiver/error_frame.h"
#include "mousereceiver/testing_sender.h"

namespace vrel::mousereceiver {
namespace {

using mouseproto::Message;
using testing::Rig;
using Calls = std::vector<std::string>;
using Names = std::vector<std::string>;

// Ends the rig's session and checks the parting frame against what Handle returned.
void expectEnd(Rig& rig, std::string_view text, std::string_view code) {
  auto [frame, ended] = rig.end();
  EXPECT_EQ(ended.text(), text);
  ASSERT_TRUE(frame) << "no error frame";
  EXPECT_EQ(frame->Code, code);
  EXPECT_EQ(frame->Detail, text);
}

TEST(Frames, SilenceAfterReadyExpiresTheWatchdog) {
  Rig rig;
  rig.ready();
  const MonoTime start = systemClock().now();
  expectEnd(rig, "watchdog lease expired: i/o timeout", "watchdog_expired");
  // The lease starts when the receiver sent "ready", a little before this side read it.
  EXPECT_GE(systemClock().now() - start, DefaultLease - 200ms);
  auto expired = rig.logger.waitFor("watchdog_expired");
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->fields, (Fields{{"lease_ms", int64_t{1500}}}));
}

TEST(Frames, HeartbeatsFeedTheLease) {
  // Twice the lease in all; each heartbeat leaves the lease room for a round trip of 750 ms,
  // which a slow machine under Wine needs.
  Rig rig({.configure = [](Session& s) { s.Lease = 1000ms; }});
  rig.ready();
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(250ms);
    rig.sender->sync(0);
  }
  expectEnd(rig, "watchdog lease expired: i/o timeout", "watchdog_expired");
  EXPECT_EQ(rig.logger.waitFor("watchdog_expired")->fields, (Fields{{"lease_ms", int64_t{1000}}}));
}

// Frames stamped and timed against the first one: its arrival and its "client_nanos" are the
// base; the manual clock plays the receiver's time.
TEST(Frames, NumberingTimingAndEpochChecks) {
  constexpr uint64_t kBase = 1'000'000'000;
  struct Case {
    const char* name;
    std::function<void(Rig&)> script;
    std::optional<std::string> text;  // none: the frames pass
    std::string code;
  };
  const auto after = [](Duration advance, int64_t stamp, std::function<void(Message&)> change = {}) {
    return [=](Rig& rig) {
      rig.sender->nanos = kBase;
      rig.sender->sync(0);  // the base
      rig.clock.advance(advance);
      rig.sender->nanos = static_cast<uint64_t>(static_cast<int64_t>(kBase) + stamp);
      rig.sender->input("heartbeat", 0, change);
    };
  };
  const Case cases[] = {
      {"frames 1, 2, 4",
       [](Rig& rig) {
         rig.sender->input("heartbeat", 0);
         rig.sender->input("heartbeat", 0);
         rig.sender->seq = 4;
         rig.sender->input("heartbeat", 0);
       },
       "sequence fault: expected 3, received 4", "sequence_fault"},
      {"first frame numbered 2",
       [](Rig& rig) { rig.sender->input("heartbeat", 0, [](Message& m) { m.Seq = 2; }); },
       "sequence fault: expected 1, received 2", "sequence_fault"},
      {"600 ms late", after(1600ms, 1'000'000'000), "stale input event exceeded maximum lag: 600ms", "stale_input"},
      {"500 ms late", after(1500ms, 1'000'000'000), std::nullopt, ""},
      {"300 ms early", after(0ms, 300'000'000), "input event monotonic time exceeded maximum lead: 300ms",
       "session_error"},
      {"250 ms early", after(1s, 1'250'000'000), std::nullopt, ""},
      {"same stamp", after(100ms, 0), std::nullopt, ""},
      {"clock backwards", after(0ms, -1), "client monotonic time moved backwards", "session_error"},
      {"other epoch",
       after(0ms, 0, [](Message& m) { m.Epoch = "AQAAAAAAAAAAAAAAAAAAAA"; }),
       "input epoch changed within an authenticated session", "session_error"},
      {"handshake frame after ready",
       [](Rig& rig) { rig.sender->sendHello(false); },
       "message type \"client_hello\" is not allowed after authentication", "session_error"},
      {"malformed frame naming its cycle",
       [](Rig& rig) {
         ASSERT_TRUE(rig.sender->sendRaw(R"({"v":5,"type":"move","epoch":"AAAAAAAAAAAAAAAAAAAAAA",)"
                                         R"("seq":1,"client_nanos":7,"dx":1})"
                                         "\n"));
       },
       "reject malformed input frame: move message requires a non-zero cycle", "cycle_fault"},
      {"malformed frame without its number",
       [](Rig& rig) {
         ASSERT_TRUE(rig.sender->sendRaw(R"({"v":5,"type":"heartbeat","epoch":"AAAAAAAAAAAAAAAAAAAAAA",)"
                                         R"("client_nanos":7})"
                                         "\n"));
       },
       "reject malformed input frame: input message requires non-zero sequence", "sequence_fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.ready();
    c.script(rig);
    if (!c.text) {
      auto ack = rig.sender->read();
      ASSERT_TRUE(ack) << ack.error().text();
      EXPECT_EQ(ack->Type, "heartbeat_ack");
      rig.sender->close();
      EXPECT_TRUE(rig.receiver->wait().is(kEndOfStream));
      continue;
    }
    expectEnd(rig, *c.text, c.code);
  }
}

struct FaultCase {
  const char* name;
  std::function<void(testing::ScriptedSender&)> script;
  std::string text;
  std::string code;
  bool bareInjector = false;
};

TEST(Frames, EveryFaultEndsTheSessionWithItsCode) {
  using S = testing::ScriptedSender;
  const auto button = [](bool down) { return [down](Message& m) { m.Down = down; }; };
  const FaultCase cases[] = {
      {"first enter of cycle 2", [](S& s) { s.input("enter", 2); }, "enter cycle fault: expected 1, received 2",
       "cycle_fault"},
      {"second enter", [](S& s) { s.input("enter", 1); s.input("enter", 2); },
       "duplicate enter received while remote mode is already active", "session_error"},
      {"routed entry on an unrouted session",
       [](S& s) { s.input("enter", 1, [](Message& m) { m.ReturnEdge = "right"; }); },
       "routed entry without negotiation", "session_error"},
      {"drag to an injector without drags",
       [](S& s) { s.input("enter", 1, [](Message& m) { m.DragID = std::string(32, 'a'); }); },
       "native drag is not supported", "session_error", true},
      {"move outside a visit", [](S& s) { s.input("move", 1); },
       "mouse movement received outside remote-active state", "session_error"},
      {"move of another cycle", [](S& s) { s.input("enter", 1); s.input("move", 2); },
       "movement cycle fault: active 1, received 2", "cycle_fault"},
      {"button outside a visit", [&](S& s) { s.input("button", 1, button(true)); },
       "mouse button received outside remote-active state", "session_error"},
      {"wheel of another cycle", [](S& s) { s.input("enter", 1); s.input("wheel", 3); },
       "wheel cycle fault: active 1, received 3", "cycle_fault"},
      {"key of another cycle", [](S& s) { s.input("enter", 1); s.input("key", 2); },
       "keyboard cycle fault: active 1, received 2", "cycle_fault"},
      {"key without keyboard injection", [](S& s) { s.input("enter", 1); s.input("key", 1); },
       "target does not support keyboard injection", "injection_failed", true},
      {"text without corrections", [](S& s) { s.input("enter", 1); s.input("text", 1); },
       "target does not support learned keyboard corrections", "injection_failed", true},
      {"action outside a visit", [](S& s) { s.input("action", 1); },
       "keyboard correction received outside remote-active state", "session_error"},
      {"heartbeat of cycle 0 during a visit", [](S& s) { s.input("enter", 1); s.input("heartbeat", 0); },
       "heartbeat cycle fault: active 1, received 0", "cycle_fault"},
      {"heartbeat of an unknown cycle", [](S& s) { s.input("heartbeat", 5); },
       "heartbeat used an inactive cycle 5", "cycle_fault"},
      {"release-all of another cycle", [](S& s) { s.input("enter", 1); s.input("release_all", 2); },
       "release-all cycle fault: active 1, received 2", "cycle_fault"},
      {"keyboard notice outside a visit", [](S& s) { s.input("keyboard_hold", 1); },
       "keyboard notice outside visit", "session_error"},
      {"keyboard notice of another cycle", [](S& s) { s.input("enter", 1); s.input("keyboard_hold", 2); },
       "keyboard notice outside visit", "session_error"},
      {"pause with a held button",
       [&](S& s) {
         s.input("enter", 1);
         s.input("button", 1, button(true));
         s.input("pointer_pause", 1);
       },
       "cannot pause pointer with held buttons", "session_error"},
      {"pause twice", [](S& s) { s.input("enter", 1); s.input("pointer_pause", 1); s.input("pointer_pause", 1); },
       "invalid pointer pause cycle", "cycle_fault"},
      {"move while paused", [](S& s) { s.input("enter", 1); s.input("pointer_pause", 1); s.input("move", 1); },
       "movement while pointer paused", "session_error"},
      {"button while paused",
       [&](S& s) {
         s.input("enter", 1);
         s.input("pointer_pause", 1);
         s.input("button", 1, button(true));
       },
       "button while pointer paused", "session_error"},
      {"wheel while paused", [](S& s) { s.input("enter", 1); s.input("pointer_pause", 1); s.input("wheel", 1); },
       "wheel while pointer paused", "session_error"},
      {"resume without a pause", [](S& s) { s.input("enter", 1); s.input("pointer_resume", 1); },
       "invalid pointer resume cycle", "cycle_fault"},
      {"resume without the ability",
       [](S& s) { s.input("enter", 1); s.input("pointer_pause", 1); s.input("pointer_resume", 1); },
       "pointer resume unsupported", "session_error", true},
      {"exit of another cycle", [](S& s) { s.input("enter", 1); s.input("exit", 2); },
       "source exit cycle fault: active 1, received 2", "cycle_fault"},
      {"exit outside a visit", [](S& s) { s.input("exit", 1); },
       "source exit received outside remote-active state", "session_error"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({.bareInjector = c.bareInjector});
    rig.ready();
    c.script(*rig.sender);
    expectEnd(rig, c.text, c.code);
    EXPECT_EQ(rig.logger.names().back(), "session_closed");
  }
}

TEST(Frames, InjectorFailuresAreWrappedAndReported) {
  struct Case {
    const char* name;
    std::string op;
    std::function<void(testing::ScriptedSender&)> script;
    std::string text;
    std::string code;
  };
  const Case cases[] = {
      {"enter", "enter", [](auto& s) { s.input("enter", 1); }, "enter remote mode: refused", "session_error"},
      {"move", "move", [](auto& s) { s.input("enter", 1); s.input("move", 1); }, "inject mouse movement: refused",
       "injection_failed"},
      {"key", "key", [](auto& s) { s.input("enter", 1); s.input("key", 1); }, "inject keyboard event: refused",
       "injection_failed"},
      {"text", "text", [](auto& s) { s.input("enter", 1); s.input("text", 1); },
       "inject keyboard correction: refused", "injection_failed"},
      {"exit", "release_all", [](auto& s) { s.input("enter", 1); s.input("exit", 1); },
       "release during source-driven exit: refused", "session_error"},
      {"explicit release", "release_all", [](auto& s) { s.input("release_all", 0); },
       "explicit release all: refused", "session_error"},
      // A cursor that cannot be hidden ends the session with the injector's own error.
      {"pause", "cursor_idle", [](auto& s) { s.input("enter", 1); s.input("pointer_pause", 1); }, "refused",
       "session_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.ready();
    rig.sender->sync(0);  // past the cursor idling that follows "ready"
    rig.mouse.log.failNext(c.op, "refused");
    c.script(*rig.sender);
    expectEnd(rig, c.text, c.code);
  }
}

TEST(Frames, TheDetailIsOneLineCutTo240Bytes) {
  Rig rig;
  rig.ready();
  rig.mouse.log.failNext("button", "first line\nsecond line\t" + std::string(300, 'x'));
  rig.sender->input("enter", 1);
  rig.sender->input("button", 1, [](Message& m) { m.Down = true; });
  auto [frame, ended] = rig.end();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Code, "injection_failed");
  ASSERT_EQ(frame->Detail.size(), 240u);
  EXPECT_TRUE(frame->Detail.starts_with("inject mouse button: first line second line xxx")) << frame->Detail;
  EXPECT_EQ(ended.text().substr(0, 32), "inject mouse button: first line\n");
}

TEST(Frames, AWatchedScreenWhoseSizeChangesEndsTheSessionAtTheNextHeartbeat) {
  {
    Rig unwatched;
    unwatched.ready(true);
    unwatched.mouse.setScreen({.Left = 0, .Top = 0, .Width = 1280, .Height = 720});
    unwatched.sender->sync(0);
    unwatched.sender->sync(0);
  }
  Rig rig({.configure = [](Session& s) { s.WatchScreenSize = true; }});
  rig.ready(true);
  // A screen that only moved goes on.
  rig.mouse.setScreen({.Left = 0, .Top = -100, .Width = 1920, .Height = 1080});
  rig.sender->sync(0);
  rig.sender->input("enter", 1);
  rig.mouse.setScreen({.Left = 0, .Top = 0, .Width = 2560, .Height = 1080});
  rig.sender->input("heartbeat", 1);
  expectEnd(rig, "screen size changed from 1920x1080 to 2560x1080", "session_error");
}

// Forwards to the stream and writes down deadlines, writes and the close in the adapter's log;
// once stalled, a write waits out its deadline as if the peer had stopped reading.
class WatchedConn final : public net::Conn {
 public:
  WatchedConn(net::Conn& inner, std::atomic<testing::CallLog*>& log) : inner_(inner), log_(log) {}

  using Conn::read;
  using Conn::write;
  Result<size_t> read(const Context& ctx, std::span<char> buf) override { return inner_.read(ctx, buf); }
  Result<void> write(const Context& ctx, std::string_view data) override {
    if (!stalled) return inner_.write(ctx, data);
    note("stalled write " + std::string(data.substr(0, data.find(','))));
    std::this_thread::sleep_for(writeDeadline_.remaining(systemClock()).value_or(10s));
    return Error::of(kTimedOut);
  }
  void close() override {
    note("close");
    inner_.close();
  }
  void setReadDeadline(Deadline d) override { inner_.setReadDeadline(d); }
  void setWriteDeadline(Deadline d) override {
    writeDeadline_ = d;
    writeBound = d.remaining(systemClock());
    inner_.setWriteDeadline(d);
  }
  net::SocketAddress localAddress() const override { return inner_.localAddress(); }
  net::SocketAddress remoteAddress() const override { return inner_.remoteAddress(); }

  std::atomic<bool> stalled{false};
  std::optional<Duration> writeBound;

 private:
  void note(std::string call) {
    if (testing::CallLog* log = log_.load()) log->add(std::move(call));
  }

  net::Conn& inner_;
  std::atomic<testing::CallLog*>& log_;
  Deadline writeDeadline_ = Deadline::never();
};

class LogInto final : public Logger {
 public:
  explicit LogInto(std::atomic<testing::CallLog*>& log) : log_(log) {}
  void Event(std::string_view name, const Fields&) override {
    if (testing::CallLog* log = log_.load()) log->add("event " + std::string(name));
  }

 private:
  std::atomic<testing::CallLog*>& log_;
};

TEST(Teardown, ReleasesThenTriesTheErrorFrameBrieflyThenClosesThenReports) {
  // The adapter's log, once the session runs, so that one list shows the whole order.
  std::atomic<testing::CallLog*> order{nullptr};
  std::unique_ptr<WatchedConn> watched;
  LogInto logger(order);
  Rig rig({.configure = [&](Session& s) { s.Logger = &logger; },
           .serveOn = [&](net::TlsStream& stream) -> net::Conn& {
             watched = std::make_unique<WatchedConn>(stream, order);
             return *watched;
           }});
  rig.ready();
  rig.sender->input("enter", 1);
  rig.sender->input("button", 1, [](Message& m) { m.Down = true; });
  rig.sender->input("key", 1);
  while (rig.mouse.PressedKeyCount() == 0) std::this_thread::sleep_for(1ms);  // no acks through the watcher
  rig.mouse.log.clear();
  order = &rig.mouse.log;
  watched->stalled = true;
  rig.sender->input("enter", 2);

  const MonoTime start = systemClock().now();
  Error ended = rig.receiver->wait();
  EXPECT_LT(systemClock().now() - start, 1s);
  EXPECT_EQ(ended.text(), "duplicate enter received while remote mode is already active");
  ASSERT_TRUE(watched->writeBound);
  EXPECT_LE(*watched->writeBound, ErrorFrameWriteTimeout);
  EXPECT_GT(*watched->writeBound, ErrorFrameWriteTimeout - 50ms);
  EXPECT_EQ(rig.mouse.log.calls(), (Calls{"release_all_keys", "release_all", "stalled write {\"v\":5", "close",
                                          "event session_closed"}));
  EXPECT_EQ(rig.mouse.PressedCount(), 0);
  EXPECT_EQ(rig.mouse.PressedKeyCount(), 0);
}

TEST(Teardown, CancellationClosesTheConnectionAndSendsNoReason) {
  Rig rig;
  rig.ready();
  rig.sender->input("enter", 1);
  rig.sender->sync(1);
  rig.receiver->cancel();
  auto [frame, ended] = rig.end();
  EXPECT_FALSE(frame);
  EXPECT_TRUE(ended.is(kCancelled)) << ended.text();
  EXPECT_EQ(rig.visitCalls(), (Calls{"enter 0.5", "release_all_keys", "release_all"}));
  const auto closed = rig.logger.entries().back();
  EXPECT_EQ(closed.name, "session_closed");
  EXPECT_EQ(std::get<std::string>(closed.fields.at("error")), "context canceled");
}

}  // namespace
}  // namespace vrel::mousereceiver
