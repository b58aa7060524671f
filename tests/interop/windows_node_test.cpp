// The Windows build of the node program under Wine, run as the user interface runs it: its
// standard streams on pipes, on a host of its own (Wine's server with it, and Wine's desktop
// shown and held before the node runs there). It behaves as the Linux build: its flags, the
// line channel, "engine_ready", its watchdog child and its ways to stop. It is started by a
// Windows program that stands for the user interface and relays its streams. The programs are
// the Windows build's, named by VREL_WINDOWS_NODE (vrel-sync-node.exe),
// VREL_WINDOWS_NODE_PARENT (vrel-node-parent.exe), VREL_WINDOWS_MAGNIFICATION (the test's
// Magnification.dll) and VREL_WINDOWS_INPUT_PROGRAM (vrel-wine-input.exe); scripts/test-windows
// runs this on a virtual X display.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/json.h"
#include "base/testing_temp_folder.h"
#include "lan_hosts.h"
#include "node_process.h"
#include "windows_host.h"
#include "wine_node.h"
#include "wine_process.h"

namespace vrel::interop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::textOf;

// Kept beside the build between runs, and used by this test alone.
constexpr const char* kWinePrefix = VREL_WINDOWS_NODE_WINE_PREFIX;
constexpr auto kPatience = kWineNodePatience;
constexpr const char* kVersion = "0.6.37-preview";
constexpr const char* kMagnification = "Magnification.dll";

std::string commandLine(std::string_view name) { return "{\"command\":\"" + std::string(name) + "\"}\n"; }

// The watchdog of the node whose Windows process id is `watched`, on the host of `neighbour`.
pid_t watchdogOf(pid_t neighbour, const std::string& watched) {
  return nodeProgramOn(neighbour, [&](const std::vector<std::string>& args) {
    return args.size() > 2 && args[1] == "--watchdog-pid" && args[2] == watched;
  });
}

class WindowsNode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto programs = windowsNodePrograms();
    if (!programs) {
      skip_ = programs.error().text();
      return;
    }
    programs_ = std::move(*programs);
    auto stage = openWineStage(1);
    if (!stage) {
      skip_ = "a Windows build was given, but " + stage.error().text();
      return;
    }
    x_ = std::move(stage->x);
    hosts_ = std::move(stage->hosts);
    wine_ = std::make_unique<WineServer>(kWinePrefix);
    if (auto held = HeldDesktop::start(*wine_, *x_, (*hosts_)[0].netns, programs_.input); !held) {
      setUpError_ = held.error().text();
    } else {
      desktop_ = std::move(*held);
    }
  }
  static void TearDownTestSuite() {
    // Wine's programs end before their namespace goes.
    desktop_.reset();
    wine_.reset();
    hosts_.reset();
    x_.reset();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(setUpError_, "");
    // Wine 8.0 has no Magnification.dll: the node gets ours, which records its calls where the
    // test reads them, since Wine has no other way to hide the cursor (SetSystemCursor is a stub).
    auto placed = wine_->addSystemLibrary(programs_.magnification);
    ASSERT_TRUE(placed) << placed.error().text();
  }

  // Runs `exe` with `args` on the host, its input on a pipe.
  std::unique_ptr<WineProcess> run(const std::string& exe, const std::vector<std::string>& args) {
    auto p = WineProcess::start(*wine_, exe, args,
                                {.netns = (*hosts_)[0].netns,
                                 .env = {{"VREL_TEST_MAGNIFICATION_CALLS", "Z:" + calls_}},
                                 .input = true,
                                 .errors = true});
    if (!p) throw std::runtime_error("start " + exe + ": " + p.error().text());
    return std::move(*p);
  }
  // Runs the node with `args` as the user interface does: a Windows program its parent, its
  // streams on that program's pipes.
  WineNode runNode(std::vector<std::string> args) {
    args.insert(args.begin(), programs_.node);
    return WineNode(run(programs_.parent, args));
  }
  WineNode startNode(std::vector<std::string> more = {}) {
    // Wine maps the Linux file system on drive Z:.
    std::vector<std::string> args = {"--data-dir", "Z:" + tmp_.path() + "/data", "--listen", "127.0.0.1:0", "--name",
                                     "Poste Wine"};
    args.insert(args.end(), more.begin(), more.end());
    return runNode(args);
  }

  // The Magnification calls recorded so far, one "<process> <thread> <call>[ <argument>]" each.
  std::vector<std::string> magnificationCalls() {
    std::vector<std::string> lines;
    std::ifstream in(calls_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempFolder tmp_;
  const std::string calls_ = tmp_.path() + "/magnification-calls.txt";
  static inline std::string skip_, setUpError_;
  static inline WindowsNodePrograms programs_;
  static inline std::unique_ptr<XDisplay> x_;
  static inline std::unique_ptr<e2e::LanHosts> hosts_;
  static inline std::unique_ptr<WineServer> wine_;
  static inline std::unique_ptr<HeldDesktop> desktop_;
};

TEST_F(WindowsNode, WithoutTheMagnificationLibraryTheNodeRefusesToStart) {
  // The prefix as Wine 8.0 makes it.
  ASSERT_TRUE(wine_->removeSystemLibrary(kMagnification));
  WineNode node = startNode();
  auto fatal = node.waitEvent("fatal");
  ASSERT_TRUE(fatal) << node.transcript();
  EXPECT_EQ(textOf(*fatal, "message"),
            "initialize native mouse layer: load Magnification.dll: The specified module could not be found.");
  EXPECT_EQ(node.exitCode(), 1) << node.transcript();
  for (const std::string& line : node.events()) EXPECT_EQ(line.find("engine_ready"), std::string::npos) << line;
}

TEST_F(WindowsNode, ReportsReadyAnswersItsLinesAndEndsOnShutdown) {
  // Its real parent keeps it running all along.
  WineNode node = startNode({"--parent-pid", "{parent}"});
  auto ready = node.waitEvent("engine_ready");
  ASSERT_TRUE(ready) << node.transcript();
  EXPECT_EQ(textOf(*ready, "version"), kVersion);
  ASSERT_NE(ready->find("local"), nullptr);
  EXPECT_EQ(textOf(*ready->find("local"), "name"), "Poste Wine");
  EXPECT_EQ(textOf(*ready->find("local"), "platform"), "windows");
  size_t first = 0;
  ASSERT_TRUE(node.waitEvent("snapshot", 0, &first));

  // The bad lines are answered, and the line after them is still read.
  ASSERT_TRUE(node.send("\n{\"command\":5}\n{\"command\":\"snapshot\",\"unknown\":true}\n" + commandLine("snapshot")));
  ASSERT_TRUE(node.waitEvent("snapshot", first + 1)) << node.transcript();
  ASSERT_TRUE(node.send(commandLine("shutdown") + "{\"command\":\"not read after shutdown\"\n"));
  EXPECT_EQ(node.exitCode(), 0) << node.transcript();

  int invalid = 0;
  for (const std::string& line : node.events()) {
    auto v = json::parse(line, json::kStrict);
    ASSERT_TRUE(v) << line;
    EXPECT_NE(textOf(*v, "event"), "fatal") << line;
    if (textOf(*v, "event") == "error") {
      EXPECT_EQ(textOf(*v, "message"), "Commande UI invalide");
      ++invalid;
    }
  }
  EXPECT_EQ(invalid, 3);
  EXPECT_TRUE(node.errors().empty()) << node.transcript();
  // The data folder is the one named, through Wine's drive.
  EXPECT_TRUE(fs::exists(tmp_.path() + "/data/identity.json"));

  // The adapter's cursor hiding started with the node and ended with it, showing the cursor,
  // all on one thread of the node's; without a peer it never hid the cursor.
  std::vector<std::string> calls;
  std::string caller;
  for (const std::string& line : magnificationCalls()) {
    std::istringstream words(line);
    std::string process, thread, call;
    words >> process >> thread;
    std::getline(words >> std::ws, call);
    if (caller.empty()) caller = process + " " + thread;
    EXPECT_EQ(process + " " + thread, caller) << line;
    calls.push_back(call);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"MagInitialize", "MagShowSystemCursor 1", "MagUninitialize"}));
}

// The ways a running node stops besides "shutdown", and the exit code each gives.
TEST_F(WindowsNode, StopsCleanlyAtTheEndOfItsInputOrOfItsParentAndFailsOnAnOverlongLine) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string input;  // written once the node is ready; then its input is closed unless `keepOpen`
    bool keepOpen;
    int code;
    std::string error;  // the start of its "error" event's message, if one is expected
  };
  const std::vector<Case> cases = {
      {"end of input", {}, "", false, 0, ""},
      // No Windows process of the prefix has this id: the check finds another parent.
      {"parent not the one named", {"--parent-pid", "4000000"}, "", true, 0, ""},
      {"line at the limit without a line feed", {}, std::string(524288, 'x'), true, 1,
       "Lecture de la commande UI impossible (limite 512 Ko) : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WineNode node = startNode(c.flags);
    // A parent check may stop the node before it is ready on a loaded machine.
    if (c.flags.empty()) {
      ASSERT_TRUE(node.waitEvent("engine_ready")) << node.transcript();
    }
    if (!c.input.empty()) {
      ASSERT_TRUE(node.send(c.input));
    }
    if (!c.keepOpen) node.process().closeInput();
    EXPECT_EQ(node.exitCode(), c.code) << node.transcript();
    std::string error;
    for (const std::string& line : node.events()) {
      auto v = json::parse(line, json::kStrict);
      ASSERT_TRUE(v) << line;
      EXPECT_NE(textOf(*v, "event"), "fatal") << line;
      if (textOf(*v, "event") == "error") error = textOf(*v, "message");
    }
    EXPECT_TRUE(error.starts_with(c.error) && error.empty() == c.error.empty()) << error;
  }
}

TEST_F(WindowsNode, CommandLineMistakesHelpAndAnEngineThatCannotBeBuilt) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;  // the first line on standard error
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, 2, "flag provided but not defined: -bogus"},
      {{"--parent-pid", "x"}, 2, "invalid value \"x\" for flag -parent-pid: parse error"},
      {{"--help"}, 0, "Usage of vrel-sync-node:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    WineNode run = runNode(c.args);
    EXPECT_EQ(run.exitCode(), c.code) << run.transcript();
    const std::vector<std::string> errors = run.errors();
    ASSERT_FALSE(errors.empty()) << run.transcript();
    EXPECT_EQ(errors.front(), c.error);
    EXPECT_TRUE(run.events().empty()) << run.transcript();
  }

  WineNode node = startNode({"--platform", "macos"});
  auto fatal = node.waitEvent("fatal");
  ASSERT_TRUE(fatal) << node.transcript();
  EXPECT_EQ(textOf(*fatal, "message"), "unsupported platform \"macos\"");
  EXPECT_EQ(node.exitCode(), 1);
}


// Wine's processes are not this test's children: their end shows as their /proc entry going.
bool endsSoon(pid_t pid) { return e2e::eventually([&] { return argumentsOf(pid).empty(); }, kPatience); }

// The buttons the watcher `p` saw injected from line `from` on, until it has seen `count`.
std::vector<std::string> injectedButtons(WineProcess& p, size_t from, size_t count) {
  std::vector<std::string> seen;
  while (seen.size() < count) {
    auto line = p.waitLine("hook button", from, kPatience, &from);
    if (!line) break;
    ++from;
    if (line->ends_with(" injected")) seen.push_back(line->substr(0, line->size() - 9));
  }
  return seen;
}

const std::vector<std::string> kFiveButtonsReleased = {"left up", "right up", "middle up", "x1 up", "x2 up"};

TEST_F(WindowsNode, ItsWatchdogChildReleasesTheButtonsOnceTheNodeIsKilled) {
  WineNode node = startNode();
  ASSERT_TRUE(node.waitEvent("engine_ready")) << node.transcript();
  // The node's Windows process id: the process whose adapter called MagInitialize.
  const std::vector<std::string> calls = magnificationCalls();
  ASSERT_FALSE(calls.empty());
  const std::string nodeId = calls.front().substr(0, calls.front().find(' '));
  // The node is ready only once its watchdog is: the node's own program with exactly four
  // arguments, watching the node.
  const pid_t watchdog = watchdogOf(node.pid(), nodeId);
  ASSERT_NE(watchdog, 0) << "no watchdog child of the node " << nodeId;
  const std::vector<std::string> args = argumentsOf(watchdog);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_TRUE(args[0].ends_with("vrel-sync-node.exe")) << args[0];
  EXPECT_EQ(args[3], "--watchdog-ready-event");
  EXPECT_TRUE(std::regex_match(args[4], std::regex("Local\\\\VrelSyncVeskWatchdog-" + nodeId + "-[0-9a-f]{32}")))
      << args[4];

  auto watcher = run(programs_.input, {"watch hooks 600"});
  watcher->setEndWithin(0ms);
  ASSERT_EQ(watcher->waitLine("watching", 0, kPatience), "hooks") << watcher->transcript();
  const pid_t nodeProcess = nodeOf(node.pid());
  ASSERT_NE(nodeProcess, 0);
  ASSERT_EQ(::kill(nodeProcess, SIGKILL), 0);
  EXPECT_TRUE(endsSoon(watchdog)) << "the watchdog outlived its node";
  EXPECT_EQ(injectedButtons(*watcher, 0, kFiveButtonsReleased.size()), kFiveButtonsReleased) << watcher->transcript();
}

TEST_F(WindowsNode, WatchdogModeFailuresReleaseTheButtonsAndExitWithTwo) {
  auto watcher = run(programs_.input, {"watch hooks 600"});
  watcher->setEndWithin(0ms);
  ASSERT_EQ(watcher->waitLine("watching", 0, kPatience), "hooks") << watcher->transcript();
  const std::string name = "Local\\VrelSyncVeskWatchdog-1-" + std::string(32, 'a');
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"another prefix", {"--watchdog-pid", "4000000", "--watchdog-ready-event", "Local\\Other-1-" + std::string(32, 'a')}},
      {"a name of 181 bytes", {"--watchdog-pid", "4000000", "--watchdog-ready-event", name + std::string(181 - name.size(), 'a')}},
      {"no such process", {"--watchdog-pid", "4000000", "--watchdog-ready-event", name}},
  };
  size_t from = watcher->lineCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WineNode child = runNode(c.args);
    EXPECT_EQ(child.exitCode(), 2) << child.transcript();
    EXPECT_TRUE(child.events().empty()) << child.transcript();
    EXPECT_EQ(injectedButtons(*watcher, from, kFiveButtonsReleased.size()), kFiveButtonsReleased)
        << watcher->transcript();
    from = watcher->lineCount();
  }
}

}  // namespace
}  // namespace vrel::interop
