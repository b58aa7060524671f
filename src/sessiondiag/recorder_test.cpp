#include "sessiondiag/recorder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"
#include "sessiondiag/segments.h"
#include "sessiondiag/trace.h"

namespace vrel::sessiondiag {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The segment files of a session in order, each split into its lines (line feeds kept).
std::vector<std::vector<std::string>> segmentLines(const std::string& dir) {
  std::vector<std::vector<std::string>> segments;
  for (int n = 1; fs::exists(fs::path(dir) / segmentName(n)); ++n) {
    const std::string text = readText(fs::path(dir) / segmentName(n));
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    segments.push_back(std::move(lines));
  }
  return segments;
}

std::vector<std::string> allLines(const std::string& dir) {
  std::vector<std::string> lines;
  for (auto& segment : segmentLines(dir)) lines.insert(lines.end(), segment.begin(), segment.end());
  return lines;
}

std::string eventOf(const std::string& line) {
  auto v = json::parse(line, json::kStrict);
  if (!v) return "unparsable: " + line;
  const json::Value* event = v->find("event");
  return event != nullptr && event->asString() != nullptr ? *event->asString() : "no event: " + line;
}

// Holds the recorder's writer back while closed.
class WriterGate {
 public:
  void close() {
    std::lock_guard lock(mu_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  std::function<void()> hook() {
    return [this] {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return open_; });
    };
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
};

class RecorderTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> start(Options options = {}) {
    options.clock = &clock;
    auto r = Start(root, "1.2.3", std::move(options));
    if (!r) {
      ADD_FAILURE() << r.error().text();
      return nullptr;
    }
    return *r;
  }

  TempFolder folder;
  std::string root = folder.path() + "/Vrel Fernlink/Diagnostics";
  ManualClock clock;  // wall time 2025-12-06T05:46:40Z
};

TEST_F(RecorderTest, StartWritesAndFlushesSessionStartedFirst) {
  auto r = start();
  ASSERT_TRUE(r);
  expectMode(root, 0700);
  EXPECT_EQ(fs::path(r->Dir()).parent_path(), fs::path(root));
  EXPECT_TRUE(fs::path(r->Dir()).filename().string().starts_with("20251206T054640Z-"));

  // Flushed before Start returns: on disk with the writer still running.
  EXPECT_EQ(readText(fs::path(r->Dir()) / kFirstSegmentName),
            R"({"utc":"2025-12-06T05:46:40Z","elapsed_ms":0,"event":"session_started",)"
            R"("data":{"limit_bytes":268435456,"privacy":"metadata_only","schema":1,"version":"1.2.3"}})"
            "\n");
  EXPECT_TRUE(r->Close());
}

TEST_F(RecorderTest, LimitsBelowTheMinimumAreRefusedBeforeAnythingIsMade) {
  struct Case {
    int64_t limit;
    int64_t segment;
    bool accepted;
  };
  const Case cases[] = {{1023, 0, false}, {0, 511, false}, {-1, 0, false}, {1024, 512, true}, {0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("limit {} segment {}", c.limit, c.segment));
    auto r = Start(root, "v", Options{.Limit = c.limit, .Segment = c.segment, .clock = &clock});
    if (!c.accepted) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), kInvalidLimitsText);
      EXPECT_FALSE(fs::exists(root));
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE((*r)->Close());
    fs::remove_all(root);
  }
}

TEST_F(RecorderTest, ARootOverTwoGibibytesIsRefused) {
  fs::create_directories(root + "/old");
  std::ofstream(root + "/old/events-0001.jsonl").close();
  fs::resize_file(root + "/old/events-0001.jsonl", 2LL << 30);
  auto r = start();
  ASSERT_TRUE(r) << "exactly 2 GiB is accepted";
  ASSERT_TRUE(r->Close());

  // The new session's own lines now put the tree over the bound.
  auto refused = Start(root, "1.2.3", Options{.clock = &clock});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kRootTooLargeText);
  EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 2) << "no new session folder";
}

TEST_F(RecorderTest, LinesCarryTimeElapsedEventAndDataInThatOrder) {
  auto r = start();
  ASSERT_TRUE(r);
  clock.advance(1500ms + 999us);
  r->Record("marker");
  r->Record("map", std::map<std::string, int>{{"b", 2}, {"a", 1}});
  Trace trace;
  trace.utc = clock.wallNow();
  trace.workerPid = 41;
  trace.id = 3;
  trace.operation = "get_data";
  trace.phase = "end";
  trace.ownerPid = 7;
  trace.owner = "other";
  trace.sequence = 9;
  trace.format = 13;
  trace.durationMs = 2;
  trace.success = true;
  r->Record("clipboard_diagnostic", trace);
  r->Record("text", std::string("<&>"));
  ASSERT_TRUE(r->Close());

  const auto lines = allLines(r->Dir());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], R"({"utc":"2025-12-06T05:46:41.500999Z","elapsed_ms":1500,"event":"marker"})" "\n");
  EXPECT_EQ(lines[2], R"({"utc":"2025-12-06T05:46:41.500999Z","elapsed_ms":1500,"event":"map","data":{"a":1,"b":2}})" "\n");
  EXPECT_EQ(lines[3], R"({"utc":"2025-12-06T05:46:41.500999Z","elapsed_ms":1500,"event":"clipboard_diagnostic",)"
                      R"("data":{"utc":"2025-12-06T05:46:41.500999Z","worker_pid":41,"id":3,"operation":"get_data",)"
                      R"("phase":"end","owner_pid":7,"owner":"other","sequence":9,"format":13,"duration_ms":2,)"
                      R"("success":true}})" "\n");
  EXPECT_EQ(lines[4], R"({"utc":"2025-12-06T05:46:41.500999Z","elapsed_ms":1500,"event":"text","data":"\u003c\u0026\u003e"})" "\n");
  EXPECT_EQ(lines[5], R"({"utc":"2025-12-06T05:46:41.500999Z","elapsed_ms":1500,"event":"session_stopped"})" "\n");
}

TEST_F(RecorderTest, OversizedAndUnencodableLinesAreCountedAndReportedBeforeTheNextLine) {
  WriterGate gate;
  auto r = start(Options{.beforeWriterTakes = gate.hook()});
  ASSERT_TRUE(r);
  // Sized so that the encoded object is exactly 16,384 bytes, the longest line accepted.
  const std::string prefix = R"({"utc":"2025-12-06T05:46:40Z","elapsed_ms":0,"event":"big","data":")";
  const std::string longest(kMaxLineBytes - prefix.size() - 2, 'x');
  gate.close();
  r->Record("big", longest);
  r->Record("big", longest + "x");
  r->Record("nan", std::numeric_limits<double>::quiet_NaN());
  gate.open();
  ASSERT_TRUE(r->Close());

  const auto lines = allLines(r->Dir());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], R"({"utc":"2025-12-06T05:46:40Z","elapsed_ms":0,"event":"events_dropped","data":{"count":2}})" "\n");
  EXPECT_EQ(lines[2].size(), kMaxLineBytes + 1);
  EXPECT_EQ(lines[2], prefix + longest + "\"}\n");
  EXPECT_EQ(eventOf(lines[3]), "session_stopped");
}

TEST_F(RecorderTest, AFullQueueNeverBlocksAndTheLossIsReportedFirst) {
  WriterGate gate;
  auto r = start(Options{.beforeWriterTakes = gate.hook()});
  ASSERT_TRUE(r);
  gate.close();
  for (int i = 0; i < 3000; ++i) r->Record("tick", i);
  gate.open();
  ASSERT_TRUE(r->Flush());
  r->Record("after");
  ASSERT_TRUE(r->Close());

  const auto lines = allLines(r->Dir());
  ASSERT_EQ(lines.size(), 1 + 1 + kQueuePlaces + 2);
  EXPECT_EQ(eventOf(lines[0]), "session_started");
  EXPECT_EQ(lines[1], R"({"utc":"2025-12-06T05:46:40Z","elapsed_ms":0,"event":"events_dropped","data":{"count":952}})" "\n");
  for (size_t i = 0; i < kQueuePlaces; ++i) {
    ASSERT_EQ(lines[2 + i], fmt::format(R"({{"utc":"2025-12-06T05:46:40Z","elapsed_ms":0,"event":"tick","data":{}}})" "\n", i));
  }
  EXPECT_EQ(eventOf(lines[2 + kQueuePlaces]), "after");
  EXPECT_EQ(eventOf(lines.back()), "session_stopped");
}

TEST_F(RecorderTest, ANewSegmentOnlyWhenTheCurrentOneHasContent) {
  auto r = start(Options{.Segment = 512});
  ASSERT_TRUE(r);
  for (int i = 0; i < 10; ++i) r->Record("small", i);
  r->Record("large", std::string(600, 'x'));
  r->Record("small", 10);
  ASSERT_TRUE(r->Close());

  const auto segments = segmentLines(r->Dir());
  ASSERT_GE(segments.size(), 4u);
  std::vector<std::string> events;
  for (size_t n = 0; n < segments.size(); ++n) {
    SCOPED_TRACE(segmentName(static_cast<int>(n + 1)));
    const std::string text = readText(fs::path(r->Dir()) / segmentName(static_cast<int>(n + 1)));
    ASSERT_FALSE(segments[n].empty());
    if (segments[n].size() > 1) {
      EXPECT_LE(text.size(), 512u);
    }
    expectMode(fs::path(r->Dir()) / segmentName(static_cast<int>(n + 1)), 0600);
    for (const std::string& line : segments[n]) {
      ASSERT_TRUE(line.ends_with('\n')) << "a line spans two files";
      events.push_back(eventOf(line));
    }
  }
  const std::vector<std::string> want = {"session_started", "small", "small", "small", "small", "small", "small",
                                         "small", "small", "small", "small", "large", "small", "session_stopped"};
  EXPECT_EQ(events, want);
  // The line longer than a segment has one of its own.
  const auto& large = *std::find_if(segments.begin(), segments.end(),
                                    [](const auto& s) { return eventOf(s.front()) == "large"; });
  EXPECT_EQ(large.size(), 1u);
}

TEST_F(RecorderTest, TheSessionLimitStopsRecordingWithoutSessionStopped) {
  auto r = start(Options{.Limit = 1024, .Segment = 512});
  ASSERT_TRUE(r);
  for (int i = 0; i < 20; ++i) r->Record("tick", i);
  const auto flushed = r->Flush();
  ASSERT_FALSE(flushed);
  EXPECT_TRUE(flushed.error().is(ErrLimit));
  EXPECT_EQ(flushed.error().text(), "limite de 256 Mio atteinte ; démarrer une nouvelle session");
  ASSERT_TRUE(r->Error());
  EXPECT_TRUE(r->Error()->is(ErrLimit));

  const auto before = allLines(r->Dir());
  r->Record("refused");
  const auto closed = r->Close();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().is(ErrLimit));
  const auto again = r->Close();
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(ErrLimit));

  const auto lines = allLines(r->Dir());
  EXPECT_EQ(lines, before) << "nothing written after the limit";
  size_t total = 0;
  for (const std::string& line : lines) {
    total += line.size();
    EXPECT_NE(eventOf(line), "session_stopped");
    EXPECT_NE(eventOf(line), "refused");
  }
  EXPECT_LE(total, 1024u);
  EXPECT_GT(total + 60, 1024u) << "lines were written up to the limit";
  const fs::path note = fs::path(r->Dir()) / kRecordingErrorName;
  EXPECT_EQ(readText(note), "limite de 256 Mio atteinte ; démarrer une nouvelle session");
  expectMode(note, 0600);
}

TEST_F(RecorderTest, AStorageFailureKeepsWhatWasWrittenAndLeavesTheStorageNote) {
  auto r = start(Options{.Segment = 512});
  ASSERT_TRUE(r);
  std::ofstream(fs::path(r->Dir()) / segmentName(2), std::ios::binary) << "someone else's\n";  // the next segment cannot be made
  for (int i = 0; i < 10; ++i) r->Record("tick", i);
  const auto flushed = r->Flush();
  ASSERT_FALSE(flushed);
  EXPECT_TRUE(flushed.error().is(kExist)) << flushed.error().text();
  EXPECT_FALSE(flushed.error().is(ErrLimit));
  r->Record("refused");
  const auto closed = r->Close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), flushed.error().text());

  const auto first = segmentLines(r->Dir()).front();
  ASSERT_GE(first.size(), 2u);
  for (const std::string& line : first) EXPECT_TRUE(line.ends_with('\n'));
  EXPECT_EQ(eventOf(first.back()), "tick");
  EXPECT_EQ(readText(fs::path(r->Dir()) / segmentName(2)), "someone else's\n");
  EXPECT_EQ(readText(fs::path(r->Dir()) / kRecordingErrorName),
            "Écriture du diagnostic interrompue (erreur de stockage ou d’accès). Les événements précédents sont "
            "conservés.");
}

TEST_F(RecorderTest, AFaultOfTheWriterEndsTheSessionWithoutLeavingAnyoneWaiting) {
  std::atomic<bool> fault = false;
  auto r = start(Options{.beforeWriterTakes = [&] {
    if (fault) throw std::runtime_error("broken");
  }});
  ASSERT_TRUE(r);
  fault = true;
  r->Record("one");
  const auto flushed = r->Flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().text(), "diagnostic writer failed: broken");
  const auto closed = r->Close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "diagnostic writer failed: broken");
  EXPECT_EQ(readText(fs::path(r->Dir()) / kRecordingErrorName),
            "Écriture du diagnostic interrompue (erreur de stockage ou d’accès). Les événements précédents sont "
            "conservés.");
}

TEST_F(RecorderTest, CloseIsFinalAndHarmlessTwice) {
  auto r = start();
  ASSERT_TRUE(r);
  r->Record("one");
  ASSERT_TRUE(r->Close());
  EXPECT_EQ(waitFirst({&r->Done()}, Deadline::never()), 0u);
  const std::string written = readText(fs::path(r->Dir()) / kFirstSegmentName);
  r->Record("late");
  EXPECT_TRUE(r->Close());
  EXPECT_TRUE(r->Flush());
  EXPECT_FALSE(r->Error());
  EXPECT_EQ(readText(fs::path(r->Dir()) / kFirstSegmentName), written) << "nothing after the close";
  EXPECT_FALSE(fs::exists(fs::path(r->Dir()) / kRecordingErrorName));
  EXPECT_EQ(eventOf(allLines(r->Dir()).back()), "session_stopped");
}

TEST_F(RecorderTest, RecordsFromManyTasksAreWrittenWhole) {
  auto r = start(Options{.Segment = 4096});
  ASSERT_TRUE(r);
  std::vector<std::thread> tasks;
  for (int t = 0; t < 4; ++t) {
    tasks.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        r->Record("tick", std::map<std::string, int>{{"task", t}, {"i", i}});
        if (i % 50 == 0) {
          EXPECT_TRUE(r->Flush());
        }
      }
    });
  }
  for (auto& t : tasks) t.join();
  ASSERT_TRUE(r->Close());
  std::map<int, int> next;
  for (const std::string& line : allLines(r->Dir())) {
    auto v = json::parse(line, json::kStrict);
    ASSERT_TRUE(v) << line;
    if (eventOf(line) != "tick") continue;
    const int task = static_cast<int>(*v->find("data")->find("task")->asNumber());
    EXPECT_EQ(*v->find("data")->find("i")->asNumber(), next[task]++) << "order within one task";
  }
  EXPECT_EQ(next, (std::map<int, int>{{0, 200}, {1, 200}, {2, 200}, {3, 200}}));
}

}  // namespace
}  // namespace vrel::sessiondiag
