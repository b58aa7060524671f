// Session folders under the diagnostics root: their size, a new one, the newest one.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/fd.h"
#include "base/result.h"

namespace vrel::sessiondiag {

// Whether the files under `root`, all folders deep, add up to more than `limit` bytes. Links
// count as themselves and are never followed, so a link can neither pull in another part of
// the disk nor make the walk loop.
Result<bool> treeExceeds(const std::string& root, int64_t limit);

struct NewSession {
  std::string dir;
  UniqueFd firstSegment;  // "events-0001.jsonl", new and empty, open for appending
};

// A new folder (0700) named by the UTC start time and a random suffix ("20261213T182000Z-123"),
// holding the first segment created exclusively with mode 0600.
Result<NewSession> createSessionFolder(const std::string& root, WallTime started);

// The newest session under `root`: the greatest name among its folders that hold
// "events-0001.jsonl"; empty when there is none or `root` cannot be read.
std::string Latest(const std::string& root);

}  // namespace vrel::sessiondiag
