#include "launcher/error_log.h"

#include <filesystem>

#include "base/files.h"
#include "base/folders.h"
#include "base/utf8_path.h"
#include "win/user_storage.h"

namespace vrel::launcher {
namespace {

namespace fs = std::filesystem;

// A folder, not a link, owned by this user and writable by nobody else.
Result<void> requirePrivateFolder(const std::string& folder) {
  if (!TRY(privateFolderOfThisUser(folder))) {
    return Error::file("use", folder, Error("not a private folder of this user"));
  }
  return ok();
}

}  // namespace

std::string errorLogFolder() {
  auto local = win::localAppDataFolder();
  return pathText(utf8Path(local ? *local : temporaryFolder()) / kErrorLogFolder);
}

Result<void> writeErrorLog(const std::string& text) {
  const std::string folder = errorLogFolder();
  TRY(makeFolders(folder, 0700));
  TRY(requirePrivateFolder(folder));
  // A new file renamed into place: a link at the log's name is replaced, never followed.
  return replaceFile(pathText(utf8Path(folder) / kErrorLogFile), text + "\n");
}

}  // namespace vrel::launcher
