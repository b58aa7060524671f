// A shares its pointer and keyboard with B through the nodes' command lines, as two users
// would: the pointer is pushed past A's right edge on A's simulated desktop, moves and types
// on B, and comes back; B's desktop shows what its node injected.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "flood.h"
#include "lan_nodes.h"

namespace vrel::e2e {
namespace {

// Both simulated screens are the stand-in's default: one 1920 × 1080 monitor.
constexpr int64_t kWidth = 1920;
constexpr int64_t kHeight = 1080;
// The injected pointer enters this far inside B's left edge; A's comes home this far inside its right.
constexpr int64_t kTargetEntryInset = 2;
constexpr int64_t kSourceReturnInset = 3;
// The push that crosses A's right edge: it ends one step past A's last pixel column.
constexpr int kCrossingStep = 20;
// Typing holds the pointer on the peer for 750 ms after the last key.
constexpr auto kPastTypingHold = std::chrono::milliseconds(1000);

constexpr uint32_t kKeyUp = 0x2;     // KEYEVENTF_KEYUP
constexpr uint32_t kScanCode = 0x8;  // KEYEVENTF_SCANCODE

// An empty session slot is reported without a role.
bool idle(const json::Value& e) { return textOf(e, "state") == "idle"; }
bool notIdle(const json::Value& e) { return !idle(e); }
bool anything(const json::Value&) { return true; }
bool warning(const json::Value& e) { return textOf(e, "level") == "warning"; }

std::string moveRequest(int dx, int dy) {
  return R"({"op":"move","dx":)" + std::to_string(dx) + R"(,"dy":)" + std::to_string(dy) + "}";
}

// A key as B's desktop received it: the scan code and whether it went up.
struct InjectedKey {
  int64_t scan = 0;
  bool up = false;
  friend bool operator==(const InjectedKey&, const InjectedKey&) = default;
  friend std::ostream& operator<<(std::ostream& os, const InjectedKey& k) {
    return os << "scan " << k.scan << (k.up ? " up" : " down");
  }
};

class Sharing : public PairedNodes {
 protected:
  // Moves A's physical mouse.
  void moveOnA(int dx, int dy) { ASSERT_TRUE(deskA_->call(moveRequest(dx, dy))); }

  // Pushes A's pointer from the middle of its screen past the right edge at its middle height.
  void crossToB() {
    const size_t fromA = a_->eventCount();
    const size_t fromB = b_->eventCount();
    // From the middle of the screen, where the cursor starts, to the step before the edge.
    ASSERT_NO_FATAL_FAILURE(moveOnA(kWidth / 2 - kCrossingStep, 0));
    ASSERT_NO_FATAL_FAILURE(moveOnA(kCrossingStep, 0));
    ASSERT_TRUE(a_->waitEvent("session", fromA, session("source", "remote_active")));
    ASSERT_TRUE(b_->waitEvent("session", fromB, session("target", "remote_active")));
  }

  std::vector<InjectedKey> keysInjectedOnB() {
    std::vector<InjectedKey> keys;
    auto records = deskB_->injected();
    EXPECT_TRUE(records) << records.error().text();
    if (!records) return keys;
    for (const json::Value& r : *records) {
      if (textOf(r, "type") != "keyboard") continue;
      const uint32_t flags = static_cast<uint32_t>(integerOf(r, "flags").value_or(0));
      EXPECT_NE(flags & kScanCode, 0u) << "a key injected by virtual key";
      keys.push_back(InjectedKey{integerOf(r, "scan").value_or(0), (flags & kKeyUp) != 0});
    }
    return keys;
  }

  // The desktop's cursor once it has kept still for 300 ms: injection follows the frames A
  // sends, a few at a time.
  static DesktopControl::Point cursorOnceStill(DesktopControl& desk) {
    auto last = desk.cursor();
    int still = 0;
    for (int i = 0; i < 100 && still < 6 && last; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      auto now = desk.cursor();
      still = now && *now == *last ? still + 1 : 0;
      last = now;
    }
    EXPECT_TRUE(last) << last.error().text();
    return last ? *last : DesktopControl::Point{};
  }

  // The desktop's cursor once it is at `expected`, or as it is after 5 s.
  static DesktopControl::Point cursorOnceAt(DesktopControl& desk, DesktopControl::Point expected) {
    auto now = desk.cursor();
    for (int i = 0; i < 100 && now && !(*now == expected); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      now = desk.cursor();
    }
    EXPECT_TRUE(now) << now.error().text();
    return now ? *now : DesktopControl::Point{};
  }

  // A return or a session's end is reported while the capture still winds down, so the cursor
  // comes back a moment after the event.
  static std::optional<bool> cursorHiddenOnceShown(DesktopControl& desk) {
    std::optional<bool> hidden;
    for (int i = 0; i < 100; ++i) {
      auto state = desk.call(R"({"op":"state"})");
      EXPECT_TRUE(state) << state.error().text();
      if (!state) return std::nullopt;
      hidden = flagOf(*state, "cursor_hidden");
      if (hidden == false) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return hidden;
  }

};

TEST_F(Sharing, ThePointerAndTheKeysCrossToBAndThePointerComesBack) {
  ASSERT_NO_FATAL_FAILURE(startSharing());
  ASSERT_NO_FATAL_FAILURE(crossToB());
  // A's pointer left at its middle height: B's enters at the same height, just inside its
  // left edge, and goes on with the step that crossed, once.
  const DesktopControl::Point entered = cursorOnceStill(*deskB_);
  EXPECT_EQ(entered, (DesktopControl::Point{kTargetEntryInset + kCrossingStep, kHeight / 2}));

  ASSERT_NO_FATAL_FAILURE(moveOnA(300, 100));
  const DesktopControl::Point moved = cursorOnceAt(*deskB_, {entered.x + 300, entered.y + 100});
  EXPECT_EQ(moved, (DesktopControl::Point{entered.x + 300, entered.y + 100}));

  ASSERT_TRUE(deskB_->call(R"({"op":"clear_injected"})"));
  ASSERT_TRUE(deskA_->call(R"({"op":"type","text":"hi"})"));
  // h and i of the US layout, each pressed and released on B.
  const std::vector<InjectedKey> typed = {{0x23, false}, {0x23, true}, {0x17, false}, {0x17, true}};
  for (int i = 0; i < 40 && keysInjectedOnB().size() < typed.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(keysInjectedOnB(), typed);

  // Back through B's left edge once typing no longer holds the pointer there: the pointer is
  // home on A, inside its right edge, at the height it left B's screen.
  std::this_thread::sleep_for(kPastTypingHold);
  const size_t fromA = a_->eventCount();
  const size_t fromB = b_->eventCount();
  ASSERT_NO_FATAL_FAILURE(moveOnA(-(static_cast<int>(moved.x) + 50), 0));
  ASSERT_TRUE(a_->waitEvent("session", fromA, session("source", "connected_local")));
  // B learns of the return from A's "exit".
  ASSERT_TRUE(b_->waitEvent("session", fromB, session("target", "connected_local")));
  const DesktopControl::Point home{kWidth - 1 - kSourceReturnInset, moved.y};
  EXPECT_EQ(cursorOnceAt(*deskA_, home), home);
  EXPECT_EQ(cursorHiddenOnceShown(*deskA_), false);

  // Moves on A stay on A now.
  ASSERT_TRUE(deskB_->call(R"({"op":"clear_injected"})"));
  ASSERT_NO_FATAL_FAILURE(moveOnA(-100, 0));
  EXPECT_EQ(cursorOnceAt(*deskA_, {home.x - 100, home.y}), (DesktopControl::Point{home.x - 100, home.y}));
  auto afterReturn = deskB_->injected();
  ASSERT_TRUE(afterReturn);
  EXPECT_TRUE(afterReturn->empty());
}

TEST_F(Sharing, StopEndsBothSessionsWithoutReconnecting) {
  ASSERT_NO_FATAL_FAILURE(startSharing());
  ASSERT_NO_FATAL_FAILURE(crossToB());
  const size_t fromA = a_->eventCount();
  const size_t fromB = b_->eventCount();
  ASSERT_TRUE(a_->send(R"({"command":"stop"})"));
  size_t idleA = 0;
  size_t idleB = 0;
  ASSERT_TRUE(a_->waitEvent("session", fromA, idle, kPatience, &idleA));
  ASSERT_TRUE(b_->waitEvent("session", fromB, idle, kPatience, &idleB));
  // The pointer is A's again, and nothing dials again: neither side reports another session,
  // nor the end of this one twice, and a normal stop is no cause for a warning on either side.
  EXPECT_EQ(cursorHiddenOnceShown(*deskA_), false);
  EXPECT_FALSE(a_->waitEvent("session", idleA + 1, anything, std::chrono::seconds(3)));
  EXPECT_FALSE(b_->waitEvent("session", idleB + 1, anything, std::chrono::milliseconds(0)));
  auto warnedA = a_->waitEvent("log", fromA, warning, std::chrono::milliseconds(0));
  auto warnedB = b_->waitEvent("log", fromB, warning, std::chrono::milliseconds(0));
  EXPECT_FALSE(warnedA) << textOf(*warnedA, "message");
  EXPECT_FALSE(warnedB) << textOf(*warnedB, "message");
}

TEST_F(Sharing, TheDefaultSharingHotkeyAloneStopsSharingWithoutReconnecting) {
  ASSERT_NO_FATAL_FAILURE(startSharing());
  ASSERT_NO_FATAL_FAILURE(crossToB());
  ASSERT_TRUE(deskB_->call(R"({"op":"clear_injected"})"));
  const size_t fromA = a_->eventCount();
  const size_t fromB = b_->eventCount();
  ASSERT_TRUE(deskA_->call(R"({"op":"key","scan":101,"down":true})"));  // F14
  ASSERT_TRUE(deskA_->call(R"({"op":"key","scan":101,"down":false})"));

  auto disarmed = a_->waitEvent("sharing", fromA, [&](const json::Value& e) {
    return flagOf(e, "armed") == false && textOf(e, "peer_id") == idB_;
  });
  EXPECT_TRUE(disarmed);
  EXPECT_TRUE(a_->waitEvent("log", fromA, message("Partage arrêté avec le raccourci F14")));
  size_t idleA = 0;
  size_t idleB = 0;
  ASSERT_TRUE(a_->waitEvent("session", fromA, idle, kPatience, &idleA));
  ASSERT_TRUE(b_->waitEvent("session", fromB, idle, kPatience, &idleB));
  EXPECT_FALSE(a_->waitEvent("session", idleA + 1, notIdle, std::chrono::seconds(3)));
  EXPECT_FALSE(b_->waitEvent("session", idleB + 1, notIdle, std::chrono::milliseconds(0)));
  // The hotkey itself never reached B.
  EXPECT_TRUE(keysInjectedOnB().empty());
}

// Left Shift and K by scan code, and their virtual keys on B.
constexpr int kShiftScan = 0x2A;
constexpr int kKScan = 0x25;
constexpr int64_t kVkShift = 0x10;
constexpr int64_t kVkK = 'K';

// The virtual keys down on the desktop once `wanted(keys)` holds, or as they are after 10 s.
std::vector<int64_t> keysDownOnce(DesktopControl& desk, const std::function<bool(const std::vector<int64_t>&)>& wanted) {
  std::vector<int64_t> keys;
  for (int i = 0; i < 200; ++i) {
    auto now = desk.keysDown();
    EXPECT_TRUE(now) << now.error().text();
    if (!now) break;
    keys = *now;
    if (wanted(keys)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return keys;
}

bool holds(const std::vector<int64_t>& keys, int64_t vk) { return std::ranges::find(keys, vk) != keys.end(); }

// The watchdog child of the node `node`; 0 when there is none.
pid_t watchdogOf(pid_t node) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    if (args.size() > 2 && args[1] == "--watchdog-pid" && args[2] == std::to_string(node)) return std::stoi(name);
  }
  return 0;
}

// Neither gone nor a zombie: its node never waits for its watchdog.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t nameEnd = line.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] != 'Z';
}

class HeldKeys : public Sharing {
 protected:
  // On B, with A's Shift and K held down: B holds them too.
  void holdShiftAndKOnB() {
    ASSERT_NO_FATAL_FAILURE(startSharing());
    ASSERT_NO_FATAL_FAILURE(crossToB());
    ASSERT_TRUE(deskA_->call(R"({"op":"key","scan":42,"down":true})"));
    ASSERT_TRUE(deskA_->call(R"({"op":"key","scan":37,"down":true})"));
    const auto held = keysDownOnce(*deskB_, [](const auto& keys) { return holds(keys, kVkShift) && holds(keys, kVkK); });
    ASSERT_TRUE(holds(held, kVkShift) && holds(held, kVkK)) << "B does not hold Shift and K";
    ASSERT_TRUE(deskB_->call(R"({"op":"clear_injected"})"));
  }
};

TEST_F(HeldKeys, WhatBsNodeHeldGoesUpWhenItIsKilledKBeforeShift) {
  ASSERT_NO_FATAL_FAILURE(holdShiftAndKOnB());
  const size_t restarted = b_->eventCount();
  b_->restart();
  EXPECT_EQ(keysDownOnce(*deskB_, [](const auto& keys) { return keys.empty(); }), std::vector<int64_t>{});
  // The watchdog's release, or the next node's if it read the data folder's copy first: each
  // lets K go before Shift.
  const std::vector<InjectedKey> released = keysInjectedOnB();
  ASSERT_GE(released.size(), 2u);
  EXPECT_EQ(std::vector(released.begin(), released.begin() + 2),
            (std::vector<InjectedKey>{{kKScan, true}, {kShiftScan, true}}));
  ASSERT_TRUE(b_->waitEvent("engine_ready", restarted)) << "fatal: " << b_->lastFatal();
}

TEST_F(HeldKeys, WhenTheWatchdogDiedTooTheNextNodeOfTheFolderReleasesThemOnce) {
  ASSERT_NO_FATAL_FAILURE(holdShiftAndKOnB());
  const pid_t watchdog = watchdogOf(b_->pid());
  ASSERT_NE(watchdog, 0);
  ASSERT_EQ(::kill(watchdog, SIGKILL), 0);
  for (int i = 0; i < 200 && running(watchdog); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(running(watchdog));

  size_t restarted = b_->eventCount();
  b_->restart();
  ASSERT_TRUE(b_->waitEvent("engine_ready", restarted)) << "fatal: " << b_->lastFatal();
  EXPECT_EQ(keysDownOnce(*deskB_, [](const auto& keys) { return keys.empty(); }), std::vector<int64_t>{});
  EXPECT_EQ(keysInjectedOnB(), (std::vector<InjectedKey>{{kKScan, true}, {kShiftScan, true}}));

  // Once: the node after it finds nothing left to release.
  ASSERT_TRUE(deskB_->call(R"({"op":"clear_injected"})"));
  restarted = b_->eventCount();
  b_->restart();
  ASSERT_TRUE(b_->waitEvent("engine_ready", restarted)) << "fatal: " << b_->lastFatal();
  EXPECT_EQ(keysInjectedOnB(), std::vector<InjectedKey>{});
}

// What /proc says of a process: its threads and its resident memory in KiB.
struct Footprint {
  long threads = 0;
  long residentKiB = 0;
};

Footprint footprintOf(pid_t pid) {
  Footprint f;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") status >> f.threads;
    if (key == "VmRSS:") status >> f.residentKiB;
    status.ignore(1 << 10, '\n');
  }
  return f;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep freed memory aside for a while (the quarantine, the shadow), so resident
// memory does not come back after a burst; the default build holds the node to the tight bound.
constexpr long kFloodMemoryRoomKiB = 128 * 1024;
#else
constexpr long kFloodMemoryRoomKiB = 32 * 1024;
#endif

TEST_F(Sharing, AStrangerFloodingTheNetworkNeverLocksThePairedComputerOut) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "under ThreadSanitizer the node runs many times slower while the flood of plain socket calls does not";
#endif
  auto stranger = Stranger::create((*hosts_)[1]);
  ASSERT_TRUE(stranger) << stranger.error().text();
  ASSERT_NO_FATAL_FAILURE(startSharing());
  ASSERT_NO_FATAL_FAILURE(crossToB());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Footprint before = footprintOf(b_->pid());
  const size_t fromB = b_->eventCount();
  auto lostA = [&](const json::Value& e) { return textOf(e, "kind") == "lost" && textOf(*e.find("peer"), "id") == idA_; };

  (*stranger)->start();
  // Every slot B has is taken by the stranger's silent connections, and its adverts take the
  // whole discovery budget.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_GE((*stranger)->openConnections(), 64);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The session goes on: A's moves reach B.
    const DesktopControl::Point at = cursorOnceStill(*deskB_);
    ASSERT_NO_FATAL_FAILURE(moveOnA(0, 40));
    EXPECT_EQ(cursorOnceAt(*deskB_, {at.x, at.y + 40}), (DesktopControl::Point{at.x, at.y + 40}));
    // A new command connection from A gets through: A asks B for its keyboard.
    const size_t fromA = a_->eventCount();
    ASSERT_TRUE(a_->send(R"({"command":"keyboard_open"})"));
    auto device = a_->waitEvent("keyboard_device", fromA, [&](const json::Value& e) {
      const json::Value* d = e.find("device");
      return d != nullptr && textOf(*d, "id") == idB_;
    });
    EXPECT_TRUE(device) << "no keyboard from B; error: " << firstError(*a_, fromA);
    ASSERT_TRUE(a_->send(R"({"command":"keyboard_close"})"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_GT((*stranger)->advertsSent(), 5000);
  (*stranger)->stop();
  // Nor did the made-up devices flood B's user interface: their changes share snapshots.
  size_t peers = 0, snapshots = 0;
  for (size_t i = fromB; b_->waitEvent("peer", i, nullptr, std::chrono::milliseconds(0), &i); ++i) ++peers;
  for (size_t i = fromB; b_->waitEvent("snapshot", i, nullptr, std::chrono::milliseconds(0), &i); ++i) ++snapshots;
  EXPECT_GT(peers, 50u);
  EXPECT_LT(snapshots * 3, peers);

  // B never took A for gone, nor ended the session; its threads and memory come back near
  // where they were once the flood has passed.
  EXPECT_FALSE(b_->waitEvent("peer", fromB, lostA, std::chrono::milliseconds(0)));
  EXPECT_FALSE(b_->waitEvent("session", fromB, idle, std::chrono::milliseconds(0)));
  Footprint after = footprintOf(b_->pid());
  for (int i = 0; i < 50 && after.threads > before.threads + 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    after = footprintOf(b_->pid());
  }
  EXPECT_LE(after.threads, before.threads + 4);
  EXPECT_LE(after.residentKiB, before.residentKiB + kFloodMemoryRoomKiB);
  std::cerr << "B before the flood: " << before.threads << " threads, " << before.residentKiB << " KiB; after: "
            << after.threads << " threads, " << after.residentKiB << " KiB; " << peers << " peer events, " << snapshots
            << " snapshots\n";
}

}  // namespace
}  // namespace vrel::e2e
