#include "launcher/error_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/fd.h"
#include "base/files.h"
#include "win/user_storage.h"

namespace vrel::launcher {
namespace {

namespace fs = std::filesystem;

// A folder, not a link, owned by this user and writable by nobody else.
Result<void> requirePrivateFolder(const std::string& folder) {
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return Error::file("lstat", folder, systemError(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Error::file("use", folder, Error("not a private folder of this user"));
  }
  return ok();
}

}  // namespace

std::string errorLogFolder() {
  auto local = win::localAppDataFolder();
  return (fs::path(local ? *local : temporaryFolder()) / kErrorLogFolder).string();
}

Result<void> writeErrorLog(const std::string& text) {
  const std::string folder = errorLogFolder();
  TRY(makeFolders(folder, 0700));
  TRY(requirePrivateFolder(folder));
  // A new file renamed into place: a link at the log's name is replaced, never followed.
  return replaceFile((fs::path(folder) / kErrorLogFile).string(), text + "\n");
}

}  // namespace vrel::launcher
