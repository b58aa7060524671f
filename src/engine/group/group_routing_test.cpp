// The routing of a group's captured input over a layout of this computer's tall screen with
// two members beside it, A above B: what each member's link is sent, what the adapter is
// asked and what the engine reports.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "engine/group/group_attempt.h"
#include "engine/source/live_input_test_support.h"
#include "lanline/tls_loopback.h"

namespace vrel::engine {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

constexpr uint16_t kA = 4;
constexpr uint16_t kF14 = 105;  // the default sharing hotkey
constexpr uint16_t kLeftShift = 225;

// One frame as a short line: member, type, cycle, then the keys its type carries.
std::string describe(std::string_view member, const mouseproto::Message& m) {
  std::string line = fmt::format("{} {} {}", member, m.Type, m.Cycle);
  if (m.Type == "enter" || m.Type == "pointer_resume") line += fmt::format(" y={} {}", m.Y, m.ReturnEdge);
  if (m.Type == "exit") line += fmt::format(" y={}", m.Y);
  if (m.Type == "move") line += fmt::format(" {},{}", m.DX, m.DY);
  if (m.Type == "button") line += fmt::format(" {} {}", m.Button, m.Down.value_or(false) ? "down" : "up");
  if (m.Type == "wheel") line += fmt::format(" {},{}", m.Vertical, m.Horizontal);
  if (m.Type == "key") line += fmt::format(" {} {}", m.KeyUsage, m.Down.value_or(false) ? "down" : "up");
  if (m.Type == "keyboard_hold") line += fmt::format(" {} {}", m.Down.value_or(false) ? "held" : "free", m.Text);
  return line;
}

// Where the pointer arrives on the member below A, or A above B, after leaving at fraction `p`
// of the other's edge: the layout works in grid units, which the sum rounds.
double across(double p) { return (1 + p) - 1; }

// The events the routing emits, as short lines; the rest is left out.
std::string describe(const Event& e) {
  const std::string name = nameOf(e);
  if (name == "session") return fmt::format("session {} {}", textOf(e, "state"), textOf(e, "peer_id").substr(0, 5));
  if (name == "typing_guard") {
    const json::Value* active = ev::find(e, "active");
    return fmt::format("typing_guard {} {}", active != nullptr && active->asBool() == true,
                       textOf(e, "peer_id").substr(0, 5));
  }
  return {};
}

// Every member's frames in one list, in the order they were sent; a chosen frame type fails.
struct Wire {
  LiveSend live(std::string member) {
    return [this, member](std::string_view type, const std::function<void(mouseproto::Message&)>& fill) -> Result<void> {
      if (type == failType) return Error("write tcp: broken pipe");
      std::lock_guard lock(mu);
      sent.push_back(describe(member, liveFrame(type, ++seq, fill)));
      return ok();
    };
  }
  // The frames since the last call, heartbeats and keyboard notices left out unless asked for.
  Lines take(bool notices = false) {
    std::lock_guard lock(mu);
    Lines frames;
    for (std::string& f : std::exchange(sent, {})) {
      if (notices || f.find(" keyboard_hold ") == std::string::npos) frames.push_back(std::move(f));
    }
    return frames;
  }

  std::mutex mu;
  std::string failType;
  uint64_t seq = 0;
  Lines sent;
};

// The adapter as the routing sees it, its calls written down.
class Adapter : public adapter::GroupSource,
                public adapter::KeyboardPointerSource,
                public adapter::PointerDestination {
 public:
  Result<void> ReturnLocalAt(std::string_view edge, double y) override {
    calls.push_back(fmt::format("return {} {}", edge, y));
    return ok();
  }
  Result<void> ReturnPointerLocal(std::string_view edge, double y, bool keep) override {
    calls.push_back(fmt::format("return {} {}{}", edge, y, keep ? " keeping the keyboard" : ""));
    return ok();
  }
  Result<void> FinishKeyboardRetention() override {
    calls.push_back("finish retention");
    return ok();
  }
  Result<bool> TryFinishKeyboardRetention() override {
    calls.push_back("try finish retention");
    return retentionOver;
  }
  void ConfirmPointerDestination(std::string_view platform) override {
    calls.push_back(fmt::format("destination {}", platform));
  }
  Lines take() { return std::exchange(calls, {}); }

  bool retentionOver = true;
  Lines calls;
};

adapter::Event crossed(std::string edge, double y) {
  adapter::Event e = captured("enter");
  e.Edge = std::move(edge);
  e.Y = y;
  return e;
}

class GroupRouting : public EngineFolders {
 protected:
  void SetUp() override {
    EngineFolders::SetUp();
    engine = newEngine(configFor("poste", log));
    ASSERT_TRUE(engine);
    for (const identity::Identity* member : {&memberA(), &memberB()}) {
      ASSERT_TRUE(engine->store().PutPair(storedPair(*member, member == &memberA() ? "Poste A" : "Poste B")));
    }
    running.emplace(*engine, clock);
    ASSERT_GE(log.waitFor(named("engine_ready")), 0);
    const std::string& here = engine->identity().ID;
    layout = {{here, "", 0, 0, 1, 2}, {memberA().ID, "", 1, 0, 0, 0}, {memberB().ID, "", 1, 1, 0, 0}};
    start();
  }
  void TearDown() override {
    attempt.reset();
    running.reset();
    engine.reset();
    EngineFolders::TearDown();
  }
  static const identity::Identity& memberA() {
    static const identity::Identity a = lanline::testing::makeIdentity("A");
    return a;
  }
  static const identity::Identity& memberB() {
    static const identity::Identity b = lanline::testing::makeIdentity("B");
    return b;
  }

  // A new attempt whose links to both members are ready; the adapter keeps the keyboard
  // only when `retention` says so.
  void start(bool retention = true) {
    attempt.reset();
    attempt = std::make_unique<GroupAttempt>(
        Context::background(clock), [this] { ++cancels; }, fake, retention ? &fake : nullptr, layout,
        adapter::kLeftControlUsage);
    for (const auto& [member, name] : {std::pair{&memberA(), "A"}, std::pair{&memberB(), "B"}}) {
      mouseproto::Message ready = mouseproto::frameOf("ready");
      ready.ScreenWidth = 1920;
      ready.ScreenHeight = 1080;
      attempt->peers[member->ID] = std::make_shared<GroupPeer>(Context::background(clock), member->ID,
                                                               std::string("Poste ") + name, "windows",
                                                               wire.live(name), ready);
    }
    mark = log.events().size();
  }
  // A member whose keyboard stays with it while the user types there.
  void retaining(const identity::Identity& member) {
    KeyboardDevice keyboard{.KeyboardRetention = true, .ID = member.ID, .Name = "", .Platform = "windows"};
    ASSERT_TRUE(engine->cacheKeyboard(member.ID, keyboard));
  }
  void configure(const std::function<void(store::Configuration&)>& change) {
    store::Configuration settings = engine->store().Configuration();
    change(settings);
    ASSERT_TRUE(engine->store().SetConfiguration(settings));
  }

  void route(const adapter::Event& event) {
    auto routed = engine->routeGroupEvent(*attempt, event);
    ASSERT_TRUE(routed) << routed.error().text();
  }
  Lines events() {
    Lines lines;
    const auto all = log.events();
    for (size_t i = mark; i < all.size(); ++i) {
      if (std::string line = describe(all[i]); !line.empty()) lines.push_back(line);
    }
    mark = all.size();
    return lines;
  }
  std::string id(const identity::Identity& member) const { return member.ID.substr(0, 5); }

  ManualClock clock;
  EventLog log;
  std::unique_ptr<Engine> engine;
  std::optional<Running> running;
  desktopgrid::Layout layout;
  Wire wire;
  Adapter fake;
  int cancels = 0;
  std::unique_ptr<GroupAttempt> attempt;
  size_t mark = 0;
};

TEST_F(GroupRouting, ThePointerTravelsFromHereToAThenBAndHomeWithOneCyclePerVisit) {
  // Out through the upper half of this screen's right edge: onto A's left edge.
  route(crossed("right", 0.25));
  EXPECT_EQ(wire.take(), Lines{"A enter 1 y=0.5 left"});
  EXPECT_EQ(fake.take(), Lines{"destination windows"});
  EXPECT_EQ(events(), Lines{"session remote_active " + id(memberA())});

  // Down through A's bottom edge onto B's top edge, 2 px from the left of both.
  route(move(0, 600));
  EXPECT_EQ(wire.take(), (Lines{"A exit 1 y=0.5", fmt::format("B enter 1 y={} top", across(2.0 / 1919))}));
  EXPECT_EQ(events(), Lines{"session remote_active " + id(memberB())});
  route(move(5, 10));
  route(button("right", true));
  route(button("right", false));
  EXPECT_EQ(wire.take(), (Lines{"B move 1 5,10", "B button 1 right down", "B button 1 right up"}));

  // Out through B's left edge at its row 12: home at the matching height of the lower half.
  route(move(-10, 0));
  const double home = (1 + 12.0 / 1079) / 2;
  EXPECT_EQ(wire.take(), Lines{"B exit 1 y=0.5"});
  EXPECT_EQ(fake.take(), Lines{fmt::format("return right {}", home)});
  EXPECT_EQ(events(), Lines{"session connected_local group"});
  // The pointer is this computer's: nothing goes anywhere.
  route(move(5, 5));
  route(key(kA, true));
  EXPECT_TRUE(wire.take().empty());

  // The next visit to each member is its link's next cycle.
  route(crossed("right", 0.75));
  route(move(0, -600));
  EXPECT_EQ(wire.take(), (Lines{"B enter 2 y=0.5 left", fmt::format("B exit 2 y=0.5"),
                                fmt::format("A enter 2 y={} bottom", across(2.0 / 1919))}));
}

TEST_F(GroupRouting, ALocalCrossingWithoutAReadyNeighbourGivesThePointerBack) {
  attempt->peers.erase(memberB().ID);
  route(crossed("right", 0.75));  // B's link is not ready
  route(crossed("left", 0.4));    // nothing there
  // A file dragged along that was never handed over to A.
  adapter::Event dragged = crossed("right", 0.25);
  dragged.DragID = "0123456789abcdef0123456789abcdef";
  route(dragged);
  EXPECT_TRUE(wire.take().empty());
  EXPECT_EQ(fake.take(), (Lines{"return right 0.75", "return left 0.4", "return right 0.25"}));
  EXPECT_TRUE(events().empty());

  // On A, B's side is a wall: the pointer stays on A's screen and the move goes on.
  route(crossed("right", 0.25));
  route(move(0, 600));
  EXPECT_EQ(wire.take(), (Lines{"A enter 1 y=0.5 left", "A move 1 0,600"}));
}

TEST_F(GroupRouting, TypingOnAKeepsItsKeyboardWhileThePointerMovesToB) {
  retaining(memberA());
  route(crossed("right", 0.25));
  route(key(kA, true));
  route(key(kA, false));
  wire.take();
  events();

  // Still typing: A pauses its visit and keeps the keyboard; B gets the pointer.
  clock.advance(200ms);
  route(move(0, 600));
  EXPECT_EQ(wire.take(), (Lines{"A pointer_pause 1", fmt::format("B enter 1 y={} top", across(2.0 / 1919))}));
  EXPECT_EQ(events(), (Lines{"typing_guard true " + id(memberA()), "session remote_active " + id(memberB())}));
  route(key(kA, true));
  route(key(kA, false));
  EXPECT_EQ(wire.take(), (Lines{"A key 1 4 down", "A key 1 4 up"}));
  EXPECT_EQ(events(), Lines{"typing_guard true " + id(memberA())});  // the first key's notice

  // Typing stopped, the adapter lets go: A's visit ends, and keys follow the pointer to B.
  clock.advance(1s);
  fake.take();
  route(move(3, 0));
  EXPECT_EQ(fake.take(), Lines{"try finish retention"});
  route(key(kA, true));
  EXPECT_EQ(wire.take(), (Lines{"A exit 1 y=0.5", "B move 1 3,0", "B key 1 4 down"}));
  EXPECT_EQ(events(), Lines{"typing_guard false "});
}

TEST_F(GroupRouting, ThePointerBackOnTheMemberThatKeptTheKeyboardResumesItsVisit) {
  retaining(memberA());
  route(crossed("right", 0.25));
  route(key(kA, true));
  route(key(kA, false));
  // To B while typing, then home through B's left edge while A still has the keyboard.
  route(move(0, 600));
  route(move(-10, 0));
  wire.take();
  EXPECT_EQ(fake.take(), (Lines{"destination windows", fmt::format("return right {} keeping the keyboard",
                                                                    (1 + 2.0 / 1079) / 2)}));
  route(key(kA, true));
  route(key(kA, false));
  EXPECT_EQ(wire.take(), (Lines{"A key 1 4 down", "A key 1 4 up"}));

  // Back across to A, the same visit goes on.
  events();
  route(crossed("right", 0.1));
  EXPECT_EQ(wire.take(), Lines{"A pointer_resume 1 y=0.2 left"});
  EXPECT_EQ(fake.take(), (Lines{"finish retention", "destination windows"}));
  EXPECT_EQ(events(), (Lines{"typing_guard false ", "session remote_active " + id(memberA())}));
}

TEST_F(GroupRouting, WithoutRetentionTypingOrAHeldButtonHoldsThePointerOnTheMember) {
  struct Case {
    std::string name;
    bool adapterRetains;
    std::vector<adapter::Event> before;
  };
  retaining(memberA());
  const std::vector<Case> cases = {
      {"typing, the adapter cannot keep the keyboard", false, {key(kA, true), key(kA, false)}},
      {"a button held", true, {button("left", true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.adapterRetains);
    route(crossed("right", 0.25));
    for (const adapter::Event& e : c.before) route(e);
    wire.take();
    route(move(0, 600));
    EXPECT_EQ(wire.take(), Lines{"A move 1 0,600"});
    clock.advance(1s);
  }
}

TEST_F(GroupRouting, MovesAreScaledAndHeldWithinTheChannelsBounds) {
  struct Case {
    std::string name;
    double scale;
    adapter::Event event;
    Lines frames;
  };
  // The settings keep the scale from 0.5 to 2; below that it counts as 1 (screen_layout_test).
  const std::vector<Case> cases = {
      {"as captured", 1, move(40, -3), {"A move 1 40,-3"}},
      {"halved, rounded away from zero", 0.5, move(3, -3), {"A move 1 2,-2"}},
      {"doubled beyond the bound", 2, move(20000, -20000), {"A move 1 32768,-32768"}},
      {"moves that cancel out are not sent", 1, move(0, 0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure([&](store::Configuration& s) { s.MouseScale = c.scale; });
    start();
    route(crossed("right", 0.25));
    wire.take();
    route(c.event);
    EXPECT_EQ(wire.take(), c.frames);
  }
}

TEST_F(GroupRouting, TheSharingHotkeyEndsTheAttemptAndNeverReachesTheMember) {
  configure([](store::Configuration& s) { s.SharingHotkeyEnabled = true; });
  route(crossed("right", 0.25));
  wire.take();
  // With a modifier held it is an ordinary key.
  route(key(kLeftShift, true));
  route(key(kF14, true));
  EXPECT_EQ(cancels, 0);
  route(key(kF14, false));
  route(key(kLeftShift, false));
  EXPECT_EQ(wire.take(), (Lines{"A key 1 225 down", "A key 1 105 down", "A key 1 105 up", "A key 1 225 up"}));

  route(key(kF14, true));
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(wire.take().empty());
  // The attempt's clean-up lets go of the member.
  engine->releaseGroupInput(*attempt);
  EXPECT_EQ(wire.take(), Lines{"A exit 1 y=0.5"});
}

TEST_F(GroupRouting, AFailedSendLeavesTheMemberWithoutAVisit) {
  wire.failType = "enter";
  auto routed = engine->routeGroupEvent(*attempt, crossed("right", 0.25));
  ASSERT_FALSE(routed);
  EXPECT_EQ(attempt->peers.at(memberA().ID)->cycle.load(), 0u);
  EXPECT_FALSE(attempt->active);

  // The attempt answers with the pointer home; the next visit takes the next cycle.
  engine->returnGroupPointer(*attempt, attempt->localEdge, 0.5);
  EXPECT_EQ(fake.take(), Lines{"return right 0.5"});
  wire.failType.clear();
  route(crossed("right", 0.25));
  EXPECT_EQ(wire.take(), Lines{"A enter 2 y=0.5 left"});
}

TEST_F(GroupRouting, TheKeptKeyboardIsAnnouncedOnTheMemberThePointerIsOn) {
  retaining(memberA());
  retaining(memberB());
  route(crossed("right", 0.25));
  route(key(kA, true));
  route(key(kA, false));
  route(move(0, 600));
  wire.take();
  ASSERT_TRUE(engine->groupTickPending(*attempt));
  engine->groupTick(*attempt);
  EXPECT_EQ(wire.take(true), Lines{"B keyboard_hold 1 held Poste A"});

  // Once typing has stopped the tick gives the keyboard back to the pointer's member.
  clock.advance(1s);
  engine->groupTick(*attempt);
  EXPECT_EQ(wire.take(true), (Lines{"B keyboard_hold 1 held Poste A", "A exit 1 y=0.5"}));
  engine->groupTick(*attempt);
  EXPECT_EQ(wire.take(true), Lines{"B keyboard_hold 1 free "});
}

}  // namespace
}  // namespace vrel::engine
