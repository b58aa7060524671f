// The node's side of its clipboard agent: starts the agent program with pipes, sends requests
// and matches their replies by id, turns the agent's unsolicited lines into change events, log
// lines and diagnostic records, and notices when the agent is gone. One object per started
// agent; it is never reused once closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "base/instrumented.h"
#include "base/process.h"
#include "base/task.h"
#include "clipboardadapter/agent_lines.h"
#include "clipboardadapter/worker.h"

namespace vrel::clipboardadapter {

inline constexpr std::string_view kErrPathRequired = "native clipboard agent path is required";
inline constexpr std::string_view kErrAgentClosed = "clipboard agent is closed";
inline constexpr std::string_view kErrClosedDuringRequest = "clipboard agent closed during request";
inline constexpr std::string_view kErrWorkerUnavailable = "clipboard worker unavailable";
inline constexpr std::string_view kErrDidNotExit = "clipboard worker did not exit";
inline constexpr std::string_view kErrTextNotUtf8 = "clipboard text must be UTF-8";
inline constexpr std::string_view kErrTextTooLong = "clipboard text exceeds limit";
inline constexpr std::string_view kErrImageSize = "historical image exceeds limit";
inline constexpr std::string_view kErrInvalidFiles = "invalid clipboard files";
inline constexpr std::string_view kLogInvalidJson = "clipboard agent emitted invalid JSON";
inline constexpr std::string_view kLogChangeRejected = "clipboard agent change rejected";
inline constexpr std::string_view kLogLineSkipped = "clipboard agent line skipped: ";

inline constexpr size_t kEventQueueSize = 32;
inline constexpr size_t kOutputLineLimit = 6u << 20;
inline constexpr size_t kErrorLineLimit = 64u << 10;

// The waits of one agent; tests shorten them.
struct AgentTimings {
  Duration ping = 3s * kInstrumentedSlowdown;  // bounds the start of the agent
  Duration diagnostics = 2s;
  Duration filePrompt = 3s;
  Duration closeGrace = 1s;  // after its input closes, before the agent is killed
  Duration killWait = 1s;
};

class ExternalAgent final : public NativeWorker,
                            public DiagnosticsSwitch,
                            public FileRenamePromptSwitch,
                            public ImageWriter {
 public:
  // Starts the agent and pings it; only the first diagnostic function is used.
  static Result<std::unique_ptr<ExternalAgent>> NewExternalAgent(const std::string& path, AgentLogFunc log,
                                                                 std::vector<DiagnosticFunc> diagnostics = {},
                                                                 AgentTimings timings = {});
  ExternalAgent(const ExternalAgent&) = delete;
  ExternalAgent& operator=(const ExternalAgent&) = delete;
  // Ends the agent if Close did not, and waits for the client's tasks.
  ~ExternalAgent() override;

  std::shared_ptr<Channel<Event>> Events() const override { return events_; }
  uint64_t Sequence() const override { return sequence_.load(); }
  bool EventCurrent(const Event& event) const override { return event.LocalSequence != 0; }

  Result<void> WriteText(const Context& ctx, std::string_view text, std::string_view marker) override;
  Result<uint64_t> WriteTextExpecting(const Context& ctx, std::string_view text, std::string_view marker,
                                      uint64_t expected) override;
  Result<void> WriteImageBytes(const Context& ctx, std::string_view bytes) override;
  Result<uint64_t> WriteFiles(const Context& ctx, std::string_view kind, const std::vector<std::string>& paths,
                              std::string_view marker, uint64_t expected) override;
  Result<void> SetDiagnostics(bool on) override;
  Result<void> SetFileRenamePrompt(bool on) override;
  // Closes the agent's input, gives it closeGrace to end, then kills it and waits killWait more.
  // It does so also when the client already counts as closed because its output failed, so no
  // agent outlives its client. A second call does nothing.
  Result<void> Close() override;

  pid_t pid() const { return process_.pid(); }

 private:
  ExternalAgent(Process process, AgentLogFunc log, DiagnosticFunc diagnostic, AgentTimings timings);
  void startTasks();

  // Sends one request and waits for its reply; a reply with "ok" false is its reason as error.
  Result<AgentMessage> request(const Context& ctx, AgentCommand command);
  Result<AgentMessage> requestWithin(Duration limit, AgentCommand command);
  // The sequence the write left.
  Result<uint64_t> writeText(const Context& ctx, std::string_view text, std::string_view marker,
                             std::optional<uint64_t> expected);
  void readStdout();
  void readStderr();
  void waitExit();
  void handleLine(std::string line);
  void failAll(std::optional<Error> err);
  void emitLog(const std::string& level, const std::string& message) const;
  void queueEvent(Event event);

  Process process_;
  const AgentLogFunc log_;
  const DiagnosticFunc diagnostic_;
  const AgentTimings timings_;

  // Holding the one token is holding the right to write; a waiting writer honours its context.
  Channel<bool> writeToken_{1};
  std::mutex mu_;  // guards pending_ and the raising of closed_
  std::map<uint64_t, std::shared_ptr<Channel<AgentMessage>>> pending_;
  std::atomic<uint64_t> nextID_{0};
  std::atomic<uint64_t> sequence_{0};
  std::shared_ptr<Channel<Event>> events_ = std::make_shared<Channel<Event>>(kEventQueueSize);
  Channel<bool> closed_{1};  // closed once: the agent is unusable
  Channel<bool> exited_{1};  // closed once the process has ended and been reaped
  std::atomic<bool> closing_{false};
  // Last: its destructor waits for the readers and the exit waiter.
  TaskLauncher tasks_;
};

}  // namespace vrel::clipboardadapter
