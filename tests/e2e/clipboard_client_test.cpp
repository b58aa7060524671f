// The node's clipboard agent client against the real agent program: started, pinged, written
// through and told of copies made by another program on the same simulated desktop, and ended.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/testing_temp_folder.h"
#include "clipboardadapter/external_agent.h"
#include "desktop_control.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;
using clipboardadapter::Event;
using clipboardadapter::ExternalAgent;

constexpr auto kPatience = 10s;

// The agent program behind a path that gives it a temporary folder and a control endpoint of
// its own, since the client adds nothing to the environment it inherits.
class AgentProgram {
 public:
  AgentProgram() {
    path_ = folder_.path() + "/agent";
    std::ofstream(path_) << "#!/bin/sh\nexport TMPDIR='" << folder_.path() << "' VREL_WIN_CONTROL_DIR='"
                         << folder_.path() << "'\nexec '" VREL_AGENT_PROGRAM "' \"$@\"\n";
    ::chmod(path_.c_str(), 0700);
  }
  const std::string& path() const { return path_; }
  DesktopControl& desktop(pid_t pid) {
    if (!control_) {
      const std::string socket = folder_.path() + "/vrel-clipboard-agent-" + std::to_string(pid) + ".sock";
      for (int i = 0; i < 1000 && !fs::exists(socket); ++i) std::this_thread::sleep_for(5ms);
      control_.emplace(std::move(DesktopControl::connect(socket).value()));
    }
    return *control_;
  }
  bool exportFolderLeft() const {
    for (const auto& e : fs::directory_iterator(folder_.path())) {
      if (e.is_directory() && e.path().filename().string().starts_with("vrel-clipboard-")) return true;
    }
    return false;
  }

 private:
  TempFolder folder_;
  std::string path_;
  std::optional<DesktopControl> control_;
};

class Recorded {
 public:
  clipboardadapter::AgentLogFunc log() {
    return [this](const std::string& level, const std::string& message) {
      std::lock_guard lock(mu_);
      logs_.push_back(level + " " + message);
    };
  }
  clipboardadapter::DiagnosticFunc diagnostic() {
    return [this](const json::Value& trace) {
      std::lock_guard lock(mu_);
      traces_.push_back(trace);
      cv_.notify_all();
    };
  }
  bool waitForTrace(std::string_view operation) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kPatience, [&] {
      for (const json::Value& trace : traces_) {
        const json::Value* op = trace.find("operation");
        if (op != nullptr && op->asString() != nullptr && *op->asString() == operation) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> logs_;
  std::vector<json::Value> traces_;
};

Result<Event> nextEvent(Channel<Event>& events) {
  CancelSource limit(Context::background(), Deadline::after(systemClock(), kPatience));
  return events.receive(limit.context());
}

TEST(ClipboardClientWithAgent, WritesReachTheClipboardAndCopiesComeBackAsChanges) {
  AgentProgram program;
  Recorded recorded;
  auto started = ExternalAgent::NewExternalAgent(program.path(), recorded.log(), {recorded.diagnostic()});
  ASSERT_TRUE(started) << started.error().text();
  ExternalAgent& agent = **started;
  DesktopControl& desktop = program.desktop(agent.pid());

  const std::string marker = "vrel-clipboard-v1:0123456789abcdef0123456789abcdef:7:" + std::string(64, 'e');
  ASSERT_TRUE(agent.WriteText(Context::background(), "Grüße", marker));
  const DesktopControl::Clipboard written = desktop.clipboard().value();
  EXPECT_EQ(written.text, "Grüße");
  EXPECT_EQ(agent.Sequence(), written.sequence);

  // A copy elsewhere: first the bare change, then its text, both at the copy's sequence.
  DesktopControl::Copy copy;
  copy.text = "d’ailleurs";
  ASSERT_TRUE(desktop.copy(copy));
  const uint32_t sequence = desktop.clipboard().value().sequence;
  auto bare = nextEvent(*agent.Events());
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_EQ(*bare, (Event{.Kind = "unsupported", .LocalSequence = sequence}));
  auto text = nextEvent(*agent.Events());
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, (Event{.Kind = "text", .Text = "d’ailleurs", .Bytes = 12, .LocalSequence = sequence}));
  EXPECT_TRUE(agent.EventCurrent(*text));
  EXPECT_EQ(agent.Sequence(), sequence);

  // The write that expected an earlier clipboard is refused by the agent.
  auto stale = agent.WriteFiles(Context::background(), "files", {"/tmp/a.txt"}, "", written.sequence);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text(), "Le presse-papiers local a changé pendant le transfert");

  // Diagnostics switched on bring the agent's traces.
  ASSERT_TRUE(agent.SetDiagnostics(true));
  copy.text = "traced";
  ASSERT_TRUE(desktop.copy(copy));
  EXPECT_TRUE(recorded.waitForTrace("open"));

  const pid_t pid = agent.pid();
  EXPECT_TRUE(agent.Close());
  EXPECT_NE(::kill(pid, 0), 0);
  // The agent ended by itself at the end of its input and cleaned up after itself.
  EXPECT_FALSE(program.exportFolderLeft());
}

TEST(ClipboardClientWithAgent, AKilledAgentFailsItsRequestsAndEndsItsEvents) {
  AgentProgram program;
  Recorded recorded;
  auto started = ExternalAgent::NewExternalAgent(program.path(), recorded.log());
  ASSERT_TRUE(started) << started.error().text();
  ExternalAgent& agent = **started;
  ASSERT_EQ(::kill(agent.pid(), SIGKILL), 0);
  auto end = nextEvent(*agent.Events());
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().is(kClosed)) << end.error().text();
  auto refused = agent.WriteText(Context::background(), "x", "");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text() == clipboardadapter::kErrAgentClosed ||
              refused.error().text() == clipboardadapter::kErrClosedDuringRequest ||
              refused.error().text() == clipboardadapter::kErrWorkerUnavailable)
      << refused.error().text();
  const MonoTime begin = systemClock().now();
  EXPECT_TRUE(agent.Close());
  EXPECT_LT(systemClock().now() - begin, 1s);
}

}  // namespace
}  // namespace vrel::e2e
