// Earlier versions of each computer's keyboard description, kept so the user can return to them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/stored_time.h"
#include "keymap/device_profile.h"

namespace vrel::store {

inline constexpr std::string_view kErrSnapshotNameTooLong = "nom de profil invalide (60 caractères maximum)";
inline constexpr std::string_view kErrSnapshotNameInvalid = "nom de profil invalide";
inline constexpr std::string_view kErrSnapshotNameTaken = "ce nom existe déjà ; choisis un nouveau nom";
inline constexpr std::string_view kErrSnapshotNamedLimit = "limite de 20 profils pour ce clavier atteinte";
inline constexpr std::string_view kErrLibraryFull = "bibliothèque clavier pleine";

inline constexpr size_t kMaxLibraryDevices = 64;
inline constexpr size_t kMaxNamedSnapshots = 20;
inline constexpr size_t kMaxUnnamedSnapshots = 30;
inline constexpr size_t kMaxSnapshotNameChars = 60;
inline constexpr size_t kMaxLibraryDeviceIdBytes = 128;

struct KeyboardSnapshot {
  std::string Name;  // empty for an unnamed history step
  StoredTime Created;
  keymap::DeviceProfile Profile;
};

// Device id (exactly as given) to its snapshots, newest first.
using SnapshotsByDevice = std::map<std::string, std::vector<KeyboardSnapshot>>;

// The checks that need no library: the id, the trimmed name and the profile.
Result<void> checkSnapshotRequest(std::string_view deviceID, std::string_view trimmedName,
                                  const keymap::DeviceProfile& profile);

// The device's list with the new entry in front and old unnamed steps thinned out, or nullopt
// when an unnamed save repeats the newest unnamed entry's bindings (nothing is to be stored).
Result<std::optional<std::vector<KeyboardSnapshot>>> addSnapshot(const SnapshotsByDevice& library,
                                                                 const std::string& deviceID,
                                                                 const std::string& trimmedName,
                                                                 const keymap::DeviceProfile& profile,
                                                                 WallTime now);

}  // namespace vrel::store
