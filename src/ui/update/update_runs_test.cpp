#include "ui/update/update_runs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing_env.h"
#include "base/testing_files.h"
#include "base/utf16.h"
#include "base/utf8.h"
#include "installlayout/payload_names.h"
#include "ui/events/engine_events.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/update/update_client_run.h"
#include "ui/window/control_ids.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

namespace fs = std::filesystem;

constexpr char kAvailable[] =
    R"({"ok":true,"result":{"available":true,"version":"9.9.9","notes":"","manifest_url":"https://u.test/m.json"}})";

class UpdateRunsTest : public UiProgramTest {
 protected:
  // Runs what the interface's thread has been sent: the result lines among them.
  void pump() {
    win::MSG msg;
    while (desktop_->peekMessage(msg, win::kNoWindow, 0, 0, win::PM_REMOVE)) desktop_->dispatchMessage(msg);
  }
  // Until the check or download under way has been handled.
  void settle(App& app) {
    for (int i = 0; i < 20'000 && app.updateInProgress; ++i) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(app.updateInProgress);
    pump();  // the box the result raised
  }
  std::vector<std::string> boxTexts() {
    std::vector<std::string> texts;
    for (const win::ShownBox& b : desktop_->driver().shownBoxes()) texts.push_back(utf16::toUtf8(b.text));
    return texts;
  }
  std::string buttonText() { return utf16::toUtf8(controlState(idNavUpdates).text); }
  void line(App& app, const std::string& text) {
    handleEngineLine(app, text);
    pump();  // the boxes it raised
  }
  static std::string checkResult(bool manual, std::string_view client) {
    ClientRun run{.output = std::string(client)};
    return updateResultLine(run, {{"event", json::Value::string("update_check_result")},
                                  {"manual", json::Value::boolean(manual)}});
  }

  ScopedEnv tmp_{"TMPDIR", (temp_.path() + "/tmp").c_str()};
};

TEST(UpdateResultLine, TheClientsOneObjectOrNotOkWithWhatTheRunAdds) {
  TempFolder temp;
  ScopedEnv dir("VREL_TEST_UPDATER_DIR", temp.path().c_str());
  struct Case {
    std::string name;
    int exitCode;
    std::string output;  // none: no answer file, the client writes nothing
    std::string want;
  };
  const std::vector<Case> cases = {
      {"one object", 0, R"({"ok":true,"result":{"available":false},"event":"spoof"})" "\n",
       R"({"event":"update_check_result","manual":true,"ok":true,"result":{"available":false}})"},
      {"trailing text", 0, R"({"ok":true,"result":{"available":true}} et puis)",
       R"({"event":"update_check_result","manual":true,"ok":false})"},
      {"non-zero exit", 3, R"({"ok":false,"error":"x"})",
       R"({"error":"x","event":"update_check_result","manual":true,"ok":false,"run_error":"exit status 3"})"},
      {"no output", 0, "", R"({"event":"update_check_result","manual":true,"ok":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(temp.path() + "/check") << c.exitCode << "\n" << c.output;
    const ClientRun run = runUpdateClient(Context::background(), VREL_TEST_FAKE_UPDATER, {"check", "--x"});
    EXPECT_EQ(updateResultLine(run, {{"event", json::Value::string("update_check_result")},
                                     {"manual", json::Value::boolean(true)}}),
              c.want);
  }
  EXPECT_EQ(readText(temp.path() + "/runs"), "check --x\ncheck --x\ncheck --x\ncheck --x\n");

  const ClientRun missing = runUpdateClient(Context::background(), temp.path() + "/absent", {"check"});
  EXPECT_FALSE(missing.runError.empty());
  EXPECT_EQ(updateResultLine(missing, {}).substr(0, 27), R"({"ok":false,"run_error":"st)");
}

TEST_F(UpdateRunsTest, TheAutomaticCheckRunsOnceAndAsksOncePerVersion) {
  App& app = startOnThisThread();
  settle(app);
  const std::string root = this->root();
  ASSERT_EQ(updaterRuns().size(), 1u);
  EXPECT_EQ(updaterRuns()[0], "check --data-dir " + dataDir() + " --platform windows-x64 --current-version " +
                                  std::string(kProductVersion));
  EXPECT_TRUE(boxTexts().empty()) << "a silent failure";
  EXPECT_EQ(buttonText(), kNavUpdatesIdle);

  desktop_->driver().scriptAnswers({win::IDNO, win::IDNO});
  line(app, checkResult(false, kAvailable));
  line(app, checkResult(false, kAvailable));
  ASSERT_EQ(desktop_->driver().shownBoxes().size(), 1u) << "declined once: not asked again automatically";
  const win::ShownBox asked = desktop_->driver().shownBoxes()[0];
  EXPECT_EQ(utf16::toUtf8(asked.caption), kUpdateAvailableTitle);
  EXPECT_EQ(asked.type, win::MB_YESNO | win::MB_ICONINFORMATION | win::MB_DEFBUTTON2);
  EXPECT_EQ(utf16::toUtf8(asked.text), updateQuestion("9.9.9", kDefaultUpdateNotes));
  EXPECT_NE(utf16::toUtf8(asked.text).find("Corrections de stabilité et améliorations."), std::string::npos);
  line(app, checkResult(true, kAvailable));
  EXPECT_EQ(desktop_->driver().shownBoxes().size(), 2u) << "a manual check asks again";

  // While the desktop is quiet, only a line; the next check asks.
  desktop_->driver().setNotificationState(win::QUNS_PRESENTATION_MODE);
  line(app, checkResult(false, R"({"ok":true,"result":{"available":true,"version":"9.9.10"}})"));
  EXPECT_EQ(desktop_->driver().shownBoxes().size(), 2u);
  EXPECT_NE(app.log.text().find("[INFO] Mise à jour disponible : 9.9.10 — notification différée pendant le plein écran"),
            std::string::npos);
  desktop_->driver().setNotificationState(win::QUNS_ACCEPTS_NOTIFICATIONS);
  desktop_->driver().scriptAnswers({win::IDNO});
  line(app, checkResult(false, R"({"ok":true,"result":{"available":true,"version":"9.9.10"}})"));
  EXPECT_EQ(desktop_->driver().shownBoxes().size(), 3u);
  quitOnThisThread();
}

TEST_F(UpdateRunsTest, ManualChecksSayWhatTheyFound) {
  updaterAnswer("check", 0, R"({"ok":true,"result":{"available":false}})");
  App& app = startOnThisThread();
  settle(app);
  EXPECT_TRUE(boxTexts().empty()) << "up to date: nothing for the automatic check";

  desktop_->driver().scriptAnswers({win::IDOK, win::IDOK, win::IDOK});
  desktop_->sendMessage(main_, win::WM_COMMAND, idNavUpdates, 0);
  EXPECT_EQ(buttonText(), kNavUpdatesChecking);
  EXPECT_FALSE(controlState(idNavUpdates).enabled);
  desktop_->sendMessage(main_, win::WM_COMMAND, trayUpdate, 0);  // one at a time
  settle(app);
  EXPECT_EQ(buttonText(), kNavUpdatesIdle);
  EXPECT_TRUE(controlState(idNavUpdates).enabled);
  updaterAnswer("check", 1, "");
  desktop_->sendMessage(main_, win::WM_COMMAND, trayUpdate, 0);
  settle(app);
  EXPECT_EQ(updaterRuns().size(), 3u);
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{std::string(kMsgUpToDate) + kProductVersion,
                                                  kMsgUpdateServiceUnavailable}));

  // Without the update client: a manual check says so, the automatic one nothing.
  fs::remove(root() + "/" + installlayout::kUpdaterFile);
  checkUpdates(app, false);
  EXPECT_FALSE(app.updateInProgress);
  desktop_->sendMessage(main_, win::WM_COMMAND, idNavUpdates, 0);
  pump();
  EXPECT_EQ(boxTexts().back(), kMsgUpdaterMissing);
  EXPECT_EQ(boxTexts().size(), 3u);
  quitOnThisThread();
}

TEST_F(UpdateRunsTest, AnAcceptedUpdateIsDownloadedThenAppliedByACopyAndTheWindowCloses) {
  fs::create_directories(temp_.path() + "/tmp");
  updaterAnswer("check", 0, kAvailable);
  updaterAnswer("download", 0, R"({"ok":true,"path":"ignored"})");
  std::ofstream(dataDir() + "/" + kInstallLogName) << "previous run";
  useDesktop({});
  desktop_->driver().scriptAnswers({win::IDYES});
  const win::HWND main = startUi({});
  program_.join();  // the apply closed the interface
  EXPECT_FALSE(desktop_->isWindow(main));

  // Nobody waits for the installation: it records its start by itself.
  std::vector<std::string> runs = updaterRuns();
  for (int i = 0; i < 20'000 && runs.size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runs = updaterRuns();
  }
  ASSERT_EQ(runs.size(), 3u) << testing::PrintToString(runs);
  const std::string prefix = "download --manifest-url https://u.test/m.json --platform windows-x64 --destination ";
  ASSERT_TRUE(runs[1].starts_with(prefix)) << runs[1];
  const std::string archive = runs[1].substr(prefix.size());
  EXPECT_TRUE(fs::path(archive).filename().string().starts_with("Vrel-Fernlink-update-"));
  EXPECT_EQ(fs::path(archive).parent_path(), temp_.path() + "/tmp");
  EXPECT_TRUE(runs[2].starts_with("apply --archive " + archive + " --current " + root() + " --pid ")) << runs[2];

  // The copy it ran from, with the execute bit, and the emptied installation log.
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(temp_.path() + "/tmp")) {
    if (e.path().filename().string().starts_with("VrelSyncUpdater-")) copies.push_back(e.path());
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies[0].string().ends_with(".exe"));
  EXPECT_EQ(fs::status(copies[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(readText(copies[0]), readText(VREL_TEST_FAKE_UPDATER));
  EXPECT_EQ(readText(dataDir() + "/" + kInstallLogName), "") << "the apply wrote nothing there";
  EXPECT_NE(ui_->app()->log.text().find("[INFO] Mise à jour 9.9.9 vérifiée ; installation après fermeture (journal : " +
                                        dataDir() + "/" + kInstallLogName + ")"),
            std::string::npos);
}

TEST_F(UpdateRunsTest, WhatStopsAnInstallationAndWhatDoesNot) {
  App& app = startOnThisThread();
  settle(app);
  fs::create_directories(temp_.path() + "/tmp");
  const std::string archive = temp_.path() + "/tmp/Vrel-Fernlink-update-1.zip";
  std::ofstream(archive) << "zip";
  const std::string downloaded = R"({"event":"update_download_result","version":"9.9.9","archive":")" + archive + R"(",)";
  desktop_->driver().scriptAnswers({win::IDOK, win::IDOK, win::IDOK, win::IDOK});
  line(app, downloaded + R"("ok":false})");
  EXPECT_FALSE(fs::exists(archive)) << "a failed download leaves nothing behind";
  line(app, R"({"event":"update_download_result","version":"9.9.9","archive":"","ok":true})");
  // A client that is not the signed one never runs: read through a link, or replaced.
  const std::string updater = root() + "/" + installlayout::kUpdaterFile;
  fs::remove(updater);
  fs::create_symlink(VREL_TEST_FAKE_UPDATER, updater);
  line(app, downloaded + R"("ok":true})");
  fs::remove(updater);
  std::ofstream(updater) << "not a program";
  line(app, downloaded + R"("ok":true})");
  const std::vector<std::string> texts = boxTexts();
  EXPECT_EQ(texts, (std::vector<std::string>{kMsgUpdateNotInstalled, kMsgUpdateNotInstalled, uinode::kMsgIntegrity,
                                             uinode::kMsgIntegrity}));
  EXPECT_TRUE(fs::is_empty(temp_.path() + "/tmp")) << "no copy made";
  EXPECT_TRUE(desktop_->isWindow(main_));

  // An installation log that cannot be opened does not stop the installation.
  fs::create_directories(dataDir() + "/" + kInstallLogName);
  fs::remove(updater);
  fs::copy_file(VREL_TEST_FAKE_UPDATER, updater);
  handleEngineLine(app, downloaded + R"("ok":true})");  // no pump: the loop below takes the quit
  EXPECT_FALSE(desktop_->isWindow(main_)) << "the interface makes way for the installation";
  ui_->runMessageLoop();
  std::vector<std::string> runs = updaterRuns();
  for (int i = 0; i < 20'000 && (runs.empty() || !runs.back().starts_with("apply ")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runs = updaterRuns();
  }
  ASSERT_FALSE(runs.empty());
  EXPECT_TRUE(runs.back().starts_with("apply --archive " + archive + " --current " + root())) << runs.back();
}

TEST_F(UpdateRunsTest, AReplacedClientNeverRunsAndOldLeftoversGoAtStart) {
  const fs::path tmp = temp_.path() + "/tmp";
  fs::create_directories(tmp);
  const auto now = fs::file_time_type::clock::now();
  const struct {
    const char* name;
    bool old, kept;
  } files[] = {{"Vrel-Fernlink-update-1.zip", true, false},
               {"VrelSyncUpdater-2.exe", true, false},
               {"VrelSyncUpdater-3.exe", false, true},  // an installation may still run from it
               {"VrelSyncUpdater-x.exe", true, true},   // not a name of ours
               {"notes.txt", true, true}};
  for (const auto& f : files) {
    std::ofstream(tmp / f.name) << "x";
    if (f.old) fs::last_write_time(tmp / f.name, now - std::chrono::hours(1));
  }
  // The client no longer matches the signed inventory: the node's start is refused, and so is
  // every run of the client.
  std::ofstream(root() + "/" + installlayout::kUpdaterFile, std::ios::app) << "x";
  App& app = startOnThisThread();
  desktop_->driver().scriptAnswers({win::IDOK, win::IDOK});
  checkUpdates(app, true);
  pump();
  EXPECT_TRUE(updaterRuns().empty()) << "neither the automatic nor the manual check ran it";
  EXPECT_EQ(std::ranges::count(boxTexts(), std::string(uinode::kMsgIntegrity)), 2) << "the node's start, the check";
  for (const auto& f : files) EXPECT_EQ(fs::exists(tmp / f.name), f.kept) << f.name;
  quitOnThisThread();
}

TEST_F(UpdateRunsTest, TheMarkerIsWrittenAtEachEngineReadyWhileAnUpdateWaits) {
  App& app = startOnThisThread();
  settle(app);
  const std::string marker = temp_.path() + "/marker.json";
  line(app, R"({"event":"engine_ready"})");
  EXPECT_FALSE(fs::exists(marker)) << "no update waits";
  app.readyMarkerPath = marker;
  line(app, R"({"event":"engine_ready"})");
  const std::string want = updateReadyMarkerText(currentProcessId(), clock_.wallNow(), kProductVersion);
  EXPECT_EQ(readText(marker), want);
  EXPECT_EQ(want, R"({"pid":)" + std::to_string(currentProcessId()) + R"(,"ready_at":"2025-12-06T05:46:40Z","version":")" +
                      kProductVersion + "\"}\n");
  EXPECT_EQ(fs::status(marker).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(marker) << "stale";
  clock_.advance(std::chrono::milliseconds(1500));
  line(app, R"({"event":"engine_ready"})");
  EXPECT_NE(readText(marker).find(R"("ready_at":"2025-12-06T05:46:41.5Z")"), std::string::npos) << readText(marker);
  quitOnThisThread();
}

TEST_F(UpdateRunsTest, TheLastInstallationsTailIsLoggedAtStart) {
  std::string content = "  début\r\n";
  while (content.size() < 9990) content += "ligne é\r\n";
  content += "fin\r\n\n    ";
  ASSERT_EQ(content.size(), 10'000u);
  std::ofstream(dataDir() + "/" + kInstallLogName) << content;
  App& app = startOnThisThread();
  const std::string log = app.log.text();
  const size_t at = log.find(kMsgLastInstall);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string shown = log.substr(at + std::string(kMsgLastInstall).size(), log.find("\r\n", at) - at -
                                                                                   std::string(kMsgLastInstall).size());
  // The message limit of 2048 bytes cuts the shown text; its start is the file's last 2000
  // bytes, begun after a character, never inside one.
  EXPECT_TRUE(shown.ends_with("…")) << shown;
  EXPECT_TRUE(utf8::valid(shown));
  EXPECT_FALSE(shown.starts_with("début"));
  const std::string trimmed = content.substr(2, content.size() - 2 - 7);
  size_t start = trimmed.size() - 2000;
  while ((static_cast<unsigned char>(trimmed[start]) & 0xC0) == 0x80) ++start;
  std::string want;
  for (char c : trimmed.substr(start)) want += c == '\r' ? std::string(" ") : c == '\n' ? std::string(" | ") : std::string(1, c);
  const std::string cut = shown.substr(0, shown.size() - std::string("…").size());
  EXPECT_TRUE(want.starts_with(cut)) << cut;
  EXPECT_GT(cut.size(), 2000u);
  quitOnThisThread();
  EXPECT_TRUE(fs::exists(dataDir() + "/" + kInstallLogName)) << "left for the next start";
}

TEST_F(UpdateRunsTest, AnInstallationLogOver64MiBIsReadFromItsEnd) {
  const std::string path = dataDir() + "/" + kInstallLogName;
  std::ofstream(path) << "début\n";
  fs::resize_file(path, std::uintmax_t{65} << 20);  // sparse: quick to make
  std::ofstream(path, std::ios::app) << "\nfin de l’installation\n";
  App& app = startOnThisThread();
  const std::string log = app.log.text();
  const size_t at = log.find(kMsgLastInstall);
  ASSERT_NE(at, std::string::npos) << "not skipped";
  EXPECT_EQ(log.substr(at, log.find("\r\n", at) - at), std::string(kMsgLastInstall) + " | fin de l’installation");
  quitOnThisThread();
}

TEST(UpdateHandover, TheUpdatesVariablesAreReadOnceAndLeaveTheEnvironment) {
  ScopedEnv ready("VREL_DARIRO_UPDATE_READY", "  /tmp/run/marker.json \t");
  ScopedEnv child("VREL_DARIRO_UPDATE_CHILD_PID", "/tmp/run/child.json");
  EXPECT_EQ(takeUpdateReadyMarker(), "/tmp/run/marker.json");
  EXPECT_EQ(std::getenv("VREL_DARIRO_UPDATE_READY"), nullptr);
  EXPECT_EQ(std::getenv("VREL_DARIRO_UPDATE_CHILD_PID"), nullptr);
  EXPECT_EQ(takeUpdateReadyMarker(), "");
  ScopedEnv blank("VREL_DARIRO_UPDATE_READY", "   ");
  EXPECT_EQ(takeUpdateReadyMarker(), "");
}

}  // namespace
}  // namespace vrel::ui
