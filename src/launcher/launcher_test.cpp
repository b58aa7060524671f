#include "launcher/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing_env.h"
#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "installlayout/state.h"
#include "launcher/child_record.h"
#include "launcher/error_log.h"

namespace vrel::launcher {
namespace {

namespace fs = std::filesystem;

TEST(PayloadFolder, OwnFolderWhenItHoldsTheStateElsePayloadDir) {
  TempFolder folder;
  const fs::path root(folder.path());
  const std::string atRoot = (root / "Vrel Fernlink.exe").string();
  EXPECT_EQ(payloadFolderFor(atRoot, "app"), (root / "app").string());
  EXPECT_EQ(payloadFolderFor(atRoot, ""), root.string());

  std::ofstream(root / "current.json") << "{}";
  EXPECT_EQ(payloadFolderFor(atRoot, "app"), root.string());
}

TEST(StartVersionedUI, AMissingProgramOrAFolderIsReported) {
  TempFolder folder;
  const installlayout::State state = installlayout::NewState("1.2.3").value();
  const auto missing = startVersionedUI(folder.path(), state, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "versioned UI missing: VrelDariroUI-1.2.3.exe");

  fs::create_directory(fs::path(folder.path()) / state.ui);
  const auto asFolder = startVersionedUI(folder.path(), state, {});
  ASSERT_FALSE(asFolder);
  EXPECT_EQ(asFolder.error().text(), "versioned UI missing: VrelDariroUI-1.2.3.exe");
}

TEST(ChildRecord, CompactLineAndLenientReading) {
  const LaunchRecord record{.pid = 4321, .version = "1.2.3"};
  EXPECT_EQ(childRecordText(record), "{\"pid\":4321,\"version\":\"1.2.3\"}\n");
  constexpr json::Mode lenient{.unknownKeys = json::UnknownKeys::kIgnore};
  EXPECT_EQ(json::decode<LaunchRecord>(R"({"version":"1.2.3","started":"now","pid":4321})", lenient).value(), record);

  TempFolder folder;
  const std::string path = (fs::path(folder.path()) / "child.json").string();
  std::ofstream(path) << "a much longer earlier content that must not survive";
  ASSERT_TRUE(writeChildRecord(path, record));
  EXPECT_EQ(readText(path), childRecordText(record));
  EXPECT_FALSE(writeChildRecord((fs::path(folder.path()) / "missing" / "child.json").string(), record));
}

TEST(ErrorLogFolder, LocalApplicationDataElseTemporaryFolder) {
  SKIP_ON_WINDOWS("the fallbacks are the stand-in's ($HOME/.local/share, $TMPDIR)");
  {
    ScopedEnv local("LOCALAPPDATA", "/lad");
    EXPECT_EQ(errorLogFolder(), "/lad/Vrel Fernlink");
  }
  {
    ScopedEnv local("LOCALAPPDATA", "");
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(errorLogFolder(), "/home/ana/.local/share/Vrel Fernlink");
  }
  {
    ScopedEnv local("LOCALAPPDATA", nullptr);
    ScopedEnv home("HOME", nullptr);
    TempFolder scratch;
    ScopedEnv tmp("TMPDIR", scratch.path().c_str());
    EXPECT_EQ(errorLogFolder(), scratch.path() + "/Vrel Fernlink");
  }
}

TEST(ErrorLog, RefusesAFolderOthersMayWrite) {
  SKIP_ON_WINDOWS("who may write into a folder is in its ACL there, not in its mode");
  TempFolder folder;
  ScopedEnv local("LOCALAPPDATA", folder.path().c_str());
  const fs::path logFolder = fs::path(folder.path()) / kErrorLogFolder;
  fs::create_directory(logFolder);
  fs::permissions(logFolder, fs::perms::all);
  EXPECT_FALSE(writeErrorLog("refused"));
  EXPECT_TRUE(fs::is_empty(logFolder));

  fs::permissions(logFolder, fs::perms::owner_all);
  ASSERT_TRUE(writeErrorLog("written"));
  EXPECT_EQ(readText(logFolder / kErrorLogFile), "written\n");
}

}  // namespace
}  // namespace vrel::launcher
