#include "sessiondiag/session_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "base/crypto.h"
#include "sessiondiag/folder_entries.h"
#include "sessiondiag/texts.h"

namespace vrel::sessiondiag {
namespace {

constexpr int kFolderAttempts = 10000;

// "20261213T182000Z"
std::string utcStamp(WallTime t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  return fmt::format("{:04d}{:02d}{:02d}T{:02d}{:02d}{:02d}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

Result<uint32_t> randomSuffix() {
  const std::string bytes = TRY(randomBytes(sizeof(uint32_t)));
  uint32_t n = 0;
  std::memcpy(&n, bytes.data(), sizeof n);
  return n;
}

}  // namespace

Result<bool> treeExceeds(const std::string& root, int64_t limit) {
  int64_t total = 0;
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    // The root may be reached through a link the user made; nothing below it is.
    auto entries = listFolder(folder, folder == root ? FolderLink::kFollow : FolderLink::kRefuse);
    if (!entries) {
      if (folder != root && entries.error().is(kNotExist)) continue;  // removed meanwhile
      return entries.error();
    }
    for (const FolderEntry& e : *entries) {
      if (S_ISDIR(e.mode)) {
        pending.push_back(folder + "/" + e.name);
        continue;
      }
      total += e.size;
      if (total > limit) return true;
    }
  }
  return false;
}

Result<NewSession> createSessionFolder(const std::string& root, WallTime started) {
  const std::string stamp = utcStamp(started);
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    const std::string dir = fmt::format("{}/{}-{}", root, stamp, TRY(randomSuffix()));
    if (::mkdir(dir.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return Error::file("mkdir", dir, systemError(errno));
    }
    const std::string first = dir + "/" + kFirstSegmentName;
    UniqueFd fd(::open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      Error error = Error::file("create", first, systemError(errno));
      ::rmdir(dir.c_str());
      return error;
    }
    return NewSession{dir, std::move(fd)};
  }
  return Error::file("mkdir", root + "/" + stamp + "-*", Error("no free folder name"));
}

std::string Latest(const std::string& root) {
  auto entries = listFolder(root, FolderLink::kFollow);
  if (!entries) return "";
  std::vector<std::string> sessions;
  for (const FolderEntry& e : *entries) {
    struct stat st{};
    const std::string first = root + "/" + e.name + "/" + kFirstSegmentName;
    if (S_ISDIR(e.mode) && ::lstat(first.c_str(), &st) == 0) sessions.push_back(e.name);
  }
  if (sessions.empty()) return "";
  return root + "/" + *std::max_element(sessions.begin(), sessions.end());
}

}  // namespace vrel::sessiondiag
