// The clipboard agent as the engine starts and stops it: at start-up from the stored settings,
// and through "set_config", over the scripted agent.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>

#include "clipboardadapter/fake_agent_test_support.h"
#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "engine/settings/settings.h"

namespace vrel::engine {
namespace {

using testing::EventLog;
using testing::named;
using testing::nameOf;
using testing::textOf;

class EngineClipboard : public testing::EngineFolders {
 protected:
  std::unique_ptr<Engine> start(const std::vector<std::string>& script) {
    agent = std::make_unique<clipboardadapter::FakeAgentScript>(script);
    Config config = configFor("poste", log);
    config.ClipboardAgent = agent->path();
    return newEngine(std::move(config));
  }
  // Stores settings before the engine under test reads them.
  void storeBefore(const std::function<void(store::Configuration&)>& change) {
    EventLog first;
    auto before = newEngine(configFor("poste", first));
    ASSERT_TRUE(before);
    store::Configuration settings = before->store().Configuration();
    change(settings);
    ASSERT_TRUE(before->store().SetConfiguration(settings));
  }
  std::string pidFile() const { return (root / "agent.pid").string(); }
  pid_t agentPid() const {
    pid_t pid = 0;
    std::ifstream(pidFile()) >> pid;
    return pid;
  }
  Result<void> setClipboard(bool text) {
    Command c;
    c.Command = "set_config";
    c.ClipboardText = text;
    return engine->Handle(c);
  }
  int logged(std::string_view level, std::string_view message, size_t from = 0) {
    return log.waitFor([&](const Event& e) {
      return nameOf(e) == "log" && textOf(e, "level") == level && textOf(e, "message") == message;
    }, std::chrono::seconds(10), from);
  }
  const Event& at(int index) {
    events = log.events();
    return events.at(static_cast<size_t>(index));
  }

  EventLog log;
  std::unique_ptr<clipboardadapter::FakeAgentScript> agent;
  std::unique_ptr<Engine> engine;
  std::vector<Event> events;
};

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

TEST_F(EngineClipboard, TheStoredSettingStartsTheAgentWhoseLinesBecomeEvents) {
  engine = start({"pidfile " + pidFile(), "expect", "reply", R"(raw {"event":"diagnostic","diagnostic":{"id":4,"phase":"end"}})",
                  R"(raw {"event":"log","level":"warning","message":"agent says"})"});
  ASSERT_TRUE(engine);
  EXPECT_TRUE(alive(agentPid()));
  const int diagnostic = log.waitFor(named("clipboard_diagnostic"));
  ASSERT_GE(diagnostic, 0);
  EXPECT_EQ(json::encode(*ev::find(at(diagnostic), "detail")).value(), R"({"id":4,"phase":"end"})");
  EXPECT_GE(logged("warning", "agent says"), 0);

  // The engine ends its agent when it goes.
  const pid_t pid = agentPid();
  engine.reset();
  EXPECT_FALSE(alive(pid));
}

TEST_F(EngineClipboard, WithClipboardTextOffNoAgentStarts) {
  storeBefore([](store::Configuration& c) { c.ClipboardText = false; });
  engine = start({"pidfile " + pidFile()});
  ASSERT_TRUE(engine);
  EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

TEST_F(EngineClipboard, ARenamePromptTheAgentRefusesIsTurnedOffAtStart) {
  storeBefore([](store::Configuration& c) { c.ClipboardRenamePrompt = true; });
  engine = start({"expect", "reply", "expect", "fail Invite de renommage indisponible"});
  ASSERT_TRUE(engine);
  EXPECT_GE(logged("warning", "Invite de renommage indisponible"), 0);
  EXPECT_FALSE(engine->store().Configuration().ClipboardRenamePrompt);
}

TEST_F(EngineClipboard, SetConfigStopsAndStartsTheAgent) {
  engine = start({"pidfile " + pidFile(), "expect", "reply"});
  ASSERT_TRUE(engine);
  const pid_t first = agentPid();
  ASSERT_TRUE(alive(first));

  size_t before = log.events().size();
  ASSERT_TRUE(setClipboard(false));
  int state = log.waitFor(named("clipboard_state"), std::chrono::seconds(0), before);
  ASSERT_GE(state, 0);
  EXPECT_EQ(*ev::find(at(state), "enabled")->asBool(), false);
  EXPECT_EQ(*ev::find(at(state), "ok")->asBool(), true);
  EXPECT_EQ(ev::find(at(state), "message"), nullptr);
  EXPECT_GE(logged("info", kLogClipboardOff, before), 0);
  EXPECT_FALSE(alive(first));

  before = log.events().size();
  ASSERT_TRUE(setClipboard(true));
  state = log.waitFor(named("clipboard_state"), std::chrono::seconds(0), before);
  ASSERT_GE(state, 0);
  EXPECT_EQ(*ev::find(at(state), "enabled")->asBool(), true);
  EXPECT_EQ(*ev::find(at(state), "ok")->asBool(), true);
  EXPECT_GE(logged("info", kLogClipboardOn, before), 0);
  const pid_t second = agentPid();
  EXPECT_NE(second, first);
  EXPECT_TRUE(alive(second));

  // Asked again with the agent running: reported, not logged, not restarted.
  before = log.events().size();
  ASSERT_TRUE(setClipboard(true));
  EXPECT_GE(log.waitFor(named("clipboard_state"), std::chrono::seconds(0), before), 0);
  EXPECT_LT(log.waitFor(named("log"), std::chrono::seconds(0), before), 0);
  EXPECT_EQ(agentPid(), second);
}

// The real agent program, as the node runs it.
TEST_F(EngineClipboard, TheAgentProgramIsSwitchedBySetConfigAndTakesDiagnostics) {
  Config config = configFor("poste", log);
  config.ClipboardAgent = VREL_CLIPBOARD_AGENT_PROGRAM;
  engine = newEngine(std::move(config));
  ASSERT_TRUE(engine);

  Command capture;
  capture.Command = "diagnostic_capture";
  capture.Capture = true;
  ASSERT_TRUE(engine->Handle(capture));
  const int captured = log.waitFor(named("diagnostic_capture"));
  ASSERT_GE(captured, 0);
  EXPECT_EQ(*ev::find(at(captured), "ok")->asBool(), true);
  EXPECT_EQ(*ev::find(at(captured), "worker_present")->asBool(), true);

  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    const size_t before = log.events().size();
    ASSERT_TRUE(setClipboard(on));
    const int state = log.waitFor(named("clipboard_state"), std::chrono::seconds(0), before);
    ASSERT_GE(state, 0);
    EXPECT_EQ(*ev::find(at(state), "enabled")->asBool(), on);
    EXPECT_EQ(*ev::find(at(state), "ok")->asBool(), true);
  }
  // Nothing went wrong on the way.
  EXPECT_LT(log.waitFor([](const Event& e) { return nameOf(e) == "log" && textOf(e, "level") == "warning" &&
                                                    textOf(e, "message").starts_with("Presse-papiers"); },
                        std::chrono::seconds(0)), 0);
}

}  // namespace
}  // namespace vrel::engine
