#include "updateclient/run_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "base/files.h"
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
    struct stat st{};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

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
  const char* previous = std::getenv("TZ");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  ::tzset();
  // 2026-03-09 22:05:07 UTC.
  const WallTime when = WallTime{} + std::chrono::seconds(1'773'093'907);
  EXPECT_EQ(backupFolderPath("/opt/app", when), "/opt/app/.previous-20260310-000507");
  previous != nullptr ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
}

TEST(RunFolder, WithoutAConfiguredParentInTMPDIRThenTmp) {
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  TempFolder temp;
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  const auto inTmpdir = RunFolder::create("", systemClock());
  ::unsetenv("TMPDIR");
  const auto inTmp = RunFolder::create("", systemClock());
  if (previous != nullptr) ::setenv("TMPDIR", saved.c_str(), 1);
  ASSERT_TRUE(inTmpdir) << inTmpdir.error().text();
  EXPECT_EQ(fs::path(inTmpdir->folder()).parent_path(), temp.path());
  ASSERT_TRUE(inTmp) << inTmp.error().text();
  EXPECT_EQ(fs::path(inTmp->folder()).parent_path(), "/tmp");
}

}  // namespace
}  // namespace vrel::updateclient
