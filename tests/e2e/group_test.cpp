// A drives B and C as one group: three computers on one network, A paired with each, the
// group's layout set and the group started through A's command lines; the members see the
// group, keep their links while A's heartbeats flow, and come back after a crash; A's
// pointer visits each of them, and the sharing hotkey ends the group.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "lan_nodes.h"

namespace vrel::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAgentProgram = VREL_CLIPBOARD_AGENT_PROGRAM;
// A member ends its session after this long without a frame from the controller.
constexpr auto kMemberPatience = std::chrono::seconds(3);

bool anything(const json::Value&) { return true; }
bool idle(const json::Value& e) { return textOf(e, "state") == "idle"; }
bool warning(const json::Value& e) { return textOf(e, "level") == "warning"; }

std::function<bool(const json::Value&)> armed(bool on) {
  return [on](const json::Value& e) { return flagOf(e, "armed") == on; };
}

std::function<bool(const json::Value&)> warningStarting(std::string prefix) {
  return [prefix = std::move(prefix)](const json::Value& e) {
    return warning(e) && textOf(e, "message").starts_with(prefix);
  };
}

// The snapshot's "group" object, or null.
const json::Value* groupOf(const json::Value& snapshot) { return snapshot.find("group"); }

std::function<bool(const json::Value&)> groupRunning(bool running) {
  return [running](const json::Value& e) {
    const json::Value* group = groupOf(e);
    return group != nullptr && flagOf(*group, "running") == running;
  };
}

class Group : public LanNodes {
 protected:
  Group() {
    withC_ = true;
    nodeFlags_ = {"--clipboard-agent", kAgentProgram};
  }

  void SetUp() override {
    LanNodes::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(pairWithA(*b_));
    ASSERT_NO_FATAL_FAILURE(pairWithA(*c_));
    // A's screen with B's on its right and C's below it.
    const size_t from = a_->eventCount();
    ASSERT_TRUE(a_->send(R"({"command":"group_config","group_layout":[{"id":")" + idA_ +
                         R"(","name":"","x":0,"y":0},{"id":")" + idB_ + R"(","name":"","x":1,"y":0},{"id":")" +
                         idC_ + R"(","name":"","x":0,"y":1}]})"));
    auto saved = a_->waitEvent("snapshot", from, [](const json::Value& e) {
      const json::Value* layout = groupOf(e) != nullptr ? groupOf(e)->find("layout") : nullptr;
      return layout != nullptr && layout->asArray() != nullptr && layout->asArray()->size() == 3;
    });
    ASSERT_TRUE(saved) << "no layout; error: " << firstError(*a_, from);
  }

  // "group_start" on A; the index of A's "sharing" event that armed the group.
  size_t startGroup() {
    const size_t from = a_->eventCount();
    EXPECT_TRUE(a_->send(R"({"command":"group_start"})"));
    size_t at = 0;
    auto armedAt = a_->waitEvent("sharing", from, armed(true), kPatience, &at);
    EXPECT_TRUE(armedAt) << "the group did not start; error: " << firstError(*a_, from);
    if (armedAt) {
      EXPECT_EQ(textOf(*armedAt, "peer_id"), "group");
    }
    return at;
  }

  // Waits for A to report the member's link ready, from index `from` on.
  void awaitReady(const std::string& name, size_t from) {
    ASSERT_TRUE(a_->waitEvent("log", from, message("Groupe : " + name + " prêt"))) << name << " never ready";
  }

  // The member's view of the group, from index `from` on: A's layout with every name.
  void expectGroupView(NodeProcess& member, size_t from) {
    auto view = member.waitEvent("group_view", from);
    ASSERT_TRUE(view) << "no group view";
    EXPECT_EQ(textOf(*view, "controller"), idA_);
    const json::Value* layout = view->find("layout");
    ASSERT_TRUE(layout != nullptr && layout->asArray() != nullptr);
    std::vector<std::pair<std::string, std::string>> screens;
    for (const json::Value& s : *layout->asArray()) screens.emplace_back(textOf(s, "id"), textOf(s, "name"));
    EXPECT_EQ(screens, (std::vector<std::pair<std::string, std::string>>{
                           {idA_, "Poste A"}, {idB_, "Poste B"}, {idC_, "Poste C"}}));
  }

  // The text on the desktop's clipboard once it is `text`, or as it is after 10 s.
  static std::string clipboardTextOnce(DesktopControl& desk, const std::string& text) {
    std::string now;
    for (int i = 0; i < 200; ++i) {
      auto clipboard = desk.clipboard();
      EXPECT_TRUE(clipboard) << clipboard.error().text();
      if (!clipboard) return now;
      now = clipboard->text.value_or("");
      if (now == text) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return now;
  }
};

TEST_F(Group, BothMembersSeeTheGroupAndACrashedOneIsDialledAgain) {
  const size_t fromB = b_->eventCount();
  const size_t fromC = c_->eventCount();
  const size_t armedAt = startGroup();
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste B", armedAt));
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste C", armedAt));
  const auto linked = Clock::now();
  EXPECT_TRUE(a_->waitEvent("snapshot", armedAt, groupRunning(true)));
  for (auto [member, from] : {std::pair{&*b_, fromB}, std::pair{&*c_, fromC}}) {
    ASSERT_TRUE(member->waitEvent("session", from, session("target", "connected_local")));
    ASSERT_NO_FATAL_FAILURE(expectGroupView(*member, from));
  }

  // B's node dies and comes back: A loses B's link and dials B again until it is up.
  const size_t beforeCrash = a_->eventCount();
  b_->restart();
  ASSERT_TRUE(a_->waitEvent("log", beforeCrash, message("Groupe : connexion perdue avec Poste B")));
  const size_t restarted = b_->eventCount();
  ASSERT_TRUE(b_->waitEvent("engine_ready", restarted)) << "fatal: " << b_->lastFatal();
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste B", beforeCrash));
  ASSERT_TRUE(b_->waitEvent("session", restarted, session("target", "connected_local")));
  ASSERT_NO_FATAL_FAILURE(expectGroupView(*b_, restarted));

  // C's link went on all along, kept up by heartbeats past C's patience.
  std::this_thread::sleep_until(linked + kMemberPatience + std::chrono::milliseconds(500));
  EXPECT_FALSE(c_->waitEvent("session", fromC, idle, std::chrono::milliseconds(0)));
  EXPECT_FALSE(a_->waitEvent("log", armedAt, warningStarting("Groupe : connexion perdue avec Poste C"),
                             std::chrono::milliseconds(0)));
  EXPECT_FALSE(a_->waitEvent("sharing", armedAt + 1, anything, std::chrono::milliseconds(0)))
      << "the group stopped or started again";
}

TEST_F(Group, TheControllerTakesTheGroupUpAgainAfterACrash) {
  const size_t armedAt = startGroup();
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste B", armedAt));
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste C", armedAt));
  // Sharing resumes at start-up once there is a sharing to resume: the group just started.
  ASSERT_TRUE(a_->send(R"({"command":"set_config","auto_share":true})"));
  ASSERT_TRUE(a_->waitEvent("snapshot", armedAt, [](const json::Value& e) {
    const json::Value* config = e.find("config");
    return config != nullptr && flagOf(*config, "auto_share") == true;
  })) << "auto_share refused: " << firstError(*a_, armedAt);
  const size_t fromB = b_->eventCount();
  const size_t fromC = c_->eventCount();

  // The members see A go; A, back, drives the group it was driving without being asked.
  const size_t restarted = a_->eventCount();
  a_->restart();
  ASSERT_TRUE(b_->waitEvent("session", fromB, idle));
  ASSERT_TRUE(c_->waitEvent("session", fromC, idle));
  auto resumed = a_->waitEvent("sharing", restarted, [](const json::Value& e) {
    return flagOf(e, "armed") == true && textOf(e, "peer_id") == "group";
  });
  ASSERT_TRUE(resumed) << "the group was not taken up; error: " << firstError(*a_, restarted);
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste B", restarted));
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste C", restarted));
  ASSERT_NO_FATAL_FAILURE(expectGroupView(*b_, fromB));
  ASSERT_NO_FATAL_FAILURE(expectGroupView(*c_, fromC));
}

TEST_F(Group, CopiedTextStaysOffTheMembersWhileThePointerIsHome) {
  auto deskA = a_->desktop();
  auto deskB = b_->desktop();
  auto deskC = c_->desktop();
  ASSERT_TRUE(deskA && deskB && deskC);
  // B copies through its own session with A, so it must know where A is.
  ASSERT_TRUE(b_->waitEvent("peer", 0, [&](const json::Value& e) { return textOf(*e.find("peer"), "id") == idA_; }));
  const size_t armedAt = startGroup();
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste B", armedAt));
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste C", armedAt));

  // Copied on B: it reaches A, the group's controller, and goes no further while the pointer
  // is on A.
  ASSERT_TRUE(b_->waitEvent("session", 0, session("target", "connected_local")));
  ASSERT_TRUE(deskB->copyText("Copié sur B"));
  EXPECT_EQ(clipboardTextOnce(*deskA, "Copié sur B"), "Copié sur B");
  // Copied on A: no member has the pointer, so none is given it.
  ASSERT_TRUE(deskA->copyText("Copié sur A"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(deskB->clipboard().value().text, "Copié sur B");
  EXPECT_EQ(deskC->clipboard().value().text, std::nullopt);
}

TEST_F(Group, ThePointerVisitsEachMemberAndTheSharingHotkeyEndsTheGroup) {
  auto deskA = a_->desktop();
  auto deskB = b_->desktop();
  auto deskC = c_->desktop();
  ASSERT_TRUE(deskA && deskB && deskC);
  const size_t armedAt = startGroup();
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste B", armedAt));
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste C", armedAt));
  const auto move = [&](int dx, int dy) {
    ASSERT_TRUE(deskA->call(R"({"op":"move","dx":)" + std::to_string(dx) + R"(,"dy":)" + std::to_string(dy) + "}"));
  };
  const auto onMember = [](const std::string& id) {
    return [id](const json::Value& e) {
      return textOf(e, "state") == "remote_active" && textOf(e, "peer_id") == id;
    };
  };
  // The injected pointer of a member once it has kept still.
  const auto cursorOnceStill = [](DesktopControl& desk) {
    auto last = desk.cursor();
    for (int i = 0, still = 0; i < 100 && still < 6 && last; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      auto now = desk.cursor();
      still = now && *now == *last ? still + 1 : 0;
      last = now;
    }
    EXPECT_TRUE(last);
    return last ? *last : DesktopControl::Point{};
  };

  // From the middle of A's 1920 × 1080 screen out through its right edge: B's pointer comes
  // in at B's left edge, at the same height.
  size_t fromA = a_->eventCount();
  size_t fromB = b_->eventCount();
  ASSERT_NO_FATAL_FAILURE(move(940, 0));
  ASSERT_NO_FATAL_FAILURE(move(40, 0));
  ASSERT_TRUE(a_->waitEvent("session", fromA, onMember(idB_)));
  ASSERT_TRUE(b_->waitEvent("session", fromB, session("target", "remote_active")));
  const DesktopControl::Point onB = cursorOnceStill(*deskB);
  EXPECT_EQ(onB.y, 540);
  EXPECT_LT(onB.x, 100);

  // Back through B's left edge: home, and B is told.
  fromA = a_->eventCount();
  fromB = b_->eventCount();
  ASSERT_NO_FATAL_FAILURE(move(-300, 0));
  ASSERT_TRUE(a_->waitEvent("session", fromA, session("source", "connected_local")));
  ASSERT_TRUE(b_->waitEvent("session", fromB, session("target", "connected_local")));

  // Down through A's bottom edge onto C, then the sharing hotkey alone: the group ends on
  // every computer and is not taken up again.
  const size_t fromC = c_->eventCount();
  fromA = a_->eventCount();
  ASSERT_NO_FATAL_FAILURE(move(-900, 0));
  ASSERT_NO_FATAL_FAILURE(move(0, 500));
  ASSERT_NO_FATAL_FAILURE(move(0, 60));
  ASSERT_TRUE(a_->waitEvent("session", fromA, onMember(idC_)));
  ASSERT_TRUE(c_->waitEvent("session", fromC, session("target", "remote_active")));
  EXPECT_LT(cursorOnceStill(*deskC).y, 100);
  ASSERT_TRUE(deskC->call(R"({"op":"clear_injected"})"));
  fromA = a_->eventCount();
  ASSERT_TRUE(deskA->call(R"({"op":"key","scan":101,"down":true})"));  // F14
  ASSERT_TRUE(deskA->call(R"({"op":"key","scan":101,"down":false})"));
  size_t disarmed = 0;
  ASSERT_TRUE(a_->waitEvent("sharing", fromA, armed(false), kPatience, &disarmed));
  ASSERT_TRUE(b_->waitEvent("session", fromB, idle));
  ASSERT_TRUE(c_->waitEvent("session", fromC, idle));
  EXPECT_FALSE(a_->waitEvent("sharing", disarmed + 1, armed(true), std::chrono::seconds(1)));
  auto injected = deskC->injected();
  ASSERT_TRUE(injected);
  for (const json::Value& r : *injected) EXPECT_NE(textOf(r, "type"), "keyboard") << "the hotkey reached C";
}

TEST_F(Group, KeysAMemberHeldGoUpWhenItsNodeDiesAlsoWhileItKeepsTheKeyboard) {
  auto deskA = a_->desktop();
  auto deskB = b_->desktop();
  ASSERT_TRUE(deskA && deskB);
  const size_t armedAt = startGroup();
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste B", armedAt));
  // A learns B's keyboard beside the link's reading and only then shows B the group: B can keep
  // the keyboard once it has the group's view.
  ASSERT_TRUE(b_->waitEvent("group_view", 0)) << "B never saw the group";
  const auto move = [&](int dx, int dy) {
    ASSERT_TRUE(deskA->call(R"({"op":"move","dx":)" + std::to_string(dx) + R"(,"dy":)" + std::to_string(dy) + "}"));
  };
  const auto keysOnB = [&](std::vector<int64_t> wanted) {
    auto now = deskB->keysDown();
    for (int i = 0; i < 200 && now && *now != wanted; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      now = deskB->keysDown();
    }
    EXPECT_TRUE(now) << now.error().text();
    return now ? *now : std::vector<int64_t>{};
  };
  constexpr int64_t kVkShift = 0x10;
  constexpr int64_t kVkK = 'K';
  constexpr int64_t kVkLeftShift = 0xA0;

  // The pointer on B, and Shift held down on A: B holds it.
  const size_t fromB = b_->eventCount();
  ASSERT_NO_FATAL_FAILURE(move(940, 0));
  ASSERT_NO_FATAL_FAILURE(move(40, 0));
  ASSERT_TRUE(b_->waitEvent("session", fromB, session("target", "remote_active")));
  ASSERT_TRUE(deskA->call(R"({"op":"key","scan":42,"down":true})"));
  EXPECT_EQ(keysOnB({kVkShift, kVkLeftShift}), (std::vector<int64_t>{kVkShift, kVkLeftShift}));

  // The pointer comes home while Shift is down: B keeps the keyboard, and K held on A goes there.
  const size_t fromA = a_->eventCount();
  ASSERT_NO_FATAL_FAILURE(move(-300, 0));
  ASSERT_TRUE(a_->waitEvent("typing_guard", fromA, [&](const json::Value& e) {
    return flagOf(e, "active") == true && textOf(e, "peer_id") == idB_;
  })) << "B did not keep the keyboard";
  ASSERT_TRUE(deskA->call(R"({"op":"key","scan":37,"down":true})"));
  EXPECT_EQ(keysOnB({kVkShift, kVkK, kVkLeftShift}), (std::vector<int64_t>{kVkShift, kVkK, kVkLeftShift}));

  // B's node dies: nothing stays down on B, and K goes up before Shift.
  ASSERT_TRUE(deskB->call(R"({"op":"clear_injected"})"));
  b_->restart();
  EXPECT_EQ(keysOnB({}), std::vector<int64_t>{});
  auto records = deskB->injected();
  ASSERT_TRUE(records) << records.error().text();
  std::vector<std::pair<int64_t, bool>> keys;
  for (const json::Value& r : *records) {
    if (textOf(r, "type") != "keyboard") continue;
    keys.emplace_back(integerOf(r, "scan").value_or(0), (integerOf(r, "flags").value_or(0) & 0x2) != 0);
  }
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(std::vector(keys.begin(), keys.begin() + 2),
            (std::vector<std::pair<int64_t, bool>>{{0x25, true}, {0x2A, true}}));
}

TEST_F(Group, StopEndsTheGroupOnEveryComputerQuickly) {
  const size_t armedAt = startGroup();
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste B", armedAt));
  ASSERT_NO_FATAL_FAILURE(awaitReady("Poste C", armedAt));
  const size_t fromA = a_->eventCount();
  const size_t fromB = b_->eventCount();
  const size_t fromC = c_->eventCount();

  // Stopped as soon as both links are ready, while each may still be asking its member for its
  // keyboard and showing it the layout.
  const auto stopped = Clock::now();
  ASSERT_TRUE(a_->send(R"({"command":"stop"})"));
  // The stop disarms the group at once; the group's own end follows, reported once its capture
  // has stopped and every link has ended.
  size_t disarmed = 0;
  ASSERT_TRUE(a_->waitEvent("sharing", fromA, armed(false), kPatience, &disarmed));
  ASSERT_TRUE(a_->waitEvent("sharing", disarmed + 1, armed(false), kPatience, &disarmed));
  const auto ended = Clock::now();
  ASSERT_TRUE(b_->waitEvent("session", fromB, idle));
  ASSERT_TRUE(c_->waitEvent("session", fromC, idle));
  const auto membersIdle = Clock::now();
  const auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - stopped).count(); };
  std::cout << "group stop: ended on A after " << ms(ended) << " ms, both members idle after " << ms(membersIdle)
            << " ms\n";
  EXPECT_LT(membersIdle - stopped, std::chrono::seconds(2)) << "the stop waited for a member or a pause";

  EXPECT_TRUE(a_->waitEvent("snapshot", disarmed, groupRunning(false)));
  // Nothing starts again, and a stop is no cause for a warning.
  EXPECT_FALSE(a_->waitEvent("sharing", disarmed + 1, armed(true), std::chrono::seconds(1)));
  auto warned = a_->waitEvent("log", fromA, warning, std::chrono::milliseconds(0));
  EXPECT_FALSE(warned) << textOf(*warned, "message");
}

}  // namespace
}  // namespace vrel::e2e
