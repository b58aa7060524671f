#include "store/keyboard_library.h"

#include "base/utf8.h"
#include "unicode/unicode.h"

namespace vrel::store {
namespace {

bool sameName(std::string_view a, std::string_view b) { return unicode::equalFold(a, b); }

bool hasControl(std::string_view text) {
  while (!text.empty()) {
    auto d = utf8::decode(text);
    if (unicode::isLatin1Control(d.rune)) return true;
    text.remove_prefix(d.size);
  }
  return false;
}

}  // namespace

Result<void> checkSnapshotRequest(std::string_view deviceID, std::string_view trimmedName,
                                  const keymap::DeviceProfile& profile) {
  if (deviceID.empty() || deviceID.size() > kMaxLibraryDeviceIdBytes ||
      utf8::countCodePoints(trimmedName) > kMaxSnapshotNameChars) {
    return Error(std::string(kErrSnapshotNameTooLong));
  }
  if (hasControl(trimmedName)) return Error(std::string(kErrSnapshotNameInvalid));
  return keymap::ValidateDeviceProfile(profile);
}

Result<std::optional<std::vector<KeyboardSnapshot>>> addSnapshot(const SnapshotsByDevice& library,
                                                                 const std::string& deviceID,
                                                                 const std::string& trimmedName,
                                                                 const keymap::DeviceProfile& profile,
                                                                 WallTime now) {
  auto found = library.find(deviceID);
  std::vector<KeyboardSnapshot> current;
  if (found != library.end()) current = found->second;

  size_t named = 0;
  for (const auto& entry : current) {
    if (!entry.Name.empty()) {
      if (!trimmedName.empty() && sameName(entry.Name, trimmedName)) {
        return Error(std::string(kErrSnapshotNameTaken));
      }
      ++named;
      continue;
    }
    if (!trimmedName.empty()) continue;
    // Only the newest unnamed step is compared; legends and revision do not make a new step.
    if (entry.Profile.Bindings == profile.Bindings) return std::optional<std::vector<KeyboardSnapshot>>();
    break;
  }
  if (!trimmedName.empty() && named >= kMaxNamedSnapshots) return Error(std::string(kErrSnapshotNamedLimit));
  if (found == library.end() && library.size() >= kMaxLibraryDevices) return Error(std::string(kErrLibraryFull));

  std::vector<KeyboardSnapshot> next;
  next.reserve(current.size() + 1);
  next.push_back(KeyboardSnapshot{trimmedName, now, profile});
  size_t unnamed = trimmedName.empty() ? 1 : 0;
  for (auto& entry : current) {
    if (entry.Name.empty()) {
      if (unnamed >= kMaxUnnamedSnapshots) continue;
      ++unnamed;
    }
    next.push_back(std::move(entry));
  }
  return std::optional(std::move(next));
}

}  // namespace vrel::store
