#include "sessiondiag/session_folder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/calendar.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "sessiondiag/folder_entries.h"
#include "sessiondiag/texts.h"

namespace vrel::sessiondiag {
namespace {

constexpr int kFolderAttempts = 10000;

// "20261213T182000Z"
std::string utcStamp(WallTime t) {
  const std::tm utc = utcCalendar(t);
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
      if (e.kind == PathKind::kFolder) {
        pending.push_back(pathInFolder(folder, e.name));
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
    const std::string dir = pathInFolder(root, fmt::format("{}-{}", stamp, TRY(randomSuffix())));
    if (auto made = makeFolder(dir, 0700); !made) {
      if (made.error().is(kExist)) continue;
      return made.error();
    }
    const std::string first = pathInFolder(dir, kFirstSegmentName);
    auto fd = createNewFile(first);
    if (!fd) {
      (void)removeFolder(dir);
      return Error::file("create", first, *fd.error().cause());
    }
    return NewSession{dir, std::move(*fd)};
  }
  return Error::file("mkdir", pathInFolder(root, stamp + "-*"), Error("no free folder name"));
}

std::string Latest(const std::string& root) {
  auto entries = listFolder(root, FolderLink::kFollow);
  if (!entries) return "";
  std::vector<std::string> sessions;
  for (const FolderEntry& e : *entries) {
    const std::string first = pathInFolder(pathInFolder(root, e.name), kFirstSegmentName);
    if (e.kind == PathKind::kFolder && pathFacts(first)) sessions.push_back(e.name);
  }
  if (sessions.empty()) return "";
  return pathInFolder(root, *std::max_element(sessions.begin(), sessions.end()));
}

}  // namespace vrel::sessiondiag
