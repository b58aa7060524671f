// The `apply` verb: waits for the old user interface to end, installs a downloaded update
// that verifies again into the payload folder with a backup, starts it, and keeps it only
// when the new user interface reports that its node runs; otherwise rolls it back. Once the
// old user interface has ended, every failure starts the previous launcher again.
#pragma once

#include <string>

#include "base/result.h"
#include "updateclient/command_line.h"
#include "updateclient/config.h"
#include "updateclient/file_ops.h"

namespace vrel::updateclient {

inline constexpr char kErrApplyFlags[] = "apply requires --archive, --current and --pid";
inline constexpr char kApplyPlatform[] = "windows-x64";

inline constexpr char kReadTargetState[] = "read target install state";
inline constexpr char kErrVersionDiffers[] = "package version differs from signed receipt";
inline constexpr char kRelaunchLauncher[] = "relaunch Windows launcher";
inline constexpr char kReadinessFailed[] = "updated version failed readiness check";
inline constexpr char kPreviousRestored[] = "; previous version restored: ";
// Followed by the names that kept the new version's content, separated by ", ".
inline constexpr char kRollbackIncomplete[] = "; rollback incomplete for ";
inline constexpr char kRollbackRelaunchFailed[] = "; rollback relaunch failed: ";

inline constexpr char kWorkFolderPrefix[] = "vrel-sync-update-";

// The absolute payload folder once the new version runs. Installed files are replaced
// through `ops`.
Result<std::string> apply(const ApplyCommand& command, const ProgramConfig& config,
                          const FileOps& ops = systemFileOps());

}  // namespace vrel::updateclient
