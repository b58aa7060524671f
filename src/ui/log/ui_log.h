// The user interface's log: every entry goes to the in-memory console text (and, once the
// diagnostics page has its console, to that control) and to "windows-ui.log", rotated at
// 5 MiB; caught internal failures become crash report files in the "crashes" folder of the
// per-user data folder, and the export gathers the log and the reports into one file.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/fd.h"
#include "base/result.h"

namespace vrel::ui {

inline constexpr char kLevelInfo[] = "INFO";
inline constexpr char kLevelWarning[] = "WARNING";
inline constexpr char kLevelError[] = "ERROR";

inline constexpr size_t kMaxLogMessageBytes = 2048;
inline constexpr size_t kConsoleTextLimit = 450'000;
inline constexpr size_t kConsoleTextKept = 300'000;
inline constexpr char kConsoleCutNotice[] = "[INFO] Console tronquée aux événements récents\r\n";
inline constexpr char kReportFailedPrefix[] = "rapport impossible: ";
inline constexpr char kLogFileName[] = "windows-ui.log";
inline constexpr char kRotatedSuffix[] = ".1";
inline constexpr uint64_t kLogFileLimit = 5'242'880;
inline constexpr int kCrashReportsKept = 20;

// Line breaks become spaces, NUL characters go, white space at both ends goes; past 2048
// bytes the text is cut there and "…" follows. Empty: no entry.
std::string boundedLogMessage(std::string_view message);

// "[HH:MM:SS.mmm] [LEVEL] message\r\n" in local time; an empty level is "INFO".
std::string logLine(WallTime when, std::string_view level, std::string_view message);

// The folder the log and crash folders live under: the local application-data folder, else
// the user's home folder.
std::string logBaseFolder();
// "logs" and "crashes" in "Vrel Fernlink" under `base`.
std::string logFolderUnder(std::string_view base);
std::string crashFolderUnder(std::string_view base);
// The crash folder under logBaseFolder().
std::string defaultCrashFolder();

// Keeps the `keep` crash reports of `folder` with the greatest names (the newest: names
// begin with their time), ours and the node's alike; errors are ignored.
void pruneCrashReports(const std::string& folder, int keep);

// "Vrel-Fernlink-logs-YYYYMMDD-HHMMSS.txt" in local time, in the "Desktop" folder of `home`.
std::string exportPath(std::string_view home, WallTime when);

class UiLog {
 public:
  explicit UiLog(const Clock& clock = systemClock()) : clock_(clock) {}
  UiLog(const UiLog&) = delete;
  UiLog& operator=(const UiLog&) = delete;

  // The normal entry, from the main thread: the console text, then the console control.
  void appendLog(std::string_view level, std::string_view message);
  // Any thread; the console control is not touched.
  void logFileOnly(std::string_view level, std::string_view message);
  std::string text() const;
  void clear();
  // Where each appended line goes after the text (the console control); main thread.
  void setConsole(std::function<void(std::string_view line)> console) { console_ = std::move(console); }

  // Start-up: the log and crash folders under `base`, a log file past its limit moved to
  // ".1", the crash reports pruned, then the log file opened for appending. File logging
  // stays off when it cannot be opened.
  void initPersistentLogging(std::string_view base);
  // Shutdown: later entries reach the console text only.
  void closeLogFile();
  std::string logPath() const;
  bool fileLogging() const;

  // Empty: defaultCrashFolder().
  void setCrashDirectory(std::string folder);
  // Any thread. The report's path, or kReportFailedPrefix and why it could not be written.
  std::string writeCrashReport(std::string_view component, std::string_view failure) const;

  // Writes the log file (the console text when the file gives nothing) and every crash
  // report, oldest first, to exportPath(home, now); the file's path.
  Result<std::string> exportLogs(std::string_view home) const;

 private:
  // The entry's line, or nothing for an empty message.
  std::string lineFor(std::string_view level, std::string_view message) const;
  void appendLocked(const std::string& line, bool withNotice);
  // Rotates before a write that would pass the limit; a failed rotation ends file logging.
  void writeLogLocked(const std::string& line);

  const Clock& clock_;
  mutable std::mutex logMu_;  // after the node channel's write lock, never before it
  std::string logText_;
  std::string crashDirectory_;
  std::string logPath_;
  UniqueFd logFile_;  // not valid while file logging is off
  uint64_t logFileBytes_ = 0;
  std::function<void(std::string_view line)> console_;
};

// "Vrel Dariro <version>\r\nComponent: ...\r\nTime UTC: ...\r\nRecovered: ...\r\n\r\n<stack>".
std::string uiCrashReportText(std::string_view component, WallTime when, std::string_view failure,
                              std::string_view stack);

// A report written without the interface's record: the logging of a fresh one is set up
// (rotation and pruning included) under logBaseFolder(), the report written, its file closed.
std::string writeStandaloneCrashReport(std::string_view component, std::string_view failure);

}  // namespace vrel::ui
