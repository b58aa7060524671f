// The Windows builds of the update client and the launcher under Wine, on an installation laid out
// on Wine's drive under a user folder whose path holds blanks and accents: the launcher starts the
// installed user interface (a stand-in that records its starts), the update client checks,
// downloads from an HTTPS server of this test and applies a signed update, which the launcher
// inside the payload starts with its update-ready marker; a new version that never reports ready
// is rolled back, a tampered archive is refused, and a program file that runs while it would be
// replaced is retried, then restored. The programs are the Windows build's, named by
// VREL_WINDOWS_UPDATE_CLIENT (vrel-update-client-testbuild.exe), VREL_WINDOWS_LAUNCHER
// (vrel-dariro-launcher-testkey.exe) and VREL_WINDOWS_UPDATE_STUB_UI (vrel-update-stub-ui.exe).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/environment.h"
#include "base/files.h"
#include "base/testing_files.h"
#include "installlayout/payload_names.h"
#include "installlayout/state.h"
#include "net/test_certificate.h"
#include "updatefeed/https_test_server.h"
#include "updatefeed/installation.h"
#include "updatefeed/manifest.h"
#include "updatefeed/test_payload.h"
#include "updatefeed/test_signer.h"
#include "updatefeed/texts.h"
#include "wine_process.h"
#include "zipcodec/writer.h"

namespace vrel::interop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updatefeed::testing::Signer;

// Kept beside the build between runs, and used by this test alone.
constexpr const char* kWinePrefix = VREL_WINDOWS_UPDATE_WINE_PREFIX;

constexpr char kOldVersion[] = "1.0.0";
constexpr char kNewVersion[] = "2.0.0";
constexpr char kPlatform[] = "windows-x64";
constexpr char kHost[] = "updates.vrel.test";
constexpr char kManifestURL[] = "https://updates.vrel.test/vrel-sync/updates/v2/manifest.json";
constexpr char kArchiveName[] = "vrel-2.0.0.zip";
// A signed file of the payload whose name no ANSI code page holds whole.
constexpr char kUnicodeFile[] = "Résumé – été 😀.txt";
// The user's folder on Wine's drive, and the installation in it.
constexpr char kUser[] = "Zoé Ärnlund";
constexpr auto kPatience = 120s;

struct Programs {
  std::string client, launcher, stubUI;
};

Result<Programs> windowsPrograms() {
  Programs p{.client = environmentVariable("VREL_WINDOWS_UPDATE_CLIENT").value_or(""),
             .launcher = environmentVariable("VREL_WINDOWS_LAUNCHER").value_or(""),
             .stubUI = environmentVariable("VREL_WINDOWS_UPDATE_STUB_UI").value_or("")};
  if (p.client.empty() || p.launcher.empty() || p.stubUI.empty()) {
    return Error("VREL_WINDOWS_UPDATE_CLIENT, VREL_WINDOWS_LAUNCHER and VREL_WINDOWS_UPDATE_STUB_UI name no Windows build");
  }
  if (wineProgram().empty()) return Error("a Windows build was given, but Wine is not installed");
  return p;
}

const net::testing::TestCertificate& authority() {
  static const auto cert = net::testing::makeTestAuthority("Vrel Windows update authority");
  return cert;
}

struct Finished {
  std::optional<int> exitCode;
  std::string out;
};

struct StubStart {
  std::string version;
  long pid = 0;
  bool update = false;
};

class WindowsUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto programs = windowsPrograms();
    if (!programs) {
      skip_ = programs.error().text();
      return;
    }
    programs_ = *programs;
    wine_ = std::make_unique<WineServer>(kWinePrefix);
    if (auto made = wine_->makePrefixIfNew(); !made) setUpError_ = made.error().text();
  }
  static void TearDownTestSuite() { wine_.reset(); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(setUpError_, "");
    fs::remove_all(drive() / "users" / kUser);
    fs::remove_all(drive() / "vrel-control");
    for (const fs::path& folder : {local(), temp(), downloads(), control(), parts()}) fs::create_directories(folder);
    writeText(onDisk(control() / "ca.pem"), authority().pem);
    server_ = std::make_unique<updatefeed::testing::HttpsTestServer>(
        net::testing::makeServerCertificate(authority(), {kHost}));
    fs::create_directories(root());
    fs::copy_file(programs_.launcher, root() / installlayout::kLauncherFile);
    writePayload(onDisk(app()), kOldVersion, "first");
  }

  void TearDown() override {
    for (const StubStart& start : starts()) writeText(onDisk(control() / ("stop-" + std::to_string(start.pid))), "");
    // A stub still beating would write into the folders the next test lays out anew.
    if (wine_) wine_->end();
  }

  // Paths on Wine's drive C:, as this test reaches them and as Windows names them.
  static fs::path drive() { return fs::path(kWinePrefix) / "drive_c"; }
  static fs::path local() { return drive() / "users" / kUser / "AppData" / "Local"; }
  static fs::path root() { return local() / "Vrel Fernlink"; }
  static fs::path app() { return root() / "app"; }
  static fs::path temp() { return local() / "Temp"; }
  static fs::path downloads() { return drive() / "users" / kUser / "Downloads"; }
  static fs::path control() { return drive() / "vrel-control"; }
  static fs::path parts() { return control() / "parts"; }
  static std::string onDisk(const fs::path& path) { return path.string(); }
  static std::string windows(const fs::path& path) {
    std::string relative = path.lexically_relative(drive()).string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return "C:\\" + relative;
  }

  // The payload of `version`: the launcher and the stand-in user interface of the Windows build,
  // plain files as node, agent and updater (or the real update client, for `updater`), and the
  // file of the Unicode name holding `unicodeContent`, all in the signed inventory.
  void writePayload(const std::string& folder, const std::string& version, const std::string& unicodeContent,
                    const std::string& updater = {}) {
    auto part = [&](const std::string& role) {
      const std::string path = onDisk(parts() / (role + "-" + version));
      writeText(path, role + " of version " + version + "\n");
      return path;
    };
    updatefeed::testing::writeSignedPayload(folder, version,
                                            {.launcher = programs_.launcher,
                                             .ui = programs_.stubUI,
                                             .node = part("node"),
                                             .clipboardAgent = part("agent"),
                                             .updater = updater.empty() ? part("updater") : updater});
    writeText(onDisk(fs::path(folder) / kUnicodeFile), unicodeContent + " résumé of version " + version + "\n");
    const auto required = installlayout::requiredPayloadNames(version);
    std::vector<std::string> names(required.begin(), required.end());
    names.emplace_back(kUnicodeFile);
    updatefeed::Inventory inventory = updatefeed::testing::inventoryOf(folder, version, names);
    Signer::fixed().signInventory(inventory);
    updatefeed::testing::writeInventory(folder, inventory);
  }

  // The update archive of the new version, its payload in "app".
  std::string buildArchive(const std::string& updater = {}) {
    const fs::path build = control() / ("build-" + std::to_string(++builds_));
    writePayload(onDisk(build / "app"), kNewVersion, "second", updater);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(build / "app")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::string zip = onDisk(build / "update.zip");
    auto writer = zipcodec::ZipWriter::create(zip);
    if (!writer) throw std::runtime_error(writer.error().text());
    for (const std::string& name : names) {
      const fs::path file = build / "app" / name;
      if (!writer->addFile("app/" + name, onDisk(file), fs::file_size(file))) throw std::runtime_error("zip " + name);
    }
    if (auto done = writer->finish(); !done) throw std::runtime_error(done.error().text());
    return readText(zip);
  }

  updatefeed::Manifest manifestFor(const std::string& archive) {
    return updatefeed::testing::signedManifest(Signer::fixed(), kNewVersion,
                                               {Signer::fixed().artifact(kPlatform, kArchiveName, archive)},
                                               systemClock().wallNow() - 1h, std::chrono::days(7));
  }

  void publish(const updatefeed::Manifest& manifest, const std::string& archive) {
    server_->route("/vrel-sync/updates/v2/manifest.json", {.body = updatefeed::serializeManifest(manifest)});
    server_->route(std::string("/vrel-sync/updates/v2/") + kArchiveName, {.body = archive});
  }

  // The archive and its saved manifest as a download leaves them; the archive's Windows path.
  std::string saveDownload(const std::string& archive, const updatefeed::Manifest& manifest) {
    const fs::path path = downloads() / "Vrel Fernlink mise à jour.zip";
    writeText(onDisk(path), archive);
    writeText(onDisk(path) + updatefeed::kManifestSuffix, updatefeed::serializeManifest(manifest));
    return windows(path);
  }

  WineRun environment() const {
    return {.env = {{"LANG", "C.UTF-8"},
                    {"LOCALAPPDATA", windows(local())},
                    {"TEMP", windows(temp())},
                    {"TMP", windows(temp())},
                    {"VREL_TEST_UPDATE_CA_FILE", windows(control() / "ca.pem")},
                    {"VREL_TEST_UPDATE_ADDRESS", server_->address()},
                    {"VREL_TEST_UPDATE_STUB_DIR", windows(control())}},
            .errors = true};
  }

  std::unique_ptr<WineProcess> start(const std::string& program, const std::vector<std::string>& args) {
    auto process = WineProcess::start(*wine_, program, args, environment());
    if (!process) throw std::runtime_error(process.error().text());
    return std::move(*process);
  }

  static Finished finish(WineProcess& process) {
    Finished run;
    run.exitCode = process.exitCode(kPatience);
    (void)process.output().waitFor([](const std::string&) { return false; }, 0, 2s);
    for (const std::string& line : process.output().lines()) run.out += line + "\n";
    return run;
  }

  Finished runClient(const std::vector<std::string>& args, const std::string& program = {}) {
    auto client = start(program.empty() ? programs_.client : program, args);
    return finish(*client);
  }

  // Starts the installation from its root launcher; the user interface it started.
  StubStart startInstalled() {
    const size_t before = starts().size();
    auto launcher = start(windows(root() / installlayout::kLauncherFile), {});
    const Finished run = finish(*launcher);
    if (run.exitCode != 0) throw std::runtime_error("launcher failed: " + launcherErrors());
    return waitForStarts(before + 1).at(before);
  }

  std::vector<StubStart> starts() const {
    std::vector<StubStart> recorded;
    std::istringstream lines(readText(onDisk(control() / "starts")));
    StubStart start;
    std::string kind;
    while (lines >> start.version >> start.pid >> kind) {
      start.update = kind == "update";
      recorded.push_back(start);
    }
    return recorded;
  }

  std::vector<StubStart> waitForStarts(size_t count) const {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    std::vector<StubStart> recorded = starts();
    while (recorded.size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
      recorded = starts();
    }
    return recorded;
  }

  void stop(const StubStart& start) { writeText(onDisk(control() / ("stop-" + std::to_string(start.pid))), ""); }

  // Whether the stand-in still counts its beats; Windows processes are not this test's to see.
  bool running(const StubStart& start) const {
    const std::string beat = onDisk(control() / ("beat-" + std::to_string(start.pid)));
    const std::string first = readText(beat);
    std::this_thread::sleep_for(1500ms);
    return readText(beat) != first;
  }

  // The payload folder's files (backup folders aside) with their content.
  std::map<std::string, std::string> installedFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(app())) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(".previous-")) files[name] = entry.is_directory() ? "(folder)" : readText(onDisk(entry.path()));
    }
    return files;
  }

  std::vector<std::string> backupFolders() const {
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(app())) {
      if (entry.path().filename().string().starts_with(".previous-")) folders.push_back(entry.path().filename().string());
    }
    return folders;
  }

  std::vector<std::string> temporaryLeftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp())) names.push_back(entry.path().filename().string());
    return names;
  }

  std::string launcherErrors() const { return readText(onDisk(root() / "launcher-error.log")); }

  // Applies the saved download at `archive` over the running old version, ending its user interface
  // once the client waits for it.
  Finished applyOver(const StubStart& old, const std::string& archive, const std::string& program = {}) {
    auto client = start(program.empty() ? programs_.client : program,
                        {"apply", "--archive", archive, "--current", windows(app()), "--pid", std::to_string(old.pid)});
    std::this_thread::sleep_for(1s);
    stop(old);
    return finish(*client);
  }

  static std::string errorLine(const std::string& text) { return fmt::format("{{\"error\":\"{}\",\"ok\":false}}\n", text); }
  static std::string jsonText(std::string text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  }

  static inline std::string skip_, setUpError_;
  static inline Programs programs_;
  static inline std::unique_ptr<WineServer> wine_;
  std::unique_ptr<updatefeed::testing::HttpsTestServer> server_;
  int builds_ = 0;
};

TEST_F(WindowsUpdate, CheckDownloadAndApplyStartTheNewVersionThroughTheLauncher) {
  const StubStart old = startInstalled();
  ASSERT_EQ(old.version, kOldVersion);
  EXPECT_FALSE(old.update);
  const std::string archive = buildArchive();
  const updatefeed::Manifest manifest = manifestFor(archive);
  publish(manifest, archive);

  const Finished check = runClient({"check", "--platform", kPlatform, "--current-version", kOldVersion});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_NE(check.out.find("{\"ok\":true,\"result\":{\"available\":true,\"current_version\":\"1.0.0\",\"version\":\"2.0.0\""),
            std::string::npos)
      << check.out;

  const fs::path destination = downloads() / "Vrel Fernlink mise à jour.zip";
  const Finished download = runClient(
      {"download", "--manifest-url", kManifestURL, "--platform", kPlatform, "--destination", windows(destination)});
  EXPECT_EQ(download.exitCode, 0) << download.out;
  EXPECT_NE(download.out.find("\"path\":\"" + jsonText(windows(destination)) + "\""), std::string::npos) << download.out;
  EXPECT_TRUE(readText(onDisk(destination)) == archive) << "the archive as served";
  EXPECT_EQ(readText(onDisk(destination) + updatefeed::kManifestSuffix), updatefeed::serializeManifest(manifest));

  const Finished apply = applyOver(old, windows(destination));
  EXPECT_EQ(apply.exitCode, 0) << apply.out << launcherErrors();
  EXPECT_EQ(apply.out, "{\"ok\":true,\"updated\":\"" + jsonText(windows(app())) + "\"}\n");

  const auto started = waitForStarts(2);
  ASSERT_EQ(started.size(), 2u) << launcherErrors();
  EXPECT_EQ(started[1].version, kNewVersion);
  EXPECT_TRUE(started[1].update) << "started with the update's marker";
  EXPECT_TRUE(running(started[1]));
  auto state = installlayout::Load(onDisk(app()));
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(state->version, kNewVersion);
  EXPECT_TRUE(updatefeed::VerifyInstallation(updatefeed::testing::testUpdateSettings(), onDisk(app()), kNewVersion));
  EXPECT_EQ(installedFiles().at(kUnicodeFile), "second résumé of version 2.0.0\n");
  EXPECT_TRUE(installedFiles().contains("VrelDariroUI-1.0.0.exe")) << "files the new version does not replace stay";
  EXPECT_TRUE(backupFolders().empty());
  EXPECT_TRUE(temporaryLeftovers().empty()) << fmt::format("{}", fmt::join(temporaryLeftovers(), ", "));

  // The new version starts again from the root launcher, as at the next login.
  stop(started[1]);
  const StubStart next = startInstalled();
  EXPECT_EQ(next.version, kNewVersion);
  EXPECT_FALSE(next.update);
}

TEST_F(WindowsUpdate, ANewVersionThatNeverReportsReadyIsRolledBack) {
  writeText(onDisk(control() / "behaviour-2.0.0"), "silent");
  const StubStart old = startInstalled();
  const std::string archive = buildArchive();
  const std::string saved = saveDownload(archive, manifestFor(archive));
  const auto before = installedFiles();

  const Finished apply = applyOver(old, saved);
  EXPECT_EQ(apply.exitCode, 1);
  EXPECT_EQ(apply.out, errorLine("updated version failed readiness check; previous version restored: "
                                 "engine_ready marker not received before timeout"));

  const auto started = waitForStarts(3);
  ASSERT_EQ(started.size(), 3u) << launcherErrors();
  EXPECT_EQ(started[1].version, kNewVersion);
  EXPECT_FALSE(running(started[1])) << "the new user interface was stopped";
  EXPECT_EQ(started[2].version, kOldVersion);
  EXPECT_FALSE(started[2].update) << "the previous version runs without the update's hand-over";
  EXPECT_TRUE(running(started[2]));
  EXPECT_EQ(installedFiles(), before) << "every installed file as it was";
  EXPECT_EQ(backupFolders().size(), 1u) << "the backup stays";
  EXPECT_TRUE(temporaryLeftovers().empty()) << fmt::format("{}", fmt::join(temporaryLeftovers(), ", "));
}

TEST_F(WindowsUpdate, ATamperedArchiveIsRefusedWithTheInstallationUnchanged) {
  const StubStart old = startInstalled();
  std::string archive = buildArchive();
  const updatefeed::Manifest manifest = manifestFor(archive);
  archive[archive.size() / 3] ^= 0x01;
  const std::string saved = saveDownload(archive, manifest);
  const auto before = installedFiles();

  const Finished apply = applyOver(old, saved);
  EXPECT_EQ(apply.exitCode, 1);
  EXPECT_EQ(apply.out, errorLine(updatefeed::kErrArtifactSHA256));
  EXPECT_EQ(installedFiles(), before);
  EXPECT_TRUE(backupFolders().empty());
  const auto started = waitForStarts(2);
  ASSERT_EQ(started.size(), 2u) << "the previous version is started again";
  EXPECT_EQ(started[1].version, kOldVersion);
}

// Windows keeps a running program's file from being removed or replaced: the client that runs
// from the installed updater cannot replace it, retries for its 20 s, and puts back what it
// installed (the user interface runs a copy of the updater for that reason).
TEST_F(WindowsUpdate, AProgramFileThatRunsIsRetriedThenRestored) {
  // The installed updater is the client itself; the new version's differs by bytes after its end.
  fs::remove_all(app());
  writePayload(onDisk(app()), kOldVersion, "first", programs_.client);
  const std::string newUpdater = onDisk(parts() / "updater-2.0.0.exe");
  writeText(newUpdater, readText(programs_.client) + "version 2.0.0");
  const StubStart old = startInstalled();
  const std::string archive = buildArchive(newUpdater);
  const std::string saved = saveDownload(archive, manifestFor(archive));
  const auto before = installedFiles();

  const Finished apply = applyOver(old, saved, windows(app() / installlayout::kUpdaterFile));
  EXPECT_EQ(apply.exitCode, 1);
  EXPECT_TRUE(apply.out.starts_with("{\"error\":\"install update file VrelSyncUpdater.exe: ")) << apply.out;
  EXPECT_EQ(installedFiles(), before) << "every installed file as it was";
  const auto started = waitForStarts(2);
  ASSERT_EQ(started.size(), 2u) << "the previous version is started again";
  EXPECT_EQ(started[1].version, kOldVersion);
}

}  // namespace
}  // namespace vrel::interop
