// The backup kept beside a correction: the map before it and the map it wrote, so that the
// undo puts back that map and nothing else. Stored as JSON text:
// {"Before": {"Present": bool, "Data": "<Base64>" or null}, "After": {...}}.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "nativekeys/scancode_map.h"

namespace vrel::nativekeys {

inline constexpr char kErrInconsistentBackup[] = "sauvegarde de correction incohérente";
inline constexpr char kErrMapChangedSinceCorrection[] =
    "le remappage Windows a changé depuis la correction ; restauration annulée pour conserver ces changements";

struct Backup {
  Snapshot Before;
  Snapshot After;

  // After must be exactly the correction of Before.
  Result<void> Validate() const;
  // The map to write back: Before, when the current map is still the corrected one or already
  // the one before; another tool's later change is kept by refusing.
  Result<Snapshot> Restore(const Snapshot& current) const;

  bool operator==(const Backup&) const = default;
};

std::string backupJson(const Backup& backup);
// Field names match whatever their case; unknown fields are ignored.
Result<Backup> parseBackup(std::string_view text);

}  // namespace vrel::nativekeys
