#include "updateclient/run_folder.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/calendar.h"
#include "base/files.h"
#include "base/utf8_path.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;

std::string nanosecondsSinceEpoch(const Clock& clock) {
  const auto since = clock.wallNow().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace

void removeFolder(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(utf8Path(path), ignored);
}

Result<RunFolder> RunFolder::create(const std::string& parent, const Clock& clock) {
  const fs::path folder = utf8Path(TRY(makeTemporaryFolder("vrel-dariro-run-", parent)));
  // Each name reads the clock anew.
  std::string marker = pathText(folder / ("vrel-dariro-ready-" + nanosecondsSinceEpoch(clock) + ".json"));
  std::string child = pathText(folder / ("vrel-dariro-child-" + nanosecondsSinceEpoch(clock) + ".json"));
  return RunFolder(pathText(folder), std::move(marker), std::move(child));
}

RunFolder::RunFolder(std::string folder, std::string markerPath, std::string childRecordPath)
    : folder_(std::move(folder)), markerPath_(std::move(markerPath)), childRecordPath_(std::move(childRecordPath)) {}

RunFolder::RunFolder(RunFolder&& other) noexcept
    : folder_(std::exchange(other.folder_, {})),
      markerPath_(std::move(other.markerPath_)),
      childRecordPath_(std::move(other.childRecordPath_)) {}

RunFolder::~RunFolder() {
  if (!folder_.empty()) removeFolder(folder_);
}

std::string backupFolderPath(const std::string& current, WallTime when) {
  const std::tm local = localCalendar(when);
  return pathText(utf8Path(current) / fmt::format(".previous-{:04}{:02}{:02}-{:02}{:02}{:02}", local.tm_year + 1900,
                                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec));
}

}  // namespace vrel::updateclient
