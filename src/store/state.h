// The whole of state.json in memory, and the schema steps that bring older files up to date.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/result.h"
#include "store/configuration.h"
#include "store/keyboard_library.h"
#include "store/pair.h"

namespace vrel::store {

inline constexpr int64_t SchemaVersion = 7;

// Field order is the order of the keys in state.json.
struct DiskState {
  SnapshotsByDevice KeyboardLibrary;
  int64_t Schema = SchemaVersion;
  Configuration Config;
  std::map<std::string, Pair> Pairs;  // keyed by the lower-case device id
  uint64_t ClipboardRevision = 0;     // no revision above it was handed out
};

// Brings a state read with an older schema to the current one; a newer or bad schema is refused.
Result<void> migrateSchema(DiskState& state);

}  // namespace vrel::store
