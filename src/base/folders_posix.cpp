#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "base/files_detail.h"
#include "base/folders.h"
#include "base/tree_files.h"

namespace vrel {

using detail::checkNoNul;

namespace {

PathFacts factsOf(const struct stat& info) {
  const PathKind kind = S_ISREG(info.st_mode)   ? PathKind::kRegular
                        : S_ISDIR(info.st_mode) ? PathKind::kFolder
                        : S_ISLNK(info.st_mode) ? PathKind::kLink
                                                : PathKind::kOther;
  return PathFacts{kind, static_cast<uint64_t>(info.st_size), static_cast<int64_t>(info.st_mtime)};
}

}  // namespace

Result<PathFacts> pathFacts(const std::string& path) {
  TRY(checkNoNul(path));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Error::file("lstat", path, systemError(errno));
  return factsOf(info);
}

Result<PathFacts> targetFacts(const std::string& path) {
  TRY(checkNoNul(path));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Error::file("stat", path, systemError(errno));
  return factsOf(info);
}

Result<bool> ownedByThisUser(const std::string& path) {
  TRY(checkNoNul(path));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Error::file("lstat", path, systemError(errno));
  return info.st_uid == ::geteuid();
}

Result<bool> privateFolderOfThisUser(const std::string& path) {
  TRY(checkNoNul(path));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Error::file("lstat", path, systemError(errno));
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Result<std::vector<std::string>> folderNames(const std::string& path) {
  auto folder = OpenFolder::open(path, true);
  if (!folder) return Error::file("open", path, folder.error());
  auto names = folder->names();
  if (!names) return Error::file("read", path, names.error());
  return names;
}

namespace {

// ".." at the root stays the root.
std::string cleanPath(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const size_t end = path.find('/');
    const std::string_view part = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view{} : path.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

}  // namespace

Result<std::string> absolutePath(std::string_view path) {
  if (path.starts_with('/')) return cleanPath(path);
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return Error::fromErrno("getwd", errno);
    buffer.resize(buffer.size() * 2);
  }
  return cleanPath(std::string(buffer.data()) + "/" + std::string(path));
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

Result<uint64_t> availableDiskBytes(const std::string& path) {
  TRY(checkNoNul(path));
  struct statvfs disk {};
  if (::statvfs(path.c_str(), &disk) != 0) return Error::file("statvfs", path, systemError(errno));
  return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
}

}  // namespace vrel
