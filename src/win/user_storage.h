// The per-user facts and storage of this computer: the roaming configuration folder (the
// role %AppData% plays), the local application-data folder (%LOCALAPPDATA%), secure storage
// of small secrets (the role DPAPI plays for the vault key), the machine identifier (the role
// the registry's MachineGuid plays) and free disk space (GetDiskFreeSpaceExW).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::win {

// The stand-in variable that makes this process report another machine identifier, so a
// test can play another computer.
inline constexpr const char* kMachineIdVariable = "VREL_WIN_MACHINE_ID";

// $XDG_CONFIG_HOME, else $HOME/.config; an error when neither is set.
Result<std::string> roamingConfigFolder();
// $LOCALAPPDATA, else $HOME/.local/share; an error when neither is set.
Result<std::string> localAppDataFolder();

// Small secrets of the current user, one file per name ("<name>.key") in `folder`.
//
// The protection is the file's mode alone: mode 0600 in a folder of mode 0700 that the
// caller places under the user's roaming configuration folder. Nothing is encrypted here;
// a copy made by another user or from a backup is as readable as the original.
class SecureStorage {
 public:
  explicit SecureStorage(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }

  // kNotExist when nothing is stored under `name`; "empty DPAPI value" for an empty file.
  Result<std::string> read(std::string_view name) const;
  // Creates the folder (0700) when missing and replaces the file whole (0600). Empty bytes
  // fail with "empty DPAPI value", as the system's protection refuses them.
  Result<void> write(std::string_view name, std::string_view bytes) const;
  // Removes the temporary files that a write of `name` killed before its rename left behind.
  // For start-up, before `name` is read: the folder is shared with other data folders' keys,
  // whose temporary files stay.
  void removeLeftovers(std::string_view name) const;

 private:
  Result<std::string> pathOf(std::string_view name) const;
  std::string folder_;
};

// The machine identifier: the stand-in variable when set, else /etc/machine-id, else
// /var/lib/dbus/machine-id, trimmed. Empty when the files hold nothing; an error when none
// can be read.
Result<std::string> machineGuid();

struct DiskFreeSpace {
  uint64_t freeBytesAvailable = 0;  // to this user
  uint64_t totalBytes = 0;
  uint64_t totalFreeBytes = 0;
};
// GetDiskFreeSpaceExW for the file system that holds `path`.
Result<DiskFreeSpace> getDiskFreeSpaceEx(const std::string& path);

}  // namespace vrel::win
