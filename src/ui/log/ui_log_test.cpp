#include "ui/log/ui_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/testing_env.h"
#include "base/testing_files.h"
#include "base/testing_temp_folder.h"

namespace vrel::ui {
namespace {

namespace fs = std::filesystem;

TEST(UiLog, MessagesAreCleanedBeforeTheyAreWritten) {
  struct Case {
    std::string name, message, want;
  };
  const std::vector<Case> cases = {
      {"blank only", " \r\n \t\n", ""},
      {"line breaks", "a\r\nb", "a  b"},
      {"NUL removed and ends trimmed", std::string("  x\0y  ", 7), "xy"},
      {"long", std::string(3000, 'm'), std::string(2048, 'm') + "…"},
      {"cut before a character it would split", std::string(2047, 'm') + "é" + "x", std::string(2047, 'm') + "…"},
      {"a character that ends at the limit stays", std::string(2046, 'm') + "é" + "x", std::string(2046, 'm') + "é…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(boundedLogMessage(c.message), c.want);
  }
  ManualClock clock;
  UiLog log(clock);
  log.appendLog(kLevelInfo, " \r\n ");
  EXPECT_EQ(log.text(), "");
  log.appendLog("", "a\r\nb");
  const std::string line = log.text();
  ASSERT_EQ(line.size(), std::string("[00:00:00.000] [INFO] a  b\r\n").size()) << line;
  EXPECT_TRUE(line.ends_with("] [INFO] a  b\r\n")) << line;
  EXPECT_EQ(line[0], '[');
  EXPECT_EQ(line.substr(3, 1) + line.substr(6, 1) + line.substr(9, 1), "::.");
}

TEST(UiLog, ConsoleTextIsCutToItsRecentPart) {
  ManualClock clock;
  const std::string message(1000, 'z');
  for (bool fileOnly : {false, true}) {
    SCOPED_TRACE(fileOnly ? "file only" : "console");
    UiLog log(clock);
    std::vector<std::string> shown;
    log.setConsole([&](std::string_view line) { shown.emplace_back(line); });
    // Until the text is cut: then it has just passed the limit.
    for (size_t before = 0; log.text().size() >= before;) {
      before = log.text().size();
      fileOnly ? log.logFileOnly(kLevelError, message) : log.appendLog(kLevelError, message);
    }
    const std::string text = log.text();
    if (fileOnly) {
      EXPECT_EQ(text.size(), kConsoleTextKept);
      EXPECT_TRUE(shown.empty()) << "the console control is not touched";
    } else {
      EXPECT_TRUE(text.starts_with(kConsoleCutNotice));
      EXPECT_EQ(text.size(), std::string(kConsoleCutNotice).size() + kConsoleTextKept);
      EXPECT_EQ(shown.size(), kConsoleTextLimit / shown.front().size() + 1);
    }
    EXPECT_TRUE(text.ends_with(message + "\r\n"));
  }
}

TEST(UiLog, CrashReportsAreWrittenOrSayWhyNot) {
  TempFolder temp;
  ManualClock clock;
  UiLog log(clock);
  log.setCrashDirectory(temp.path() + "/crashes");
  const std::string path = log.writeCrashReport("windows_ui_pipe_reader", "boom");
  ASSERT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(fs::path(path).parent_path(), temp.path() + "/crashes");
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("crash-"));
  EXPECT_TRUE(path.ends_with("-windows_ui_pipe_reader.txt"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(temp.path() + "/crashes").permissions() & fs::perms::all, fs::perms::owner_all);
  std::stringstream content;
  content << std::ifstream(path).rdbuf();
  EXPECT_TRUE(content.str().starts_with("Vrel Dariro 0.6.37-preview\r\nComponent: windows_ui_pipe_reader\r\n"
                                        "Time UTC: 2025-12-06T05:46:40Z\r\nRecovered: boom\r\n\r\n"))
      << content.str();
  EXPECT_GT(content.str().size(), 120u) << "a stack follows";

  std::ofstream(temp.path() + "/file") << "x";
  log.setCrashDirectory(temp.path() + "/file/crashes");
  EXPECT_TRUE(log.writeCrashReport("windows_ui_node_wait", "boom").starts_with(kReportFailedPrefix));
}

class UiLogFile : public ::testing::Test {
 protected:
  fs::path logs() const { return fs::path(temp_.path()) / "Vrel Fernlink" / "logs"; }
  fs::path crashes() const { return fs::path(temp_.path()) / "Vrel Fernlink" / "crashes"; }
  fs::path logFile() const { return logs() / kLogFileName; }
  fs::path rotated() const { return logs() / (std::string(kLogFileName) + kRotatedSuffix); }
  void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  TempFolder temp_;
  ManualClock clock_;
};

TEST_F(UiLogFile, EntriesReachTheFileAndTheFileRotatesBeforeAWritePastItsLimit) {
  writeFile(logFile(), std::string(5'242'800, 'o'));
  writeFile(rotated(), "older generation");
  UiLog log(clock_);
  log.initPersistentLogging(temp_.path());
  EXPECT_EQ(log.logPath(), logFile().string());
  EXPECT_EQ(fs::file_size(logFile()), 5'242'800u) << "below the limit: kept at start";

  log.logFileOnly(kLevelInfo, "short");  // 5,242,800 + 32: still below
  const std::string message(100 - std::string("[00:00:00.000] [INFO] \r\n").size(), 'n');
  log.appendLog(kLevelInfo, message);
  EXPECT_EQ(fs::file_size(rotated()), 5'242'800u + std::string("[00:00:00.000] [INFO] short\r\n").size());
  const std::string fresh = readText(logFile());
  EXPECT_EQ(fresh.size(), 100u);
  EXPECT_TRUE(fresh.ends_with("] [INFO] " + message + "\r\n")) << fresh;
  EXPECT_EQ(fs::status(logFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  log.closeLogFile();
  log.appendLog(kLevelInfo, "after shutdown");
  EXPECT_EQ(readText(logFile()), fresh) << "a closed log reaches the console text only";
  EXPECT_TRUE(log.text().ends_with("after shutdown\r\n"));
}

TEST_F(UiLogFile, AnOversizedLogFromAnEarlierRunIsRotatedAtStart) {
  writeFile(logFile(), std::string(5'242'881, 'o'));
  writeFile(rotated(), "older generation");
  UiLog log(clock_);
  log.initPersistentLogging(temp_.path());
  EXPECT_EQ(fs::file_size(rotated()), 5'242'881u);
  log.appendLog(kLevelWarning, "first");
  EXPECT_TRUE(readText(logFile()).ends_with("] [WARNING] first\r\n"));
  EXPECT_EQ(readText(logFile()).size(), std::string("[00:00:00.000] [WARNING] first\r\n").size());
}

TEST_F(UiLogFile, AFailedRotationTurnsFileLoggingOff) {
  writeFile(logFile(), std::string(5'242'870, 'o'));
  // A folder in the ".1" place can be neither removed nor replaced by the log.
  fs::create_directories(rotated() / "held");
  UiLog log(clock_);
  log.initPersistentLogging(temp_.path());
  ASSERT_TRUE(log.fileLogging());
  log.appendLog(kLevelInfo, "past the limit");
  EXPECT_FALSE(log.fileLogging());
  fs::remove_all(rotated());
  log.appendLog(kLevelInfo, "later");
  EXPECT_EQ(fs::file_size(logFile()), 5'242'870u) << "nothing more is written in this run";
  EXPECT_FALSE(fs::exists(rotated()));
  EXPECT_TRUE(log.text().ends_with("later\r\n"));
}

TEST_F(UiLogFile, AnUnopenableLogLeavesFileLoggingOff) {
  fs::create_directories(logFile());
  UiLog log(clock_);
  log.initPersistentLogging(temp_.path());
  EXPECT_FALSE(log.fileLogging());
  EXPECT_EQ(fs::status(crashes()).permissions() & fs::perms::all, fs::perms::owner_all);
  log.appendLog(kLevelInfo, "console only");
  EXPECT_TRUE(log.text().ends_with("console only\r\n"));
}

TEST_F(UiLogFile, StartKeepsTheNewestTwentyCrashReportsOursAndTheNodes) {
  std::vector<std::string> names;
  for (int i = 0; i < 25; ++i) {
    names.push_back(fmt::format("crash-20261201-0000{:02d}.000-{}.txt", i, i % 2 ? "node_main" : "windows_ui_callback"));
    writeFile(crashes() / names.back(), "report");
  }
  writeFile(crashes() / "crash-00000000-other.log", "not a report");
  writeFile(crashes() / "notes.txt", "not a report");
  fs::create_directories(crashes() / "crash-00000000-folder.txt");
  UiLog log(clock_);
  log.initPersistentLogging(temp_.path());
  EXPECT_EQ(fs::status(logs()).permissions() & fs::perms::all, fs::perms::owner_all);
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(fs::exists(crashes() / names[i]), i >= 5);
  }
  EXPECT_TRUE(fs::exists(crashes() / "crash-00000000-other.log"));
  EXPECT_TRUE(fs::exists(crashes() / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(crashes() / "crash-00000000-folder.txt"));

  pruneCrashReports(crashes().string(), -3);
  EXPECT_TRUE(fs::is_empty(crashes() / "crash-00000000-folder.txt"));
  for (const std::string& name : names) EXPECT_FALSE(fs::exists(crashes() / name)) << name;
  pruneCrashReports((crashes() / "missing").string(), 0);  // nothing to list: nothing happens
}

TEST_F(UiLogFile, ExportGathersTheLogAndTheReportsOldestFirst) {
  const fs::path home = fs::path(temp_.path()) / "home";
  fs::create_directories(home / "Desktop");
  writeFile(crashes() / "crash-20261202-000000.000-node_main.txt", "second report");
  writeFile(crashes() / "crash-20261201-000000.000-windows_ui_main.txt", "first report");
  fs::create_symlink(crashes() / "crash-20261201-000000.000-windows_ui_main.txt",
                     crashes() / "crash-20261203-000000.000-link.txt");
  UiLog log(clock_);
  log.initPersistentLogging(temp_.path());
  log.appendLog(kLevelInfo, "dans le fichier");

  auto exported = log.exportLogs(home.string());
  ASSERT_TRUE(exported) << exported.error().text();
  EXPECT_EQ(fs::path(*exported).parent_path(), home / "Desktop");
  EXPECT_TRUE(fs::path(*exported).filename().string().starts_with("Vrel-Fernlink-logs-"));
  EXPECT_EQ(fs::path(*exported).filename().string().size(), std::string("Vrel-Fernlink-logs-20251206-054640.txt").size());
  EXPECT_EQ(fs::status(*exported).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string content = readText(*exported);
  const std::string head = "Vrel Dariro 0.6.37-preview\r\nExport UTC: 2025-12-06T05:46:40Z\r\n\r\n=== JOURNAL PERSISTANT ===\r\n";
  ASSERT_TRUE(content.starts_with(head + readText(logFile()))) << content;
  EXPECT_TRUE(content.ends_with("dans le fichier\r\n"
                                "\r\n\r\n=== RAPPORT DE CRASH: crash-20261201-000000.000-windows_ui_main.txt ===\r\nfirst report"
                                "\r\n\r\n=== RAPPORT DE CRASH: crash-20261202-000000.000-node_main.txt ===\r\nsecond report"))
      << "oldest first; the link is no report: " << content;

  // A log that cannot be read gives the console text.
  fs::remove(logFile());
  fs::create_directories(logFile());
  log.logFileOnly(kLevelError, "console seulement");
  clock_.advance(std::chrono::seconds(1));
  exported = log.exportLogs(home.string());
  ASSERT_TRUE(exported);
  EXPECT_TRUE(readText(*exported).starts_with(head.substr(0, 30)));
  EXPECT_NE(readText(*exported).find("=== JOURNAL PERSISTANT ===\r\n" + log.text() + "\r\n\r\n=== RAPPORT"),
            std::string::npos);

  auto failed = log.exportLogs((fs::path(temp_.path()) / "nobody").string());
  EXPECT_FALSE(failed) << "no Desktop folder";
  EXPECT_EQ(exportPath("", clock_.wallNow()).substr(0, 10), "./Desktop/");
}

TEST_F(UiLogFile, AStandaloneReportSetsUpLoggingFirst) {
  ScopedEnv local("LOCALAPPDATA", temp_.path().c_str());
  for (int i = 0; i < 21; ++i) writeFile(crashes() / fmt::format("crash-20000101-0000{:02d}.000-x.txt", i), "old");
  const std::string report = writeStandaloneCrashReport("windows_ui_main", "boom");
  EXPECT_EQ(fs::path(report).parent_path(), crashes()) << report;
  EXPECT_TRUE(readText(report).find("Component: windows_ui_main\r\n") != std::string::npos);
  EXPECT_TRUE(fs::exists(logFile()));
  EXPECT_FALSE(fs::exists(crashes() / "crash-20000101-000000.000-x.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(crashes()), fs::directory_iterator()), 21) << "20 kept, then the new one";
}

}  // namespace
}  // namespace vrel::ui
