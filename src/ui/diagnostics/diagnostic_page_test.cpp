#include "ui/diagnostics/diagnostic_page.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>

#include "base/command_line.h"
#include "base/testing_files.h"
#include "base/utf16.h"
#include "sessiondiag/recorder.h"
#include "sessiondiag/segments.h"
#include "sessiondiag/session_folder.h"
#include "ui/events/engine_events.h"
#include "ui/startup/ui_program_fixture.h"

namespace vrel::ui {
namespace {

constexpr char kTrace[] =
    R"({"utc":"2025-12-06T05:46:40.5Z","worker_pid":77,"id":3,"operation":"open","phase":"begin",)"
    R"("owner_pid":0,"owner":"unknown","sequence":9,"success":false})";

// The page driven on the test's own thread, which is the interface's main thread.
class DiagnosticPageTest : public UiProgramTest {
 protected:
  std::string root() const { return temp_.path() + "/local/Vrel Fernlink/Diagnostics"; }
  std::string text(int id) { return utf16::toUtf8(controlState(id).text); }
  void click(int id) { desktop_->sendMessage(main_, win::WM_COMMAND, id, 0); }
  void pump() {
    win::MSG msg;
    while (desktop_->peekMessage(msg, win::kNoWindow, 0, 0, win::PM_REMOVE)) desktop_->dispatchMessage(msg);
  }
  // Runs the queued events until the stop or export under way has reported.
  bool settled(App& app) {
    for (int i = 0; i < 30'000 && app.diagnosticBusy; ++i) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pump();  // the box the report raised
    return !app.diagnosticBusy;
  }
  // Each recorded line of the newest session, as "event data".
  std::vector<std::string> recorded() {
    std::vector<std::string> lines;
    std::istringstream in(readText(sessiondiag::Latest(root()) + "/events-0001.jsonl"));
    for (std::string line; std::getline(in, line);) {
      auto v = json::parse(line, json::Mode{});
      if (!v) continue;
      const json::Value* data = v->find("data");
      lines.push_back(*v->find("event")->asString() + (data ? " " + *json::encode(*data) : ""));
    }
    return lines;
  }
  static bool holds(const std::vector<std::string>& lines, std::string_view line) {
    return std::ranges::find(lines, line) != lines.end();
  }
  static bool holdsEvent(const std::vector<std::string>& lines, std::string_view event) {
    return std::ranges::any_of(lines, [&](const std::string& l) { return l == event || l.starts_with(std::string(event) + " "); });
  }
};

TEST_F(DiagnosticPageTest, ARecordingKeepsTheMetadataOfTheEventsAndStopsCleanly) {
  App& app = startOnThisThread();
  EXPECT_EQ(text(idDiagRecord), kDiagRecordText);
  EXPECT_EQ(text(idDiagStatus), kDiagStatusStopped);
  for (auto [id, label] : {std::pair{idDiagMark, "Marquer un incident"}, {idDiagExport, "Exporter la session…"},
                           {idDiagFolder, "Dossier des sessions"}}) {
    EXPECT_EQ(text(id), label);
  }
  click(idDiagRecord);
  ASSERT_TRUE(app.diagnostic);
  EXPECT_EQ(text(idDiagRecord), kDiagStopText);
  EXPECT_EQ(text(idDiagStatus), kDiagStatusRecording);
  for (const char* line :
       {R"({"event":"log","level":"info","message":"rien"})",
        R"({"event":"log","level":"warning","message":"clipboard busy C:\\secret"})",
        R"({"event":"snapshot","config":{"clipboard_text":true,"clipboard_history_days":7,"edge":"left","transfer_limit_mib":"x"}})",
        R"({"event":"pair_prompt","code":"123456"})", R"({"event":"node_stopped","reason":"exit status 1"})",
        R"({"event":"engine_ready","local":{"id":"l1"}})"}) {
    handleEngineLine(app, line);
  }
  handleEngineLine(app, std::string(R"({"event":"clipboard_diagnostic","detail":)") + kTrace + "}");
  handleEngineLine(app, R"({"event":"clipboard_diagnostic","detail":{"utc":"demain"}})");
  handleEngineLine(app, R"({"event":"diagnostic_capture","enabled":true,"ok":false})");
  EXPECT_EQ(text(idDiagStatus), kDiagStatusNoTraces);

  click(idDiagRecord);  // stop
  EXPECT_FALSE(app.diagnostic);
  EXPECT_TRUE(app.diagnosticBusy);
  EXPECT_EQ(text(idDiagRecord), kDiagRecordText);
  EXPECT_EQ(text(idDiagStatus), kDiagStatusStopping);
  click(idDiagRecord);  // ignored while the stop runs
  click(idDiagExport);
  EXPECT_FALSE(app.diagnostic);
  ASSERT_TRUE(settled(app));
  EXPECT_EQ(text(idDiagStatus), kDiagStatusKept);
  EXPECT_TRUE(desktop_->driver().shownBoxes().empty()) << "the export click while stopping did nothing";

  const std::vector<std::string> lines = recorded();
  EXPECT_TRUE(holdsEvent(lines, "session_started"));
  EXPECT_TRUE(holds(lines, R"(dariro_settings {"clipboard_history":false,"clipboard_shared":true,"sharing_requested":false})"));
  EXPECT_TRUE(holds(lines, R"(dariro_settings {"clipboard_history_days":7,"clipboard_text":true})"));
  EXPECT_TRUE(holdsEvent(lines, "dariro_warning"));
  EXPECT_TRUE(holdsEvent(lines, "node_stopped"));
  EXPECT_TRUE(holdsEvent(lines, "engine_ready"));
  EXPECT_TRUE(holds(lines, R"(diagnostic_capture {"enabled":true,"ok":false,"worker_present":null})"));
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("clipboard_api "); }), 1);
  EXPECT_TRUE(holdsEvent(lines, "session_stopped"));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("123456"), std::string::npos) << line;
    EXPECT_FALSE(line.starts_with("log")) << line;
  }
  quitOnThisThread();
  const std::vector<std::string> sent = commands();
  const auto captures = [&](bool on) {
    return std::ranges::count(sent, std::string(R"({"capture":)") + (on ? "true" : "false") +
                                        R"(,"command":"diagnostic_capture"})");
  };
  EXPECT_EQ(captures(true), 2) << "at the start and again at engine_ready";
  EXPECT_EQ(captures(false), 1);
}

TEST_F(DiagnosticPageTest, ASessionRecordedAcrossANodeRestartHoldsItsEndRestartAndReadiness) {
  App& app = startOnThisThread();
  click(idDiagRecord);
  ASSERT_TRUE(app.diagnostic);
  const auto until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 20'000 && !done(); ++i) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  const std::string capture = R"({"capture":true,"command":"diagnostic_capture"})";
  ASSERT_TRUE(until([&] { return std::ranges::count(commands(), capture) == 1; })) << "the first node took it";
  script("out {\"event\":\"engine_ready\",\"local\":{\"id\":\"l1\"}}\nrecord\n");  // the next run's
  ASSERT_EQ(::kill(app.node->nodePid(), SIGKILL), 0);
  ASSERT_TRUE(until([&] { return app.node->restartScheduled(); }));
  clock_.advance(500ms);
  ASSERT_TRUE(until([&] { return app.log.text().find(kMsgEngineReady) != std::string::npos; }));
  click(idDiagRecord);
  ASSERT_TRUE(settled(app));

  std::vector<std::string> order;
  for (const std::string& line : recorded()) {
    for (const char* name : {"node_stopped", "restart_node", "engine_ready"}) {
      if (line == name || line.starts_with(std::string(name) + " ")) order.emplace_back(name);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"node_stopped", "restart_node", "engine_ready"}));
  quitOnThisThread();
  EXPECT_EQ(std::ranges::count(commands(), capture), 2) << "at the start, and again for the new node";
}

TEST_F(DiagnosticPageTest, TheExportZipsTheNewestSessionAndSaysWhere) {
  App& app = startOnThisThread();
  desktop_->driver().scriptAnswers({win::IDOK, win::IDOK, win::IDOK});
  click(idDiagExport);  // nothing recorded yet
  click(idDiagMark);    // nothing recording
  click(idDiagRecord);
  click(idDiagMark);
  EXPECT_EQ(text(idDiagStatus), kDiagStatusMarked);
  click(idDiagExport);  // while recording: the running session
  EXPECT_TRUE(app.diagnosticBusy);
  EXPECT_EQ(text(idDiagStatus), kDiagStatusExporting);
  ASSERT_TRUE(settled(app));
  EXPECT_TRUE(app.diagnostic) << "the session keeps recording";
  EXPECT_EQ(text(idDiagStatus), kDiagStatusExported);

  const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(utf16::toUtf8(boxes[0].text), kDiagNoSession);
  EXPECT_EQ(boxes[0].type, win::MB_ICONINFORMATION);
  EXPECT_EQ(utf16::toUtf8(boxes[1].text), kDiagMarkFirst);
  const std::string said = utf16::toUtf8(boxes[2].text);
  ASSERT_TRUE(said.starts_with(kDiagReportSaved)) << said;
  const std::filesystem::path zip = said.substr(std::string(kDiagReportSaved).size());
  EXPECT_EQ(zip.parent_path(), root());
  EXPECT_TRUE(std::regex_match(zip.filename().string(), std::regex(R"(Vrel-diagnostic-\d{8}-\d{6}\.\d{3}\.zip)")))
      << zip;
  const std::string archive = readText(zip);
  EXPECT_NE(archive.find("events-0001.jsonl"), std::string::npos);
  EXPECT_NE(archive.find("LIRE-MOI.txt"), std::string::npos);
  EXPECT_TRUE(holdsEvent(recorded(), "user_crash_marker"));
  quitOnThisThread();
  EXPECT_FALSE(app.diagnostic);
  EXPECT_TRUE(holdsEvent(recorded(), "session_stopped")) << "the exit closes the running session";
}

TEST_F(DiagnosticPageTest, LinesDroppedBeforeARecordingAreReportedWithItsFirstEvent) {
  App& app = startOnThisThread();
  // Nobody drains the queue meanwhile: the lines past its capacity are dropped.
  const std::string line = R"({"event":"sharing","state":"idle"})";
  for (size_t i = 0; i < uinode::kEventQueueCapacity + 5; ++i) app.node->enqueueJSON(0, line);
  click(idDiagRecord);
  handleEngineLine(app, line);
  handleEngineLine(app, line);
  click(idDiagRecord);
  ASSERT_TRUE(settled(app));
  const std::vector<std::string> lines = recorded();
  const auto reports = std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("ui_events_dropped "); });
  EXPECT_EQ(reports, 1);
  const auto report = std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("ui_events_dropped "); });
  ASSERT_NE(report, lines.end());
  const auto count = json::parse(report->substr(std::string("ui_events_dropped ").size()), json::Mode{});
  ASSERT_TRUE(count);
  EXPECT_GE(count->find("count")->asNumber().value_or(0), 5) << *report;
  quitOnThisThread();
}

TEST_F(DiagnosticPageTest, TheSessionsFolderIsMadePrivateAndOpenedInTheExplorer) {
  startOnThisThread();
  click(idDiagFolder);
  struct stat info{};
  ASSERT_EQ(stat(root().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::vector<win::ShellRun> runs = desktop_->driver().shellRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].file, u"explorer.exe");
  EXPECT_EQ(splitWindowsArguments(utf16::toUtf8(runs[0].parameters)), std::vector<std::string>{root()})
      << "one argument, spaces and all: " << utf16::toUtf8(runs[0].parameters);
  quitOnThisThread();
}

TEST_F(DiagnosticPageTest, ARecordingThatCannotStartSaysWhyAndStaysStopped) {
  App& app = startOnThisThread();
  std::filesystem::create_directories(temp_.path() + "/local/Vrel Fernlink");
  writeText(root(), "a file where the folder goes");
  desktop_->driver().scriptAnswers({win::IDOK});
  click(idDiagRecord);
  EXPECT_FALSE(app.diagnostic);
  EXPECT_EQ(text(idDiagRecord), kDiagRecordText);
  const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(utf16::toUtf8(boxes[0].text).starts_with(kDiagStartFailed)) << utf16::toUtf8(boxes[0].text);
  EXPECT_EQ(boxes[0].type, win::MB_ICONWARNING);
  quitOnThisThread();
}

TEST_F(DiagnosticPageTest, ARecordingWithoutANodeToTraceTheClipboardSaysSo) {
  App& app = startOnThisThread();
  app.node->shutdown("");
  click(idDiagRecord);
  ASSERT_TRUE(app.diagnostic);
  EXPECT_EQ(text(idDiagStatus), kDiagStatusRecording);
  quitOnThisThread();
  EXPECT_TRUE(holdsEvent(recorded(), "clipboard_diagnostics_unavailable"));
}

TEST_F(DiagnosticPageTest, ARecorderThatFailsMidSessionSaysSoAndTheStopCallsItIncomplete) {
  App& app = startOnThisThread();
  click(idDiagRecord);
  ASSERT_TRUE(app.diagnostic);
  // The next segment's name is taken, so the recorder fails once the first one is full.
  const std::string session = sessiondiag::Latest(root());
  ASSERT_FALSE(session.empty());
  writeText(session + "/" + sessiondiag::segmentName(2), "");
  const std::string trace = std::string(R"({"event":"clipboard_diagnostic","detail":)") + kTrace + "}";
  for (int i = 0; i < 2'000'000 && !app.diagnostic->recorder->Error(); ++i) {
    handleEngineLine(app, trace);
    if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(app.diagnostic->recorder->Error());
  handleEngineLine(app, trace);
  EXPECT_TRUE(text(idDiagStatus).starts_with("Enregistrement interrompu : ")) << text(idDiagStatus);
  EXPECT_EQ(text(idDiagRecord), kDiagStopText) << "the person still stops it";
  click(idDiagRecord);
  ASSERT_TRUE(settled(app));
  EXPECT_EQ(text(idDiagStatus), kDiagStatusIncomplete);
  quitOnThisThread();
}

TEST(DiagnosticsRootTest, ComesFromTheLocalFolderElseTheCacheElseTheHomeNeverRelative) {
  struct Case {
    const char* name;
    const char* local;
    const char* cache;
    const char* home;
    std::string root;
  };
  const Case cases[] = {
      {"local folder", "/l", "/c", "/h", "/l/Vrel Fernlink/Diagnostics"},
      {"cache folder", "", "/c", "/h", "/c/Vrel Fernlink/Diagnostics"},
      {"relative cache ignored", "", "c", "/h", "/h/.cache/Vrel Fernlink/Diagnostics"},
      {"cache under home", nullptr, nullptr, "/h", "/h/.cache/Vrel Fernlink/Diagnostics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv local("LOCALAPPDATA", c.local), cache("XDG_CACHE_HOME", c.cache), home("HOME", c.home);
    EXPECT_EQ(diagnosticsRoot(), c.root);
  }
  ScopedEnv local("LOCALAPPDATA", ""), cache("XDG_CACHE_HOME", nullptr), home("HOME", nullptr);
  const std::filesystem::path root = diagnosticsRoot();
  EXPECT_TRUE(root.is_absolute()) << root;
  EXPECT_TRUE(root.string().ends_with("/Vrel Fernlink/Diagnostics")) << root;
}

}  // namespace
}  // namespace vrel::ui
