// The places of one `apply`: a private folder for the hand-over files, which the temporary
// folder may share between users, and the backup folder's name.
#pragma once

#include <string>

#include "base/clock.h"
#include "base/result.h"

namespace vrel::updateclient {

// Removes a folder with everything in it; errors are ignored.
void removeFolder(const std::string& path);

// A private folder holding the paths of the update-ready marker and the child record,
// removed with whatever they hold when the object goes.
class RunFolder {
 public:
  // A fresh folder in `parent` (empty: the system's temporary folder).
  static Result<RunFolder> create(const std::string& parent, const Clock& clock);
  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&&) = delete;
  ~RunFolder();

  const std::string& folder() const { return folder_; }
  // "vrel-dariro-ready-<ns>.json" and "vrel-dariro-child-<ns>.json" inside it.
  const std::string& markerPath() const { return markerPath_; }
  const std::string& childRecordPath() const { return childRecordPath_; }

 private:
  RunFolder(std::string folder, std::string markerPath, std::string childRecordPath);
  std::string folder_;
  std::string markerPath_;
  std::string childRecordPath_;
};

// current/".previous-YYYYMMDD-HHMMSS" for the local time of `when`.
std::string backupFolderPath(const std::string& current, WallTime when);

}  // namespace vrel::updateclient
