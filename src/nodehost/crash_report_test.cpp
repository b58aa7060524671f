#include "nodehost/crash_report.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/crash_facts.h"
#include "base/testing_env.h"
#include "base/testing_files.h"
#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"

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
  ASSERT_EQ(entriesIn(crashes), std::vector<fs::path>{fs::path(result)});
  EXPECT_EQ(fs::path(result).filename(), crashFileName(kWhen, "node_main"));
  EXPECT_EQ(readText(result), crashReportText(facts()));
  expectMode(utf8Path(result), 0600);
  expectMode(crashes, 0700);

  // The same instant again replaces the report.
  EXPECT_EQ(writeNodeCrashReport(data.string(), facts()), result);
  EXPECT_EQ(entriesIn(crashes).size(), 1u);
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

}  // namespace
}  // namespace vrel::nodehost
