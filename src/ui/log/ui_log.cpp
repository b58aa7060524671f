#include "ui/log/ui_log.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "base/crash_facts.h"
#include "base/files.h"
#include "base/format.h"
#include "ui/version.h"
#include "win/user_storage.h"

namespace vrel::ui {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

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
    cleaned.resize(kMaxLogMessageBytes);
    cleaned += "…";
  }
  return cleaned;
}

std::string logLine(WallTime when, std::string_view level, std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  if (millis < 0) millis += 1000;
  return fmt::format("[{:02d}:{:02d}:{:02d}.{:03d}] [{}] {}\r\n", local.tm_hour, local.tm_min, local.tm_sec, millis,
                     level.empty() ? std::string_view(kLevelInfo) : level, message);
}

std::string defaultCrashFolder() {
  std::string base;
  if (auto local = win::localAppDataFolder(); local && !local->empty()) {
    base = *local;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    base = home;
  }
  return (std::filesystem::path(base) / "Vrel Fernlink" / "crashes").string();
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

void UiLog::appendLocked(const std::string& line, bool withNotice) {
  logText_ += line;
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
  const std::string path = (std::filesystem::path(folder) / crashFileName(when, component)).string();
  if (auto written = replaceFile(path, uiCrashReportText(component, when, failure, currentStackTrace())); !written) {
    return kReportFailedPrefix + written.error().text();
  }
  return path;
}

}  // namespace vrel::ui
