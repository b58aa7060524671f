#include "nodehost/crash_report.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/crash_facts.h"
#include "base/testing_env.h"
#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"
#include "nodehost/main_guard.h"

namespace vrel::nodehost {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The local time zone for one test, put back as it was.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : env_(std::in_place, "TZ", tz) { ::tzset(); }
  ~ScopedTimeZone() {
    env_.reset();
    ::tzset();
  }

 private:
  std::optional<ScopedEnv> env_;
};

// Where the user's roaming configuration folder is read from.
constexpr const char* kRoamingVariable = kWindowsBuild ? "APPDATA" : "XDG_CONFIG_HOME";

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> reportsIn(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

const WallTime kWhen = sys_days{2026y / 12 / 14} + 13h + 36min + 10s + 5ms + 700us;

CrashFacts facts() { return CrashFacts{"node_main", "boom: index out of range", "frame one\r\nframe two\r\n", kWhen}; }

TEST(CrashReport, FileNameInLocalTime) {
  {
    ScopedTimeZone tz("UTC0");
    EXPECT_EQ(crashFileName(kWhen, "node_main"), "crash-20261214-133610.005-node_main.txt");
  }
  {
    ScopedTimeZone tz("XYZ-11");  // eleven hours ahead: the next day
    EXPECT_EQ(crashFileName(kWhen, "ui"), "crash-20261215-003610.005-ui.txt");
  }
}

TEST(CrashReport, SixCrLfLinesThenTheStack) {
  const std::string text = crashReportText(facts());
  const std::string head =
      "Vrel Fernlink engine 0.6.37-preview\r\n"
      "Component: node_main\r\n"
      "Time UTC: 2026-12-14T13:36:10.0057Z\r\n";
  ASSERT_TRUE(text.starts_with(head)) << text;
  const size_t runtime = head.size();
  const size_t runtimeEnd = text.find("\r\n", runtime);
  const std::string runtimeLine = text.substr(runtime, runtimeEnd - runtime);
  EXPECT_TRUE(runtimeLine.starts_with("Runtime: gcc ")) << runtimeLine;
  EXPECT_TRUE(runtimeLine.ends_with(" windows/amd64")) << runtimeLine;
  EXPECT_EQ(text.substr(runtimeEnd + 2), "Recovered: boom: index out of range\r\n\r\nframe one\r\nframe two\r\n");
}

TEST(CrashReport, WrittenPrivatelyUnderTheDataFolder) {
  TempFolder tmp;
  const fs::path data = fs::path(tmp.path()) / "data";
  const std::string result = writeNodeCrashReport(data.string(), facts());
  const fs::path crashes = data / "crashes";
  ASSERT_EQ(reportsIn(crashes), std::vector<fs::path>{fs::path(result)});
  EXPECT_EQ(fs::path(result).filename(), crashFileName(kWhen, "node_main"));
  EXPECT_EQ(readAll(result), crashReportText(facts()));
  expectMode(utf8Path(result), 0600);
  expectMode(crashes, 0700);

  // The same instant again replaces the report.
  EXPECT_EQ(writeNodeCrashReport(data.string(), facts()), result);
  EXPECT_EQ(reportsIn(crashes).size(), 1u);
}

TEST(CrashReport, ABlankDataFolderFallsBackToTheUsersFolders) {
  TempFolder tmp;
  const fs::path local = fs::path(tmp.path()) / "local";
  const fs::path roaming = fs::path(tmp.path()) / "roaming";
  ScopedEnv config(kRoamingVariable, pathText(roaming).c_str());
  {
    ScopedEnv localAppData("LOCALAPPDATA", pathText(local).c_str());
    EXPECT_EQ(fs::path(writeNodeCrashReport(" \t", facts())).parent_path(), local / "Vrel Fernlink" / "crashes");
  }
  {
    ScopedEnv localAppData("LOCALAPPDATA", "");
    EXPECT_EQ(fs::path(writeNodeCrashReport("", facts())).parent_path(), roaming / "Vrel Fernlink" / "crashes");
  }
}

TEST(CrashReport, AFolderThatCannotBeMadeIsReported) {
  TempFolder tmp;
  const fs::path file = fs::path(tmp.path()) / "file";
  std::ofstream(file) << "x";
  const std::string result = writeNodeCrashReport(file.string(), facts());
  EXPECT_TRUE(result.starts_with(kReportFailedPrefix)) << result;
  EXPECT_EQ(crashNotice(result), "Vrel Fernlink engine recovered from an internal failure; report: " + result + "\n");
}

// The main task's failure, reaching the terminate handler as an uncaught one does.
void failInsideMainTask(const std::function<void()>& task) noexcept { task(); }

class MainGuard : public ::testing::Test {
 protected:
  // Forked, so the child writes where this test looks.
  void SetUp() override {
    SKIP_ON_WINDOWS("a death test's child is a new run of the program there, with a folder of its own");
    GTEST_FLAG_SET(death_test_style, "fast");
  }
  TempFolder tmp;
  fs::path data = fs::path(tmp.path()) / "data";
  fs::path marker = fs::path(tmp.path()) / "released";
};

TEST_F(MainGuard, ReleasesThenReportsAndExitsWithThree) {
  EXPECT_EXIT(
      {
        installMainGuard(data.string());
        setCrashRelease([this] { std::ofstream(marker) << "released"; });
        failInsideMainTask([] { throw std::out_of_range("boom: index out of range"); });
      },
      ::testing::ExitedWithCode(kCrashExitCode),
      // Within what both of GoogleTest's regular expression dialects read; the name is checked below.
      "^Vrel Fernlink engine recovered from an internal failure; report: .+crash-.+-node_main\\.txt\n$");
  EXPECT_TRUE(fs::exists(marker));
  auto reports = reportsIn(data / "crashes");
  ASSERT_EQ(reports.size(), 1u);
  const std::string name = pathText(reports[0].filename());
  EXPECT_TRUE(name.starts_with("crash-") && name.ends_with("-node_main.txt")) << name;
  EXPECT_EQ(name.size(), crashFileName(kWhen, "node_main").size()) << name;
  const std::string text = readAll(reports[0]);
  EXPECT_NE(text.find("\r\nComponent: node_main\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nRecovered: boom: index out of range\r\n\r\n"), std::string::npos);
  EXPECT_GT(text.size(), text.find("\r\n\r\n") + 4) << "no stack";
}

TEST_F(MainGuard, AReleaseThatHangsDoesNotHoldTheExit) {
  const auto start = steady_clock::now();
  EXPECT_EXIT(
      {
        installMainGuard(data.string());
        setCrashRelease([] { std::this_thread::sleep_for(1h); });
        failInsideMainTask([] { throw 42; });
      },
      ::testing::ExitedWithCode(kCrashExitCode), "report: ");
  EXPECT_LT(steady_clock::now() - start, kCrashReleaseWait + 5s);
  auto reports = reportsIn(data / "crashes");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(readAll(reports[0]).find("\r\nRecovered: exception of type i\r\n"), std::string::npos);
}

TEST_F(MainGuard, AnUnwritableReportStillExitsWithThree) {
  std::ofstream(data) << "a file where the folder should be";
  EXPECT_EXIT(
      {
        installMainGuard(data.string());
        failInsideMainTask([] { throw std::runtime_error("boom"); });
      },
      ::testing::ExitedWithCode(kCrashExitCode),
      "^Vrel Fernlink engine recovered from an internal failure; report: rapport impossible: .+\n$");
}

}  // namespace
}  // namespace vrel::nodehost
