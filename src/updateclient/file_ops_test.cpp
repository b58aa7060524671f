#include "updateclient/file_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "updateclient/testing_file_ops.h"
#include "updateclient/texts.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;
using testing::HoldingFileOps;
using testing::SteppingClock;

class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(source, std::ios::binary) << "new program";
    std::ofstream(destination, std::ios::binary) << "old program";
  }

  Result<void> copy(const FileOps& fileOps) {
    return copyFile(Context::background(stepping.clock()), fileOps, source.string(), destination.string());
  }

  TempFolder folder;
  const fs::path source = fs::path(folder.path()) / "new" ;
  const fs::path destination = fs::path(folder.path()) / "VrelSyncUpdater.exe";
  const fs::path staged = fs::path(folder.path()) / "VrelSyncUpdater.exe.update";
  SteppingClock stepping{kReplaceRetryPause};
  HoldingFileOps ops;
};

TEST_F(CopyFileTest, ReplacesTheDestinationThroughAStagedFile) {
  ASSERT_TRUE(copy(ops));
  EXPECT_EQ(readText(destination), "new program");
  EXPECT_FALSE(fs::exists(staged));
  expectMode(destination, 0700);
  EXPECT_EQ(ops.attempts(), 1);  // one rename, nothing removed first

  fs::remove(destination);
  ASSERT_TRUE(copy(ops));  // a new file
  EXPECT_EQ(readText(destination), "new program");

  // A file that is not a program is copied without the execute bit.
  const fs::path data = fs::path(folder.path()) / "payload-attestation.json";
  ASSERT_TRUE(copyFile(Context::background(stepping.clock()), ops, source.string(), data.string()));
  expectMode(data, 0600);
}

TEST_F(CopyFileTest, AStaleStagedFileIsReplaced) {
  std::ofstream(staged) << "left by a crash, much longer than the new content";
  ASSERT_TRUE(copy(ops));
  EXPECT_EQ(readText(destination), "new program");
}

TEST_F(CopyFileTest, AHeldDestinationIsRetriedUntilItIsFree) {
  ops.holdForRenames(destination.string(), 6);  // let go during the sixth try, after five pauses of 200 ms
  const auto copied = copy(ops);
  ASSERT_TRUE(copied) << copied.error().text();
  EXPECT_EQ(readText(destination), "new program");
  EXPECT_GE(stepping.elapsed(), std::chrono::seconds(1));
  EXPECT_LE(stepping.elapsed(), std::chrono::seconds(2));  // the clock may step twice for one pause
}

TEST_F(CopyFileTest, AHoldLongerThan20SecondsFailsAndRemovesTheStagedFile) {
  struct Case {
    const char* name;
    HoldingFileOps::Hold hold;
    std::string want;
    const char* left;  // what the destination holds afterwards, or null when gone
  };
  const std::string cause = systemError(EBUSY).text();
  const Case cases[] = {
      {"neither removed nor replaced", HoldingFileOps::Hold::kRemoveAndReplace,
       "remove locked destination VrelSyncUpdater.exe: remove " + destination.string() + ": " + cause, "old program"},
      {"removed but not replaced", HoldingFileOps::Hold::kRenameOnly,
       "rename staged file VrelSyncUpdater.exe: rename " + staged.string() + " " + destination.string() + ": " + cause,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const Duration before = stepping.elapsed();
    ops.hold(destination.string(), c.hold);
    const auto copied = copy(ops);
    ops.release(destination.string());
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().text(), c.want);
    EXPECT_FALSE(fs::exists(staged));
    if (c.left) {
      EXPECT_EQ(readText(destination), c.left);
    } else {
      EXPECT_FALSE(fs::exists(destination));
    }
    const Duration spent = stepping.elapsed() - before;
    EXPECT_GE(spent, kReplaceRetryLimit);
    EXPECT_LE(spent, kReplaceRetryLimit + 2 * kReplaceRetryPause);
  }
}

TEST_F(CopyFileTest, AnUnreadableSourceTouchesNothing) {
  fs::remove(source);
  const auto copied = copy(ops);
  ASSERT_FALSE(copied);
  EXPECT_TRUE(copied.error().is(kNotExist));
  EXPECT_EQ(readText(destination), "old program");
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(ops.attempts(), 0);
}

TEST(FileContent, Sameness) {
  TempFolder folder;
  const fs::path dir(folder.path());
  std::ofstream(dir / "a") << "abc";
  std::ofstream(dir / "b") << "abc";
  std::ofstream(dir / "c") << "abd";
  EXPECT_TRUE(sameFileContent((dir / "a").string(), (dir / "b").string()));
  EXPECT_FALSE(sameFileContent((dir / "a").string(), (dir / "c").string()));
  EXPECT_FALSE(sameFileContent((dir / "a").string(), (dir / "missing").string()));
  EXPECT_FALSE(sameFileContent((dir / "missing").string(), (dir / "missing").string()));
  // A link in an installed file's place is replaced, never taken for the file it names (a link
  // takes a privilege on Windows that a user does not have).
  if (!kWindowsBuild) {
    fs::create_symlink("a", dir / "link");
    EXPECT_FALSE(sameFileContent((dir / "a").string(), (dir / "link").string()));
  }
}

}  // namespace
}  // namespace vrel::updateclient
