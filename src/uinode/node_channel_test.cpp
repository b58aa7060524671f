#include "uinode/node_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing_temp_folder.h"
#include "installlayout/payload_names.h"
#include "uinode/testing_own_network.h"
#include "updatefeed/test_payload.h"
#include "updatefeed/test_signer.h"

namespace vrel::uinode {
namespace {

namespace fs = std::filesystem;
constexpr char kVersion[] = "1.4.0";

class RecordingHost final : public NodeChannelHost {
 public:
  void wakeMainThread() override {
    std::lock_guard lock(mu_);
    ++wakes_;
    cv_.notify_all();
  }
  void showStartFailure(std::string_view message) override { boxes.emplace_back(message); }
  void setStatus(std::string_view status) override { statuses.emplace_back(status); }
  void appendLog(LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu_);
    logs.push_back({level, std::string(message)});
  }
  void logFileOnly(LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu_);
    fileOnly.push_back({level, std::string(message)});
  }
  std::string writeCrashReport(std::string_view component, std::string_view) override {
    return "/reports/" + std::string(component);
  }
  void settingsNotApplied(const std::vector<Command>& lost) override { givenUp.push_back(lost); }
  // Waits (in real time) for a wake-up beyond `seen`.
  bool waitWake(int seen, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return wakes_ > seen; });
  }
  int wakes() {
    std::lock_guard lock(mu_);
    return wakes_;
  }
  bool logged(LogLevel level, std::string_view message) {
    std::lock_guard lock(mu_);
    return std::ranges::any_of(logs, [&](const auto& e) { return e.first == level && e.second == message; });
  }

  std::vector<std::string> boxes, statuses;
  std::vector<std::pair<LogLevel, std::string>> logs, fileOnly;
  std::vector<std::vector<Command>> givenUp;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int wakes_ = 0;
};

class NodeChannelTest : public ::testing::Test {
 public:
  void SetUp() override {
    ::unsetenv("VREL_DARIRO_INSTALL_ROOT");
    install(VREL_TEST_FAKE_NODE);
    fs::create_directories(dataDir());
  }

  void install(const std::string& node) {
    updatefeed::testing::writeSignedPayload(root(), kVersion,
                                            {.launcher = node, .ui = node, .node = node, .clipboardAgent = node,
                                             .updater = node});
  }
  std::string root() const { return temp.path() + app; }
  std::string local() const { return temp.path() + "/local"; }
  std::string dataDir() const { return local() + "/" + kFolderName; }
  void script(const std::string& text) { std::ofstream(dataDir() + "/script") << text; }
  std::vector<std::string> nodeArgs() {
    std::ifstream in(dataDir() + "/args");
    std::vector<std::string> args;
    for (std::string a; std::getline(in, a);) args.push_back(a);
    return args;
  }

  NodeChannelSettings settings() {
    return {.update = updatefeed::testing::testUpdateSettings(),
            .productVersion = kVersion,
            .executablePath = [this]() -> Result<std::string> { return root() + "/" + installlayout::VersionedUI(kVersion); },
            .localAppData = [this]() -> Result<std::string> { return local(); },
            .hostName = [] { return std::string(" salon "); },
            .clock = &clock,
            .endWait = 2200ms,
            .killWait = 1s};
  }

  // Drains until `until` holds for the lines seen so far (or ten seconds pass).
  std::vector<std::string> drainUntil(NodeChannel& channel, const std::function<bool(const std::vector<std::string>&)>& until) {
    std::vector<std::string> lines;
    for (;;) {
      const int seen = host.wakes();
      channel.drainEngineEvents([&](std::string_view line) { lines.emplace_back(line); });
      if (until(lines) || !host.waitWake(seen)) return lines;
    }
  }
  // Moves the clock on by stall waits until the channel says the node takes nothing: the
  // writer may reach the write that waits only after a first step.
  bool waitUntilStalled(NodeChannel& channel) {
    for (int i = 0; i < 200; ++i) {
      const int seen = host.wakes();
      clock.advance(5s);
      (void)host.waitWake(seen, std::chrono::milliseconds(50));
      channel.drainEngineEvents([](std::string_view) {});
      if (!host.statuses.empty() && host.statuses.back() == kMsgNodeStalled) return true;
    }
    return false;
  }
  static std::function<bool(const std::vector<std::string>&)> hasLine(std::string_view needle) {
    return [needle = std::string(needle)](const std::vector<std::string>& lines) {
      return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(needle) != std::string::npos; });
    };
  }

  TempFolder temp;
  std::string app = "/app";
  ManualClock clock;
  RecordingHost host;
};

TEST_F(NodeChannelTest, StartsTheCheckedNodeAndCarriesItsLines) {
  script("out {\"event\":\"engine_ready\"}\nerr x\nlong 600000\nout {\"event\":\"after\"}\nerr tail\necho\n");
  NodeChannel channel(settings(), host);
  channel.launchNode();
  ASSERT_TRUE(channel.running());
  EXPECT_EQ(channel.generation(), 1u);
  EXPECT_TRUE(host.logged(LogLevel::kInfo, kMsgStarted));
  // The last line of each stream, since either may come first.
  auto lines = drainUntil(channel, [](const auto& l) { return hasLine("tail")(l) && hasLine("\"after\"")(l); });
  const std::vector<std::string> want = {
      R"({"event":"engine_ready"})",
      R"({"event":"log","level":"error","message":"x"})",
      R"x({"event":"log","level":"error","message":"Ligne du moteur trop longue ignorée (sortie standard)"})x",
      R"({"event":"after"})",
      R"({"event":"log","level":"error","message":"tail"})",
  };
  // The two streams interleave freely; each keeps its own order.
  for (const auto& line : want) EXPECT_TRUE(std::ranges::find(lines, line) != lines.end()) << line;

  const std::vector<std::string> args = nodeArgs();
  const std::vector<std::string> wantArgs = {"--data-dir", dataDir(), "--name", " salon ", "--platform", "windows",
                                             "--parent-pid", std::to_string(currentProcessId()), "--clipboard-agent",
                                             root() + "/" + installlayout::VersionedClipboardAgent(kVersion)};
  EXPECT_EQ(args, wantArgs);

  ASSERT_TRUE(channel.send({{"command", json::Value::string("ping")}, {"a", json::Value::boolean(true)}}));
  lines = drainUntil(channel, hasLine("ping"));
  EXPECT_TRUE(std::ranges::find(lines, R"({"a":true,"command":"ping"})") != lines.end());

  const std::string tooLong(kMaxNodeLineBytes, 'y');
  EXPECT_FALSE(channel.send({{"command", json::Value::string(tooLong)}}));
  EXPECT_TRUE(host.logged(LogLevel::kError, kMsgCommandTooLong));

  channel.shutdown("peer-1");
  EXPECT_FALSE(channel.send({{"command", json::Value::string("late")}}));
  // The end of the process and the last output lines travel on different tasks.
  lines = drainUntil(channel, [](const auto& l) { return hasLine("node_stopped")(l) && hasLine("\"shutdown\"")(l); });
  EXPECT_TRUE(std::ranges::find(lines, R"({"command":"release_all","peer_id":"peer-1"})") != lines.end());
  EXPECT_TRUE(std::ranges::find(lines, R"({"command":"shutdown"})") != lines.end());
  EXPECT_TRUE(std::ranges::find(lines, R"({"event":"node_stopped"})") != lines.end());
  EXPECT_FALSE(channel.running());
  EXPECT_EQ(clock.pendingTimers(), 0u) << "no restart while shutting down";
}

TEST_F(NodeChannelTest, RestartsWithAGrowingDelayUntilEngineReady) {
  script("exit 3\n");
  NodeChannel channel(settings(), host);
  channel.launchNode();
  const std::vector<std::string> delays = {"500ms", "1s", "2s", "4s", "8s", "10s", "10s"};
  for (size_t i = 0; i < delays.size(); ++i) {
    drainUntil(channel, [&](const auto&) { return channel.restartScheduled(); });
    ASSERT_TRUE(channel.restartScheduled()) << i;
    EXPECT_EQ(host.logs.back().second, "Redémarrage automatique du moteur dans " + delays[i] + " (exit status 3)");
    // All within a minute: from the third restart on, the loop is told.
    EXPECT_EQ(host.statuses.back(), i < 2 ? kMsgStoppedStatus : kMsgNodeCrashLoop) << i;
    // Changed only while no node runs, so each run reads one whole script.
    if (i + 1 == delays.size()) script("out {\"event\":\"engine_ready\"}\nawait\nexit 0\n");
    clock.advance(std::chrono::milliseconds(500) * (1 << std::min<size_t>(i, 5)));
    drainUntil(channel, [&](const auto&) { return channel.generation() == i + 2; });
    ASSERT_EQ(channel.generation(), i + 2);
  }
  EXPECT_TRUE(host.logged(LogLevel::kError, "Le moteur s’est arrêté (exit status 3)"));
  EXPECT_TRUE(host.logged(LogLevel::kError, kMsgNodeCrashLoop));

  ASSERT_TRUE(hasLine("engine_ready")(drainUntil(channel, hasLine("engine_ready"))));
  EXPECT_FALSE(channel.restartScheduled());
  ASSERT_TRUE(channel.send({{"command", json::Value::string("quit")}}));
  drainUntil(channel, [&](const auto&) { return channel.restartScheduled(); });
  EXPECT_EQ(channel.restartAttempts(), 1);
  EXPECT_EQ(host.logs.back().second, "Redémarrage automatique du moteur dans 500ms (arrêt inattendu)");
  EXPECT_TRUE(host.boxes.empty());
}

// Restarts spread over more than a minute are no loop.
TEST_F(NodeChannelTest, RestartsFarApartAreNoLoop) {
  script("exit 3\n");
  NodeChannel channel(settings(), host);
  channel.launchNode();
  for (int i = 0; i < 4; ++i) {
    drainUntil(channel, [&](const auto&) { return channel.restartScheduled(); });
    ASSERT_TRUE(channel.restartScheduled()) << i;
    clock.advance(31s);
    drainUntil(channel, [&](const auto&) { return channel.generation() == static_cast<uint64_t>(i + 2); });
  }
  EXPECT_FALSE(host.logged(LogLevel::kError, kMsgNodeCrashLoop));
}

// Lines only the interface's tasks make are dropped when the node writes them: a node could
// otherwise name an archive to install, or end itself in the interface's eyes.
TEST_F(NodeChannelTest, TheInterfacesOwnEventsAreNeverTakenFromTheNodesOutput) {
  script("out {\"event\":\"node_stopped\",\"reason\":\"faux\"}\nout {\"event\":\"restart_node\"}\n"
         "out {\"event\":\"update_download_result\",\"ok\":true,\"archive\":\"/tmp/planted.zip\"}\n"
         "out {\"event\":\"diagnostic_finished\",\"ok\":true,\"action\":\"export\",\"path\":\"x\"}\n"
         "out {\"event\":\"after\"}\nexit 1\n");
  NodeChannel channel(settings(), host);
  channel.launchNode();
  auto lines = drainUntil(channel, hasLine("node_stopped"));
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"event":"after"})", R"({"event":"node_stopped","reason":"exit status 1"})"}));
  for (const char* name : {"node_stopped", "restart_node", "update_download_result", "diagnostic_finished"}) {
    EXPECT_TRUE(std::ranges::count(host.fileOnly, std::pair{LogLevel::kWarning, kMsgInterfaceEventFromNode + std::string(name)}))
        << name;
  }
  EXPECT_EQ(channel.restartAttempts(), 1) << "only the real end restarts";
  EXPECT_EQ(channel.generation(), 1u);

  // The channel's own restart reaches the handler too (the diagnostics record it).
  clock.advance(500ms);
  lines = drainUntil(channel, hasLine("restart_node"));
  EXPECT_TRUE(hasLine(R"({"event":"restart_node"})")(lines));
  EXPECT_EQ(channel.generation(), 2u);
}

// A line written after the node's process has ended, by a child that held its output open.
TEST_F(NodeChannelTest, TheNodesEndComesAfterItsLastLines) {
  script("out {\"event\":\"first\"}\nlate {\"event\":\"fatal\",\"message\":\"x\"}\nexit 1\n");
  NodeChannelSettings s = settings();
  s.outputDrainWait = 60s;  // a bound that only a child holding the streams for ever reaches
  NodeChannel channel(s, host);
  channel.launchNode();
  const auto lines = drainUntil(channel, hasLine("node_stopped"));
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"event":"first"})", R"({"event":"fatal","message":"x"})",
                                             R"({"event":"node_stopped","reason":"exit status 1"})"}));
  EXPECT_TRUE(channel.restartScheduled());
}

// Past the wait for its streams, a run's readiness can come after its end: the restart of
// the ended run stays pending and follows.
TEST_F(NodeChannelTest, AReadinessAfterTheEndLeavesTheRestartPending) {
  script("exit 1\n");
  NodeChannel channel(settings(), host);
  channel.launchNode();
  drainUntil(channel, [&](const auto&) { return channel.restartScheduled(); });
  ASSERT_EQ(channel.restartAttempts(), 1);

  channel.enqueueJSON(channel.generation(), R"({"event":"engine_ready"})");
  const auto lines = drainUntil(channel, hasLine("engine_ready"));
  EXPECT_EQ(lines, std::vector<std::string>{R"({"event":"engine_ready"})"});
  EXPECT_TRUE(channel.restartScheduled());
  EXPECT_EQ(channel.restartAttempts(), 1);

  script("hang\n");
  clock.advance(500ms);
  drainUntil(channel, [&](const auto&) { return channel.generation() == 2; });
  EXPECT_EQ(channel.generation(), 2u);
  EXPECT_TRUE(channel.running());
}

// A command of about `bytes` bytes on its line.
Command bulky(size_t bytes) {
  return {{"command", json::Value::string("files_send")}, {"paths", json::Value::string(std::string(bytes, 'p'))}};
}

// Sends bulky commands until the node's queue refuses one; how many went.
size_t fillUntilRefused(NodeChannel& channel) {
  for (size_t sent = 0; sent < 64; ++sent) {
    auto result = channel.send(bulky(400'000));
    if (!result) {
      EXPECT_TRUE(result.error().is(ErrNodeBusy)) << result.error().text();
      return sent;
    }
  }
  ADD_FAILURE() << "the queue never refused";
  return 0;
}

TEST_F(NodeChannelTest, ANodeThatReadsNothingNeverBlocksTheSenderAndEndsAtShutdown) {
  script("out {\"event\":\"engine_ready\"}\nhang\n");
  NodeChannel channel(settings(), host);
  channel.launchNode();
  drainUntil(channel, hasLine("engine_ready"));
  ASSERT_TRUE(channel.ready());
  const pid_t pid = channel.nodePid();

  // The pipe and the queue hold a few of them; past that each send is refused at once.
  EXPECT_GE(fillUntilRefused(channel), 2u);
  EXPECT_TRUE(host.logged(LogLevel::kError, kMsgNodeBusy));
  EXPECT_EQ(host.statuses.back(), kMsgNodeBusy);

  // The writer waits on the full pipe: after the stall wait the person is told.
  EXPECT_TRUE(waitUntilStalled(channel));
  EXPECT_EQ(host.statuses.back(), kMsgNodeStalled);
  EXPECT_TRUE(host.logged(LogLevel::kWarning, kMsgNodeStalled));

  const auto started = std::chrono::steady_clock::now();
  channel.shutdown("peer-1");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 2s) << "the node gets its 2.2 s";
  EXPECT_LT(took, 20s);
  EXPECT_NE(::kill(pid, 0), 0) << "the node has been killed and reaped";
}

TEST_F(NodeChannelTest, ANodeThatTakesItsCommandsLateGetsThemAllInOrder) {
  script("out {\"event\":\"engine_ready\"}\nwait go\nrecord\n");
  NodeChannel channel(settings(), host);
  channel.launchNode();
  drainUntil(channel, hasLine("engine_ready"));
  const size_t sent = fillUntilRefused(channel);
  ASSERT_TRUE(waitUntilStalled(channel));

  std::ofstream(dataDir() + "/go") << "";
  drainUntil(channel, [&](const auto&) { return host.statuses.back() == kMsgNodeResponding; });
  EXPECT_EQ(host.statuses.back(), kMsgNodeResponding);
  ASSERT_TRUE(channel.send({{"command", json::Value::string("after")}}));
  channel.shutdown("");

  std::ifstream in(dataDir() + "/commands");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), sent + 3);
  const std::string first = *commandLine(bulky(400'000));
  EXPECT_EQ(lines[0] + "\n", first);
  EXPECT_EQ(lines[sent], R"({"command":"after"})");
  EXPECT_EQ(lines[sent + 1], R"({"command":"release_all","peer_id":""})");
  EXPECT_EQ(lines[sent + 2], R"({"command":"shutdown"})");
}

TEST_F(NodeChannelTest, ANodeThatNeverGetsReadyIsTold) {
  script("hang\n");
  NodeChannel channel(settings(), host);
  channel.launchNode();
  clock.advance(19s);
  channel.enqueueJSON(0, "{}");  // a line to drain, so that a too early word would show
  drainUntil(channel, hasLine("{}"));
  EXPECT_TRUE(host.statuses.empty());
  clock.advance(1s);
  drainUntil(channel, [&](const auto&) { return !host.statuses.empty(); });
  EXPECT_EQ(host.statuses, std::vector<std::string>{kMsgNodeNotReady});
  EXPECT_TRUE(host.logged(LogLevel::kWarning, kMsgNodeNotReady));
}

TEST_F(NodeChannelTest, SettingsChangedWhileNoNodeRunsReachTheNextRunOnceReady) {
  script("exit 1\n");
  NodeChannel channel(settings(), host);
  channel.launchNode();
  drainUntil(channel, [&](const auto&) { return channel.restartScheduled(); });
  auto setting = [](std::initializer_list<std::pair<const std::string, json::Value>> values) {
    Command command(values);
    command["command"] = json::Value::string("set_config");
    return command;
  };
  EXPECT_TRUE(channel.send(setting({{"start_at_login", json::Value::boolean(false)}})));
  EXPECT_TRUE(channel.send(setting({{"clipboard_text", json::Value::boolean(false)}, {"mouse_scale", json::Value::number("1.5")}})));
  EXPECT_TRUE(channel.send(setting({{"mouse_scale", json::Value::number("2")}})));
  EXPECT_TRUE(host.logged(LogLevel::kInfo, kMsgSettingHeld));
  auto other = channel.send({{"command", json::Value::string("snapshot")}});
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().is(ErrNoNode));
  EXPECT_EQ(channel.heldSettings(), 3u);

  script("out {\"event\":\"engine_ready\"}\nrecord\n");
  clock.advance(500ms);
  drainUntil(channel, [&](const auto&) { return channel.generation() == 2; });
  ASSERT_TRUE(channel.running());
  // Sent before the run is ready: newer than what was held.
  EXPECT_TRUE(channel.send(setting({{"clipboard_text", json::Value::boolean(true)}})));
  drainUntil(channel, hasLine("engine_ready"));
  EXPECT_EQ(channel.heldSettings(), 0u);
  channel.shutdown("");

  std::ifstream in(dataDir() + "/commands");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"clipboard_text":true,"command":"set_config"})",
                                             R"({"command":"set_config","start_at_login":false})",
                                             R"({"command":"set_config","mouse_scale":2})",
                                             R"({"command":"release_all","peer_id":""})", R"({"command":"shutdown"})"}));
}

// Settings held for a node that will not take them are given up once, and told: when its
// restart fails the installation check (no start follows, and a later setting is refused at
// once), and when it ends in a loop (restarts go on; what was held does not wait on them).
TEST_F(NodeChannelTest, HeldSettingsAreGivenUpWhenNoNodeWillTakeThem) {
  const Command setting = {{"command", json::Value::string("set_config")}, {"mouse_scale", json::Value::number("2")}};
  for (const bool broken : {true, false}) {
    SCOPED_TRACE(broken ? "installation broken" : "crash loop");
    host.givenUp.clear();
    script("exit 1\n");
    NodeChannel channel(settings(), host);
    channel.launchNode();
    drainUntil(channel, [&](const auto&) { return channel.restartScheduled(); });
    ASSERT_TRUE(channel.send(setting));
    ASSERT_EQ(channel.heldSettings(), 1u);
    EXPECT_TRUE(host.givenUp.empty());

    if (broken) {
      std::ofstream(root() + "/" + installlayout::VersionedNode(kVersion), std::ios::app) << "changed";
      clock.advance(500ms);
      drainUntil(channel, [&](const auto&) { return !host.givenUp.empty(); });
      EXPECT_EQ(host.boxes.back(), kMsgIntegrity);
      auto refused = channel.send(setting);
      ASSERT_FALSE(refused.has_value());
      EXPECT_TRUE(refused.error().is(ErrNodeStopped));
    } else {
      // The second restart is not yet a loop; the third is.
      clock.advance(500ms);
      drainUntil(channel, [&](const auto&) { return channel.generation() == 2 && channel.restartScheduled(); });
      EXPECT_TRUE(host.givenUp.empty());
      clock.advance(1s);
      drainUntil(channel, [&](const auto&) { return !host.givenUp.empty(); });
      EXPECT_EQ(host.statuses.back(), kMsgNodeCrashLoop);
      EXPECT_TRUE(channel.send(setting)) << "held again: the restarts go on";
    }
    ASSERT_EQ(host.givenUp.size(), 1u);
    EXPECT_EQ(host.givenUp[0], std::vector<Command>{setting});
    EXPECT_TRUE(host.logged(LogLevel::kWarning, kMsgHeldSettingsLost));
    channel.shutdown("");
    install(VREL_TEST_FAKE_NODE);
  }
}

TEST_F(NodeChannelTest, LinesOfAnEarlierRunAreDroppedButGenerationZeroIsKept) {
  script("hang\n");
  NodeChannel channel(settings(), host);
  channel.launchNode();
  channel.enqueueJSON(0, R"({"event":"update_check_result"})");
  channel.enqueueJSON(7, R"({"event":"stale"})");
  channel.enqueueJSON(1, R"({"event":"current"})");
  std::vector<std::string> lines;
  channel.drainEngineEvents([&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"event":"update_check_result"})", R"({"event":"current"})"}));

  const auto started = std::chrono::steady_clock::now();
  channel.shutdown("");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 2s) << "the hanging node gets its 2.2 s";
  EXPECT_LT(took, 8s);
}

TEST_F(NodeChannelTest, AFullQueueDropsCountsAndWritesTheFileOnly) {
  NodeChannel channel(settings(), host);
  for (size_t i = 0; i < kEventQueueCapacity; ++i) channel.enqueueJSON(0, "{}");
  channel.enqueueJSON(0, R"({"event":"one too many"})");
  EXPECT_EQ(channel.takeDroppedCount(), 1u);
  EXPECT_EQ(host.fileOnly, (std::vector<std::pair<LogLevel, std::string>>{{LogLevel::kError, kMsgQueueFull}}));
  EXPECT_TRUE(host.logs.empty());
  size_t drained = 0;
  channel.drainEngineEvents([&](std::string_view) { ++drained; });
  EXPECT_EQ(drained, kEventQueueCapacity);
}

TEST_F(NodeChannelTest, StartFailuresShowOneBoxAndOnlyAFailedStartIsRetried) {
  struct Case {
    std::string name;
    std::function<void(NodeChannelTest&, NodeChannelSettings&)> arrange;
    std::string box;
    bool retried;
  };
  const std::vector<Case> cases = {
      {"no program path", [](auto&, auto& s) { s.executablePath = [] { return Result<std::string>(Error("gone")); }; },
       kMsgNoExecutable, false},
      {"versioned node deleted",
       [](auto& t, auto&) { fs::remove(t.root() + "/" + installlayout::VersionedNode(kVersion)); }, kMsgIntegrity, false},
      {"unversioned node beside a broken install",
       [](auto& t, auto&) {
         fs::rename(t.root() + "/" + installlayout::VersionedNode(kVersion), t.root() + "/VrelSyncNode.exe");
       },
       kMsgIntegrity, false},
      {"node that cannot run",
       [](auto& t, auto&) {
         const std::string bad = t.temp.path() + "/not-a-program";
         std::ofstream(bad) << "not a program";
         fs::permissions(bad, fs::perms::owner_read | fs::perms::owner_write);
         t.install(bad);
       },
       std::string(kMsgStartFailed), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app = "/" + c.name;
    install(VREL_TEST_FAKE_NODE);
    host.boxes.clear();
    NodeChannelSettings s = settings();
    c.arrange(*this, s);
    NodeChannel channel(s, host);
    channel.launchNode();
    EXPECT_FALSE(channel.running());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].starts_with(c.box)) << host.boxes[0];
    EXPECT_EQ(channel.restartScheduled(), c.retried);
    EXPECT_EQ(clock.pendingTimers(), c.retried ? 1u : 0u);
  }
}

TEST_F(NodeChannelTest, TheDataFolderFallsBackToTheInstallRootAndBlankNamesGetTheDefault) {
  fs::create_directories(root() + "/" + kFolderName);
  std::ofstream(root() + "/" + kFolderName + "/script") << "exit 0\n";
  NodeChannelSettings s = settings();
  s.localAppData = [] { return Result<std::string>(Error("no folder")); };
  s.hostName = [] { return std::string("   "); };
  NodeChannel channel(s, host);
  channel.launchNode();
  drainUntil(channel, hasLine("node_stopped"));
  std::ifstream in(root() + "/" + kFolderName + "/args");
  std::stringstream args;
  args << in.rdbuf();
  EXPECT_NE(args.str().find("--data-dir\n" + root() + "/" + kFolderName + "\n--name\nPC Windows\n"), std::string::npos)
      << args.str();
}

TEST_F(NodeChannelTest, TheRealNodeGetsReadyAndEndsAtShutdown) {
  install(uinode::testing::nodeInOwnNetwork(temp.path(), VREL_TEST_NODE));
  NodeChannel channel(settings(), host);
  channel.launchNode();
  ASSERT_TRUE(channel.running());
  const pid_t pid = channel.nodePid();
  auto lines = drainUntil(channel, hasLine("\"engine_ready\""));
  ASSERT_TRUE(hasLine("\"engine_ready\"")(lines));
  channel.shutdown("");
  EXPECT_NE(::kill(pid, 0), 0) << "the node has ended and been reaped";
}

}  // namespace
}  // namespace vrel::uinode
