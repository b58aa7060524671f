#include "update_scenario.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "base/testing_files.h"
#include "net/test_certificate.h"
#include "ui/version.h"
#include "updatefeed/test_payload.h"
#include "zipcodec/writer.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;
using updatefeed::testing::Signer;

constexpr char kHost[] = "updates.vrel.test";
constexpr char kFeedFolder[] = "/vrel-sync/updates/v2/";

const net::testing::TestCertificate& authority() {
  static const auto cert = net::testing::makeTestAuthority("Vrel update e2e authority");
  return cert;
}

std::string makeFolder(const fs::path& path) {
  fs::create_directories(path);
  return path.string();
}

std::string readAll(PipeReader& reader) {
  std::string text;
  char buffer[4096];
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) return text;
    text.append(buffer, *n);
  }
}

}  // namespace

UpdateScenario::UpdateScenario()
    : root_(makeFolder(fs::path(folder_.path()) / "Vrel Fernlink")),
      app_((fs::path(root_) / "app").string()),
      control_(makeFolder(fs::path(folder_.path()) / "control")),
      temp_(makeFolder(fs::path(folder_.path()) / "tmp")),
      localAppData_(makeFolder(fs::path(folder_.path()) / "local")),
      downloads_(makeFolder(fs::path(folder_.path()) / "downloads")),
      parts_(makeFolder(fs::path(folder_.path()) / "parts")),
      caFile_((fs::path(folder_.path()) / "ca.pem").string()),
      desktop_(makeFolder(fs::path(folder_.path()) / "desktop")),
      server_(std::make_unique<updatefeed::testing::HttpsTestServer>(
          net::testing::makeServerCertificate(authority(), {kHost}))) {
  writeText(caFile_, authority().pem);
  fs::copy_file(VREL_TEST_LAUNCHER, fs::path(root_) / "Vrel Fernlink.exe");
  fs::permissions(fs::path(root_) / "Vrel Fernlink.exe", fs::perms::owner_all);
  updatefeed::testing::writeSignedPayload(app_, kOldVersion, programsOf(kOldVersion));
}

UpdateScenario::~UpdateScenario() {
  for (const StubStart& start : starts()) {
    stop(start.pid);
  }
  for (const StubStart& start : starts()) {
    for (int i = 0; i < 200 && alive(start.pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

updatefeed::testing::PayloadPrograms UpdateScenario::programsOf(const std::string& version) const {
  // Node, agent and updater are plain files: only their bytes matter to an installation.
  auto part = [&](const std::string& role) {
    const std::string path = (fs::path(parts_) / (role + "-" + version)).string();
    writeText(path, role + " of version " + version + "\n");
    return path;
  };
  return {.launcher = VREL_TEST_LAUNCHER,
          .ui = VREL_TEST_UPDATE_STUB_UI,
          .node = part("node"),
          .clipboardAgent = part("agent"),
          .updater = part("updater")};
}

std::string UpdateScenario::buildArchive(const std::string& version,
                                         const std::function<void(const std::string&)>& tweak) {
  // An archive as built is the same in every scenario; deflating the launcher takes a while.
  static std::map<std::string, std::string> built;
  if (!tweak && built.contains(version)) return built[version];
  const fs::path build = makeFolder(fs::path(folder_.path()) / ("build-" + version + "-" + std::to_string(::rand())));
  const std::string payload = (build / "app").string();
  updatefeed::testing::writeSignedPayload(payload, version, programsOf(version));
  if (tweak) tweak(payload);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(payload)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::string zipPath = (build / "update.zip").string();
  auto writer = zipcodec::ZipWriter::create(zipPath);
  if (!writer) throw std::runtime_error(writer.error().text());
  for (const std::string& name : names) {
    const fs::path file = fs::path(payload) / name;
    if (!writer->addFile("app/" + name, file.string(), fs::file_size(file))) throw std::runtime_error("zip " + name);
  }
  if (auto done = writer->finish(); !done) throw std::runtime_error(done.error().text());
  std::string archive = readText(zipPath);
  if (!tweak) built[version] = archive;
  return archive;
}

updatefeed::Manifest UpdateScenario::manifestFor(const std::string& version, const std::string& archive,
                                                 const Signer& artifactSigner, WallTime publishedAt, Duration validity) {
  updatefeed::Manifest manifest = updatefeed::testing::signedManifest(
      Signer::fixed(), version, {artifactSigner.artifact(kPlatform, kArchiveName, archive)}, publishedAt, validity);
  manifest.notes = kNotes;
  Signer::fixed().signManifest(manifest);
  return manifest;
}

void UpdateScenario::publish(const std::string& manifestBody, const std::string& archive) {
  server_->route(std::string(kFeedFolder) + "manifest.json", {.body = manifestBody});
  server_->route(std::string(kFeedFolder) + kArchiveName, {.body = archive});
}

std::string UpdateScenario::saveDownload(const std::string& archive, const updatefeed::Manifest& manifest) {
  const std::string path = (fs::path(downloads_) / "Vrel-Fernlink-update-1.zip").string();
  writeText(path, archive);
  writeText(path + updatefeed::kManifestSuffix, updatefeed::serializeManifest(manifest));
  return path;
}

std::vector<std::pair<std::string, std::string>> UpdateScenario::environment() const {
  return {{"VREL_TEST_UPDATE_CA_FILE", caFile_},
          {"VREL_TEST_UPDATE_ADDRESS", server_->address()},
          {"VREL_TEST_UPDATE_STUB_DIR", control_},
          {"TMPDIR", temp_},
          {"LOCALAPPDATA", localAppData_}};
}

Process UpdateScenario::startClient(const std::vector<std::string>& args) {
  auto client = Process::start({.program = VREL_TEST_UPDATE_CLIENT,
                                .args = args,
                                .addedEnv = environment(),
                                .output = Stdio::kPipe,
                                .errors = Stdio::kPipe});
  if (!client) throw std::runtime_error(client.error().text());
  return std::move(*client);
}

ClientRun UpdateScenario::finish(Process& client) {
  ClientRun run;
  std::string err;
  std::thread errors([&] { err = readAll(*client.errors()); });
  run.out = readAll(*client.output());
  errors.join();
  run.err = std::move(err);
  auto status = client.wait(Deadline::after(systemClock(), std::chrono::seconds(120)));
  run.exitCode = status ? status->code : -1;
  return run;
}

ClientRun UpdateScenario::runClient(const std::vector<std::string>& args) {
  Process client = startClient(args);
  return finish(client);
}

StubStart UpdateScenario::startInstalled() {
  const size_t before = starts().size();
  auto launcher = Process::start(
      {.program = (fs::path(root_) / "Vrel Fernlink.exe").string(), .addedEnv = environment(), .workingDir = root_});
  if (!launcher) throw std::runtime_error(launcher.error().text());
  auto status = launcher->wait(Deadline::after(systemClock(), std::chrono::seconds(30)));
  if (!status || !status->success()) throw std::runtime_error("launcher failed: " + launcherErrors());
  return waitForStarts(before + 1).at(before);
}

UpdateScenario::Interface UpdateScenario::startRealInterface() {
  fs::remove_all(app_);
  updatefeed::testing::writeSignedPayload(app_, ui::kProductVersion,
                                          {.launcher = VREL_TEST_LAUNCHER,
                                           .ui = VREL_TEST_INTERFACE,
                                           .node = VREL_TEST_FAKE_NODE,
                                           .clipboardAgent = VREL_TEST_FAKE_NODE,
                                           .updater = VREL_TEST_UPDATE_CLIENT});
  const fs::path data = makeFolder(fs::path(localAppData_) / "Vrel Fernlink");
  writeText((data / "script").string(), "out {\"event\":\"engine_ready\"}\nrecord\n");
  std::vector<std::pair<std::string, std::string>> env = environment();
  env.emplace_back("VREL_WIN_CONTROL_DIR", desktop_);
  env.emplace_back("VREL_WIN_MACHINE_ID", "update-e2e");
  const std::string program = (fs::path(app_) / ("VrelDariroUI-" + std::string(ui::kProductVersion) + ".exe")).string();
  auto ui = Process::start({.program = program, .addedEnv = env, .removedEnv = {"VREL_DARIRO_INSTALL_ROOT"},
                            .workingDir = app_});
  if (!ui) throw std::runtime_error(ui.error().text());
  const std::string socket =
      (fs::path(desktop_) / ("VrelDariroUI-" + std::string(ui::kProductVersion) + ".exe-" + std::to_string(ui->pid()) + ".sock"))
          .string();
  return {std::move(*ui), socket};
}

void UpdateScenario::setBehaviour(const std::string& version, const std::string& behaviour) {
  writeText((fs::path(control_) / ("behaviour-" + version)).string(), behaviour);
}

std::vector<StubStart> UpdateScenario::starts() const {
  std::vector<StubStart> recorded;
  std::istringstream lines(readText((fs::path(control_) / "starts").string()));
  StubStart start;
  std::string kind;
  while (lines >> start.version >> start.pid >> kind) {
    start.update = kind == "update";
    recorded.push_back(start);
  }
  return recorded;
}

std::vector<StubStart> UpdateScenario::waitForStarts(size_t count) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<StubStart> recorded = starts();
  while (recorded.size() < count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    recorded = starts();
  }
  return recorded;
}

void UpdateScenario::stop(pid_t pid) { writeText((fs::path(control_) / ("stop-" + std::to_string(pid))).string(), ""); }

bool UpdateScenario::alive(pid_t pid) {
  // A zombie has ended: only its entry is left.
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  return !stat.empty() && stat.find(") Z ") == std::string::npos;
}

std::map<std::string, std::string> UpdateScenario::installedFiles() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(app_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".previous-")) continue;
    files[name] = entry.is_directory() ? "(folder)" : readText(entry.path().string());
  }
  return files;
}

std::vector<std::string> UpdateScenario::backupFolders() const {
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(app_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".previous-")) folders.push_back(name);
  }
  return folders;
}

std::vector<std::string> UpdateScenario::temporaryLeftovers() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp_)) names.push_back(entry.path().filename().string());
  return names;
}

std::string UpdateScenario::launcherErrors() const {
  return readText((fs::path(localAppData_) / "Vrel Fernlink" / "launcher-error.log").string());
}

}  // namespace vrel::e2e
