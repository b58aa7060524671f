// The per-user facts and storage of this computer: the roaming configuration folder
// (%APPDATA%), the local application-data folder (%LOCALAPPDATA%), secure storage of small
// secrets (DPAPI, for the vault key) and the machine identifier (the registry's MachineGuid).
// The Windows build calls the system (user_storage_win32.cpp); the stand-in plays each role on
// Linux (user_storage.cpp).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::win {

// The stand-in variable that makes this process report another machine identifier, so a
// test can play another computer.
inline constexpr const char* kMachineIdVariable = "VREL_WIN_MACHINE_ID";

// Stand-in: $XDG_CONFIG_HOME, else $HOME/.config; Windows: %APPDATA%. An error when unset.
Result<std::string> roamingConfigFolder();
// Stand-in: $LOCALAPPDATA, else $HOME/.local/share; Windows: %LOCALAPPDATA%. An error when unset.
Result<std::string> localAppDataFolder();

// Small secrets of the current user, one file per name in `folder`.
//
// Windows: "<name>.dpapi" holds what CryptProtectData makes of the bytes for the current user.
// Stand-in: "<name>.key" holds the bytes themselves; the protection is the file's mode alone,
// 0600 in a folder of mode 0700 that the caller places under the user's roaming configuration
// folder. Nothing is encrypted there; a copy made by another user or from a backup is as
// readable as the original.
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
  // The file that holds `name`; an error for a name that is no plain file name.
  Result<std::string> pathOf(std::string_view name) const;

 private:
  std::string folder_;
};

// The machine identifier. Windows: the registry's MachineGuid, else "Windows machine identity
// unavailable". Stand-in: the stand-in variable when set, else /etc/machine-id, else
// /var/lib/dbus/machine-id, trimmed; empty when the files hold nothing, an error when none can
// be read.
Result<std::string> machineGuid();

}  // namespace vrel::win
