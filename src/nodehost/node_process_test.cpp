// The node program itself, started as the user interface starts it: its three standard
// streams on pipes, each run in a network namespace of its own so that runs never meet on the
// fixed discovery port.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "base/process.h"
#include "base/testing_line_collector.h"
#include "base/testing_temp_folder.h"
#include "nodehost/parent_check.h"
#include "nodehost/ui_channel.h"
#include "nodehost/watchdog.h"

namespace vrel::nodehost {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kNodeProgram = VREL_NODE_PROGRAM;
constexpr auto kPatience = 20s;

std::string textOf(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  return found != nullptr && found->asString() != nullptr ? *found->asString() : std::string();
}

class NodeRun {
 public:
  NodeRun(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env,
          bool ownNetwork = true)
      : process_(start(args, std::move(env), ownNetwork)), events_(process_.output(), kPatience), errors_(process_.errors(), kPatience) {}

  // A node a test left running goes first, so the collectors see their pipes end.
  ~NodeRun() {
    (void)process_.kill();
    (void)process_.wait();
  }

  pid_t pid() const { return process_.pid(); }
  void send(std::string_view data) { ASSERT_TRUE(process_.input()->write(data)); }
  void closeInput() { process_.input()->close(); }

  // The first event from line `from` on with this name; null when none comes.
  std::optional<json::Value> waitEvent(std::string_view name, size_t from = 0, size_t* index = nullptr) {
    std::optional<json::Value> found;
    int at = events_.waitFor(
        [&](const std::string& line) {
          auto v = json::parse(line, json::kStrict);
          if (!v || textOf(*v, "event") != name) return false;
          found = std::move(*v);
          return true;
        },
        from);
    if (index != nullptr && at >= 0) *index = static_cast<size_t>(at);
    return at >= 0 ? found : std::nullopt;
  }
  std::optional<int> exitCode(std::chrono::milliseconds limit = kPatience) {
    auto status = process_.wait(Deadline::after(systemClock(), limit));
    if (!status) return std::nullopt;
    return status->code;
  }
  std::vector<std::string> events() { return events_.linesAtEnd(); }
  std::vector<std::string> errors() { return errors_.linesAtEnd(); }
  // Its standard error, to show beside an unexpected exit.
  std::string errorText() {
    std::string text = "standard error:\n";
    for (const std::string& line : errors()) text += line + "\n";
    return text;
  }

 private:
  static Process start(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env,
                       bool ownNetwork) {
    ProcessOptions options{.program = kNodeProgram, .args = args, .addedEnv = std::move(env),
                           .input = Stdio::kPipe, .output = Stdio::kPipe, .errors = Stdio::kPipe};
    if (ownNetwork) {
      options.program = "/usr/bin/unshare";
      options.args = {"--net", "--", kNodeProgram};
      options.args.insert(options.args.end(), args.begin(), args.end());
    }
    auto p = Process::start(options);
    if (!p) throw std::runtime_error(p.error().text());
    return std::move(*p);
  }

  Process process_;
  LineCollector events_;
  LineCollector errors_;
};

class NodeProgram : public ::testing::Test {
 protected:
  TempFolder tmp;
  std::string controlDir = tmp.path() + "/control";

  std::vector<std::pair<std::string, std::string>> environment() {
    fs::create_directories(controlDir);
    return {{"XDG_CONFIG_HOME", tmp.path() + "/roaming"},
            {"LOCALAPPDATA", tmp.path() + "/local"},
            {"VREL_WIN_MACHINE_ID", "node-program-test"},
            {"VREL_WIN_CONTROL_DIR", controlDir}};
  }
  std::vector<std::string> nodeArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--data-dir", tmp.path() + "/data", "--listen", "127.0.0.1:0", "--name", "Test"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

std::string commandLine(std::string_view name) { return "{\"command\":\"" + std::string(name) + "\"}\n"; }

TEST_F(NodeProgram, ReportsReadyAndSnapshotAndEndsOnShutdown) {
  NodeRun node(nodeArgs(), environment());
  auto ready = node.waitEvent("engine_ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ(textOf(*ready, "version"), "0.6.37-preview");
  EXPECT_TRUE(node.waitEvent("snapshot"));
  node.send(commandLine("shutdown") + "{\"command\":\"not read after shutdown\"\n");
  EXPECT_EQ(node.exitCode(), 0) << node.errorText();
  for (const std::string& line : node.events()) EXPECT_EQ(line.find("\"error\""), std::string::npos) << line;
  EXPECT_TRUE(node.errors().empty());
}

TEST_F(NodeProgram, TheEndOfInputEndsTheNodeCleanly) {
  NodeRun node(nodeArgs(), environment());
  ASSERT_TRUE(node.waitEvent("engine_ready"));
  node.closeInput();
  EXPECT_EQ(node.exitCode(), 0) << node.errorText();
}

TEST_F(NodeProgram, AnswersBadLinesAndReadsALineJustWithinTheLimit) {
  NodeRun node(nodeArgs(), environment());
  size_t snapshotAt = 0;
  ASSERT_TRUE(node.waitEvent("snapshot", 0, &snapshotAt));

  node.send("{\"command\":\"snapshot\",\"unknown\":true}\n");
  size_t errorAt = 0;
  auto invalid = node.waitEvent("error", 0, &errorAt);
  ASSERT_TRUE(invalid);
  EXPECT_EQ(textOf(*invalid, "message"), kInvalidCommand);

  const std::string head = "{\"command\":\"snapshot\",\"profile_name\":\"";
  const std::string longest = head + std::string(kMaxUICommandBytes - 1 - head.size() - 2, 'p') + "\"}";
  ASSERT_EQ(longest.size(), 524287u);
  node.send(longest + "\n");
  EXPECT_TRUE(node.waitEvent("snapshot", errorAt + 1)) << "the longest line was not handled";

  node.send(commandLine("shutdown"));
  EXPECT_EQ(node.exitCode(), 0) << node.errorText();
}

TEST_F(NodeProgram, RunsTheNamedClipboardAgentAndEndsItAtShutdown) {
  NodeRun node(nodeArgs({"--clipboard-agent", VREL_CLIPBOARD_AGENT_PROGRAM}), environment());
  auto ready = node.waitEvent("engine_ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->find("features")->find("clipboard")->asBool(), true);
  // The agent shows itself by its desktop's control endpoint, named after its process id.
  pid_t agent = 0;
  const std::regex endpoint(R"(vrel-clipboard-agent-(\d+)\.sock)");
  for (int i = 0; i < 2000 && agent == 0; ++i) {
    for (const auto& entry : fs::directory_iterator(controlDir)) {
      std::smatch m;
      const std::string name = entry.path().filename().string();
      if (std::regex_match(name, m, endpoint)) agent = std::stoi(m[1]);
    }
    if (agent == 0) std::this_thread::sleep_for(5ms);
  }
  ASSERT_NE(agent, 0);
  EXPECT_EQ(::kill(agent, 0), 0);

  node.send(commandLine("shutdown"));
  EXPECT_EQ(node.exitCode(), 0);
  EXPECT_NE(::kill(agent, 0), 0);
  for (const std::string& line : node.events()) EXPECT_EQ(line.find("Presse-papiers indisponible"), std::string::npos);
}

TEST_F(NodeProgram, ALineAtTheLimitWithoutALineFeedEndsTheNodeWithOne) {
  NodeRun node(nodeArgs(), environment());
  ASSERT_TRUE(node.waitEvent("engine_ready"));
  node.send(std::string(kMaxUICommandBytes, 'x'));  // the input stays open
  auto failure = node.waitEvent("error");
  ASSERT_TRUE(failure);
  EXPECT_TRUE(textOf(*failure, "message").starts_with(kReadFailurePrefix)) << textOf(*failure, "message");
  EXPECT_EQ(node.exitCode(), 1) << node.errorText();
  for (const std::string& line : node.events()) EXPECT_EQ(line.find("\"fatal\""), std::string::npos) << line;
}

TEST_F(NodeProgram, StopsWhenItsParentIsNotTheOneNamed) {
  const auto start = std::chrono::steady_clock::now();
  NodeRun node(nodeArgs({"--parent-pid", std::to_string(getpid() + 1'000'000)}), environment());
  ASSERT_TRUE(node.waitEvent("engine_ready"));
  const auto ready = std::chrono::steady_clock::now();
  EXPECT_EQ(node.exitCode(), 0) << node.errorText();
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_GE(ended - start, kParentCheckInterval);
  EXPECT_LT(ended - ready, 5s) << "the first check comes one interval after the start";
}

TEST_F(NodeProgram, ConsoleNotificationsStopTheNodeCleanly) {
  for (int signal : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    NodeRun node(nodeArgs(), environment());
    ASSERT_TRUE(node.waitEvent("engine_ready"));
    ASSERT_EQ(::kill(node.pid(), signal), 0);
    EXPECT_EQ(node.exitCode(), 0) << node.errorText();
  }
}

TEST_F(NodeProgram, TheRealParentKeepsTheNodeRunning) {
  NodeRun node(nodeArgs({"--parent-pid", std::to_string(getpid())}), environment());
  ASSERT_TRUE(node.waitEvent("engine_ready"));
  EXPECT_EQ(node.exitCode(1s), std::nullopt);
  node.send(commandLine("shutdown"));
  EXPECT_EQ(node.exitCode(), 0) << node.errorText();
}

TEST_F(NodeProgram, AnEngineThatCannotBeBuiltIsFatal) {
  NodeRun node(nodeArgs({"--platform", "macos"}), environment());
  auto fatal = node.waitEvent("fatal");
  ASSERT_TRUE(fatal);
  EXPECT_EQ(textOf(*fatal, "message"), "unsupported platform \"macos\"");
  EXPECT_EQ(node.exitCode(), 1) << node.errorText();
}

TEST_F(NodeProgram, CommandLineMistakesAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, 2, "flag provided but not defined: -bogus"},
      {{"--parent-pid", "x"}, 2, "invalid value \"x\" for flag -parent-pid: parse error"},
      {{"-data-dir"}, 2, "flag needs an argument: -data-dir"},
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    NodeRun run(c.args, environment(), false);
    EXPECT_EQ(run.exitCode(), c.code);
    const std::vector<std::string> errors = run.errors();
    ASSERT_FALSE(errors.empty());
    if (c.code != 0) {
      EXPECT_EQ(errors.front(), c.error);
      EXPECT_EQ(errors.at(1), "Usage of vrel-sync-node:");
    } else {
      EXPECT_EQ(errors.front(), "Usage of vrel-sync-node:");
    }
    EXPECT_TRUE(run.events().empty());
  }
}

// The records the stand-in logged for process `pid`: the mouse flags and data of each.
std::vector<std::pair<int, int>> injectedMouse(const std::string& controlDir, pid_t pid) {
  std::vector<std::pair<int, int>> out;
  std::ifstream in(controlDir + "/vrel-sync-node-" + std::to_string(pid) + ".input.jsonl");
  for (std::string line; std::getline(in, line);) {
    auto v = json::parse(line, json::kStrict);
    if (!v || textOf(*v, "type") != "mouse") continue;
    out.emplace_back(static_cast<int>(*v->find("flags")->asNumber()),
                     static_cast<int>(*v->find("mouse_data")->asNumber()));
  }
  return out;
}

std::vector<std::string> commandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// The child of `parent` that runs as its watchdog; 0 when there is none.
pid_t watchdogOf(pid_t parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 > line.size()) continue;  // gone meanwhile
    std::istringstream fields(line.substr(nameEnd + 2));
    char state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    const pid_t pid = std::stoi(name);
    if (ppid == parent && commandLineOf(pid).size() > 1 && commandLineOf(pid)[1] == "--watchdog-pid") return pid;
  }
  return 0;
}

const std::vector<std::pair<int, int>> kFiveButtonsReleased = {{0x4, 0}, {0x10, 0}, {0x40, 0}, {0x100, 1}, {0x100, 2}};

// Orphans of this test (the watchdog, once its node is killed) become its children.
class Subreaper {
 public:
  Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

std::optional<int> reapExitCode(pid_t pid, std::chrono::milliseconds limit = kPatience) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST_F(NodeProgram, TheWatchdogReleasesTheButtonsWhenTheNodeIsKilled) {
  Subreaper subreaper;
  NodeRun first(nodeArgs(), environment());
  NodeRun second({"--data-dir", tmp.path() + "/data2", "--listen", "127.0.0.1:0"}, environment());
  ASSERT_TRUE(first.waitEvent("engine_ready"));
  ASSERT_TRUE(second.waitEvent("engine_ready"));
  const pid_t watchdog = watchdogOf(first.pid());
  ASSERT_NE(watchdog, 0);
  ASSERT_NE(watchdogOf(second.pid()), 0);
  ASSERT_NE(watchdogOf(second.pid()), watchdog);

  // Exactly four arguments, the node's own program, and a fresh name per node.
  const std::vector<std::string> args = commandLineOf(watchdog);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(fs::canonical(args[0]), fs::canonical(kNodeProgram));
  EXPECT_EQ(args[1], "--watchdog-pid");
  EXPECT_EQ(args[2], std::to_string(first.pid()));
  EXPECT_EQ(args[3], "--watchdog-ready-event");
  EXPECT_TRUE(std::regex_match(args[4], std::regex("Local\\\\VrelSyncVeskWatchdog-" + std::to_string(first.pid()) +
                                                   "-[0-9a-f]{32}")))
      << args[4];
  EXPECT_NE(commandLineOf(watchdogOf(second.pid())).at(4), args[4]);

  // Hidden from the node's terminal group, and none of the node's pipes.
  EXPECT_EQ(::getsid(watchdog), watchdog);
  for (int fd : {0, 1, 2}) {
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(watchdog) + "/fd/" + std::to_string(fd)), "/dev/null");
  }
  EXPECT_TRUE(injectedMouse(controlDir, watchdog).empty());

  ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
  EXPECT_EQ(first.exitCode(), -1);
  EXPECT_EQ(reapExitCode(watchdog), 0);
  EXPECT_EQ(injectedMouse(controlDir, watchdog), kFiveButtonsReleased);

  // A clean end of the node ends its watchdog the same way.
  const pid_t secondWatchdog = watchdogOf(second.pid());
  second.send(commandLine("shutdown"));
  EXPECT_EQ(second.exitCode(), 0) << second.errorText();
  EXPECT_EQ(reapExitCode(secondWatchdog), 0);
  EXPECT_EQ(injectedMouse(controlDir, secondWatchdog), kFiveButtonsReleased);
}

TEST_F(NodeProgram, WatchdogModeFailuresExitWithTwoAfterReleasing) {
  Process sleeper = *Process::start(ProcessOptions{.program = "/bin/sleep", .args = {"60"}});
  Process ended = *Process::start(ProcessOptions{.program = "/bin/true"});
  ASSERT_TRUE(ended.wait());
  const std::string validName = watchdogEventName(getpid(), std::string(32, 'a'));
  struct Case {
    std::string name;
    pid_t pid;
    std::string eventName;
  };
  const std::vector<Case> cases = {
      {"another prefix", sleeper.pid(), "Local\\Other-1-" + std::string(32, 'a')},
      {"watched process already ended", ended.pid(), validName},
      {"no such event nor held-keys memory", sleeper.pid(), validName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeRun child({"--watchdog-pid", std::to_string(c.pid), "--watchdog-ready-event", c.eventName}, environment(), false);
    EXPECT_EQ(child.exitCode(), 2) << child.errorText();
    EXPECT_EQ(injectedMouse(controlDir, child.pid()), kFiveButtonsReleased);
    EXPECT_TRUE(child.events().empty());
  }
}

}  // namespace
}  // namespace vrel::nodehost
