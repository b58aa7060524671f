#include "engine/clipboard/clipboard_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "clipboardadapter/fake_agent_test_support.h"

namespace vrel::engine {
namespace {

using clipboardadapter::Event;
using clipboardadapter::NativeWorker;

// A worker without the optional abilities.
class PlainWorker : public NativeWorker {
 public:
  Result<void> Close() override {
    ++closes;
    if (!closeError.empty()) return Error(closeError);
    events->close();
    return ok();
  }
  bool EventCurrent(const Event& event) const override { return event.LocalSequence != 0; }
  std::shared_ptr<Channel<Event>> Events() const override { return events; }
  uint64_t Sequence() const override { return sequence; }
  Result<uint64_t> WriteFiles(const Context&, std::string_view kind, const std::vector<std::string>& paths,
                              std::string_view, uint64_t expected) override {
    std::lock_guard lock(mu);
    writes.push_back(std::string(kind) + " " + paths.front() + " " + std::to_string(expected));
    return expected + 1;
  }
  Result<void> WriteText(const Context&, std::string_view text, std::string_view marker) override {
    std::lock_guard lock(mu);
    writes.push_back("text " + std::string(text) + " " + std::string(marker));
    return ok();
  }
  Result<uint64_t> WriteTextExpecting(const Context&, std::string_view text, std::string_view marker,
                                      uint64_t expected) override {
    std::lock_guard lock(mu);
    writes.push_back("text " + std::string(text) + " " + std::string(marker) + " " + std::to_string(expected));
    return expected + 1;
  }

  std::shared_ptr<Channel<Event>> events = std::make_shared<Channel<Event>>(32);
  std::atomic<uint64_t> sequence{0};
  std::atomic<int> closes{0};
  std::string closeError;
  std::mutex mu;
  std::vector<std::string> writes;
};

class FullWorker final : public PlainWorker,
                         public clipboardadapter::DiagnosticsSwitch,
                         public clipboardadapter::FileRenamePromptSwitch,
                         public clipboardadapter::ImageWriter {
 public:
  Result<void> SetDiagnostics(bool on) override {
    diagnostics.push_back(on);
    return diagnosticsError.empty() ? ok() : Result<void>(Error(diagnosticsError));
  }
  Result<void> SetFileRenamePrompt(bool on) override {
    prompts.push_back(on);
    return promptError.empty() ? ok() : Result<void>(Error(promptError));
  }
  Result<void> WriteImageBytes(const Context&, std::string_view bytes) override {
    std::lock_guard lock(mu);
    writes.push_back("image " + std::string(bytes));
    return ok();
  }
  std::vector<bool> diagnostics;
  std::vector<bool> prompts;
  std::string diagnosticsError;
  std::string promptError;
};

// Hands out the workers a test prepared, in order; a start beyond them fails.
struct Starts {
  std::vector<std::shared_ptr<PlainWorker>> workers;
  size_t started = 0;
  ClipboardController::StartWorker func() {
    return [this]() -> Result<std::shared_ptr<NativeWorker>> {
      if (started == workers.size()) return Error("agent cannot start");
      return std::shared_ptr<NativeWorker>(workers[started++]);
    };
  }
};

struct Logs {
  std::mutex mu;
  std::vector<std::string> lines;
  clipboardadapter::AgentLogFunc func() {
    return [this](const std::string& level, const std::string& message) {
      std::lock_guard lock(mu);
      lines.push_back(level + " " + message);
    };
  }
};

Event receiveWithin(Channel<Event>& events) {
  CancelSource limit(Context::background(), Deadline::after(systemClock(), 10s));
  auto event = events.receive(limit.context());
  EXPECT_TRUE(event) << event.error().text();
  return event ? *event : Event{};
}

TEST(ClipboardController, OffStartsNothingAndEveryWriteIsDisabled) {
  Starts starts;
  auto [controller, started] = ClipboardController::NewController(starts.func(), false, nullptr);
  EXPECT_TRUE(started);
  EXPECT_EQ(starts.started, 0u);
  EXPECT_FALSE(controller->Enabled());
  const Context ctx = Context::background();
  const auto failure = [](const auto& write) { return write ? std::optional<Error>() : write.error(); };
  for (const std::optional<Error>& write :
       {failure(controller->WriteText(ctx, "a", "")), failure(controller->WriteTextAtSequence(ctx, "a", "", 0)),
        failure(controller->WriteFiles(ctx, "files", {"/a"}, "", 0)), failure(controller->WriteImageBytes(ctx, "x"))}) {
    ASSERT_TRUE(write);
    EXPECT_TRUE(write->is(ErrDisabled));
    EXPECT_EQ(write->text(), "presse-papiers partagé désactivé");
  }
}

TEST(ClipboardController, GenerationsCountStartsAndStopsAndOnTwiceStartsOnce) {
  Starts starts{.workers = {std::make_shared<FullWorker>(), std::make_shared<FullWorker>()}};
  auto [controller, started] = ClipboardController::NewController(starts.func(), true, nullptr);
  ASSERT_TRUE(started);
  EXPECT_TRUE(controller->SetEnabled(true));
  EXPECT_EQ(starts.started, 1u);
  EXPECT_EQ(controller->Generation(), 1u);
  EXPECT_TRUE(controller->SetEnabled(false));
  EXPECT_EQ(starts.workers[0]->closes, 1);
  EXPECT_EQ(controller->Generation(), 2u);
  EXPECT_TRUE(controller->SetEnabled(true));
  EXPECT_EQ(controller->Generation(), 3u);
  EXPECT_TRUE(controller->SetEnabled(false));
  // A failed start leaves the counter and the controller off.
  auto refused = controller->SetEnabled(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "agent cannot start");
  EXPECT_EQ(controller->Generation(), 4u);
  EXPECT_FALSE(controller->Enabled());
}

TEST(ClipboardController, EventsCarryTheirGenerationAndGoStaleAtARestart) {
  auto first = std::make_shared<FullWorker>();
  auto second = std::make_shared<FullWorker>();
  Starts starts{.workers = {first, second}};
  auto [controller, started] = ClipboardController::NewController(starts.func(), true, nullptr);
  ASSERT_TRUE(started);

  first->events->trySend(Event{.Kind = "text", .Text = "a", .LocalSequence = 5});
  const Event early = receiveWithin(*controller->Events());
  EXPECT_EQ(early.LocalSequence, (1ull << 32) | 5);
  EXPECT_TRUE(controller->EventCurrent(early));

  ASSERT_TRUE(controller->SetEnabled(false));
  EXPECT_FALSE(controller->EventCurrent(early));
  ASSERT_TRUE(controller->SetEnabled(true));
  second->events->trySend(Event{.Kind = "text", .Text = "b", .LocalSequence = 5});
  const Event late = receiveWithin(*controller->Events());
  EXPECT_EQ(late.LocalSequence, (3ull << 32) | 5);
  EXPECT_FALSE(controller->EventCurrent(early));  // same agent sequence, older worker
  EXPECT_TRUE(controller->EventCurrent(late));
  // The worker's own judgement still counts.
  EXPECT_FALSE(controller->EventCurrent(Event{.Kind = "unsupported", .LocalSequence = 3ull << 32}));
}

TEST(ClipboardController, WritesOfAnEarlierGenerationAreRefused) {
  auto first = std::make_shared<FullWorker>();
  auto second = std::make_shared<FullWorker>();
  Starts starts{.workers = {first, second}};
  auto [controller, started] = ClipboardController::NewController(starts.func(), true, nullptr);
  ASSERT_TRUE(started);
  const Context ctx = Context::background();

  first->sequence = 0x1'0000'0007;  // only the agent's low 32 bits travel
  const uint64_t expected = controller->Sequence();
  EXPECT_EQ(expected, (1ull << 32) | 7);
  // The sequence a write left comes back with its generation.
  EXPECT_EQ(controller->WriteFiles(ctx, "files", {"/a"}, "m", expected).value(), (1ull << 32) | 8);
  EXPECT_TRUE(controller->WriteText(ctx, "hé", "mk"));
  EXPECT_EQ(controller->WriteTextAtSequence(ctx, "reçu", "mk", expected).value(), (1ull << 32) | 8);
  EXPECT_TRUE(controller->WriteImageBytes(ctx, "png"));
  EXPECT_EQ(first->writes,
            (std::vector<std::string>{"files /a 7", "text hé mk", "text reçu mk 7", "image png"}));

  ASSERT_TRUE(controller->SetEnabled(false));
  EXPECT_EQ(controller->Sequence(), 2ull << 32);
  ASSERT_TRUE(controller->SetEnabled(true));
  auto staleFiles = controller->WriteFiles(ctx, "files", {"/a"}, "m", expected);
  ASSERT_FALSE(staleFiles);
  EXPECT_EQ(staleFiles.error().text(), kErrStaleTransfer);
  auto staleOff = controller->WriteFiles(ctx, "files", {"/a"}, "m", 2ull << 32);
  ASSERT_FALSE(staleOff);
  EXPECT_EQ(staleOff.error().text(), kErrStaleTransfer);
  auto staleText = controller->WriteTextAtSequence(ctx, "x", "", expected);
  ASSERT_FALSE(staleText);
  EXPECT_EQ(staleText.error().text(), kErrStaleText);
  EXPECT_TRUE(second->writes.empty());
}

TEST(ClipboardController, ImagesNeedAWorkerThatWritesThem) {
  Starts starts{.workers = {std::make_shared<PlainWorker>()}};
  auto [controller, started] = ClipboardController::NewController(starts.func(), true, nullptr);
  ASSERT_TRUE(started);
  auto refused = controller->WriteImageBytes(Context::background(), "png");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kErrNoImageWrites);
}

TEST(ClipboardController, SwitchesReachEveryNewWorker) {
  auto first = std::make_shared<FullWorker>();
  auto second = std::make_shared<FullWorker>();
  auto third = std::make_shared<FullWorker>();
  Starts starts{.workers = {first, second, third}};
  Logs logs;
  auto [controller, started] = ClipboardController::NewController(starts.func(), true, logs.func());
  ASSERT_TRUE(started);

  // Diagnostics refused by the running worker stay asked for the next one.
  first->diagnosticsError = "busy";
  EXPECT_FALSE(controller->SetDiagnostics(true));
  // A refused rename prompt keeps the switch off.
  first->promptError = "no prompt";
  EXPECT_FALSE(controller->SetFileRenamePrompt(true));
  ASSERT_TRUE(controller->SetEnabled(false));
  ASSERT_TRUE(controller->SetEnabled(true));
  EXPECT_EQ(second->diagnostics, std::vector<bool>{true});
  EXPECT_TRUE(second->prompts.empty());

  // A prompt that a new worker refuses is only a warning; refused diagnostics close it.
  EXPECT_TRUE(controller->SetFileRenamePrompt(true));
  ASSERT_TRUE(controller->SetEnabled(false));
  third->promptError = "dialog failed";
  third->diagnosticsError = "trace writer failed";
  auto refused = controller->SetEnabled(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "trace writer failed");
  EXPECT_EQ(third->closes, 1);
  EXPECT_FALSE(controller->Enabled());
  third->diagnosticsError.clear();
  starts.workers.push_back(third);
  ASSERT_TRUE(controller->SetEnabled(true));
  std::lock_guard lock(logs.mu);
  EXPECT_EQ(logs.lines, std::vector<std::string>{"warning Renommage au collage indisponible : dialog failed"});
}

TEST(ClipboardController, AWorkerThatDoesNotCloseIsRetriedBeforeAnythingStarts) {
  auto stuck = std::make_shared<FullWorker>();
  auto next = std::make_shared<FullWorker>();
  Starts starts{.workers = {stuck, next}};
  auto [controller, started] = ClipboardController::NewController(starts.func(), true, nullptr);
  ASSERT_TRUE(started);
  stuck->closeError = "clipboard worker did not exit";
  auto stopped = controller->SetEnabled(false);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "arrêt du presse-papiers : clipboard worker did not exit");
  EXPECT_FALSE(controller->Enabled());
  EXPECT_FALSE(controller->SetEnabled(true));
  EXPECT_EQ(starts.started, 1u);
  stuck->closeError.clear();
  EXPECT_TRUE(controller->SetEnabled(true));
  EXPECT_EQ(stuck->closes, 3);
  EXPECT_EQ(starts.started, 2u);
}

TEST(ClipboardController, CloseIsFinalAndEndsTheEventQueueAfterItsEvents) {
  auto worker = std::make_shared<FullWorker>();
  Starts starts{.workers = {worker}};
  auto [controller, started] = ClipboardController::NewController(starts.func(), true, nullptr);
  ASSERT_TRUE(started);
  worker->events->trySend(Event{.Kind = "unsupported", .LocalSequence = 1});
  while (controller->Events()->size() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(controller->Close());
  EXPECT_TRUE(controller->Close());
  EXPECT_EQ(worker->closes, 1);
  EXPECT_EQ(receiveWithin(*controller->Events()).LocalSequence, (1ull << 32) | 1);
  auto end = controller->Events()->receive(Context::background());
  EXPECT_TRUE(!end && end.error().is(kClosed));
  auto refused = controller->SetEnabled(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kErrControllerClosed);
}

// Over the agent client and the scripted agent: a dead agent stays until off and on replace it.
TEST(ClipboardControllerWithAgent, OffThenOnReplacesADeadAgent) {
  clipboardadapter::FakeAgentScript dies({"expect", "reply", "sleep 50", "exit 1"});
  clipboardadapter::FakeAgentScript lives({"expect", "reply"});
  clipboardadapter::LogRecorder log;
  int starts = 0;
  auto start = [&]() -> Result<std::shared_ptr<NativeWorker>> {
    const auto& script = starts++ == 0 ? dies : lives;
    // The ping bounds the agent's start, which takes seconds under Wine on a loaded machine.
    return std::shared_ptr<NativeWorker>(TRY(clipboardadapter::ExternalAgent::NewExternalAgent(
        script.path(), log.func(), {}, clipboardadapter::AgentTimings{.ping = 30s})));
  };
  auto [controller, started] = ClipboardController::NewController(start, true, log.func());
  ASSERT_TRUE(started) << started.error().text();

  // Once the agent is gone its requests fail, and switching on again changes nothing.
  Result<void> write = ok();
  for (int i = 0; i < 200 && write; ++i) {
    write = controller->WriteText(Context::background(), "a", "");
    if (write) std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(write);
  EXPECT_TRUE(controller->Enabled());
  EXPECT_TRUE(controller->SetEnabled(true));
  EXPECT_EQ(starts, 1);

  ASSERT_TRUE(controller->SetEnabled(false));
  ASSERT_TRUE(controller->SetEnabled(true));
  EXPECT_EQ(starts, 2);
  EXPECT_TRUE(controller->WriteText(Context::background(), "a", ""));
  EXPECT_TRUE(controller->Close());
}

}  // namespace
}  // namespace vrel::engine
