#include "nodehost/watchdog.h"

#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/fd.h"
#include "base/pipe.h"
#include "base/process.h"
#include "base/testing_env.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "nodehost/node.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/kernel_objects.h"

namespace vrel::nodehost {
namespace {

using namespace std::chrono_literals;

struct Release {
  win::DWORD flags;
  win::DWORD data;
  friend bool operator==(const Release&, const Release&) = default;
};

const std::vector<Release> kFiveButtonsReleased = {
    {win::MOUSEEVENTF_LEFTUP, 0}, {win::MOUSEEVENTF_RIGHTUP, 0},       {win::MOUSEEVENTF_MIDDLEUP, 0},
    {win::MOUSEEVENTF_XUP, win::XBUTTON1}, {win::MOUSEEVENTF_XUP, win::XBUTTON2},
};

// Any injected record: its type, flags, mouse data and scan code.
struct Sent {
  win::DWORD type, flags, data;
  uint16_t scan;
  friend bool operator==(const Sent&, const Sent&) = default;
};

std::vector<Release> injected(win::Desktop& desktop) {
  std::vector<Release> out;
  for (const auto& r : desktop.driver().injected()) out.push_back({r.input.mi.dwFlags, r.input.mi.mouseData});
  return out;
}

// A process to watch that lives until the test ends it.
Process sleeper() {
  auto p = Process::start(ProcessOptions{.program = "/bin/sleep", .args = {"60"}});
  if (!p) throw std::runtime_error(p.error().text());
  return std::move(*p);
}

class Watchdog : public ::testing::Test {
 protected:
  std::shared_ptr<win::Desktop> desktop = win::Desktop::create();
  std::atomic<int> inputAsked{0};
  ReleaseInput input = [this]() -> win::Input& {
    ++inputAsked;
    return *desktop;
  };
  // Events of this test alone.
  win::SharedNamedEvents events{"vrel-test-watchdog-" + std::to_string(currentProcessId())};
  std::string name = watchdogEventName(currentProcessId(), "0123456789abcdef0123456789abcdef");

  win::HANDLE createEvent(const std::string& eventName) {
    auto h = events.createEvent(false, false, utf16::fromUtf8(eventName));
    EXPECT_TRUE(h) << h.error().text();
    return h ? *h : win::HANDLE{};
  }
};

TEST_F(Watchdog, EventNameHasThePrefixTheNodesIdAndTheRandomText) {
  EXPECT_EQ(watchdogEventName(4242, "00ff"), "Local\\VrelSyncVeskWatchdog-4242-00ff");
  EXPECT_EQ(kWatchdogEventPrefix.size(), 27u);
}

TEST_F(Watchdog, RefusedNamesReleaseTheButtonsAndOpenNothing) {
  Process watched = sleeper();
  const std::string longest = name + std::string(kMaxWatchdogEventBytes - name.size(), 'a');
  struct Case {
    std::string name;
    std::string eventName;
  };
  const std::vector<Case> cases = {
      {"another prefix", "Local\\SomethingElse-1-abc"},
      {"prefix without the backslash", "LocalVrelSyncVeskWatchdog-1-abc"},
      {"empty", ""},
      {"181 bytes", longest + "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    createEvent(c.eventName);
    desktop->driver().clearInjected();
    auto run = runWatchdog(static_cast<uint32_t>(watched.pid()), c.eventName, input, events, events);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().text(), kInvalidWatchdogEvent);
    EXPECT_EQ(injected(*desktop), kFiveButtonsReleased);
  }
}

TEST_F(Watchdog, SetsTheEventAndReleasesOnlyOnceTheWatchedProcessEnds) {
  Process watched = sleeper();
  const std::string longest = name + std::string(kMaxWatchdogEventBytes - name.size(), 'a');
  ASSERT_EQ(longest.size(), 180u);
  const win::HANDLE ready = createEvent(longest);
  auto memory = HeldKeysMemory::make(events, watchdogKeysName(longest));
  ASSERT_TRUE(memory) << memory.error().text();
  adapter::HeldKeys held;
  memory->keep(held, "");

  std::optional<Result<void>> result;
  std::jthread child(
      [&] { result = runWatchdog(static_cast<uint32_t>(watched.pid()), longest, input, events, events); });
  auto set = events.waitForSingleObject(ready, 5000);
  ASSERT_TRUE(set && *set == win::WAIT_OBJECT_0);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(injected(*desktop).empty());
  EXPECT_EQ(inputAsked, 0) << "a child that only watches makes no desktop";

  ASSERT_TRUE(watched.kill());
  child.join();
  ASSERT_TRUE(result && *result) << result->error().text();
  EXPECT_EQ(injected(*desktop), kFiveButtonsReleased);
  (void)events.closeHandle(ready);
  memory->drop();
}

TEST_F(Watchdog, ReleasesTheKeysTheNodeHeldThenTheButtonsThenTheModifiers) {
  Process watched = sleeper();
  TempFolder data;
  const std::string file = adapter::heldKeysFile(data.path());
  const win::HANDLE ready = createEvent(name);
  auto memory = HeldKeysMemory::make(events, watchdogKeysName(name));
  ASSERT_TRUE(memory) << memory.error().text();

  // The node holds Left Shift, K and Right Alt down on its own desktop.
  auto nodeDesktop = win::Desktop::create();
  adapter::HeldKeys held;
  ASSERT_TRUE(adapter::takeOverHeldKeys(held, *nodeDesktop, file));
  memory->keep(held, file);
  constexpr win::DWORD kScan = win::KEYEVENTF_SCANCODE;
  ASSERT_TRUE(held.send(*nodeDesktop, 0, 0x2A, kScan));
  ASSERT_TRUE(held.send(*nodeDesktop, 0, 0x25, kScan));
  ASSERT_TRUE(held.send(*nodeDesktop, 0, 0x38, kScan | win::KEYEVENTF_EXTENDEDKEY));

  std::optional<Result<void>> result;
  std::jthread child(
      [&] { result = runWatchdog(static_cast<uint32_t>(watched.pid()), name, input, events, events); });
  auto set = events.waitForSingleObject(ready, 5000);
  ASSERT_TRUE(set && *set == win::WAIT_OBJECT_0);
  ASSERT_TRUE(watched.kill());
  child.join();
  ASSERT_TRUE(result && *result) << result->error().text();

  std::vector<Sent> sent;
  for (const auto& r : desktop->driver().injected()) {
    if (r.input.type == win::INPUT_KEYBOARD) {
      sent.push_back({r.input.type, r.input.ki.dwFlags, 0, r.input.ki.wScan});
    } else {
      sent.push_back({r.input.type, r.input.mi.dwFlags, r.input.mi.mouseData, 0});
    }
  }
  constexpr win::DWORD kUp = win::KEYEVENTF_KEYUP;
  std::vector<Sent> expected = {{win::INPUT_KEYBOARD, kScan | kUp, 0, 0x25}};
  for (const Release& b : kFiveButtonsReleased) expected.push_back({win::INPUT_MOUSE, b.flags, b.data, 0});
  expected.push_back({win::INPUT_KEYBOARD, kScan | kUp, 0, 0x2A});
  expected.push_back({win::INPUT_KEYBOARD, kScan | win::KEYEVENTF_EXTENDEDKEY | kUp, 0, 0x38});
  EXPECT_EQ(sent, expected);

  // The data folder's copy listed the same keys: the node's next start has nothing to release.
  adapter::HeldKeys next;
  ASSERT_TRUE(adapter::takeOverHeldKeys(next, *nodeDesktop, file));
  nodeDesktop->driver().clearInjected();
  ASSERT_TRUE(adapter::takeOverHeldKeys(next, *nodeDesktop, file));
  EXPECT_TRUE(nodeDesktop->driver().injected().empty());
  (void)events.closeHandle(ready);
  memory->drop();
}

TEST_F(Watchdog, FailuresToOpenOrSetReleaseTheButtons) {
  Process ended = *Process::start(ProcessOptions{.program = "/bin/true"});
  ASSERT_TRUE(ended.wait());
  Process watched = sleeper();

  struct Case {
    std::string name;
    uint32_t pid;
    bool makeEvent;
    bool makeMemory;
    std::string failCall;
  };
  const uint32_t alive = static_cast<uint32_t>(watched.pid());
  const std::vector<Case> cases = {
      {"watched process already gone", static_cast<uint32_t>(ended.pid()), true, true, ""},
      {"process id beyond any process", 0xFFFFFFFFu, true, true, ""},
      {"no held-keys memory", alive, true, false, ""},
      {"memory cannot be mapped", alive, true, true, "MapViewOfFile"},
      {"no such event", alive, false, true, ""},
      {"event cannot be set", alive, true, true, "SetEvent"},
  };
  adapter::HeldKeys held;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<win::HANDLE> ready;
    if (c.makeEvent) ready = createEvent(name);
    std::optional<HeldKeysMemory> memory;
    if (c.makeMemory) {
      memory.emplace(HeldKeysMemory::make(events, watchdogKeysName(name)).value());
      memory->keep(held, "");
    }
    if (!c.failCall.empty()) events.failCall(c.failCall, win::ERROR_ACCESS_DENIED);
    desktop->driver().clearInjected();
    EXPECT_FALSE(runWatchdog(c.pid, name, input, events, events));
    EXPECT_EQ(injected(*desktop), kFiveButtonsReleased);
    if (ready) (void)events.closeHandle(*ready);
    if (memory) memory->drop();
  }
}

class WatchdogStartTest : public Watchdog {
 protected:
  TempFolder tmp;
  std::string pidFile = tmp.path() + "/child.pid";

  // A child that never says it is ready: it writes its process id and sleeps.
  std::string silentChild() {
    const std::string path = tmp.path() + "/silent-child";
    std::ofstream(path) << "#!/bin/sh\necho $$ > " << pidFile << "\nexec sleep 60\n";
    ::chmod(path.c_str(), 0700);
    return path;
  }
  WatchdogStart options(std::string program, Duration readyWait = kWatchdogReadyWait) {
    return WatchdogStart{.program = std::move(program), .events = &events, .sections = &events, .readyWait = readyWait};
  }
  int childPid() {
    std::string pid;
    for (int i = 0; i < 500 && pid.empty(); ++i) {
      std::ifstream(pidFile) >> pid;
      if (pid.empty()) std::this_thread::sleep_for(10ms);
    }
    return pid.empty() ? 0 : std::stoi(pid);
  }
  std::shared_ptr<adapter::HeldKeys> held = std::make_shared<adapter::HeldKeys>();
};

TEST_F(WatchdogStartTest, AChildThatIsNotReadyInTimeIsKilled) {
  auto started = StartingWatchdog::launch(options(silentChild(), 300ms));
  ASSERT_TRUE(started) << started.error().text();
  started->keep(*held, {});
  const auto start = std::chrono::steady_clock::now();
  auto ready = started->ready();
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().text(), kWatchdogTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  const int pid = childPid();
  ASSERT_NE(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "the silent child still runs";
  // The node's keys are no longer written where that child would have read them.
  ASSERT_TRUE(held->send(*desktop, 0, 0x25, win::KEYEVENTF_SCANCODE));
}

// A node whose engine could not be built never asks whether its watchdog is ready.
TEST_F(WatchdogStartTest, AChildNeverAwaitedIsStopped) {
  {
    auto started = StartingWatchdog::launch(options(silentChild()));
    ASSERT_TRUE(started) << started.error().text();
    ASSERT_NE(childPid(), 0);
  }
  const int pid = childPid();
  EXPECT_NE(::kill(pid, 0), 0) << "the child still runs";
}

TEST_F(WatchdogStartTest, StartFailuresAreReturned) {
  auto missing = StartingWatchdog::launch(options(tmp.path() + "/missing"));
  EXPECT_FALSE(missing);

  events.failCall("CreateEventW", win::ERROR_ACCESS_DENIED);
  auto noEvent = StartingWatchdog::launch(options(silentChild()));
  ASSERT_FALSE(noEvent);
  EXPECT_EQ(win::errorCode(noEvent.error()), win::ERROR_ACCESS_DENIED);
  events.failCall("CreateFileMappingW", win::ERROR_ACCESS_DENIED);
  auto noMemory = StartingWatchdog::launch(options(silentChild()));
  ASSERT_FALSE(noMemory);
  EXPECT_EQ(win::errorCode(noMemory.error()), win::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(std::filesystem::exists(pidFile)) << "no child without its event and memory";
}


// The node's start with its watchdog starting beside the engine's build: whichever side fails,
// the start ends with "fatal", without "engine_ready", and leaves no child running.
class NodeStart : public WatchdogStartTest {
 protected:
  // Its event lines as one text; the engine may log from its own threads.
  class Lines final : public Writer {
   public:
    Result<void> write(std::string_view data) override {
      std::lock_guard lock(mu_);
      text_ += data;
      return ok();
    }
    std::string text() {
      std::lock_guard lock(mu_);
      return text_;
    }

   private:
    std::mutex mu_;
    std::string text_;
  };

  ScopedEnv roaming{"XDG_CONFIG_HOME", (tmp.path() + "/roaming").c_str()};
  ScopedEnv machine{"VREL_WIN_MACHINE_ID", "node-start-test"};

  struct Ended {
    int code;
    std::string events;
  };
  Ended run(NodeFlags flags, const WatchdogLaunch& launch) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    ::close(fds[1]);  // a failed start reads no command
    auto input = PipeReader::adopt(UniqueFd(fds[0]));
    if (!input) throw std::runtime_error(input.error().text());
    flags.dataDir = tmp.path() + "/data";
    flags.listen = "127.0.0.1:0";
    flags.name = "Test";
    Lines output;
    const int code = runNode(flags, **input, output, launch);
    return {code, output.text()};
  }
};

TEST_F(NodeStart, AWatchdogThatFailsEndsTheStartOnceTheEngineIsBuilt) {
  struct Case {
    std::string name;
    std::string program;
    std::string message;
    bool startsChild;
  };
  const std::vector<Case> cases = {
      {"never ready", silentChild(), "\"message\":\"watchdog: watchdog readiness timed out\"", true},
      {"cannot start", tmp.path() + "/missing", "\"message\":\"watchdog: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WatchdogLaunch launch = [&] { return StartingWatchdog::launch(options(c.program, 300ms)); };
    const auto [code, events] = run(NodeFlags{}, launch);
    EXPECT_EQ(code, kExitFailed);
    EXPECT_NE(events.find("\"event\":\"fatal\""), std::string::npos) << events;
    EXPECT_NE(events.find(c.message), std::string::npos) << events;
    EXPECT_EQ(events.find("engine_ready"), std::string::npos) << events;
    if (c.startsChild) {
      const int pid = childPid();
      ASSERT_NE(pid, 0);
      EXPECT_NE(::kill(pid, 0), 0) << "the child still runs";
    }
  }
}

TEST_F(NodeStart, AnEngineThatFailsWhileTheWatchdogStartsStopsTheChild) {
  // The child is surely running before the launch returns, and the engine fails long before.
  const WatchdogLaunch launch = [&] {
    auto started = StartingWatchdog::launch(options(silentChild()));
    (void)childPid();
    return started;
  };
  NodeFlags flags;
  flags.platform = "macos";
  const auto [code, events] = run(flags, launch);
  EXPECT_EQ(code, kExitFailed);
  EXPECT_EQ(events, "{\"event\":\"fatal\",\"message\":\"unsupported platform \\\"macos\\\"\"}\n");
  const int pid = childPid();
  ASSERT_NE(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "the child still runs";
}
}  // namespace
}  // namespace vrel::nodehost
