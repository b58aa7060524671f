#include "updateclient/run_folder.h"

#include <ctime>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/testing_env.h"
#include "base/testing_temp_folder.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;

TEST(RunFolder, PrivateFolderWithBothHandOverPathsGoneAfterTheRun) {
  TempFolder temp;
  std::string folder;
  {
    auto run = RunFolder::create(temp.path(), systemClock());
    ASSERT_TRUE(run) << run.error().text();
    folder = run->folder();
    EXPECT_EQ(fs::path(folder).parent_path(), temp.path());
    EXPECT_TRUE(fs::path(folder).filename().string().starts_with("vrel-dariro-run-"));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    expectMode(folder, 0700);

    EXPECT_EQ(fs::path(run->markerPath()).parent_path(), folder);
    EXPECT_TRUE(std::regex_match(fs::path(run->markerPath()).filename().string(),
                                 std::regex("vrel-dariro-ready-[0-9]+\\.json")));
    EXPECT_TRUE(std::regex_match(fs::path(run->childRecordPath()).filename().string(),
                                 std::regex("vrel-dariro-child-[0-9]+\\.json")));
    EXPECT_FALSE(fs::exists(run->markerPath()));

    ASSERT_TRUE(replaceFile(run->markerPath(), "{}"));
    ASSERT_TRUE(replaceFile(run->childRecordPath(), "{}"));
  }
  EXPECT_FALSE(fs::exists(folder));

  EXPECT_FALSE(RunFolder::create(temp.path() + "/missing", systemClock()));
}

TEST(BackupFolder, NamedFromTheLocalDateAndTime) {
  {
    const ScopedEnv tz("TZ", "UTC-2");  // two hours east of UTC
    ::tzset();
    // 2026-03-09 22:05:07 UTC.
    const WallTime when = WallTime{} + std::chrono::seconds(1'773'093'907);
    EXPECT_EQ(backupFolderPath("/opt/app", when), (fs::path("/opt/app") / ".previous-20260310-000507").string());
  }
  ::tzset();
}

TEST(RunFolder, WithoutAConfiguredParentInTMPDIRThenTmp) {
  SKIP_ON_WINDOWS("the temporary folder is %TEMP% there, which TMPDIR does not name");
  TempFolder temp;
  {
    const ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    const auto run = RunFolder::create("", systemClock());
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(fs::path(run->folder()).parent_path(), temp.path());
  }
  const ScopedEnv tmpdir("TMPDIR", nullptr);
  const auto run = RunFolder::create("", systemClock());
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(fs::path(run->folder()).parent_path(), "/tmp");
}

}  // namespace
}  // namespace vrel::updateclient
