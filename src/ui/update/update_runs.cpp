#include "ui/update/update_runs.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/environment.h"
#include "base/fd.h"
#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "base/utf16.h"
#include "base/utf8.h"
#include "base/utf8_path.h"
#include "installlayout/install_root.h"
#include "installlayout/payload_names.h"
#include "launcher/child_record.h"
#include "ui/events/event_values.h"
#include "ui/presentation/desktop_presentation.h"
#include "ui/update/update_client_run.h"
#include "ui/window/boxes.h"
#include "ui/window/control_ids.h"
#include "uinode/node_channel.h"
#include "updateclient/readiness.h"
#include "updatefeed/installation.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

namespace fs = std::filesystem;

constexpr char kPlatform[] = "windows-x64";
constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

void setUpdatesButton(App& app, std::string_view text, bool enabled) {
  const win::HWND button = app.control(idNavUpdates);
  if (button == win::kNoWindow) return;
  (void)app.desktop.setWindowText(button, utf16::fromUtf8(text));
  app.desktop.enableWindow(button, enabled);
}

// Results arrive as events: their boxes wait their turn (box_queue.h).
void warn(App& app, std::string_view text) { queueBox(app, {.text = std::string(text), .flags = win::MB_ICONWARNING}); }
void inform(App& app, std::string_view text) {
  queueBox(app, {.text = std::string(text), .flags = win::MB_ICONINFORMATION});
}

// "<prefix><nanoseconds since 1970><suffix>" in the system's temporary folder.
std::string temporaryPath(const App& app, std::string_view prefix, std::string_view suffix) {
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(app.programSettings->clock->wallNow().time_since_epoch()).count();
  return pathInFolder(temporaryFolder(), fmt::format("{}{}{}", prefix, nanos, suffix));
}

// A file of ours in the temporary folder: "<prefix><digits><suffix>", as temporaryPath names it.
bool isLeftover(const fs::path& path, std::string_view prefix, std::string_view suffix) {
  const std::string name = pathText(path.filename());
  if (path != utf8Path(temporaryFolder()) / path.filename()) return false;
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view digits = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

// The last `bytes` of a regular file, or all of a smaller one, never from inside a character:
// an installation log can be of any size, and only its end is shown.
Result<std::string> readFileEnd(const std::string& path, std::size_t bytes) {
  OpenedFile file = TRY(openRegularFile(path));
  // Up to three more bytes, so the first whole character can be found.
  const uint64_t from = file.size > bytes + 3 ? file.size - bytes - 3 : 0;
  std::string tail(static_cast<std::size_t>(file.size - from), '\0');
  std::size_t got = 0;
  while (got < tail.size()) {
    const std::size_t n = TRY(readAt(file.fd.get(), path, std::as_writable_bytes(std::span(tail).subspan(got)), from + got));
    if (n == 0) break;
    got += n;
  }
  tail.resize(got);
  if (from == 0) return tail;
  return std::string(utf8::lastBytes(tail, tail.size() > 3 ? tail.size() - 3 : 0));
}

// Runs the client on a background task and queues its result line for the main thread.
void runInBackground(App& app, std::string name, std::string updater, std::vector<std::string> args,
                     std::vector<std::pair<std::string, json::Value>> added) {
  app.updateTasks.launch(std::move(name), [&app, updater = std::move(updater), args = std::move(args),
                                           added = std::move(added)]() mutable {
    const std::string line = updateResultLine(runUpdateClient(app.updateStop.context(), updater, args), std::move(added));
    if (app.node) app.node->enqueueJSON(0, line);
  });
}

// The apply run from the copy, its output into the installation log when that could be opened.
Result<void> startApply(const std::string& copy, const std::vector<std::string>& args, int log) {
  ProcessOptions options{.program = copy, .args = args, .newSession = true};
  if (log >= 0) {
    options.output = Stdio::kFile;
    options.errors = Stdio::kFile;
    options.file = log;
  }
  Process apply = TRY(Process::start(options));
  // It waits for this process to end; nobody waits for it.
  apply.release();
  return ok();
}

}  // namespace

std::string updateQuestion(std::string_view version, std::string_view notes) {
  return fmt::format(
      "Vrel Dariro {} est disponible.\r\n\r\n{}\r\n\r\nLe téléchargement, l’empreinte SHA-256 et la signature Ed25519 "
      "seront vérifiés avant installation. Installer maintenant ?",
      version, notes.empty() ? std::string_view(kDefaultUpdateNotes) : notes);
}

std::string takeUpdateReadyMarker() {
  std::string path = trimmed(environmentVariable(updateclient::kReadyVariable).value_or(""));
  removeEnvironmentVariable(updateclient::kReadyVariable);
  removeEnvironmentVariable(launcher::kChildRecordVariable);
  return path;
}

Result<UpdaterPaths> updaterPath(App& app) {
  const std::string executable = TRY(app.programSettings->executablePath());
  const std::string root = installlayout::InstallRootFromExecutable(executable);
  UpdaterPaths paths{.updater = pathInFolder(root, installlayout::kUpdaterFile)};
  std::error_code ec;
  const fs::path updater = utf8Path(paths.updater);
  if (!fs::exists(updater, ec) || fs::is_directory(updater, ec)) return Error(kMsgUpdaterMissing);
  if (!updatefeed::VerifyInstallation(app.programSettings->update, root, app.programSettings->productVersion)) {
    return Error(uinode::kMsgIntegrity);
  }
  std::string base;
  if (app.programSettings->localAppData) {
    if (auto local = app.programSettings->localAppData(); local && !local->empty()) base = *local;
  }
  paths.dataFolder = pathInFolder(base.empty() ? root : base, uinode::kFolderName);
  TRY(makeFolders(paths.dataFolder, 0700));
  return paths;
}

Result<void> copyStandaloneFile(const std::string& source, const std::string& destination) {
  auto content = readFileBounded(source, std::size_t{1} << 31);
  if (!content) return content.error();
  // A new file only: a name in the shared temporary folder that someone else made first is
  // never run.
  auto created = createNewFile(destination, 0700);
  if (!created) return Error::file("create", destination, *created.error().cause());
  TRY(writeAll(created->get(), destination, *content));
  return closeFile(*created, destination);
}

void checkUpdates(App& app, bool manual) {
  if (app.updateInProgress || (app.node && app.node->shuttingDown())) return;
  auto paths = updaterPath(app);
  if (!paths) {
    if (manual) warn(app, paths.error().text());
    return;
  }
  app.updateInProgress = true;
  setUpdatesButton(app, kNavUpdatesChecking, false);
  runInBackground(app, "update check", paths->updater,
                  {"check", "--data-dir", paths->dataFolder, "--platform", kPlatform, "--current-version",
                   app.programSettings->productVersion},
                  {{"event", json::Value::string("update_check_result")}, {"manual", json::Value::boolean(manual)}});
}

void handleUpdateCheckResult(App& app, const json::Value& r) {
  app.updateInProgress = false;
  setUpdatesButton(app, kNavUpdatesIdle, true);
  const bool manual = flagOf(r, "manual").value_or(false);
  const json::Value* result = r.find("result");
  if (!flagOf(r, "ok").value_or(false) || result == nullptr || result->asObject() == nullptr) {
    if (manual) inform(app, kMsgUpdateServiceUnavailable);
    return;
  }
  std::string version = textOf(*result, "version");
  if (version.empty()) version = app.programSettings->productVersion;
  if (!flagOf(*result, "available").value_or(false)) {
    if (manual) inform(app, kMsgUpToDate + app.programSettings->productVersion);
    return;
  }
  if (!manual && desktopSurfacesSuppressed(app)) {
    app.log.appendLog(kLevelInfo, "Mise à jour disponible : " + version + kMsgUpdateDeferred);
    return;
  }
  if (!manual && app.lastPromptedVersion == version) return;
  app.lastPromptedVersion = version;
  queueBox(app, {.text = updateQuestion(version, textOf(*result, "notes")),
                 .caption = kUpdateAvailableTitle,
                 .flags = win::MB_YESNO | win::MB_ICONINFORMATION | win::MB_DEFBUTTON2,
                 .answered = [version, manifestURL = textOf(*result, "manifest_url")](App& app, int answer) {
                   if (answer != win::IDYES) return;
                   if (manifestURL.empty()) return warn(app, kMsgNoManifestURL);
                   downloadUpdate(app, version, manifestURL);
                 }});
}

void downloadUpdate(App& app, const std::string& version, const std::string& manifestURL) {
  if (app.updateInProgress || (app.node && app.node->shuttingDown())) return;
  auto paths = updaterPath(app);
  if (!paths) {
    warn(app, paths.error().text());
    return;
  }
  const std::string archive = temporaryPath(app, kArchivePrefix, kArchiveSuffix);
  app.updateInProgress = true;
  setUpdatesButton(app, kNavUpdatesDownloading, false);
  runInBackground(app, "update download", paths->updater,
                  {"download", "--manifest-url", manifestURL, "--platform", kPlatform, "--destination", archive},
                  {{"event", json::Value::string("update_download_result")},
                   {"version", json::Value::string(version)},
                   {"archive", json::Value::string(archive)}});
}

void handleUpdateDownloadResult(App& app, const json::Value& r) {
  app.updateInProgress = false;
  setUpdatesButton(app, kNavUpdatesIdle, true);
  const std::string archive = textOf(r, "archive");
  // What was downloaded goes with a failure; a started installation reads it.
  const auto fail = [&](const std::string& text) {
    if (isLeftover(utf8Path(archive), kArchivePrefix, kArchiveSuffix)) (void)removeFile(archive);
    warn(app, text);
  };
  if (!flagOf(r, "ok").value_or(false) || archive.empty()) return fail(kMsgUpdateNotInstalled);
  auto paths = updaterPath(app);
  if (!paths) return fail(paths.error().text());
  auto executable = app.programSettings->executablePath();
  if (!executable) return fail(executable.error().text());
  const std::string copy = temporaryPath(app, kCopyPrefix, kCopySuffix);
  if (auto copied = copyStandaloneFile(paths->updater, copy); !copied) {
    return fail(kMsgPrepareFailed + copied.error().text());
  }
  // Emptied for this run; without it the installation still starts and its output is lost.
  const std::string logPath = pathInFolder(paths->dataFolder, kInstallLogName);
  auto emptied = openEmptied(logPath);
  UniqueFd log = emptied ? std::move(*emptied) : UniqueFd();
  const std::string root = installlayout::InstallRootFromExecutable(*executable);
  if (auto started = startApply(copy, {"apply", "--archive", archive, "--current", root, "--pid",
                                       std::to_string(currentProcessId())},
                                log.get());
      !started) {
    log.reset();
    (void)removeFile(copy);
    return fail(kMsgApplyFailed + started.error().text());
  }
  log.reset();
  app.log.appendLog(kLevelInfo, "Mise à jour " + textOf(r, "version") +
                                    " vérifiée ; installation après fermeture (journal : " + logPath + ")");
  (void)app.desktop.destroyWindow(app.hwnd);
}

std::string updateReadyMarkerText(int64_t pid, WallTime readyAt, std::string_view version) {
  json::Writer w;
  {
    auto o = w.object();
    o.field("pid", pid);
    o.field("ready_at", formatTime(readyAt));
    o.field("version", std::string(version));
  }
  return std::move(w).finish().value_or("") + "\n";
}

void writeUpdateReadyMarker(App& app) {
  if (app.readyMarkerPath.empty()) return;
  (void)replaceFile(app.readyMarkerPath, updateReadyMarkerText(currentProcessId(), app.programSettings->clock->wallNow(),
                                                                    app.programSettings->productVersion));
}

void removeUpdateLeftovers() {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(utf8Path(temporaryFolder()), ec)) {
    const fs::path& path = entry.path();
    if (!isLeftover(path, kArchivePrefix, kArchiveSuffix) && !isLeftover(path, kCopyPrefix, kCopySuffix)) continue;
    std::error_code fileError;
    if (!entry.is_regular_file(fileError) || entry.is_symlink(fileError)) continue;
    const auto written = entry.last_write_time(fileError);
    if (fileError || now - written < kLeftoverAge) continue;
    (void)removeFile(pathText(path));
  }
}

void loadPreviousUpdateInstallLog(App& app) {
  if (!app.programSettings->localAppData) return;
  auto local = app.programSettings->localAppData();
  if (!local || local->empty()) return;
  const std::string path = pathInFolder(pathInFolder(*local, uinode::kFolderName), kInstallLogName);
  auto content = readFileEnd(path, kInstallLogTailBytes);
  if (!content) return;
  std::string text = trimmed(*content);
  if (text.empty()) return;
  if (text.size() > kLastInstallBytes) text = std::string(utf8::lastBytes(text, kLastInstallBytes));
  std::string shown;
  for (char c : text) {
    if (c == '\r') {
      shown += ' ';
    } else if (c == '\n') {
      shown += " | ";
    } else {
      shown += c;
    }
  }
  app.log.appendLog(kLevelInfo, kMsgLastInstall + shown);
}

}  // namespace vrel::ui
