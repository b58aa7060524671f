#include "base/win32.h"

#include <wincrypt.h>

#include <cstdlib>

#include "base/files.h"
#include "win/user_storage.h"

namespace vrel::win {

namespace {

constexpr size_t kMaxSecret = 64 * 1024;
constexpr const char* kEmptyValue = "empty DPAPI value";

Result<std::string> folderFrom(const wchar_t* variable) {
  const wchar_t* value = ::_wgetenv(variable);
  if (value == nullptr || *value == L'\0') {
    return Error("the environment variable " + win32::narrow(variable) + " is not defined");
  }
  return win32::narrow(value);
}

// DPAPI for the current user, never showing a window; the system's buffer is freed on every path.
Result<std::string> crypt(std::string_view data, bool protect) {
  if (data.empty()) return Error(kEmptyValue);
  DATA_BLOB in{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
  DATA_BLOB out{};
  const BOOL done = protect ? ::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                            : ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!done) return win32::systemErrorOf(::GetLastError());
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return bytes;
}

}  // namespace

Result<std::string> roamingConfigFolder() { return folderFrom(L"APPDATA"); }

Result<std::string> localAppDataFolder() { return folderFrom(L"LOCALAPPDATA"); }

Result<std::string> SecureStorage::pathOf(std::string_view name) const {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
    return Error("invalid secure storage name");
  }
  return folder_ + "\\" + std::string(name) + ".dpapi";
}

Result<std::string> SecureStorage::read(std::string_view name) const {
  const std::string path = TRY(pathOf(name));
  return crypt(TRY(readFileBounded(path, kMaxSecret)), false);
}

Result<void> SecureStorage::write(std::string_view name, std::string_view bytes) const {
  const std::string path = TRY(pathOf(name));
  const std::string blob = TRY(crypt(bytes, true));
  TRY(makeFolders(folder_, 0700));
  return replaceFile(path, blob);
}

void SecureStorage::removeLeftovers(std::string_view name) const {
  if (auto path = pathOf(name)) removeReplaceLeftovers(*path);
}

// The registry value that reg.exe would print, read without starting it.
Result<std::string> machineGuid() {
  std::wstring value(64, L'\0');
  for (;;) {
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS status = ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                                          RRF_RT_REG_SZ, nullptr, value.data(), &bytes);
    if (status == ERROR_MORE_DATA) {
      value.resize(bytes / sizeof(wchar_t) + 1);
      continue;
    }
    if (status == ERROR_FILE_NOT_FOUND) return Error("Windows machine identity unavailable");
    if (status != ERROR_SUCCESS) return wrap(win32::systemErrorOf(static_cast<DWORD>(status)), "read machine identifier");
    value.resize(bytes / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return win32::narrow(value);
  }
}

}  // namespace vrel::win
