// `apply` in process, on payloads whose launchers are small scripts: the roll-back paths that
// the process-level scenarios cannot reach (a held file, a launcher that cannot start, a
// previous version that cannot be started again).
#include "updateclient/apply.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/process.h"
#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "updatefeed/test_payload.h"
#include "updatefeed/test_signer.h"
#include "updateclient/testing_file_ops.h"
#include "zipcodec/writer.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;
using updatefeed::testing::Signer;

std::int64_t endedPid() {
  auto done = Process::start({.program = "/bin/true"});
  EXPECT_TRUE(done && done->wait());
  return done->pid();
}

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(parts);
    fs::create_directories(tmp);
  }

  // A launcher that appends its version, and "update" when it was given a marker path.
  std::string recordingLauncher(const std::string& version) {
    return script("launcher-" + version, "#!/bin/sh\necho \"" + version + " ${VREL_DARIRO_UPDATE_READY:+update}\" >> '" +
                                             record + "'\n");
  }
  std::string brokenLauncher(const std::string& version) {
    return script("broken-launcher-" + version, "#!/nonexistent/interpreter\n");
  }

  updatefeed::testing::PayloadPrograms programs(const std::string& version, const std::string& launcher) {
    return {.launcher = launcher,
            .ui = script("ui-" + version, "ui " + version),
            .node = script("node-" + version, "node " + version),
            .clipboardAgent = script("agent-" + version, "agent " + version),
            .updater = script("updater-" + version, "updater " + version)};
  }

  void install(const std::string& launcher) {
    updatefeed::testing::writeSignedPayload(current, "1.0.0", programs("1.0.0", launcher));
  }

  // The archive of version 2.0.0 and its saved manifest, as a download leaves them.
  std::string download(const std::string& launcher, WallTime now = systemClock().wallNow()) {
    const fs::path payload = fs::path(temp.path()) / "build" / "app";
    updatefeed::testing::writeSignedPayload(payload.string(), "2.0.0", programs("2.0.0", launcher));
    const std::string archive = temp.path() + "/update.zip";
    auto writer = zipcodec::ZipWriter::create(archive);
    EXPECT_TRUE(writer);
    for (const auto& entry : fs::directory_iterator(payload)) {
      EXPECT_TRUE(writer->addFile("app/" + entry.path().filename().string(), entry.path().string(),
                                  fs::file_size(entry.path())));
    }
    EXPECT_TRUE(writer->finish());
    const auto manifest = updatefeed::testing::signedManifest(
        Signer::fixed(), "2.0.0", {Signer::fixed().artifact("windows-x64", "u.zip", readText(archive))},
        now - std::chrono::hours(1));
    EXPECT_TRUE(replaceFile(archive + updatefeed::kManifestSuffix, updatefeed::serializeManifest(manifest)));
    return archive;
  }

  ProgramConfig config(const Clock& clock) {
    return ProgramConfig{
        .settings = updatefeed::testing::testUpdateSettings(),
        .timings = {.processExit = 5s, .readiness = 300ms, .readinessPoll = 20ms, .childTermination = 1s},
        .temporaryFolder = tmp,
        .clock = &clock,
    };
  }

  std::map<std::string, std::string> installedFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(current)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(".previous-")) files[name] = readText(entry.path());
    }
    return files;
  }

  size_t backupFolders() const {
    return std::count_if(fs::directory_iterator(current), fs::directory_iterator(),
                         [](const auto& e) { return e.path().filename().string().starts_with(".previous-"); });
  }

  // The launchers' starts once `count` have arrived (they are not waited for).
  std::vector<std::string> starts(size_t count) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
      lines.clear();
      std::istringstream in(readText(record));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  }

  TempFolder temp;
  std::string current = temp.path() + "/app";
  std::string parts = temp.path() + "/parts";
  std::string tmp = temp.path() + "/tmp";
  std::string record = temp.path() + "/starts";

 private:
  std::string script(const std::string& name, const std::string& text) {
    const std::string path = parts + "/" + name;
    EXPECT_TRUE(replaceFile(path, text + "\n"));
    ::chmod(path.c_str(), 0700);
    return path;
  }
};

TEST_F(ApplyTest, AFileHeldThroughoutFailsTheInstallAndIsLeftAsItWas) {
  install(recordingLauncher("1.0.0"));
  testing::SteppingClock clock(1s);  // the retries of 20 s pass at once
  const std::string archive = download(recordingLauncher("2.0.0"), clock.clock().wallNow());
  const auto before = installedFiles();
  testing::HoldingFileOps ops;
  ops.hold(current + "/VrelSyncUpdater.exe");

  auto applied = apply({.archive = archive, .current = current, .pid = endedPid()}, config(clock.clock()), ops);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().text().starts_with(
      "install update file VrelSyncUpdater.exe: remove locked destination VrelSyncUpdater.exe: "))
      << applied.error().text();
  EXPECT_EQ(applied.error().text().find("; rollback"), std::string::npos) << applied.error().text();

  EXPECT_EQ(installedFiles(), before);
  EXPECT_EQ(backupFolders(), 1u);
  EXPECT_EQ(starts(1), std::vector<std::string>{"1.0.0 "}) << "the previous version, without the update's hand-over";
  EXPECT_TRUE(fs::is_empty(tmp));
}

// Lets one file be installed, then holds it as a process that opened it would.
class HeldOnceInstalled : public FileOps {
 public:
  explicit HeldOnceInstalled(std::string path) : path_(std::move(path)) {}
  Result<void> removeFile(const std::string& path) const override {
    if (path == path_ && installed_) return Error::file("remove", path, systemError(EBUSY));
    return FileOps::removeFile(path);
  }
  Result<void> renameFile(const std::string& from, const std::string& to) const override {
    if (to == path_ && installed_) return Error::link("rename", from, to, systemError(EBUSY));
    TRY(FileOps::renameFile(from, to));
    installed_ = installed_ || to == path_;
    return ok();
  }

 private:
  std::string path_;
  mutable bool installed_ = false;
};

TEST_F(ApplyTest, ARollBackThatCannotRestoreEveryFileNamesThem) {
  install(recordingLauncher("1.0.0"));
  testing::SteppingClock clock(1s);
  const std::string archive = download(brokenLauncher("2.0.0"), clock.clock().wallNow());
  auto expected = installedFiles();
  expected["VrelSyncUpdater.exe"] = "updater 2.0.0\n";
  const HeldOnceInstalled ops(current + "/VrelSyncUpdater.exe");

  auto applied = apply({.archive = archive, .current = current, .pid = endedPid()}, config(clock.clock()), ops);
  ASSERT_FALSE(applied);
  const std::string text = applied.error().text();
  EXPECT_TRUE(text.starts_with("relaunch Windows launcher: ")) << text;
  EXPECT_TRUE(text.ends_with("; rollback incomplete for VrelSyncUpdater.exe")) << text;

  EXPECT_EQ(installedFiles(), expected) << "all but the held file restored";
  EXPECT_EQ(starts(1), std::vector<std::string>{"1.0.0 "});
}

// A script launcher is read by the shell through its name after it started: the roll-back
// links a saved file back only once the new launcher has recorded its start.
class HeldOnceInstalledRestoredLate final : public HeldOnceInstalled {
 public:
  HeldOnceInstalledRestoredLate(std::string held, std::function<void()> beforeRestoring)
      : HeldOnceInstalled(std::move(held)), beforeRestoring_(std::move(beforeRestoring)) {}
  Result<void> linkFile(const std::string& from, const std::string& to) const override {
    if (fs::path(from).parent_path().filename().string().starts_with(".previous-")) beforeRestoring_();
    return HeldOnceInstalled::linkFile(from, to);
  }

 private:
  std::function<void()> beforeRestoring_;
};

TEST_F(ApplyTest, AReadinessFailureWithAnIncompleteRollBackSaysSoInsteadOfRestored) {
  install(recordingLauncher("1.0.0"));
  testing::SteppingClock clock(1s);
  const std::string archive = download(recordingLauncher("2.0.0"), clock.clock().wallNow());
  const HeldOnceInstalledRestoredLate ops(current + "/VrelSyncUpdater.exe", [this] { (void)starts(1); });

  auto applied = apply({.archive = archive, .current = current, .pid = endedPid()}, config(clock.clock()), ops);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(),
            "updated version failed readiness check; rollback incomplete for VrelSyncUpdater.exe: "
            "engine_ready marker not received before timeout");
  EXPECT_EQ(starts(2), (std::vector<std::string>{"2.0.0 update", "1.0.0 "}));
}

TEST_F(ApplyTest, ANewLauncherThatCannotStartIsRolledBack) {
  install(recordingLauncher("1.0.0"));
  const std::string archive = download(brokenLauncher("2.0.0"));
  const auto before = installedFiles();

  auto applied = apply({.archive = archive, .current = current, .pid = endedPid()}, config(systemClock()));
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().text().starts_with("relaunch Windows launcher: ")) << applied.error().text();
  EXPECT_EQ(applied.error().text().find("; rollback"), std::string::npos) << applied.error().text();

  EXPECT_EQ(installedFiles(), before);
  EXPECT_EQ(starts(1), std::vector<std::string>{"1.0.0 "});
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(ApplyTest, APreviousVersionThatCannotStartAgainIsReported) {
  install(brokenLauncher("1.0.0"));
  const std::string archive = download(recordingLauncher("2.0.0"));  // starts, but no interface reports ready
  const auto before = installedFiles();

  auto applied = apply({.archive = archive, .current = current, .pid = endedPid()}, config(systemClock()));
  ASSERT_FALSE(applied);
  const std::string text = applied.error().text();
  EXPECT_TRUE(text.starts_with("updated version failed readiness check: engine_ready marker not received before "
                               "timeout; rollback relaunch failed: start "))
      << text;

  EXPECT_EQ(installedFiles(), before);
  EXPECT_EQ(backupFolders(), 1u);
  EXPECT_EQ(starts(1), std::vector<std::string>{"2.0.0 update"});
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
}  // namespace vrel::updateclient
