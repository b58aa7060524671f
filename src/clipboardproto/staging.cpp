#include "clipboardproto/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/crypto.h"
#include "base/files.h"

namespace vrel::clipboardproto {

namespace {

Error fileError(std::string op, const std::string& path, int errnum) {
  return Error::file(std::move(op), path, systemError(errnum));
}

// A random decimal number, as names of temporary files carry.
Result<std::string> randomNumber() {
  const std::string bytes = TRY(randomBytes(4));
  std::uint32_t n = 0;
  std::memcpy(&n, bytes.data(), sizeof n);
  return std::to_string(n);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

constexpr int kNameAttempts = 10000;

// Without RENAME_NOREPLACE: a file gets a second name, which fails on an existing target, and
// loses its first; a folder takes over an empty folder made just for it, which rename(2)
// replaces only while it is still empty. The errno of the failure, or 0.
int renameByClaim(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) == 0) return 0;
    const int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  if (::mkdir(to.c_str(), 0700) != 0) return errno;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int err = errno;
  ::rmdir(to.c_str());
  return err;
}

}  // namespace

Result<void> renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok();
  int err = errno;
  if (err == EINVAL) err = renameByClaim(from, to);  // a file system without the flag
  if (err == 0) return ok();
  if (err == EEXIST || err == ENOTEMPTY) return Error(std::string(kErrCollision));
  return Error::link("rename", from, to, systemError(err));
}

void removeStagingLeftovers(const std::string& cache) {
  struct stat st {};
  if (::lstat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::vector<std::filesystem::path> leftovers;
  std::error_code failed;
  for (std::filesystem::directory_iterator it(cache, failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    const std::string_view number = std::string_view(name).substr(std::min(name.size(), kStagingPrefix.size()));
    if (name.starts_with(kStagingPrefix) && !number.empty() &&
        std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) {
      leftovers.push_back(it->path());
    }
  }
  for (const auto& leftover : leftovers) {
    std::error_code ignored;
    std::filesystem::remove_all(leftover, ignored);  // a link of that name goes, not what it names
  }
}

Result<StagingFolder> StagingFolder::create(const std::string& cache) {
  TRY(makeFolders(cache, 0700));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string number = TRY(randomNumber());
    if (exists(cache + "/" + std::string(kFinalPrefix) + number)) continue;
    const std::string path = cache + "/" + std::string(kStagingPrefix) + number;
    if (::mkdir(path.c_str(), 0700) == 0) return StagingFolder(cache, std::move(number));
    if (errno != EEXIST) return fileError("mkdir", path, errno);
  }
  return fileError("mkdir", cache + "/" + std::string(kStagingPrefix) + "*", EEXIST);
}

StagingFolder::StagingFolder(std::string cache, std::string number)
    : cache_(std::move(cache)),
      number_(std::move(number)),
      path_(cache_ + "/" + std::string(kStagingPrefix) + number_) {}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : cache_(std::move(other.cache_)), number_(std::move(other.number_)), path_(std::exchange(other.path_, {})) {}

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Result<UniqueFd> StagingFolder::createPart(std::string& partPath) const {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    partPath = path_ + "/.file-" + TRY(randomNumber()) + ".part";
    UniqueFd fd(::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.valid()) return fd;
    if (errno != EEXIST) return fileError("open", partPath, errno);
  }
  return fileError("open", partPath, EEXIST);
}

Result<std::string> StagingFolder::commit() {
  std::string final = cache_ + "/" + std::string(kFinalPrefix) + number_;
  TRY(renameNoReplace(path_, final));
  path_.clear();
  return final;
}

}  // namespace vrel::clipboardproto
