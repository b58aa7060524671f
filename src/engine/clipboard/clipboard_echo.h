// The echo state: what the node received from its peers, so that received content is neither
// applied twice nor sent back. Kept in memory only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/clock.h"
#include "engine/core/lock_order.h"

namespace vrel::engine {

// A received text's hash stays suppressed this long after it was written here.
inline constexpr Duration kClipboardEchoWindow = 3s;

// Whether revision `later` of one computer's clipboard comes after `earlier`. Revisions rise by
// one and wrap from the largest value to 1, so they compare on a circle: 1 comes after
// 2^64-1, and no single revision, however large, holds back every later one.
inline bool revisionAfter(uint64_t later, uint64_t earlier) {
  return later != earlier && later - earlier < (uint64_t{1} << 63);
}

// What the node received, so that it is neither applied twice nor sent back.
struct ClipboardEcho {
  RankedMutex mu{LockRank::kClipboardEcho};
  std::map<std::string, uint64_t, std::less<>> incoming;  // peer → revision last written here
  std::map<std::string, MonoTime, std::less<>> suppressed;  // text hash → end of its echo window
};

}  // namespace vrel::engine
