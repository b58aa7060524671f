#include "store/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/fd.h"
#include "base/files.h"

namespace vrel::store {
namespace {

Error failure(std::string_view context, const char* op, const std::string& path, int errnum) {
  return wrap(Error::file(op, path, systemError(errnum)), context);
}

Result<void> writeTemporary(const std::string& temporary, std::string_view data) {
  constexpr std::string_view kContext = "write temporary state";
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return failure(kContext, "open", temporary, errno);
  while (!data.empty()) {
    ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure(kContext, "write", temporary, n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  // Flushed before the rename, so a crash never leaves a renamed but empty state.json.
  if (::fsync(fd.get()) != 0) return failure(kContext, "sync", temporary, errno);
  if (::close(fd.release()) != 0) return failure(kContext, "close", temporary, errno);
  return ok();
}

std::string temporaryOf(const std::string& path) { return path + ".tmp"; }

}  // namespace

Result<std::string> readStateFile(const std::string& path) { return readFileBounded(path, kMaxStateFileBytes); }

Result<void> replaceStateFile(const std::string& path, std::string_view data) {
  const std::string temporary = temporaryOf(path);
  auto removeTemporary = [&] { ::unlink(temporary.c_str()); };
  if (auto written = writeTemporary(temporary, data); !written) {
    removeTemporary();
    return written.error();
  }
  if (::chmod(temporary.c_str(), 0600) != 0) {
    int errnum = errno;
    removeTemporary();
    return failure("restrict state permissions", "chmod", temporary, errnum);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int errnum = errno;
    removeTemporary();
    return wrap(Error::link("rename", temporary, path, systemError(errnum)), "commit state");
  }
  // The rename is durable once the folder is; where the folder cannot be flushed the new
  // content is in place all the same.
  std::string folder = std::filesystem::path(path).parent_path().string();
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return ok();
}

void removeStaleStateTemporary(const std::string& path) { removeLeftoverTemporary(temporaryOf(path)); }

}  // namespace vrel::store
