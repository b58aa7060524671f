#include "updateclient/payload_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/fd.h"
#include "base/testing_files.h"
#include "base/testing_special_files.h"
#include "base/testing_temp_folder.h"
#include "installlayout/payload_names.h"
#include "updateclient/testing_file_ops.h"
#include "updateclient/texts.h"
#include "updatefeed/test_payload.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;
using testing::HoldingFileOps;
using testing::SteppingClock;
using Files = std::map<std::string, std::string>;

// Every regular file at the top of `folder` with its content.
Files filesIn(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = readText(entry.path());
  }
  return files;
}

TEST(FindWindowsPayload, TheFirstLauncherOfALexicalWalk) {
  SKIP_ON_WINDOWS("names that differ in letter case only name one file there");
  TempFolder work;
  const fs::path root(work.path());
  const auto none = findWindowsPayload(work.path());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), kErrPayloadNotFound);

  // Only the exact name counts, and only as a file.
  fs::create_directories(root / "a-folder" / "Vrel Fernlink.exe");
  std::ofstream(root / "vrel fernlink.exe") << "x";
  EXPECT_FALSE(findWindowsPayload(work.path()));

  fs::create_directories(root / "app");
  std::ofstream(root / "app" / "Vrel Fernlink.exe") << "launcher";
  EXPECT_EQ(findWindowsPayload(work.path()).value(), (root / "app").string());

  // "App" sorts before "Vrel Fernlink.exe" and "app"; deeper folders are walked too.
  fs::create_directories(root / "App" / "x" / "y");
  std::ofstream(root / "App" / "x" / "y" / "Vrel Fernlink.exe") << "launcher";
  std::ofstream(root / "Vrel Fernlink.exe") << "launcher";
  EXPECT_EQ(findWindowsPayload(work.path()).value(), (root / "App" / "x" / "y").string());

  // At the top, before the lower-case folders.
  fs::remove_all(root / "App");
  EXPECT_EQ(findWindowsPayload(work.path()).value(), root.string());
}

// An installed 1.0.0 and an extracted 2.0.0 that shares its launcher's content.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path programs = base / "programs";
    fs::create_directories(programs);
    auto program = [&](const std::string& name, const std::string& content) {
      std::ofstream(programs / name, std::ios::binary) << content;
      return (programs / name).string();
    };
    const std::string launcher = program("launcher", "launcher, unchanged");
    updatefeed::testing::writeSignedPayload(current.string(), "1.0.0",
                                            {.launcher = launcher,
                                             .ui = program("ui1", "ui 1"),
                                             .node = program("node1", "node 1"),
                                             .clipboardAgent = program("agent1", "agent 1"),
                                             .updater = program("updater1", "updater 1")});
    updatefeed::testing::writeSignedPayload(incoming.string(), "2.0.0",
                                            {.launcher = launcher,
                                             .ui = program("ui2", "ui 2"),
                                             .node = program("node2", "node 2"),
                                             .clipboardAgent = program("agent2", "agent 2"),
                                             .updater = program("updater2", "updater 2")});
    fs::create_directories(incoming / "extras");  // folders are not installed
    fs::create_directories(backup);
    before = filesIn(current);
  }

  InstallOutcome install(const FileOps& fileOps) {
    return installWindowsPayload(ctx(), fileOps, incoming.string(), current.string(), backup.string(), target);
  }
  std::vector<std::string> restore(const FileOps& fileOps, const std::vector<std::string>& names) {
    return restoreWindowsBackup(ctx(), fileOps, current.string(), backup.string(), names);
  }
  Context ctx() const { return Context::background(stepping.clock()); }

  TempFolder folder;
  const fs::path base{folder.path()};
  const fs::path current = base / "install" / "app";
  const fs::path incoming = base / "work" / "app";
  const fs::path backup = current / ".previous-20260101-120000";
  const installlayout::State target = installlayout::NewState("2.0.0").value();
  SteppingClock stepping{kReplaceRetryPause};
  HoldingFileOps ops;
  Files before;
};

TEST_F(InstallTest, InstallsInByteOrderWithTheStateLastAndSkipsWhatIsInstalled) {
  const InstallOutcome outcome = install(ops);
  ASSERT_FALSE(outcome.error) << outcome.error->text();
  EXPECT_EQ(outcome.installed,
            (std::vector<std::string>{"VrelClipboardAgent-2.0.0.exe", "VrelDariroUI-2.0.0.exe",
                                      "VrelSyncNode-2.0.0.exe", "VrelSyncUpdater.exe", "payload-attestation.json",
                                      "current.json"}));

  Files after = filesIn(current);
  EXPECT_EQ(after.at("current.json"), installlayout::stateFileText(target));
  EXPECT_EQ(after.at("VrelSyncNode-2.0.0.exe"), "node 2");
  EXPECT_EQ(after.at("VrelSyncUpdater.exe"), "updater 2");
  EXPECT_EQ(after.at("VrelSyncNode-1.0.0.exe"), "node 1");  // the old version's programs stay
  EXPECT_EQ(after.at("payload-attestation.json"), readText(incoming / "payload-attestation.json"));
  EXPECT_FALSE(after.contains("current.json.update"));
  EXPECT_FALSE(fs::exists(current / "extras"));
  expectMode(current / "VrelSyncNode-2.0.0.exe", 0700);
  expectMode(current / "payload-attestation.json", 0600);
  expectMode(current / "current.json", 0600);

  // What existed is in the backup; the new-only programs had nothing to save.
  const Files saved = filesIn(backup);
  EXPECT_EQ(saved.at("VrelSyncUpdater.exe"), "updater 1");
  EXPECT_EQ(saved.at("current.json"), before.at("current.json"));
  EXPECT_FALSE(saved.contains("VrelSyncNode-2.0.0.exe"));
  for (const auto& [name, content] : after) EXPECT_FALSE(name.ends_with(".update")) << name;

  // The installed folder passes its own check for the new version.
  EXPECT_TRUE(updatefeed::VerifyInstallation(updatefeed::testing::testUpdateSettings(), current.string(), "2.0.0"));
}

TEST_F(InstallTest, RestoringPutsTheFolderBackAndKeepsTheBackup) {
  const InstallOutcome outcome = install(ops);
  ASSERT_FALSE(outcome.error);
  EXPECT_TRUE(restore(ops, outcome.installed).empty());
  EXPECT_EQ(filesIn(current), before);
  EXPECT_FALSE(fs::exists(current / "VrelSyncNode-2.0.0.exe"));
  EXPECT_TRUE(fs::is_directory(backup));
  EXPECT_EQ(installlayout::Load(current.string()).value().version, "1.0.0");
}

// The disk is full once the new version is in: the roll-back writes nothing, so the old
// launcher comes back, and each file with its own mode.
TEST_F(InstallTest, RestoringNeedsNoRoomOnTheDisk) {
  SKIP_ON_WINDOWS("a process cannot limit the size of the files it writes there");
  writeText(incoming / "Vrel Fernlink.exe", std::string(64 * 1024, 'n'));
  const InstallOutcome outcome = install(ops);
  ASSERT_FALSE(outcome.error) << outcome.error->text();
  ASSERT_EQ(outcome.installed.front(), "Vrel Fernlink.exe");
  std::vector<std::string> notRestored;
  {
    const FileSizeLimit full(0);
    notRestored = restore(ops, outcome.installed);
  }
  EXPECT_TRUE(notRestored.empty()) << notRestored.front();
  EXPECT_EQ(filesIn(current), before);
  expectMode(current / "Vrel Fernlink.exe", 0700);
  expectMode(current / "VrelSyncUpdater.exe", 0700);
  expectMode(current / "current.json", 0600);
  expectMode(current / "payload-attestation.json", 0600);
  EXPECT_EQ(filesIn(backup).at("Vrel Fernlink.exe"), before.at("Vrel Fernlink.exe"));
}

// Where the folder takes no second link, each new file goes before its backup is copied
// back, so the copy has the room the new file took.
TEST_F(InstallTest, RestoringWithoutLinksCopiesTheBackupBack) {
  const InstallOutcome outcome = install(ops);
  ASSERT_FALSE(outcome.error);
  ops.refuseLinks();
  EXPECT_TRUE(restore(ops, outcome.installed).empty());
  EXPECT_EQ(filesIn(current), before);
  expectMode(current / "VrelSyncUpdater.exe", 0700);
  expectMode(current / "current.json", 0600);
}

TEST_F(InstallTest, ACurrentFileThatCannotBeReadStopsBeforeItIsTouched) {
  fs::remove(current / "VrelSyncUpdater.exe");
  fs::create_directory(current / "VrelSyncUpdater.exe");
  const InstallOutcome outcome = install(ops);
  ASSERT_TRUE(outcome.error);
  // POSIX opens a folder and fails to read it; Windows fails to open it.
  EXPECT_TRUE(outcome.error->text().starts_with(kWindowsBuild ? "backup update file VrelSyncUpdater.exe: open "
                                                              : "backup update file VrelSyncUpdater.exe: read "))
      << outcome.error->text();
  EXPECT_EQ(outcome.installed, (std::vector<std::string>{"VrelClipboardAgent-2.0.0.exe", "VrelDariroUI-2.0.0.exe",
                                                         "VrelSyncNode-2.0.0.exe"}));
  EXPECT_TRUE(fs::is_directory(current / "VrelSyncUpdater.exe"));

  EXPECT_TRUE(restore(ops, outcome.installed).empty());
  Files want = before;
  want.erase("VrelSyncUpdater.exe");
  EXPECT_EQ(filesIn(current), want);
}

TEST_F(InstallTest, AHeldFileIsRecordedSoTheRollBackRestoresIt) {
  const std::string updater = (current / "VrelSyncUpdater.exe").string();
  ops.hold(updater, HoldingFileOps::Hold::kRenameOnly);  // removed, then never replaced
  const InstallOutcome outcome = install(ops);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->text().starts_with(
      "install update file VrelSyncUpdater.exe: rename staged file VrelSyncUpdater.exe: "))
      << outcome.error->text();
  EXPECT_EQ(outcome.installed.back(), "VrelSyncUpdater.exe");
  EXPECT_FALSE(fs::exists(updater));  // the old file was lost here, but not from the backup

  // Still held: the roll-back says what it could not put back and goes on with the rest.
  EXPECT_EQ(restore(ops, outcome.installed), std::vector<std::string>{"VrelSyncUpdater.exe"});
  EXPECT_FALSE(fs::exists(current / "VrelSyncNode-2.0.0.exe"));

  ops.release(updater);
  EXPECT_TRUE(restore(ops, outcome.installed).empty());
  EXPECT_EQ(filesIn(current), before);
}

TEST_F(InstallTest, AnUnreadableStateStopsTheInstallationAtIt) {
  fs::remove(current / "current.json");
  fs::create_directories(current / "current.json" / "blocked");
  const InstallOutcome outcome = install(ops);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->text().starts_with(kWindowsBuild ? "backup update file current.json: open "
                                                              : "backup update file current.json: read "))
      << outcome.error->text();
  EXPECT_EQ(outcome.installed.back(), "payload-attestation.json");
  EXPECT_TRUE(fs::is_directory(current / "current.json" / "blocked"));
}

TEST_F(InstallTest, AFailedStateCommitIsReportedAndRolledBack) {
  fs::create_directories(current / "current.json.update" / "blocked");
  const InstallOutcome outcome = install(ops);
  ASSERT_TRUE(outcome.error);
  const std::string staged = (current / "current.json.update").string();
  // Windows refuses to open a folder as a file, where POSIX says what it is.
  EXPECT_EQ(outcome.error->text(),
            "commit install state: open " + staged + ": " + systemError(kWindowsBuild ? EACCES : EISDIR).text());
  EXPECT_EQ(outcome.installed.back(), "current.json");
  EXPECT_TRUE(restore(ops, outcome.installed).empty());
  EXPECT_EQ(filesIn(current), before);
}

}  // namespace
}  // namespace vrel::updateclient
