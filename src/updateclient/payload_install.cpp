#include "updateclient/payload_install.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/folders.h"
#include "base/utf8_path.h"
#include "installlayout/payload_names.h"
#include "updateclient/texts.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kBackupMode = 0600;

Result<std::vector<fs::directory_entry>> sortedEntries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error::file("read folder", pathText(folder), Error(ec.message()));
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error::file("read folder", pathText(folder), Error(ec.message()));
    entries.push_back(*it);
  }
  if (ec) return Error::file("read folder", pathText(folder), Error(ec.message()));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return pathText(a.path().filename()) < pathText(b.path().filename());
  });
  return entries;
}

Result<std::optional<std::string>> findIn(const fs::path& folder) {
  for (const fs::directory_entry& entry : TRY(sortedEntries(folder))) {
    std::error_code ec;
    const bool isFolder = entry.symlink_status(ec).type() == fs::file_type::directory;
    if (ec) return Error::file("stat", pathText(entry.path()), Error(ec.message()));
    if (!isFolder && entry.path().filename() == installlayout::kLauncherFile) return pathText(folder);
    if (isFolder) {
      if (auto found = TRY(findIn(entry.path()))) return found;
    }
  }
  return std::nullopt;
}

// Names of the regular files at the top of the new payload, in installation order.
Result<std::vector<std::string>> installationOrder(const std::string& newPayload) {
  std::vector<std::string> names;
  bool hasState = false;
  for (const fs::directory_entry& entry : TRY(sortedEntries(utf8Path(newPayload)))) {
    std::error_code ec;
    if (entry.symlink_status(ec).type() != fs::file_type::regular) continue;
    const std::string name = pathText(entry.path().filename());
    if (name == installlayout::kStateFile) {
      hasState = true;
    } else {
      names.push_back(name);
    }
  }
  if (hasState) names.push_back(installlayout::kStateFile);
  return names;
}

bool exists(const std::string& path) { return pathFacts(path).has_value(); }

// Copies the current file into the backup, flushed. Only a missing file has no backup.
Result<void> backUp(const std::string& file, const std::string& copy) {
  auto copied = writeCopy(file, copy, kBackupMode);
  if (!copied && copied.error().is(kNotExist)) {
    if (auto target = targetFacts(file); !target && target.error().is(kNotExist)) return ok();
  }
  return copied;
}

}  // namespace

Result<std::string> findWindowsPayload(const std::string& workFolder) {
  auto found = TRY(findIn(utf8Path(workFolder)));
  if (!found) return Error(kErrPayloadNotFound);
  return *std::move(found);
}

InstallOutcome installWindowsPayload(const Context& ctx, const FileOps& ops, const std::string& newPayload,
                                     const std::string& current, const std::string& backup,
                                     const installlayout::State& target) {
  InstallOutcome outcome;
  auto names = installationOrder(newPayload);
  if (!names) {
    outcome.error = names.error();
    return outcome;
  }
  for (const std::string& name : *names) {
    const std::string installed = pathText(utf8Path(current) / utf8Path(name));
    const std::string incoming = pathText(utf8Path(newPayload) / utf8Path(name));
    if (auto saved = backUp(installed, pathText(utf8Path(backup) / utf8Path(name))); !saved) {
      outcome.error = wrap(saved.error(), kBackupFile + name);
      return outcome;
    }
    if (name == installlayout::kStateFile) {
      outcome.installed.push_back(name);
      // Its failure already reads "commit install state: <cause>".
      if (auto committed = installlayout::WriteAtomic(current, target); !committed) {
        outcome.error = committed.error();
        return outcome;
      }
      continue;
    }
    if (sameFileContent(incoming, installed)) continue;
    outcome.installed.push_back(name);
    if (auto copied = copyFile(ctx, ops, incoming, installed); !copied) {
      outcome.error = wrap(copied.error(), kInstallFile + name);
      return outcome;
    }
  }
  return outcome;
}

std::vector<std::string> restoreWindowsBackup(const Context& ctx, const FileOps& ops, const std::string& current,
                                              const std::string& backup, const std::vector<std::string>& installed) {
  std::vector<std::string> notRestored;
  for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
    const std::string file = pathText(utf8Path(current) / utf8Path(*it));
    const std::string saved = pathText(utf8Path(backup) / utf8Path(*it));
    // With a backup, the file is replaced in one step, by a link that needs no room on a
    // full disk (a file that still holds the old content, its replacement having failed, is
    // left as it is); without one, the file is new in this version and goes.
    const bool restored = exists(saved) ? sameFileContent(saved, file) || restoreFile(ctx, ops, saved, file).has_value()
                                        : (ops.removeFile(file) || !exists(file));
    if (!restored) notRestored.push_back(*it);
  }
  return notRestored;
}

}  // namespace vrel::updateclient
