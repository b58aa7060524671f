#include "ui/log/ui_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "base/calendar.h"
#include "base/crash_facts.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/format.h"
#include "base/tree_files.h"
#include "base/utf8.h"
#include "base/utf8_path.h"
#include "ui/version.h"
#include "win/user_storage.h"

namespace vrel::ui {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr char kFolderName[] = "Vrel Fernlink";
// What the export reads of one file: the log stays near its 5 MiB limit, reports are small.
constexpr size_t kExportReadLimit = 64 << 20;

bool isCrashReportName(std::string_view name) { return name.starts_with("crash-") && name.ends_with(".txt"); }

// The names of the crash reports of `folder`, smallest first; none when it cannot be listed.
std::vector<std::string> crashReportNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(utf8Path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    const std::string name = pathText(it->path().filename());
    if (isCrashReportName(name) && it->is_regular_file(typeError)) names.push_back(name);
  }
  std::ranges::sort(names);
  return names;
}

// The log file, continued, or new after a rotation.
enum class LogStart { kContinue, kNew };
UniqueFd openLogFile(const std::string& path, LogStart start) {
  auto file = start == LogStart::kNew ? createNewFile(path) : openForAppend(path);
  return file ? std::move(*file) : UniqueFd();
}

// Moves the log to its ".1" name, replacing the previous one; false when the move failed.
bool rotateLogFile(const std::string& path) {
  const std::string rotated = path + kRotatedSuffix;
  (void)removeFile(rotated);
  return renameFile(path, rotated).has_value();
}

}  // namespace

std::string boundedLogMessage(std::string_view message) {
  std::string cleaned;
  cleaned.reserve(message.size());
  for (char c : message) {
    if (c == '\r' || c == '\n') {
      cleaned += ' ';
    } else if (c != '\0') {
      cleaned += c;
    }
  }
  const auto first = cleaned.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  cleaned = cleaned.substr(first, cleaned.find_last_not_of(kBlanks) - first + 1);
  if (cleaned.size() > kMaxLogMessageBytes) {
    // Never through a character: the file and the console show valid text.
    cleaned.resize(utf8::cutToBytes(cleaned, kMaxLogMessageBytes).size());
    cleaned += "…";
  }
  return cleaned;
}

std::string logLine(WallTime when, std::string_view level, std::string_view message) {
  const std::tm local = localCalendar(when);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  if (millis < 0) millis += 1000;
  return fmt::format("[{:02d}:{:02d}:{:02d}.{:03d}] [{}] {}\r\n", local.tm_hour, local.tm_min, local.tm_sec, millis,
                     level.empty() ? std::string_view(kLevelInfo) : level, message);
}

std::string logBaseFolder() {
  if (auto local = win::localAppDataFolder(); local && !local->empty()) return *local;
  return homeFolder();
}

std::string logFolderUnder(std::string_view base) { return pathInFolder(pathInFolder(base, kFolderName), "logs"); }

std::string crashFolderUnder(std::string_view base) {
  return pathInFolder(pathInFolder(base, kFolderName), "crashes");
}

std::string defaultCrashFolder() { return crashFolderUnder(logBaseFolder()); }

void pruneCrashReports(const std::string& folder, int keep) {
  std::vector<std::string> names = crashReportNames(folder);
  const size_t kept = static_cast<size_t>(std::max(keep, 0));
  if (names.size() <= kept) return;
  // Smallest first: the oldest are the first size - kept.
  for (size_t i = 0; i < names.size() - kept; ++i) {
    std::error_code ignored;
    fs::remove(utf8Path(pathInFolder(folder, names[i])), ignored);
  }
}

std::string exportPath(std::string_view home, WallTime when) {
  const std::tm t = localCalendar(when);
  return pathInFolder(pathInFolder(home.empty() ? "." : home, "Desktop"),
                      fmt::format("Vrel-Fernlink-logs-{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}.txt", t.tm_year + 1900,
                                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
}

std::string uiCrashReportText(std::string_view component, WallTime when, std::string_view failure,
                              std::string_view stack) {
  return fmt::format("Vrel Dariro {}\r\nComponent: {}\r\nTime UTC: {}\r\nRecovered: {}\r\n\r\n{}", kProductVersion,
                     component, formatTime(when), failure, stack);
}

std::string UiLog::lineFor(std::string_view level, std::string_view message) const {
  const std::string cleaned = boundedLogMessage(message);
  if (cleaned.empty()) return {};
  return logLine(clock_.wallNow(), level, cleaned);
}

void UiLog::writeLogLocked(const std::string& line) {
  if (!logFile_.valid()) return;
  if (logFileBytes_ + line.size() > kLogFileLimit) {
    logFile_.reset();
    if (!rotateLogFile(logPath_)) return;
    logFile_ = openLogFile(logPath_, LogStart::kNew);
    if (!logFile_.valid()) return;
    logFileBytes_ = 0;
  }
  if (writeAll(logFile_.get(), logPath_, line)) logFileBytes_ += line.size();
}

void UiLog::appendLocked(const std::string& line, bool withNotice) {
  logText_ += line;
  writeLogLocked(line);
  if (logText_.size() <= kConsoleTextLimit) return;
  std::string kept = logText_.substr(logText_.size() - kConsoleTextKept);
  logText_ = withNotice ? kConsoleCutNotice + kept : std::move(kept);
}

void UiLog::appendLog(std::string_view level, std::string_view message) {
  const std::string line = lineFor(level, message);
  if (line.empty()) return;
  {
    std::lock_guard lock(logMu_);
    appendLocked(line, true);
  }
  if (console_) console_(line);
}

void UiLog::logFileOnly(std::string_view level, std::string_view message) {
  const std::string line = lineFor(level, message);
  if (line.empty()) return;
  std::lock_guard lock(logMu_);
  appendLocked(line, false);
}

std::string UiLog::text() const {
  std::lock_guard lock(logMu_);
  return logText_;
}

void UiLog::clear() {
  std::lock_guard lock(logMu_);
  logText_.clear();
}

void UiLog::initPersistentLogging(std::string_view base) {
  const std::string logs = logFolderUnder(base);
  const std::string crashes = crashFolderUnder(base);
  (void)makeFolders(logs, 0700);
  (void)makeFolders(crashes, 0700);
  const std::string path = pathInFolder(logs, kLogFileName);
  if (auto facts = targetFacts(path); facts && facts->size > kLogFileLimit) (void)rotateLogFile(path);
  pruneCrashReports(crashes, kCrashReportsKept);
  UniqueFd file = openLogFile(path, LogStart::kContinue);
  uint64_t size = 0;
  if (file.valid()) {
    if (auto opened = identityOf(file.get())) size = opened->size;
  }
  std::lock_guard lock(logMu_);
  crashDirectory_ = crashes;
  logPath_ = path;
  logFile_ = std::move(file);
  logFileBytes_ = size;
}

void UiLog::closeLogFile() {
  std::lock_guard lock(logMu_);
  logFile_.reset();
}

std::string UiLog::logPath() const {
  std::lock_guard lock(logMu_);
  return logPath_;
}

bool UiLog::fileLogging() const {
  std::lock_guard lock(logMu_);
  return logFile_.valid();
}

void UiLog::setCrashDirectory(std::string folder) {
  std::lock_guard lock(logMu_);
  crashDirectory_ = std::move(folder);
}

std::string UiLog::writeCrashReport(std::string_view component, std::string_view failure) const {
  std::string folder;
  {
    std::lock_guard lock(logMu_);
    folder = crashDirectory_;
  }
  if (folder.empty()) folder = defaultCrashFolder();
  if (auto made = makeFolders(folder, 0700); !made) return kReportFailedPrefix + made.error().text();
  const WallTime when = clock_.wallNow();
  const std::string path = pathInFolder(folder, crashFileName(when, component));
  if (auto written = replaceFile(path, uiCrashReportText(component, when, failure, currentStackTrace())); !written) {
    return kReportFailedPrefix + written.error().text();
  }
  return path;
}

Result<std::string> UiLog::exportLogs(std::string_view home) const {
  const WallTime now = clock_.wallNow();
  const std::string path = exportPath(home, now);
  std::string content = fmt::format("Vrel Dariro {}\r\nExport UTC: {}\r\n\r\n=== JOURNAL PERSISTANT ===\r\n",
                                    kProductVersion, formatTime(now));
  std::string crashes;
  {
    std::lock_guard lock(logMu_);
    // Every line is written by one write call: the file holds what was logged.
    std::string logged;
    if (!logPath_.empty()) {
      if (auto file = readFileBounded(logPath_, kExportReadLimit)) logged = std::move(*file);
    }
    content += logged.empty() ? logText_ : logged;
    crashes = crashDirectory_.empty() ? defaultCrashFolder() : crashDirectory_;
  }
  for (const std::string& name : crashReportNames(crashes)) {
    auto report = readFileBounded(pathInFolder(crashes, name), kExportReadLimit);
    if (!report) continue;
    content += "\r\n\r\n=== RAPPORT DE CRASH: " + name + " ===\r\n" + *report;
  }
  TRY(replaceFile(path, content));
  return path;
}

std::string writeStandaloneCrashReport(std::string_view component, std::string_view failure) {
  UiLog log;
  log.initPersistentLogging(logBaseFolder());
  std::string report = log.writeCrashReport(component, failure);
  log.closeLogFile();
  return report;
}

}  // namespace vrel::ui
