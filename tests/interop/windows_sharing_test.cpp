// Sharing across the two builds, end to end: the Windows node under Wine on one host, Wine's
// desktop (the whole X screen) its screen, and the Linux node with its simulated desktop on
// another, paired through their line channels as a user pairs them, the Windows computer right
// of the Linux one. Each drives the other across the shared edge, and a node killed with keys
// down on the other computer leaves none down there.
// The Windows side is the Windows build's, named by VREL_WINDOWS_NODE (vrel-sync-node.exe),
// VREL_WINDOWS_NODE_PARENT (vrel-node-parent.exe), VREL_WINDOWS_MAGNIFICATION (the test's
// Magnification.dll) and VREL_WINDOWS_INPUT_PROGRAM (vrel-wine-input.exe); scripts/test-windows
// runs this on a virtual X display of its own.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "base/testing_temp_folder.h"
#include "lan_hosts.h"
#include "node_process.h"
#include "windows_host.h"

namespace vrel::interop {
namespace {

using namespace std::chrono_literals;
using e2e::DesktopControl;
using e2e::textOf;

constexpr const char* kNodeProgram = VREL_NODE_PROGRAM;
constexpr const char* kWinePrefix = VREL_WINDOWS_SHARING_WINE_PREFIX;
constexpr auto kPatience = kWineNodePatience;

// Both screens: the X display's (Wine's desktop covers it) and the simulated desktop's default.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// An entering pointer lands this far inside the edge it crosses; one coming home, this far.
constexpr int kEntryInset = 2;
constexpr int kReturnInset = 3;
// Where the pointer crosses from Wine's desktop: off the middle, so that a return to the
// middle would show.
constexpr int kCrossingHeight = 300;

// Left Shift and K: their scan codes, their virtual keys on the simulated desktop and their
// names on the X display.
constexpr int kShiftScan = 0x2A;
constexpr int kKScan = 0x25;
constexpr int64_t kVkShift = 0x10;
constexpr int64_t kVkK = 'K';

std::string moveRequest(int dx, int dy) {
  return R"({"op":"move","dx":)" + std::to_string(dx) + R"(,"dy":)" + std::to_string(dy) + "}";
}

// Accepts the "session" events of `role` in `state`.
std::function<bool(const json::Value&)> session(std::string role, std::string state) {
  return [role = std::move(role), state = std::move(state)](const json::Value& e) {
    return textOf(e, "role") == role && textOf(e, "state") == state;
  };
}

std::string pointText(XPoint p) { return std::to_string(p.x) + ", " + std::to_string(p.y); }

// The first line from `from` on that says `prefix` and a text `rest` matches whole; its index
// goes to `from`.
bool sawLine(WineProcess& p, const std::string& prefix, const std::string& rest, size_t& from) {
  const std::regex pattern(rest);
  for (;; ++from) {
    auto line = p.waitLine(prefix, from, kPatience, &from);
    if (!line) return false;
    if (std::regex_match(*line, pattern)) return true;
  }
}

class WindowsSharing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto programs = windowsNodePrograms();
    if (!programs) {
      skip_ = programs.error().text();
      return;
    }
    auto stage = openWineStage(2);
    if (!stage) {
      skip_ = "a Windows build was given, but " + stage.error().text();
      return;
    }
    x_ = std::move(stage->x);
    hosts_ = std::move(stage->hosts);
    const XPoint screen = x_->screenSize();
    if (screen != XPoint{kWidth, kHeight}) {
      setUpError_ = "the X screen is " + pointText(screen) + ", not " + pointText({kWidth, kHeight});
    } else if (auto host = WindowsHost::create(std::move(*programs), kWinePrefix, *x_, (*hosts_)[1].netns); !host) {
      setUpError_ = host.error().text();
    } else {
      windowsHost_ = std::move(*host);
    }
  }
  static void TearDownTestSuite() {
    // Wine's programs end before their namespace goes.
    windowsHost_.reset();
    hosts_.reset();
    x_.reset();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(setUpError_, "");
    linux_.emplace(kNodeProgram, (*hosts_)[0].netns, folder_.path() + "/linux", "Poste Linux");
    auto windows = windowsHost_->startNode(folder_.path() + "/windows", "Poste Wine", {},
                                           {{"VREL_TEST_MAGNIFICATION_CALLS", "Z:" + calls_}});
    ASSERT_TRUE(windows) << windows.error().text();
    windows_.emplace(std::move(*windows));
    auto linuxReady = linux_->waitEvent("engine_ready", 0, nullptr, kPatience);
    ASSERT_TRUE(linuxReady) << "fatal: " << linux_->lastFatal();
    idLinux_ = textOf(*linuxReady->find("local"), "id");
    auto windowsReady = windows_->waitEvent("engine_ready", 0, nullptr, nullptr, kWinePrefixMade);
    ASSERT_TRUE(windowsReady) << windows_->transcript();
    idWindows_ = textOf(*windowsReady->find("local"), "id");
    ASSERT_NO_FATAL_FAILURE(pair());
    auto desk = linux_->desktop();
    ASSERT_TRUE(desk) << desk.error().text();
    desk_.emplace(std::move(*desk));
  }

  void TearDown() override {
    // Keys this test pressed on the X display go up, so that none is down for the next.
    for (const std::string& key : xKeysDown_) (void)x_->key(key, false);
    watcher_.reset();
    windows_.reset();
    linux_.reset();
  }

  // A Windows program watching Wine's desktop with `kind` ("keys", "hooks"), once in place.
  void watch(const std::string& kind) {
    auto watcher = windowsHost_->watch(kind, 900);
    ASSERT_TRUE(watcher) << watcher.error().text();
    watcher_ = std::move(*watcher);
  }

  // The Linux node asks to pair with the Windows one, as its user would after picking it from
  // the computers found; both show the same six-digit code and both accept.
  void pair() {
    ASSERT_TRUE(linux_->waitEvent("peer", 0, [&](const json::Value& e) { return textOf(*e.find("peer"), "id") == idWindows_; },
                                  kPatience))
        << "the Linux node never found the Windows one";
    const size_t fromLinux = linux_->eventCount();
    const size_t fromWindows = windows_->lineCount();
    ASSERT_TRUE(linux_->send(R"({"command":"pair","peer_id":")" + idWindows_ + R"("})"));
    auto onLinux = linux_->waitEvent("pair_prompt", fromLinux, nullptr, kPatience);
    auto onWindows = windows_->waitEvent("pair_prompt", fromWindows);
    ASSERT_TRUE(onLinux && onWindows) << windows_->transcript();
    EXPECT_TRUE(std::regex_match(textOf(*onLinux, "code"), std::regex("[0-9]{6}")));
    EXPECT_EQ(textOf(*onLinux, "code"), textOf(*onWindows, "code"));
    const std::string request = textOf(*onLinux, "request_id");
    EXPECT_EQ(textOf(*onWindows, "request_id"), request);
    EXPECT_EQ(textOf(*onWindows, "peer_id"), idLinux_);
    EXPECT_EQ(textOf(*onWindows, "name"), "Poste Linux");
    EXPECT_EQ(textOf(*onLinux, "platform"), "windows");
    const std::string accept = R"({"command":"pair_decision","request_id":")" + request + R"(","accept":true})";
    ASSERT_TRUE(windows_->send(accept + "\n"));
    ASSERT_TRUE(linux_->send(accept));
    ASSERT_TRUE(linux_->waitEvent("paired", fromLinux, nullptr, kPatience));
    ASSERT_TRUE(windows_->waitEvent("paired", fromWindows)) << windows_->transcript();
  }

  // "start" on the Linux node towards the Windows one across its right edge.
  void startFromLinux() {
    const size_t fromLinux = linux_->eventCount();
    const size_t fromWindows = windows_->lineCount();
    ASSERT_TRUE(
        linux_->send(R"({"command":"start","peer_id":")" + idWindows_ + R"(","edge":"right","controller":"local"})"));
    ASSERT_TRUE(linux_->waitEvent("session", fromLinux, session("source", "connected_local"), kPatience))
        << "no session on the Linux node";
    ASSERT_TRUE(windows_->waitEvent("session", fromWindows, nullptr, session("target", "connected_local")))
        << windows_->transcript();
  }

  // "start" on the Windows node towards the Linux one across its right edge.
  void startFromWindows() {
    const size_t fromLinux = linux_->eventCount();
    const size_t fromWindows = windows_->lineCount();
    ASSERT_TRUE(windows_->send(R"({"command":"start","peer_id":")" + idLinux_ +
                               R"(","edge":"right","controller":"local"})" + "\n"));
    ASSERT_TRUE(windows_->waitEvent("session", fromWindows, nullptr, session("source", "connected_local")))
        << windows_->transcript();
    ASSERT_TRUE(linux_->waitEvent("session", fromLinux, session("target", "connected_local"), kPatience));
  }

  void moveOnLinux(int dx, int dy) { ASSERT_TRUE(desk_->call(moveRequest(dx, dy))); }

  // Pushes the Linux pointer from the middle of its screen past its right edge at its middle
  // height, `step` pixels past it.
  void crossFromLinux(int step) {
    const size_t fromLinux = linux_->eventCount();
    const size_t fromWindows = windows_->lineCount();
    ASSERT_NO_FATAL_FAILURE(moveOnLinux(kWidth / 2 - step, 0));
    ASSERT_NO_FATAL_FAILURE(moveOnLinux(step, 0));
    ASSERT_TRUE(linux_->waitEvent("session", fromLinux, session("source", "remote_active"), kPatience));
    ASSERT_TRUE(windows_->waitEvent("session", fromWindows, nullptr, session("target", "remote_active")))
        << windows_->transcript();
  }

  // Pushes the X pointer past Wine's right edge by one pixel at `height`, from the pixel before
  // it, where it is before the capture starts.
  void crossFromWindows(int height) {
    ASSERT_TRUE(x_->moveTo({kWidth - 2, height}));
    ASSERT_TRUE(xPointerComesTo({kWidth - 2, height})) << "X pointer at " << xPointerText();
    ASSERT_NO_FATAL_FAILURE(startFromWindows());
    const size_t fromLinux = linux_->eventCount();
    const size_t fromWindows = windows_->lineCount();
    ASSERT_TRUE(x_->moveBy(1, 0));
    ASSERT_TRUE(windows_->waitEvent("session", fromWindows, nullptr, session("source", "remote_active")))
        << windows_->transcript();
    ASSERT_TRUE(linux_->waitEvent("session", fromLinux, session("target", "remote_active"), kPatience));
  }

  void pressOnX(const std::string& key, bool down) {
    ASSERT_TRUE(x_->key(key, down));
    if (down) {
      xKeysDown_.push_back(key);
    } else {
      std::erase(xKeysDown_, key);
    }
  }

  // Whether the X pointer comes to `at`.
  bool xPointerComesTo(XPoint at) {
    return e2e::eventually([&] { return x_->pointer().value_or(XPoint{-1, -1}) == at; }, kPatience);
  }
  std::string xPointerText() { return pointText(x_->pointer().value_or(XPoint{-1, -1})); }

  // The Linux desktop's cursor once `wanted` holds for it, or as it is after the patience.
  DesktopControl::Point linuxCursorOnce(const std::function<bool(DesktopControl::Point)>& wanted) {
    DesktopControl::Point at{-1, -1};
    e2e::eventually([&] {
      auto now = desk_->cursor();
      if (now) at = *now;
      return now && wanted(*now);
    }, kPatience);
    return at;
  }
  // The virtual keys down on the Linux desktop once `wanted` holds for them.
  std::vector<int64_t> linuxKeysOnce(const std::function<bool(const std::vector<int64_t>&)>& wanted) {
    std::vector<int64_t> keys;
    e2e::eventually([&] {
      auto now = desk_->keysDown();
      if (now) keys = *now;
      return now && wanted(*now);
    }, kPatience);
    return keys;
  }
  // The key-ups injected on the Linux desktop, as scan codes, in their order.
  std::vector<int64_t> keyUpsInjectedOnLinux() {
    std::vector<int64_t> ups;
    auto records = desk_->injected();
    EXPECT_TRUE(records) << records.error().text();
    if (!records) return ups;
    for (const json::Value& r : *records) {
      if (textOf(r, "type") == "keyboard" && (e2e::integerOf(r, "flags").value_or(0) & 0x2) != 0) {
        ups.push_back(e2e::integerOf(r, "scan").value_or(0));
      }
    }
    return ups;
  }

  // The calls of the Windows node's cursor hiding recorded so far, "MagShowSystemCursor 0" and
  // the like, once `wanted` holds for them.
  std::vector<std::string> cursorCallsOnce(const std::function<bool(const std::vector<std::string>&)>& wanted) {
    std::vector<std::string> calls;
    e2e::eventually([&] {
      calls.clear();
      std::ifstream in(calls_);
      for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string process, thread, call;
        words >> process >> thread;
        std::getline(words >> std::ws, call);
        calls.push_back(call);
      }
      return wanted(calls);
    }, kPatience);
    return calls;
  }

  TempFolder folder_;
  const std::string calls_ = folder_.path() + "/magnification-calls.txt";
  std::optional<e2e::NodeProcess> linux_;
  std::optional<WineNode> windows_;
  std::optional<DesktopControl> desk_;
  std::unique_ptr<WineProcess> watcher_;
  std::string idLinux_, idWindows_;
  std::vector<std::string> xKeysDown_;

  static inline std::string skip_, setUpError_;
  static inline std::unique_ptr<XDisplay> x_;
  static inline std::unique_ptr<e2e::LanHosts> hosts_;
  static inline std::unique_ptr<WindowsHost> windowsHost_;
};

bool holds(const std::vector<int64_t>& keys, int64_t vk) { return std::ranges::find(keys, vk) != keys.end(); }

TEST_F(WindowsSharing, TheLinuxNodeDrivesWinesDesktopAndTakesThePointerBack) {
  ASSERT_NO_FATAL_FAILURE(startFromLinux());
  ASSERT_NO_FATAL_FAILURE(crossFromLinux(20));
  // The Windows node hides its idle cursor from the session's start, with a low-level mouse
  // hook that sees the hand come back, and shows it again on the entry. Wine 8.0 moves no cursor
  // by SendInput while such a hook is in place, and the hook goes a moment after the entry:
  // the X pointer is read after a move made once the cursor shows.
  EXPECT_EQ(cursorCallsOnce([](const auto& calls) { return !calls.empty() && calls.back() == "MagShowSystemCursor 1"; })
                .back(),
            "MagShowSystemCursor 1");
  // The Linux pointer left at its middle height: Wine's enters at that height just inside its
  // left edge and goes on with the step that crossed, then with the next move.
  ASSERT_NO_FATAL_FAILURE(moveOnLinux(300, 100));
  const XPoint moved{kEntryInset + 20 + 300, kHeight / 2 + 100};
  EXPECT_TRUE(xPointerComesTo(moved)) << "X pointer at " << xPointerText();

  // Back through Wine's left edge: the Linux pointer is home, inside its right edge, at the
  // height it left Wine's screen.
  const size_t fromLinux = linux_->eventCount();
  const size_t fromWindows = windows_->lineCount();
  ASSERT_NO_FATAL_FAILURE(moveOnLinux(-(moved.x + 50), 0));
  ASSERT_TRUE(linux_->waitEvent("session", fromLinux, session("source", "connected_local"), kPatience));
  EXPECT_TRUE(windows_->waitEvent("session", fromWindows, nullptr, session("target", "connected_local")))
      << windows_->transcript();
  const DesktopControl::Point home{kWidth - 1 - kReturnInset, moved.y};
  EXPECT_EQ(linuxCursorOnce([&](DesktopControl::Point p) { return p == home; }), home);
}

TEST_F(WindowsSharing, WinesDesktopDrivesTheLinuxNodeAndHidesItsCursorMeanwhile) {
  ASSERT_NO_FATAL_FAILURE(crossFromWindows(kCrossingHeight));
  // Just inside the Linux computer's left edge, at the height the pointer left Wine's.
  const DesktopControl::Point entered{kEntryInset + 1, kCrossingHeight};
  EXPECT_EQ(linuxCursorOnce([&](DesktopControl::Point p) { return p == entered; }), entered);
  EXPECT_EQ(cursorCallsOnce([](const auto& calls) { return !calls.empty() && calls.back() == "MagShowSystemCursor 0"; })
                .back(),
            "MagShowSystemCursor 0");

  // Raw Input carries the moves on while the cursor stays parked. Wine 8.0 reports as the Raw
  // Input of each move the X pointer's distance from the cursor the hook holds, the point before
  // the crossing, not the device's own motion: each move goes to its place from that point.
  const XPoint held{kWidth - 2, kCrossingHeight};
  ASSERT_TRUE(x_->moveTo({held.x, held.y + 100}));
  const DesktopControl::Point moved{entered.x, entered.y + 100};
  EXPECT_EQ(linuxCursorOnce([&](DesktopControl::Point p) { return p == moved; }), moved);

  // Back through the Linux computer's left edge: Wine's cursor comes home inside its right
  // edge, at the height it left, and shows again.
  const size_t backLinux = linux_->eventCount();
  const size_t backWindows = windows_->lineCount();
  ASSERT_TRUE(x_->moveTo({held.x - 50, held.y}));
  ASSERT_TRUE(windows_->waitEvent("session", backWindows, nullptr, session("source", "connected_local")))
      << "the pointer never came back\n" << windows_->transcript();
  EXPECT_TRUE(linux_->waitEvent("session", backLinux, session("target", "connected_local"), kPatience));
  EXPECT_TRUE(xPointerComesTo({kWidth - 1 - kReturnInset, static_cast<int>(moved.y)})) << "X pointer at " << xPointerText();
  EXPECT_EQ(cursorCallsOnce([](const auto& calls) { return !calls.empty() && calls.back() == "MagShowSystemCursor 1"; })
                .back(),
            "MagShowSystemCursor 1");
}

TEST_F(WindowsSharing, TheLinuxNodeTypesOnWinesDesktopAndReleasesWhatItHeldWhenKilled) {
  // Wine 8.0 hands keys injected with SendInput to its own programs only, never to the X
  // server: what Wine's desktop received is read by a Windows program's keyboard hook.
  ASSERT_NO_FATAL_FAILURE(watch("keys"));
  ASSERT_NO_FATAL_FAILURE(startFromLinux());
  ASSERT_NO_FATAL_FAILURE(crossFromLinux(20));
  ASSERT_TRUE(desk_->call(R"({"op":"type","text":"hi"})"));
  // By scan code: h and i of the US layout (Wine leaves the virtual key of such a key 0).
  size_t from = 0;
  for (const char* key : {"35 down", "35 up", "23 down", "23 up"}) {
    ASSERT_TRUE(sawLine(*watcher_, "hook key", std::string("[0-9]+ ") + key + " injected", from))
        << key << "\n" << watcher_->transcript();
  }

  for (int scan : {kShiftScan, kKScan}) {
    ASSERT_TRUE(desk_->call(R"({"op":"key","scan":)" + std::to_string(scan) + R"(,"down":true})"));
  }
  ASSERT_TRUE(sawLine(*watcher_, "hook key", "[0-9]+ " + std::to_string(kKScan) + " down injected", from))
      << watcher_->transcript();
  const size_t afterPress = from + 1;

  ASSERT_EQ(::kill(linux_->pid(), SIGKILL), 0);
  // K goes up before Shift, as on any target.
  from = afterPress;
  for (int scan : {kKScan, kShiftScan}) {
    EXPECT_TRUE(sawLine(*watcher_, "hook key", "[0-9]+ " + std::to_string(scan) + " up injected", from))
        << watcher_->transcript();
  }
}

TEST_F(WindowsSharing, KillingTheWindowsNodeReleasesTheKeysItHeldOnLinux) {
  ASSERT_NO_FATAL_FAILURE(crossFromWindows(kCrossingHeight));
  ASSERT_NO_FATAL_FAILURE(pressOnX("Shift_L", true));
  ASSERT_NO_FATAL_FAILURE(pressOnX("k", true));
  const auto both = [](const auto& keys) { return holds(keys, kVkShift) && holds(keys, kVkK); };
  ASSERT_TRUE(both(linuxKeysOnce(both))) << "the Linux computer does not hold Shift and K";
  ASSERT_TRUE(desk_->call(R"({"op":"clear_injected"})"));

  const pid_t node = nodeOf(windows_->pid());
  ASSERT_NE(node, 0);
  ASSERT_EQ(::kill(node, SIGKILL), 0);
  EXPECT_EQ(linuxKeysOnce([](const auto& keys) { return keys.empty(); }), std::vector<int64_t>{});
  EXPECT_EQ(keyUpsInjectedOnLinux(), (std::vector<int64_t>{kKScan, kShiftScan}));
}

}  // namespace
}  // namespace vrel::interop
