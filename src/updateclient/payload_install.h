// Putting a verified new version into the installed payload folder with a backup of every
// file it replaces, and putting the backup back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "installlayout/state.h"
#include "updateclient/file_ops.h"

namespace vrel::updateclient {

// The folder of the first file named exactly "Vrel Fernlink.exe" met by a walk of
// `workFolder` in lexical order (so a payload one folder down is found too); "Windows update
// payload was not found" when there is none.
Result<std::string> findWindowsPayload(const std::string& workFolder);

struct InstallOutcome {
  // The names installed, in order, each recorded before its destination was touched: what
  // a roll-back must undo, also after a failure.
  std::vector<std::string> installed;
  std::optional<Error> error;
};

// Installs the files at the top of `newPayload` into `current`, in byte order of their names
// with `current.json` last (written from `target` by WriteAtomic, whose failure reads
// "commit install state: <cause>"). Before a name is touched,
// the current file of that name is copied into `backup`; a current file that exists but
// cannot be read stops the installation there ("backup update file <name>: <cause>"). A file
// whose content is already installed is skipped and not recorded.
InstallOutcome installWindowsPayload(const Context& ctx, const FileOps& ops, const std::string& newPayload,
                                     const std::string& current, const std::string& backup,
                                     const installlayout::State& target);

// Undoes `installed` in reverse order: a name with a backup gets it back (restoreFile) unless
// it still holds that content, one without (new in this version) is removed. Goes on past
// every failure and returns the names it could not restore. The backup folder stays.
std::vector<std::string> restoreWindowsBackup(const Context& ctx, const FileOps& ops, const std::string& current,
                                              const std::string& backup, const std::vector<std::string>& installed);

}  // namespace vrel::updateclient
