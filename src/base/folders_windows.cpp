#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/files_detail.h"
#include "base/folders.h"
#include "base/win32.h"

namespace vrel {

using detail::checkNoNul;

namespace {

// FILETIME counts 100 ns from 1601-01-01.
int64_t unixSeconds(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10'000'000) - 11'644'473'600;
}

}  // namespace

Result<PathFacts> pathFacts(const std::string& path) {
  TRY(checkNoNul(path));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // The attributes of a link are its own: the call does not follow it.
  if (!::GetFileAttributesExW(win32::wide(path).c_str(), GetFileExInfoStandard, &data)) {
    return win32::lastFileError("lstat", path);
  }
  const DWORD a = data.dwFileAttributes;
  const PathKind kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PathKind::kLink
                        : (a & FILE_ATTRIBUTE_DIRECTORY) != 0   ? PathKind::kFolder
                        : (a & FILE_ATTRIBUTE_DEVICE) != 0      ? PathKind::kOther
                                                                : PathKind::kRegular;
  const uint64_t size = kind == PathKind::kRegular
                            ? (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow
                            : 0;
  return PathFacts{kind, size, unixSeconds(data.ftLastWriteTime)};
}

Result<PathFacts> targetFacts(const std::string& path) {
  TRY(checkNoNul(path));
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows links to what they name.
  win32::UniqueHandle handle(::CreateFileW(win32::wide(path).c_str(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return win32::lastFileError("stat", path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) return win32::lastFileError("stat", path);
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool disk = ::GetFileType(handle.get()) == FILE_TYPE_DISK;
  const PathKind kind = folder ? PathKind::kFolder : disk ? PathKind::kRegular : PathKind::kOther;
  const uint64_t size =
      kind == PathKind::kRegular ? (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow : 0;
  return PathFacts{kind, size, unixSeconds(info.ftLastWriteTime)};
}

Result<bool> ownedByThisUser(const std::string& path) {
  TRY(checkNoNul(path));
  // The owner is read from the entry itself, a link included.
  win32::UniqueHandle entry(::CreateFileW(win32::wide(path).c_str(), READ_CONTROL,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry.valid()) return win32::lastFileError("lstat", path);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = ::GetSecurityInfo(entry.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &descriptor);
  if (read != ERROR_SUCCESS) return Error::file("lstat", path, win32::systemErrorOf(read));
  std::unique_ptr<void, decltype(&::LocalFree)> freeDescriptor(descriptor, &::LocalFree);

  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
    return wrap(win32::systemErrorOf(::GetLastError()), "open process token");
  }
  win32::UniqueHandle token(rawToken);
  DWORD needed = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
  std::vector<char> user(needed);
  if (needed == 0 || !::GetTokenInformation(token.get(), TokenUser, user.data(), needed, &needed)) {
    return wrap(win32::systemErrorOf(::GetLastError()), "read process token");
  }
  return ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid) != FALSE;
}

Result<bool> privateFolderOfThisUser(const std::string& path) {
  const PathFacts facts = TRY(pathFacts(path));
  if (facts.kind != PathKind::kFolder) return false;
  return ownedByThisUser(path);
}

Result<std::vector<std::string>> folderNames(const std::string& path) {
  TRY(checkNoNul(path));
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(win32::wide(path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A folder that holds nothing at all (a drive's root can) has no first entry.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    return win32::lastFileError("open", path);
  }
  std::vector<std::string> names;
  do {
    const std::string name = win32::narrow(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileW(search, &found));
  const DWORD ended = ::GetLastError();
  ::FindClose(search);
  if (ended != ERROR_NO_MORE_FILES) return Error::file("read", path, win32::systemErrorOf(ended));
  return names;
}

Result<std::string> absolutePath(std::string_view path) {
  TRY(checkNoNul(std::string(path)));
  const std::wstring wide = win32::wide(path.empty() ? "." : path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return win32::systemErrorOf(::GetLastError());
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // The system keeps a trailing separator; a root (C:\, \\server\share\) keeps its own.
  const size_t rootLength = std::filesystem::path(full).root_path().native().size();
  while (full.size() > rootLength && full.back() == L'\\') full.pop_back();
  return win32::narrow(full);
}

std::string homeFolder() {
  std::wstring profile(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(L"USERPROFILE", profile.data(), static_cast<DWORD>(profile.size()));
    if (length == 0) break;
    if (length < profile.size()) return win32::narrow(profile.substr(0, length));
    profile.resize(length);
  }
  PWSTR known = nullptr;
  std::string folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known))) folder = win32::narrow(known);
  ::CoTaskMemFree(known);
  return folder;
}

Result<uint64_t> availableDiskBytes(const std::string& path) {
  TRY(checkNoNul(path));
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(win32::wide(path).c_str(), &available, nullptr, nullptr)) {
    return win32::lastFileError("disk free space", path);
  }
  return available.QuadPart;
}

}  // namespace vrel
