// The user interface's log: every entry goes to the in-memory console text (and, once the
// diagnostics page has its console, to that control), and caught internal failures become
// crash report files in the "crashes" folder of the per-user data folder.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace vrel::ui {

inline constexpr char kLevelInfo[] = "INFO";
inline constexpr char kLevelWarning[] = "WARNING";
inline constexpr char kLevelError[] = "ERROR";

inline constexpr size_t kMaxLogMessageBytes = 2048;
inline constexpr size_t kConsoleTextLimit = 450'000;
inline constexpr size_t kConsoleTextKept = 300'000;
inline constexpr char kConsoleCutNotice[] = "[INFO] Console tronquée aux événements récents\r\n";
inline constexpr char kReportFailedPrefix[] = "rapport impossible: ";

// Line breaks become spaces, NUL characters go, white space at both ends goes; past 2048
// bytes the text is cut there and "…" follows. Empty: no entry.
std::string boundedLogMessage(std::string_view message);

// "[HH:MM:SS.mmm] [LEVEL] message\r\n" in local time; an empty level is "INFO".
std::string logLine(WallTime when, std::string_view level, std::string_view message);

// "crashes" in "Vrel Fernlink" under the local application-data folder, else under the
// user's home folder.
std::string defaultCrashFolder();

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

  // Empty: defaultCrashFolder().
  void setCrashDirectory(std::string folder);
  // Any thread. The report's path, or kReportFailedPrefix and why it could not be written.
  std::string writeCrashReport(std::string_view component, std::string_view failure) const;

 private:
  // The entry's line, or nothing for an empty message.
  std::string lineFor(std::string_view level, std::string_view message) const;
  void appendLocked(const std::string& line, bool withNotice);

  const Clock& clock_;
  mutable std::mutex logMu_;  // after the node channel's write lock, never before it
  std::string logText_;
  std::string crashDirectory_;
  std::function<void(std::string_view line)> console_;
};

// "Vrel Dariro <version>\r\nComponent: ...\r\nTime UTC: ...\r\nRecovered: ...\r\n\r\n<stack>".
std::string uiCrashReportText(std::string_view component, WallTime when, std::string_view failure,
                              std::string_view stack);

}  // namespace vrel::ui
