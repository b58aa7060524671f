// When a pair's connection is recorded: its first, later ones at most once a minute.
#pragma once

#include "base/stored_time.h"
#include "store/store.h"

namespace vrel::store {

// Whether a connection at `at` is recorded over `last`. Compared without a difference, which a
// stored time centuries away would take past what a duration holds.
inline bool connectionDue(const StoredTime& last, WallTime at) {
  return !last || at >= *last + kLastConnectedResolution;
}

}  // namespace vrel::store
