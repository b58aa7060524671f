#include "clipboardadapter/external_agent.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "clipboardadapter/fake_agent_test_support.h"

namespace vrel::clipboardadapter {
namespace {

// The ping bounds the agent's start, which takes seconds under Wine on a loaded machine.
constexpr AgentTimings kQuick{.ping = 30s, .diagnostics = 2s, .filePrompt = 3s, .closeGrace = 200ms, .killWait = 2s};

// The script's first two directives answer the start-up ping.
std::vector<std::string> afterPing(std::vector<std::string> rest) {
  rest.insert(rest.begin(), {"expect", "reply"});
  return rest;
}

std::unique_ptr<ExternalAgent> start(const FakeAgentScript& script, LogRecorder& log,
                                     std::vector<DiagnosticFunc> diagnostics = {}) {
  auto agent = ExternalAgent::NewExternalAgent(script.path(), log.func(), std::move(diagnostics), kQuick);
  EXPECT_TRUE(agent) << agent.error().text();
  return agent ? std::move(*agent) : nullptr;
}

bool alive(pid_t pid) { return processExists(pid); }

Context within(CancelSource& source) { return source.context(); }

TEST(ExternalAgentStart, PingsFirstAndNamesItsParent) {
  FakeAgentScript script({"expect", "echo", "args", "reply"});
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);
  EXPECT_EQ(log.message("info", "ping"), R"({"command":"ping","request_id":1})");
  EXPECT_EQ(log.message("info", "--json-agent"), "--json-agent --parent-pid " + std::to_string(currentProcessId()));
  EXPECT_TRUE(agent->Close());
}

TEST(ExternalAgentStart, Failures) {
  LogRecorder log;
  auto empty = ExternalAgent::NewExternalAgent("", log.func());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), kErrPathRequired);

  auto missing = ExternalAgent::NewExternalAgent("/nonexistent/vrel-clipboard-agent", log.func());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("start clipboard agent: ")) << missing.error().text();

  FakeAgentScript refuses({"expect", "fail Presse-papiers occupé"});
  auto refused = ExternalAgent::NewExternalAgent(refuses.path(), log.func(), {}, kQuick);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Presse-papiers occupé");

  FakeAgentScript exits({"exit 2"});
  auto exited = ExternalAgent::NewExternalAgent(exits.path(), log.func(), {}, kQuick);
  ASSERT_FALSE(exited);
  // Which one depends on when the exit is seen: before the ping, while writing it (the pipe
  // is closed), or while waiting for its reply.
  const std::string& text = exited.error().text();
  EXPECT_TRUE(text == kErrClosedDuringRequest || text == kErrWorkerUnavailable || text == kErrAgentClosed ||
              text.starts_with("write pipe: "))
      << text;
}

TEST(ExternalAgentStart, AnUnansweredPingFailsWithinItsLimitAndTheAgentIsEnded) {
  TempFolder folder;
  const std::string pidFile = folder.path() + "/pid";
  FakeAgentScript script({"pidfile " + pidFile, "expect", "hang"});
  LogRecorder log;
  AgentTimings timings = kQuick;
  timings.ping = 200ms;
  const MonoTime begin = systemClock().now();
  auto agent = ExternalAgent::NewExternalAgent(script.path(), log.func(), {}, timings);
  ASSERT_FALSE(agent);
  EXPECT_TRUE(agent.error().is(kDeadlineExceeded)) << agent.error().text();
  EXPECT_LT(systemClock().now() - begin, 8s);
  // The hanging agent ignored the end of its input and was killed. A start slower than the
  // limit (Wine on a loaded machine) ends the agent before it writes its id: no file comes.
  pid_t pid = 0;
  for (int i = 0; i < 200 && pid == 0; ++i) {
    std::ifstream(pidFile) >> pid;
    if (pid == 0) std::this_thread::sleep_for(10ms);
  }
  if (pid != 0) {
    EXPECT_FALSE(alive(pid));
  }
}

TEST(ExternalAgentRequests, RepliesAreMatchedByIdNotByOrder) {
  FakeAgentScript script(afterPing({"expect", "echo", "expect", "echo",
                                    R"(raw {"request_id":3,"reason":"three"})",
                                    R"(raw {"request_id":2,"reason":"two","event":"change"})"}));
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);
  auto first = std::async(std::launch::async, [&] { return agent->WriteText(Context::background(), "a", "A"); });
  ASSERT_TRUE(log.waitFor("info", R"("request_id":2)"));
  auto second = agent->WriteText(Context::background(), "b", "B");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "three");
  auto firstResult = first.get();
  ASSERT_FALSE(firstResult);
  EXPECT_EQ(firstResult.error().text(), "two");
  // A line with both a request id and an event is only a reply.
  EXPECT_EQ(agent->Events()->size(), 0u);
}

TEST(ExternalAgentRequests, WritesCarryTheirPayloadsAndTheirChecks) {
  FakeAgentScript script(afterPing({"expect", "echo", "reply", "expect", "echo", "reply", "expect", "echo", "reply"}));
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);
  EXPECT_TRUE(agent->WriteText(Context::background(), "hé", "vrel:1"));
  EXPECT_TRUE(agent->WriteFiles(Context::background(), "image", {"/tmp/a.png"}, "", 0));
  EXPECT_TRUE(agent->SetDiagnostics(false));
  EXPECT_EQ(log.message("info", "write_text"),
            R"({"command":"write_text","request_id":2,"text_b64":"aMOp","marker":"vrel:1"})");
  EXPECT_EQ(log.message("info", "write_files"),
            R"({"expected_sequence":0,"kind":"image","paths":["/tmp/a.png"],"command":"write_files","request_id":3})");
  EXPECT_EQ(log.message("info", "configure_diagnostics"), R"({"command":"configure_diagnostics","request_id":4})");

  const auto refusal = [](const auto& result) { return result ? std::string("accepted") : result.error().text(); };
  struct Case {
    std::string name;
    std::string refusal;
    std::string_view error;
  };
  const std::vector<Case> refused = {
      {"text not UTF-8", refusal(agent->WriteText(Context::background(), "\xc3", "")), kErrTextNotUtf8},
      {"text too long", refusal(agent->WriteText(Context::background(), std::string(kMaxTextBytes + 1, 'a'), "")),
       kErrTextTooLong},
      {"empty image", refusal(agent->WriteImageBytes(Context::background(), "")), kErrImageSize},
      {"unknown kind", refusal(agent->WriteFiles(Context::background(), "text", {"/a"}, "", 0)), kErrInvalidFiles},
      {"no paths", refusal(agent->WriteFiles(Context::background(), "files", {}, "", 0)), kErrInvalidFiles},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.refusal, c.error);
  }
}

// The engine acts on two refusals of the agent: a newer local copy, and a clipboard that
// another program holds open.
TEST(ExternalAgentRequests, AReceivedTextCarriesItsExpectedSequenceAndRefusalsTheirKind) {
  FakeAgentScript script(afterPing({"expect", "echo", "fail Le presse-papiers local a changé pendant le transfert",
                                    "expect", "fail presse-papiers Windows occupé: Access is denied.", "expect",
                                    "fail autre chose"}));
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);
  auto changed = agent->WriteTextExpecting(Context::background(), "reçu", "vrel:2", 17);
  EXPECT_EQ(log.message("info", "write_text"),
            R"({"expected_sequence":17,"command":"write_text","request_id":2,"text_b64":"cmXDp3U","marker":"vrel:2"})");
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().is(kLocalClipboardChanged));
  auto held = agent->WriteText(Context::background(), "x", "");
  ASSERT_FALSE(held);
  EXPECT_TRUE(held.error().is(kClipboardHeld));
  EXPECT_EQ(held.error().text(), "presse-papiers Windows occupé: Access is denied.");
  auto other = agent->WriteText(Context::background(), "y", "");
  ASSERT_FALSE(other);
  EXPECT_FALSE(other.error().is(kLocalClipboardChanged) || other.error().is(kClipboardHeld));
}

TEST(ExternalAgentRequests, TimeLimitsDropLateRepliesAndEndedContextsSendNothing) {
  FakeAgentScript script(afterPing({"expect", "sleep 400", "reply", "expect", "echo", "reply"}));
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);

  CancelSource ended(Context::background());
  ended.cancel();
  auto cancelled = agent->WriteText(within(ended), "x", "");
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(kCancelled));

  CancelSource short_(Context::background(), Deadline::after(systemClock(), 100ms));
  auto late = agent->WriteText(within(short_), "y", "");
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(kDeadlineExceeded)) << late.error().text();

  // The cancelled request took no id; the late reply to id 2 reaches nobody.
  EXPECT_TRUE(agent->WriteText(Context::background(), "z", ""));
  EXPECT_NE(log.message("info", "write_text").find(R"("request_id":3)"), std::string::npos);
}

TEST(ExternalAgentOutput, ChangesAreQueuedAndTheOldestDroppedBeyond32) {
  FakeAgentScript script(afterPing({R"(repeat 40 {"event":"change","kind":"unsupported","sequence":{i}})",
                                    R"(raw {"event":"change","text_b64":"YQ==","bytes":1,"sequence":41})",
                                    R"(raw {"event":"log","level":"info","message":"done"})"}));
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);
  ASSERT_TRUE(log.waitFor("info", "done"));
  EXPECT_TRUE(log.waitFor("warning", kLogChangeRejected));
  std::vector<uint64_t> sequences;
  while (auto event = agent->Events()->tryReceive()) sequences.push_back(event->LocalSequence);
  ASSERT_EQ(sequences.size(), kEventQueueSize);
  EXPECT_EQ(sequences.front(), 9u);
  EXPECT_EQ(sequences.back(), 40u);
  // A rejected change still moves the sequence.
  EXPECT_EQ(agent->Sequence(), 41u);
}

TEST(ExternalAgentOutput, LogsDiagnosticsInvalidLinesAndStandardError) {
  std::vector<json::Value> traces;
  std::mutex tracesMu;
  FakeAgentScript script(afterPing({"raw not json", R"(raw {"event":"diagnostic","diagnostic":{"id":7,"phase":"end"}})",
                                    "stderr agent trouble", R"(raw {"event":"log","level":"warning","message":"after"})"}));
  LogRecorder log;
  auto agent = start(script, log, {[&](const json::Value& trace) {
                       std::lock_guard lock(tracesMu);
                       traces.push_back(trace);
                     }});
  ASSERT_TRUE(agent);
  ASSERT_TRUE(log.waitFor("warning", "after"));
  EXPECT_TRUE(log.waitFor("warning", "clipboard worker: agent trouble"));
  EXPECT_EQ(log.message("error", "invalid"), kLogInvalidJson);
  std::lock_guard lock(tracesMu);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(json::encode(traces[0]).value(), R"({"id":7,"phase":"end"})");
}

TEST(ExternalAgentOutput, ALineOfExactlyTheLimitIsRead) {
  FakeAgentScript script(afterPing({"long " + std::to_string(kOutputLineLimit),
                                    R"(raw {"event":"log","level":"warning","message":"next"})"}));
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);
  EXPECT_TRUE(log.waitFor("warning", "next"));
  EXPECT_TRUE(agent->WriteText(Context::background(), "still served", ""));
}

TEST(ExternalAgentEnd, AnExitFailsEveryWaitingRequest) {
  FakeAgentScript script(afterPing({"expect", "sleep 100", "exit 3"}));
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);
  auto waiting = agent->WriteText(Context::background(), "x", "");
  ASSERT_FALSE(waiting);
  EXPECT_TRUE(waiting.error().text() == kErrClosedDuringRequest || waiting.error().text() == kErrWorkerUnavailable)
      << waiting.error().text();
  auto after = agent->WriteText(Context::background(), "y", "");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text(), kErrAgentClosed);
  auto end = agent->Events()->receive(Context::background());
  EXPECT_TRUE(!end && end.error().is(kClosed));

  // Once the agent is reaped, Close has nothing to wait for.
  for (int i = 0; i < 2000 && alive(agent->pid()); ++i) std::this_thread::sleep_for(5ms);
  const MonoTime begin = systemClock().now();
  EXPECT_TRUE(agent->Close());
  EXPECT_LT(systemClock().now() - begin, kQuick.closeGrace);
}

TEST(ExternalAgentEnd, CloseEndsAnAgentThatStopsAtTheEndOfItsInput) {
  FakeAgentScript script(afterPing({}));
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);
  const pid_t pid = agent->pid();
  EXPECT_TRUE(agent->Close());
  EXPECT_FALSE(alive(pid));
  EXPECT_TRUE(agent->Close());  // the second does nothing
}

TEST(ExternalAgentEnd, CloseKillsAnAgentThatIgnoresTheEndOfItsInput) {
  FakeAgentScript script(afterPing({"hang"}));
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);
  const pid_t pid = agent->pid();
  const MonoTime begin = systemClock().now();
  EXPECT_TRUE(agent->Close());
  EXPECT_GE(systemClock().now() - begin, kQuick.closeGrace);
  EXPECT_FALSE(alive(pid));
}

TEST(ExternalAgentOutput, AnOverlongLineIsSkippedAndTheAgentStillServed) {
  // Lines over the limit, one of them many times the reader's buffer, between lines that count.
  FakeAgentScript script(afterPing({"long " + std::to_string(kOutputLineLimit + 1),
                                    R"(raw {"event":"change","text_b64":"YQ","bytes":1,"sequence":5})",
                                    "long " + std::to_string(3 * kOutputLineLimit),
                                    R"(raw {"event":"log","level":"warning","message":"after"})"}));
  LogRecorder log;
  auto agent = start(script, log);
  ASSERT_TRUE(agent);
  // 24 MiB of lines to pass over, at a sanitized build's pace on a loaded machine.
  ASSERT_TRUE(log.waitFor("warning", "after", 60s));
  EXPECT_TRUE(log.message("warning", kLogLineSkipped).find("line exceeds the limit") != std::string::npos)
      << log.message("warning", kLogLineSkipped);
  auto change = agent->Events()->receive(Context::background());
  ASSERT_TRUE(change);
  EXPECT_EQ(change->Text, "a");
  EXPECT_TRUE(agent->WriteText(Context::background(), "still served", ""));
  EXPECT_TRUE(agent->Close());
}

}  // namespace
}  // namespace vrel::clipboardadapter
