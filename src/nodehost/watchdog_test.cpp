#include "nodehost/watchdog.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/process.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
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
    auto run = runWatchdog(static_cast<uint32_t>(watched.pid()), c.eventName, *desktop, events);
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

  std::optional<Result<void>> result;
  std::jthread child([&] { result = runWatchdog(static_cast<uint32_t>(watched.pid()), longest, *desktop, events); });
  auto set = events.waitForSingleObject(ready, 5000);
  ASSERT_TRUE(set && *set == win::WAIT_OBJECT_0);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(injected(*desktop).empty());

  ASSERT_TRUE(watched.kill());
  child.join();
  ASSERT_TRUE(result && *result) << result->error().text();
  EXPECT_EQ(injected(*desktop), kFiveButtonsReleased);
  (void)events.closeHandle(ready);
}

TEST_F(Watchdog, FailuresToOpenOrSetReleaseTheButtons) {
  Process ended = *Process::start(ProcessOptions{.program = "/bin/true"});
  ASSERT_TRUE(ended.wait());
  Process watched = sleeper();

  struct Case {
    std::string name;
    uint32_t pid;
    bool makeEvent;
    bool failSet;
  };
  const std::vector<Case> cases = {
      {"watched process already gone", static_cast<uint32_t>(ended.pid()), true, false},
      {"process id beyond any process", 0xFFFFFFFFu, true, false},
      {"no such event", static_cast<uint32_t>(watched.pid()), false, false},
      {"event cannot be set", static_cast<uint32_t>(watched.pid()), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<win::HANDLE> ready;
    if (c.makeEvent) ready = createEvent(name);
    if (c.failSet) events.failCall("SetEvent", win::ERROR_ACCESS_DENIED);
    desktop->driver().clearInjected();
    EXPECT_FALSE(runWatchdog(c.pid, name, *desktop, events));
    EXPECT_EQ(injected(*desktop), kFiveButtonsReleased);
    if (ready) (void)events.closeHandle(*ready);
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
};

TEST_F(WatchdogStartTest, AChildThatIsNotReadyInTimeIsKilled) {
  const auto start = std::chrono::steady_clock::now();
  auto started = startWatchdog(WatchdogStart{.program = silentChild(), .events = &events, .readyWait = 300ms});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), kWatchdogTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  std::string pid;
  std::ifstream(pidFile) >> pid;
  ASSERT_FALSE(pid.empty());
  EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the silent child still runs";
}

TEST_F(WatchdogStartTest, StartFailuresAreReturned) {
  auto missing = startWatchdog(WatchdogStart{.program = tmp.path() + "/missing", .events = &events});
  EXPECT_FALSE(missing);

  events.failCall("CreateEventW", win::ERROR_ACCESS_DENIED);
  auto noEvent = startWatchdog(WatchdogStart{.program = silentChild(), .events = &events});
  ASSERT_FALSE(noEvent);
  EXPECT_EQ(win::errorCode(noEvent.error()), win::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(std::filesystem::exists(pidFile)) << "no child without its event";
}

}  // namespace
}  // namespace vrel::nodehost
