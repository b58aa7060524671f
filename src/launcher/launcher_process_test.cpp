// The real launcher (built with the test key) on payload folders laid out from the built
// programs, with a stub user interface that records how it was started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "base/fd.h"
#include "base/json.h"
#include "base/process.h"
#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "installlayout/payload_names.h"
#include "launcher/child_record.h"
#include "launcher/error_log.h"
#include "launcher/launcher.h"
#include "updatefeed/test_payload.h"
#include "updatefeed/texts.h"

extern char** environ;

namespace vrel::launcher {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

constexpr char kVersion[] = "1.2.3";

void copyProgram(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all);
}

// What the stub user interface recorded.
struct Started {
  std::vector<std::string> args;
  std::string cwd;
  Env env;
  std::int64_t pid = 0;
};

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Started& s) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("args", s.args));
  TRY(r.field("cwd", s.cwd));
  TRY(r.field("env", s.env));
  TRY(r.field("pid", s.pid));
  return r.finish();
}

class LauncherProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& dir : {home, local, tmp, elsewhere}) fs::create_directories(dir);
    updatefeed::testing::writeSignedPayload(payload.string(), kVersion,
                                            {.launcher = VREL_TEST_LAUNCHER,
                                             .ui = VREL_TEST_STUB_UI,
                                             .node = VREL_TEST_STUB_UI,
                                             .clipboardAgent = VREL_TEST_STUB_UI,
                                             .updater = VREL_TEST_STUB_UI});
    copyProgram(VREL_TEST_LAUNCHER, rootLauncher);
  }

  // The environment the launcher runs with: this process's, plus the test's folders.
  Env launcherEnv(const Env& extra) const {
    Env env{{"LOCALAPPDATA", local.string()},
            {"HOME", home.string()},
            {"TMPDIR", tmp.string()},
            {"VREL_TEST_STUB_RECORD", record.string()},
            {"VREL_TEST_PASSED_THROUGH", "kept as it is"}};
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
  }

  ExitStatus runLauncher(const fs::path& program, std::vector<std::string> args = {}, const Env& extra = {}) {
    const Env env = launcherEnv(extra);
    auto launcher = Process::start(ProcessOptions{
        .program = program.string(),
        .args = std::move(args),
        .addedEnv = {env.begin(), env.end()},
        .workingDir = elsewhere.string(),  // the user interface must not inherit it
    });
    if (!launcher) throw std::runtime_error(launcher.error().text());
    auto status = launcher->wait(Deadline::after(systemClock(), std::chrono::seconds(20)));
    if (!status) throw std::runtime_error(status.error().text());
    return *status;
  }

  // The stub's record, once it has written it.
  std::optional<Started> awaitStarted(Duration limit = std::chrono::seconds(10)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (fs::exists(record)) return json::decode<Started>(readText(record), json::kStrict).value();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  fs::path logIn(const fs::path& base) const { return base / kErrorLogFolder / kErrorLogFile; }

  TempFolder folder;
  const fs::path base{folder.path()};
  const fs::path root = base / "install";
  const fs::path payload = root / "app";
  const fs::path rootLauncher = root / installlayout::kLauncherFile;
  const fs::path payloadLauncher = payload / installlayout::kLauncherFile;
  const fs::path ui = payload / installlayout::VersionedUI(kVersion);
  const fs::path home = base / "home";
  const fs::path local = base / "local";
  const fs::path tmp = base / "tmp";
  const fs::path elsewhere = base / "elsewhere";
  const fs::path record = base / "stub-record.json";
};

TEST_F(LauncherProcessTest, StartsTheVersionedUIAndDoesNotWaitForIt) {
  const fs::path hold = base / "release-stub";
  const ExitStatus status =
      runLauncher(rootLauncher, {"--background", "two words", ""}, {{"VREL_TEST_STUB_HOLD", hold.string()}});
  // The stub is still holding: the launcher ended without waiting for it.
  EXPECT_TRUE(status.success()) << status.text() << "; log: " << readText(logIn(local));
  const auto started = awaitStarted();
  std::ofstream(hold).close();
  ASSERT_TRUE(started);

  EXPECT_EQ(started->args, (std::vector<std::string>{"--background", "two words", ""}));
  EXPECT_EQ(started->cwd, payload.string());
  Env want;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    want[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
  }
  for (const auto& [k, v] : launcherEnv({{"VREL_TEST_STUB_HOLD", hold.string()}})) want[k] = v;
  want[kInstallRootVariable] = payload.string();
  EXPECT_EQ(started->env, want);
  EXPECT_FALSE(fs::exists(logIn(local)));
}

TEST_F(LauncherProcessTest, TheCopyInsideThePayloadTakesItsOwnFolder) {
  const ExitStatus status = runLauncher(payloadLauncher, {"--background"});
  ASSERT_TRUE(status.success()) << status.text() << "; log: " << readText(logIn(local));
  const auto started = awaitStarted();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->args, std::vector<std::string>{"--background"});
  EXPECT_EQ(started->cwd, payload.string());
  EXPECT_EQ(started->env.at(kInstallRootVariable), payload.string());
}

TEST_F(LauncherProcessTest, WritesTheChildRecordOnlyWhenAsked) {
  const fs::path childRecord = base / "private" / "child.json";
  fs::create_directories(childRecord.parent_path());

  ASSERT_TRUE(runLauncher(rootLauncher, {}, {{kChildRecordVariable, ""}}).success());
  ASSERT_TRUE(awaitStarted());
  EXPECT_EQ(std::distance(fs::directory_iterator(childRecord.parent_path()), {}), 0);

  fs::remove(record);
  ASSERT_TRUE(runLauncher(payloadLauncher, {}, {{kChildRecordVariable, childRecord.string()}}).success());
  const auto started = awaitStarted();
  ASSERT_TRUE(started);
  EXPECT_EQ(readText(childRecord), "{\"pid\":" + std::to_string(started->pid) + ",\"version\":\"1.2.3\"}\n");
  struct stat st{};
  ASSERT_EQ(::stat(childRecord.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(LauncherProcessTest, EachFailureLeavesItsLogLineAndStartsNothing) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string want;
  };
  const std::string uiName = installlayout::VersionedUI(kVersion);
  const Case cases[] = {
      {"missing current.json", [&] { fs::remove(payload / "current.json"); },
       "read current.json: open " + (payload / "current.json").string() + ": " + systemError(ENOENT).text()},
      {"state of another layout",
       [&] {
         std::ofstream(payload / "current.json", std::ios::trunc)
             << R"({"version":"1.2.3","ui":"VrelDariroUI-9.exe","node":"VrelSyncNode-1.2.3.exe"})";
       },
       "read current.json: install state paths do not match version"},
      {"inventory without the clipboard agent",
       [&] {
         std::vector<std::string> names;
         for (const std::string& n : installlayout::requiredPayloadNames(kVersion)) {
           if (n != installlayout::VersionedClipboardAgent(kVersion)) names.push_back(n);
         }
         std::ofstream(payload / "readme.txt") << "listed instead";
         names.push_back("readme.txt");
         auto inv = updatefeed::testing::inventoryOf(payload.string(), kVersion, names);
         updatefeed::testing::Signer::fixed().signInventory(inv);
         updatefeed::testing::writeInventory(payload.string(), inv);
       },
       updatefeed::kErrIncompleteSet},
      {"user interface changed after signing", [&] { std::ofstream(ui, std::ios::app) << "patched"; },
       updatefeed::kErrIntegrityRejected + uiName},
      {"inventory signed by an unknown key",
       [&] {
         const auto names = installlayout::requiredPayloadNames(kVersion);
         auto inv = updatefeed::testing::inventoryOf(payload.string(), kVersion, {names.begin(), names.end()});
         updatefeed::testing::Signer::other().signInventory(inv);
         updatefeed::testing::writeInventory(payload.string(), inv);
       },
       updatefeed::kErrInstallationSignature},
      {"user interface that cannot be run", [&] { fs::permissions(ui, fs::perms::owner_read | fs::perms::owner_write); },
       "launch " + uiName + ": start " + ui.string() + ": " + systemError(EACCES).text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    SetUp();
    c.damage();
    const ExitStatus status = runLauncher(rootLauncher, {"--background"});
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(readText(logIn(local)), c.want + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record));
  }
}

TEST_F(LauncherProcessTest, TheLogFolderFollowsTheLocalApplicationDataFolder) {
  fs::remove(payload / "current.json");
  const std::string want =
      "read current.json: open " + (payload / "current.json").string() + ": " + systemError(ENOENT).text() + "\n";

  ASSERT_EQ(runLauncher(rootLauncher, {}, {{"LOCALAPPDATA", ""}}).code, 1);
  EXPECT_EQ(readText(logIn(home / ".local" / "share")), want);

  ASSERT_EQ(runLauncher(rootLauncher, {}, {{"LOCALAPPDATA", ""}, {"HOME", ""}}).code, 1);
  EXPECT_EQ(readText(logIn(tmp)), want);
  struct stat st{};
  ASSERT_EQ(::stat((tmp / kErrorLogFolder).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(logIn(tmp).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::exists(logIn(local)));
}

TEST_F(LauncherProcessTest, TheLogIsReplacedAndNeverWrittenThroughALink) {
  fs::remove(payload / "current.json");

  // A log folder in the shared temporary folder that is a link elsewhere is not used.
  fs::create_directory_symlink(elsewhere, tmp / kErrorLogFolder);
  ASSERT_EQ(runLauncher(rootLauncher, {}, {{"LOCALAPPDATA", ""}, {"HOME", ""}}).code, 1);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // A link at the log's name is replaced by the log; its target keeps its content.
  fs::create_directories(local / kErrorLogFolder);
  std::ofstream(elsewhere / "precious") << "precious";
  fs::create_symlink(elsewhere / "precious", logIn(local));
  ASSERT_EQ(runLauncher(rootLauncher).code, 1);
  EXPECT_EQ(readText(elsewhere / "precious"), "precious");
  EXPECT_FALSE(fs::is_symlink(logIn(local)));
  EXPECT_TRUE(readText(logIn(local)).starts_with("read current.json: "));

  // Each failure replaces the previous text.
  updatefeed::testing::writeSignedPayload(payload.string(), kVersion,
                                          {.launcher = VREL_TEST_LAUNCHER, .ui = VREL_TEST_STUB_UI,
                                           .node = VREL_TEST_STUB_UI, .clipboardAgent = VREL_TEST_STUB_UI,
                                           .updater = VREL_TEST_STUB_UI});
  fs::remove(ui);
  fs::create_directory(ui);
  ASSERT_EQ(runLauncher(rootLauncher).code, 1);
  EXPECT_EQ(readText(logIn(local)), updatefeed::kErrIntegrityRejected + ui.filename().string() + "\n");
}

}  // namespace
}  // namespace vrel::launcher
