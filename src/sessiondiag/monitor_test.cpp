// The monitor beside a recording: process samples and their changes, and the event-log query
// with its overlapping windows, failures and one-at-a-time rule. Time is a manual clock; the
// process list and PowerShell are the stand-in's, set and scripted by each test.
#include "sessiondiag/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "base/format.h"
#include "base/testing_env.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "win/errors.h"
#include "win/system_version.h"

namespace vrel::sessiondiag {
namespace {

namespace fs = std::filesystem;

struct Line {
  std::string event;
  std::string data;  // the data as written; empty when absent
};

std::vector<Line> sessionLines(const std::string& dir) {
  std::vector<Line> lines;
  std::ifstream in(fs::path(dir) / kFirstSegmentName);
  for (std::string text; std::getline(in, text);) {
    const json::Value v = json::parse(text, json::kStrict).value();
    Line line{*v.find("event")->asString(), ""};
    if (const json::Value* data = v.find("data")) {
      json::Writer w;
      w.value(*data);
      line.data = std::move(w).finish().value();
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<Line> only(const std::vector<Line>& lines, std::string_view event) {
  std::vector<Line> out;
  for (const Line& l : lines) {
    if (l.event == event) out.push_back(l);
  }
  return out;
}

win::SimulatedProcess process(uint32_t pid, std::u16string exe, uint64_t created) {
  return win::SimulatedProcess{.pid = pid, .exeFile = std::move(exe), .created = created, .kernel = 30, .user = 12,
                               .handles = 150, .workingSet = 4096, .privateBytes = 2048};
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { recorder = Start(folder.path(), "1.0", Options{.clock = &clock}).value(); }

  void startMonitor() {
    monitor = StartMonitor(recorder, MonitorOptions{.clock = &clock, .processes = &processes, .programs = &programs});
  }

  // The session's lines once `count` lines of `event` are written; fails after 10 s.
  std::vector<Line> waitFor(std::string_view event, size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Line> lines;
    while (std::chrono::steady_clock::now() < until) {
      (void)recorder->Flush();
      lines = sessionLines(recorder->Dir());
      if (only(lines, event).size() >= count) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "no " << count << " lines of " << event;
    return lines;
  }

  void scriptRows(std::string output) {
    programs.script(u"powershell.exe", win::ScriptedRun{.output = std::move(output)});
  }

  // The window start that the n-th query asked for.
  std::string queriedFrom(size_t n) {
    const auto runs = programs.runs();
    if (runs.size() <= n) return "(no run)";
    const std::string script = utf16::toUtf8(runs[n].arguments.back());
    const size_t at = script.find("Parse('") + 7;
    return script.substr(at, script.find('\'', at) - at);
  }

  ScopedEnv version{win::kSystemVersionVariable, "10.0.19045"};
  TempFolder folder;
  ManualClock clock;
  win::SimulatedProcessList processes;
  win::ScriptedSystemPrograms programs;
  std::shared_ptr<Recorder> recorder;
  std::unique_ptr<Monitor> monitor;
};

TEST(ProcessKind, WatchedProgramsByTheirImageName) {
  struct Case {
    std::u16string_view exe;
    std::string_view kind;
  };
  const Case cases[] = {
      {u"ArchiCAD.exe", "archicad"},       {u"ARCHICAD 27.EXE", "archicad"}, {u"archicad.dll", ""},
      {u"GSReport.exe", "gsreport"},       {u"gsreport2.exe", ""},          {u"gsreport.exe.bak", ""},
      {u"vrel-sync-node.exe", "vrel"},     {u"VrelDariroUI-1.0.exe", "vrel"}, {u"Vrel Fernlink.exe", "vrel"},
      {u"vrel-sync-node", ""},             {u"explorer.exe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf16::toUtf8(c.exe));
    EXPECT_EQ(processKind(c.exe), c.kind);
  }
}

TEST_F(MonitorTest, SamplesTellWhichProcessesCameAndWent) {
  processes.setProcesses(std::vector<win::SimulatedProcess>{
      process(10, u"ArchiCAD.exe", 1000), process(11, u"explorer.exe", 1001), process(12, u"vrel-sync-node.exe", 1002),
      {.pid = 13, .exeFile = u"GSReport.exe", .accessDenied = true}});
  startMonitor();
  auto lines = waitFor("process_sample", 1);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1].event, "windows_version");
  EXPECT_EQ(lines[1].data, R"({"architecture":"amd64","build":19045,"major":10,"minor":0})");
  const std::string archicad =
      R"({"pid":10,"kind":"archicad","working_set_bytes":4096,"private_bytes":2048,"cpu_100ns":42,"handles":150,)"
      R"("created_100ns":1000,"metrics_ok":true})";
  const std::string gsreport =
      R"({"pid":13,"kind":"gsreport","working_set_bytes":0,"private_bytes":0,"cpu_100ns":0,"handles":0,)"
      R"("created_100ns":0,"metrics_ok":false})";
  auto observed = only(lines, "process_observed");
  ASSERT_EQ(observed.size(), 3u);
  EXPECT_EQ(observed[0].data, archicad);
  EXPECT_TRUE(observed[1].data.starts_with(R"({"pid":12,"kind":"vrel")"));
  EXPECT_EQ(observed[2].data, gsreport);
  EXPECT_EQ(only(lines, "process_sample")[0].data, "[" + observed[0].data + "," + observed[1].data + "," + gsreport + "]");
  EXPECT_TRUE(only(lines, "process_disappeared").empty());

  // ArchiCAD restarted under the same pid, the node ended, another started.
  processes.setProcesses(std::vector<win::SimulatedProcess>{
      process(10, u"ArchiCAD.exe", 5000), {.pid = 13, .exeFile = u"GSReport.exe", .accessDenied = true},
      process(14, u"VrelSyncNode-1.0.exe", 5001)});
  clock.advance(kSampleInterval);
  lines = waitFor("process_sample", 2);
  observed = only(lines, "process_observed");
  ASSERT_EQ(observed.size(), 5u);
  EXPECT_TRUE(observed[3].data.starts_with(R"({"pid":10,)")) << observed[3].data;
  EXPECT_TRUE(observed[4].data.starts_with(R"({"pid":14,"kind":"vrel")")) << observed[4].data;
  std::vector<std::string> gone;
  for (const Line& l : only(lines, "process_disappeared")) gone.push_back(l.data);
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(gone, (std::vector<std::string>{R"({"kind":"archicad","note":"exit_or_crash_not_determined","pid":10})",
                                            R"({"kind":"vrel","note":"exit_or_crash_not_determined","pid":12})"}));
  // No event-log query before its first minute.
  EXPECT_TRUE(programs.runs().empty());
  EXPECT_EQ(processes.openHandles(), 0u);
}

TEST_F(MonitorTest, AFailedSampleKeepsThePreviousOne) {
  processes.setProcesses(std::vector<win::SimulatedProcess>{process(10, u"ArchiCAD.exe", 1000)});
  startMonitor();
  waitFor("process_sample", 1);
  processes.failCall("Process32NextW", win::ERROR_ACCESS_DENIED);
  clock.advance(kSampleInterval);
  waitFor("process_sample_failed", 1);
  EXPECT_EQ(processes.openHandles(), 0u);  // the snapshot is closed after a failure too

  // Compared with the sample before the failure: nothing came or went until ArchiCAD ends.
  clock.advance(kSampleInterval);
  auto lines = waitFor("process_sample", 2);
  EXPECT_EQ(only(lines, "process_observed").size(), 1u);
  processes.setProcesses(std::vector<win::SimulatedProcess>{});
  clock.advance(kSampleInterval);
  lines = waitFor("process_sample", 3);
  EXPECT_EQ(only(lines, "process_disappeared").size(), 1u);
  EXPECT_EQ(only(lines, "process_sample").back().data, "null");
}

TEST_F(MonitorTest, CountersThatCannotBeReadLeaveTheRestOfTheProcess) {
  processes.setProcesses(std::vector<win::SimulatedProcess>{process(10, u"ArchiCAD.exe", 1000)});
  // The memory counters' function is missing on this system.
  processes.failCall("GetProcessMemoryInfo", win::ERROR_PROC_NOT_FOUND, 0);
  startMonitor();
  const auto lines = waitFor("process_sample", 1);
  EXPECT_EQ(only(lines, "process_observed").at(0).data,
            R"({"pid":10,"kind":"archicad","working_set_bytes":0,"private_bytes":0,"cpu_100ns":42,"handles":150,)"
            R"("created_100ns":1000,"metrics_ok":false})");
}

TEST_F(MonitorTest, OverlappingQueriesRecordEachFaultOnce) {
  processes.setProcesses(std::vector<win::SimulatedProcess>{});
  startMonitor();
  // Queries as the page's stop task runs them, after the task ended: its own minute ticker
  // asks nothing meanwhile.
  monitor->Stop();
  const WallTime started = recorder->Started();
  scriptRows(
      R"({"rows":[{"record_id":7,"event_id":1001,"utc":"2025-12-06T05:47:00.0000000Z","application":"ArchiCAD.exe",)"
      R"("ModuleName":"ntdll.dll","ExceptionCode":"c0000005"},)"
      R"({"record_id":8,"event_id":1000,"utc":"2025-12-06T05:48:00.0000000Z","application":"GSReport.exe"}],"scanned":2})"
      "\r\n");
  clock.advance(200s);
  monitor->CollectEvents(Context::background(clock));
  auto lines = waitFor("windows_events_query", 1);
  auto faults = only(lines, "windows_application_fault");
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].data,
            R"({"ExceptionCode":"c0000005","ModuleName":"ntdll.dll","application":"ArchiCAD.exe","event_id":1001,)"
            R"("record_id":7,"utc":"2025-12-06T05:47:00.0000000Z"})");
  EXPECT_EQ(only(lines, "windows_events_query")[0].data,
            R"({"lookback_seconds":200,"max_results":256,"new_events":2,"ok":true,"possibly_truncated":false})");
  const auto runs = programs.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, u"powershell.exe");
  EXPECT_EQ(runs[0].creationFlags, win::CREATE_NO_WINDOW);
  ASSERT_EQ(runs[0].arguments.size(), 5u);
  EXPECT_EQ(std::vector(runs[0].arguments.begin(), runs[0].arguments.begin() + 4),
            (std::vector<std::u16string>{u"-NoLogo", u"-NoProfile", u"-NonInteractive", u"-Command"}));
  // The first query covers the whole session.
  EXPECT_EQ(queriedFrom(0), formatTime(started));

  // The next one overlaps the last by two minutes: record 8 again is not recorded again.
  scriptRows(R"({"rows":[{"record_id":8,"event_id":1000,"application":"GSReport.exe"},)"
             R"({"record_id":9,"event_id":1002,"application":"ArchiCAD.exe"}],"scanned":256})");
  clock.advance(100s);
  monitor->TryCollectEvents(Context::background(clock));
  lines = waitFor("windows_events_query", 2);
  EXPECT_EQ(queriedFrom(1), formatTime(started + 80s));
  faults = only(lines, "windows_application_fault");
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_TRUE(faults[2].data.find(R"("record_id":9)") != std::string::npos);
  EXPECT_EQ(only(lines, "windows_events_query")[1].data,
            R"({"lookback_seconds":220,"max_results":256,"new_events":1,"ok":true,"possibly_truncated":true})");

  // No event in the window.
  scriptRows(R"({"rows":[],"scanned":0})");
  monitor->CollectEvents(Context::background(clock));
  lines = waitFor("windows_events_query", 3);
  EXPECT_TRUE(only(lines, "windows_events_query")[2].data.find(R"("new_events":0,"ok":true,"possibly_truncated":false)") !=
              std::string::npos);
}

TEST_F(MonitorTest, FailedQueriesAreRecordedAndLeaveTheWindowWhereItWas) {
  processes.setProcesses(std::vector<win::SimulatedProcess>{});
  startMonitor();
  monitor->Stop();
  const WallTime started = recorder->Started();
  scriptRows(R"({"rows":[],"scanned":0})");
  clock.advance(300s);
  monitor->CollectEvents(Context::background(clock));  // the window now starts at 180 s

  struct Case {
    const char* name;
    win::ScriptedRun run;
  };
  const Case cases[] = {
      {"the log query failed", win::ScriptedRun{.exitCode = 2, .output = ""}},
      {"not JSON", win::ScriptedRun{.output = "Get-WinEvent : access denied"}},
      {"no row list", win::ScriptedRun{.output = R"({"scanned":3})"}},
      {"a row that is no object", win::ScriptedRun{.output = R"({"rows":[7],"scanned":1})"}},
      {"cannot start", win::ScriptedRun{.output = "", .startError = win::ERROR_ACCESS_DENIED}},
      {"past its time limit", win::ScriptedRun{.output = R"({"rows":[],"scanned":0})",
                                               .running = [this](const Context& ctx) {
                                                 clock.advance(kQueryLimit);
                                                 EXPECT_TRUE(ctx.done());
                                               }}},
  };
  size_t queries = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    programs.script(u"powershell.exe", c.run);
    monitor->CollectEvents(Context::background(clock));
    const auto lines = waitFor("windows_events_query", ++queries);
    EXPECT_EQ(only(lines, "windows_events_query").back().data, R"({"ok":false})");
    EXPECT_EQ(queriedFrom(queries - 1), formatTime(started + 180s));
  }
  // Nothing scripted: PowerShell is missing on this computer.
  monitor->CollectEvents(Context::background(clock));
  EXPECT_EQ(only(waitFor("windows_events_query", ++queries), "windows_events_query").back().data, R"({"ok":false})");
}

TEST_F(MonitorTest, OneQueryAtATime) {
  processes.setProcesses(std::vector<win::SimulatedProcess>{});
  startMonitor();
  std::latch running(1), release(1);
  std::atomic<bool> firstEnded = false;
  programs.script(u"powershell.exe", win::ScriptedRun{.output = R"({"rows":[],"scanned":0})",
                                                      .running = [&](const Context&) {
                                                        running.count_down();
                                                        release.wait();
                                                        firstEnded = true;
                                                      }});
  std::atomic<bool> secondAfterFirst = false;
  programs.script(u"powershell.exe", win::ScriptedRun{.output = R"({"rows":[],"scanned":0})",
                                                      .running = [&](const Context&) { secondAfterFirst = firstEnded.load(); }});
  std::thread first([&] { monitor->CollectEvents(Context::background(clock)); });
  running.wait();
  // The marker's query gives way at once; the stop's waits and then runs its own.
  monitor->TryCollectEvents(Context::background(clock));
  EXPECT_EQ(programs.runs().size(), 1u);
  std::thread second([&] { monitor->CollectEvents(Context::background(clock)); });
  release.count_down();
  first.join();
  second.join();
  EXPECT_EQ(programs.runs().size(), 2u);
  EXPECT_TRUE(secondAfterFirst);
}

TEST_F(MonitorTest, TheMinuteTickerQueriesAndStopEndsTheTask) {
  processes.setProcesses(std::vector<win::SimulatedProcess>{});
  startMonitor();
  waitFor("process_sample", 1);
  scriptRows(R"({"rows":[],"scanned":0})");
  clock.advance(kQueryInterval);
  waitFor("windows_events_query", 1);
  EXPECT_EQ(programs.runs().size(), 1u);
  EXPECT_FALSE(monitor->Done().ready());
  monitor->Stop();
  EXPECT_TRUE(monitor->Done().ready());
}

TEST(MonitorLimit, ARecorderThatFailedEndsTheTaskByItsNextSample) {
  TempFolder folder;
  ManualClock clock;
  auto recorder = Start(folder.path(), "1.0", Options{.Limit = 1024, .Segment = 512, .clock = &clock}).value();
  win::SimulatedProcessList processes;
  std::vector<win::SimulatedProcess> many;
  for (uint32_t pid = 100; pid < 110; ++pid) many.push_back(process(pid, u"ArchiCAD.exe", pid));
  processes.setProcesses(many);
  win::ScriptedSystemPrograms programs;
  auto monitor = StartMonitor(recorder, MonitorOptions{.clock = &clock, .processes = &processes, .programs = &programs});
  // The first sample's lines pass the limit.
  for (int i = 0; i < 5000 && !recorder->Error(); ++i) {
    (void)recorder->Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(recorder->Error());
  clock.advance(kSampleInterval);
  EXPECT_EQ(waitFirst({&monitor->Done()}, Deadline::after(systemClock(), 10s)), 0u);
}

}  // namespace
}  // namespace vrel::sessiondiag
