#include "clipboardagent/tracing.h"

#include <gtest/gtest.h>

#include "clipboardagent/agent_test_support.h"
#include "clipboardagent/clipboard_access.h"
#include "win/constants.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::clipboardagent {
namespace {

using test_support::LineSink;

// The diagnostic records among the output lines, decoded.
std::vector<sessiondiag::Trace> tracesIn(const std::vector<std::string>& lines) {
  std::vector<sessiondiag::Trace> traces;
  for (const std::string& line : lines) {
    const json::Value v = json::parse(line, json::kStrict).value();
    EXPECT_EQ(*v.find("event")->asString(), "diagnostic") << line;
    EXPECT_EQ(v.asObject()->size(), 2u) << line;
    sessiondiag::Trace t;
    EXPECT_TRUE(json::decodeValue(*v.find("diagnostic"), json::kStrict, t)) << line;
    traces.push_back(std::move(t));
  }
  return traces;
}

win::DesktopOptions agentProcess() {
  win::DesktopOptions options;
  options.processId = 3100;
  return options;
}

class TracingTest : public ::testing::Test {
 protected:
  TracingTest() : desktop(win::Desktop::create(agentProcess())), output(std::make_shared<Output>(sink)) {
    tracer.emplace(*desktop, output, systemClock());
    window = desktop->createWindowEx(0, u"STATIC", u"", 0, 0, 0, 0, 0, win::HWND_MESSAGE, win::HINSTANCE{}).value();
    access.emplace(*desktop, *tracer, window, desktop->registerClipboardFormat(u"VrelDariroClipboardOriginV1").value(),
                   [](Duration) {});
  }
  // Every record written once the writer has finished.
  std::vector<sessiondiag::Trace> finish() {
    tracer->finish(5s);
    return tracesIn(sink.lines());
  }
  win::Driver& driver() { return desktop->driver(); }

  std::shared_ptr<win::Desktop> desktop;
  LineSink sink;
  std::shared_ptr<Output> output;
  std::optional<Tracer> tracer;
  win::HWND window{};
  std::optional<ClipboardAccess> access;
};

TEST_F(TracingTest, ReadOfATextRecordsEachCall) {
  const win::OtherProgram archicad{4200, u"C:\\Program Files\\Graphisoft\\ARCHICAD 27\\ArchiCAD.exe"};
  ASSERT_TRUE(driver().copy({{win::clipboardText("abc")}}, archicad));
  const win::DWORD sequence = driver().clipboard().sequence;
  tracer->setEnabled(true);
  ASSERT_TRUE(access->readClipboard());
  const auto traces = finish();

  struct Expected {
    std::string_view operation;
    std::string_view phase;
  };
  const std::vector<Expected> expected{{"open", "begin"},        {"open", "end"},        {"get_data", "begin"},
                                       {"get_data", "end"},      {"global_size", "begin"}, {"global_size", "end"},
                                       {"close", "begin"},       {"close", "end"}};
  ASSERT_EQ(traces.size(), expected.size());
  for (size_t i = 0; i < traces.size(); ++i) {
    SCOPED_TRACE(i);
    const sessiondiag::Trace& t = traces[i];
    EXPECT_EQ(t.operation, expected[i].operation);
    EXPECT_EQ(t.phase, expected[i].phase);
    EXPECT_EQ(t.id, i / 2 + 1);
    EXPECT_EQ(t.workerPid, 3100u);
    EXPECT_EQ(t.ownerPid, 4200u);
    EXPECT_EQ(t.owner, "archicad");
    EXPECT_EQ(t.sequence, sequence);
    EXPECT_EQ(t.success, t.phase == "end");
    EXPECT_EQ(t.errorCode, 0u);
    EXPECT_EQ(t.dropped, 0u);
    EXPECT_GE(t.durationMs, 0);
    EXPECT_NE(t.utc, WallTime{});
  }
  EXPECT_EQ(traces[1].formats, (std::vector<uint32_t>{win::CF_UNICODETEXT}));
  EXPECT_TRUE(traces[0].formats.empty());
  EXPECT_EQ(traces[2].format, win::CF_UNICODETEXT);
  EXPECT_EQ(traces[3].format, win::CF_UNICODETEXT);
  EXPECT_EQ(traces[4].format, 0u);
  EXPECT_EQ(traces[5].format, win::CF_UNICODETEXT);
  EXPECT_EQ(traces[5].bytes, 8u);  // "abc" and the NUL
  EXPECT_EQ(traces[4].bytes, 0u);
}

TEST_F(TracingTest, FailedOpensAndOwners) {
  const win::OtherProgram holder{4300, u"C:\\Tools\\clipmgr.exe"};
  ASSERT_TRUE(driver().copy({{win::clipboardText("x")}}, holder));
  ASSERT_TRUE(driver().holdClipboard(std::nullopt, holder));
  tracer->setEnabled(true);
  ASSERT_FALSE(access->openClipboard());
  driver().releaseClipboard();
  const auto traces = finish();
  ASSERT_EQ(traces.size(), 16u);
  for (size_t i = 0; i < traces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(traces[i].operation, "open");
    EXPECT_EQ(traces[i].phase, i % 2 == 0 ? "begin" : "end");
    EXPECT_EQ(traces[i].id, i / 2 + 1);
    EXPECT_FALSE(traces[i].success);
    EXPECT_TRUE(traces[i].formats.empty());
    EXPECT_EQ(traces[i].errorCode, i % 2 == 0 ? 0u : win::ERROR_ACCESS_DENIED);
    EXPECT_EQ(traces[i].owner, "other");
    EXPECT_EQ(traces[i].ownerPid, 4300u);
  }
}

TEST_F(TracingTest, OwnerCategoriesOfTheClipboardOwner) {
  EXPECT_EQ(tracer->clipboardOwner().category, "unknown");
  EXPECT_EQ(tracer->clipboardOwner().processId, 0u);
  ASSERT_TRUE(driver().copy({{win::clipboardText("x")}}, {4400, u"C:\\Vrel\\vrel-sync-node.exe"}));
  EXPECT_EQ(tracer->clipboardOwner().category, "vrel");
  ASSERT_TRUE(driver().copy({{win::clipboardText("x")}}, {4500, u"C:\\x\\Archicad.EXE"}));
  EXPECT_EQ(tracer->clipboardOwner().category, "archicad");
  desktop->failCall("QueryFullProcessImageNameW", win::ERROR_ACCESS_DENIED);
  const Tracer::Owner unreadable = tracer->clipboardOwner();
  EXPECT_EQ(unreadable.category, "unknown");
  EXPECT_EQ(unreadable.processId, 4500u);
  driver().endProcess(4500);  // its window, and with it the ownership, goes
  EXPECT_EQ(tracer->clipboardOwner().category, "unknown");
}

TEST_F(TracingTest, ChangesAndTheSwitch) {
  tracer->recordChange(5, 1, 0);  // off: nothing
  tracer->setEnabled(true);
  ASSERT_TRUE(driver().copy({{win::clipboardText("x")}}, {4400, u"C:\\Vrel\\vrel-sync-node.exe"}));
  tracer->recordChange(7, 12, 3);
  ASSERT_FALSE(tracer->closeClipboard());  // not open
  tracer->setEnabled(false);
  ASSERT_TRUE(access->openClipboard());
  ASSERT_TRUE(tracer->closeClipboard());
  tracer->recordChange(8, 1, 0);
  const auto traces = finish();
  ASSERT_EQ(traces.size(), 3u);
  const sessiondiag::Trace& change = traces[0];
  EXPECT_EQ(change.operation, "change");
  EXPECT_EQ(change.phase, "observed");
  EXPECT_EQ(change.owner, "");
  EXPECT_EQ(change.ownerPid, 0u);
  EXPECT_EQ(change.sequence, 7u);
  EXPECT_EQ(change.bytes, 12u);
  EXPECT_EQ(change.count, 3);
  EXPECT_TRUE(change.success);
  EXPECT_EQ(change.id, 1u);
  EXPECT_EQ(traces[1].operation, "close");
  EXPECT_EQ(traces[1].id, 2u);
  EXPECT_EQ(traces[2].phase, "end");
  EXPECT_FALSE(traces[2].success);
  EXPECT_EQ(traces[2].errorCode, win::ERROR_CLIPBOARD_NOT_OPEN);
  const std::string changeLine = sink.lines()[0];
  EXPECT_NE(changeLine.find(R"("owner_pid":0,"owner":"","sequence":7,"bytes":12,"count":3,"success":true})"),
            std::string::npos)
      << changeLine;
}

TEST_F(TracingTest, RecordsOverAFullQueueAreDroppedAndCounted) {
  sink.gate(false);  // the node does not read
  tracer->setEnabled(true);
  constexpr int kProduced = 600;
  for (int i = 0; i < kProduced; ++i) tracer->recordChange(static_cast<win::DWORD>(i + 1), 0, 0);
  sink.gate(true);
  // One more once the writer has room again carries what was dropped since.
  while (sink.lines().size() < kTraceQueuePlaces) std::this_thread::sleep_for(1ms);
  tracer->recordChange(1000, 0, 0);
  const auto traces = finish();
  uint64_t dropped = 0;
  for (const auto& t : traces) dropped += t.dropped;
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(traces.size() + dropped, kProduced + 1u);
  EXPECT_EQ(traces.back().sequence, 1000u);
  // The writer may take a record before the producer stops, so the drops can be told in more
  // than one record; the last always tells those since the queue filled again.
  EXPECT_GT(traces.back().dropped, 0u);
}

}  // namespace
}  // namespace vrel::clipboardagent
