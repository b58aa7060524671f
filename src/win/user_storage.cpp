#include "win/user_storage.h"

#include <cstdlib>
#include <optional>

#include "base/files.h"

namespace vrel::win {

namespace {

constexpr size_t kMaxSecret = 64 * 1024;
constexpr size_t kMaxMachineId = 4096;
constexpr const char* kEmptyValue = "empty DPAPI value";

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n";
  size_t start = s.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(kBlank) - start + 1);
}

Result<std::string> folderFrom(const char* variable, std::string_view underHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') return std::string(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Error(std::string("neither $") + variable + " nor $HOME is defined");
  return std::string(home) + "/" + std::string(underHome);
}

}  // namespace

Result<std::string> roamingConfigFolder() { return folderFrom("XDG_CONFIG_HOME", ".config"); }

Result<std::string> localAppDataFolder() { return folderFrom("LOCALAPPDATA", ".local/share"); }

Result<std::string> SecureStorage::pathOf(std::string_view name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return Error("invalid secure storage name");
  }
  return folder_ + "/" + std::string(name) + ".key";
}

Result<std::string> SecureStorage::read(std::string_view name) const {
  std::string path = TRY(pathOf(name));
  std::string bytes = TRY(readFileBounded(path, kMaxSecret));
  if (bytes.empty()) return Error(kEmptyValue);
  return bytes;
}

Result<void> SecureStorage::write(std::string_view name, std::string_view bytes) const {
  std::string path = TRY(pathOf(name));
  if (bytes.empty()) return Error(kEmptyValue);
  TRY(makeFolders(folder_, 0700));
  return replaceFile(path, bytes);
}

void SecureStorage::removeLeftovers(std::string_view name) const {
  if (auto path = pathOf(name)) removeReplaceLeftovers(*path);
}

Result<std::string> machineGuid() {
  const char* forced = std::getenv(kMachineIdVariable);
  if (forced != nullptr && *forced != '\0') return std::string(trim(forced));
  std::optional<Error> lastError;
  bool readOne = false;
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    auto content = readFileBounded(path, kMaxMachineId);
    if (!content) {
      lastError = content.error();
      continue;
    }
    readOne = true;
    std::string_view id = trim(*content);
    if (!id.empty()) return std::string(id);
  }
  if (readOne) return std::string();
  return wrap(*lastError, "read machine identifier");
}

}  // namespace vrel::win
