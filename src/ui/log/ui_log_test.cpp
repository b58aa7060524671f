#include "ui/log/ui_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace vrel::ui
