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

// What the node received, so that it is neither applied twice nor sent back.
struct ClipboardEcho {
  RankedMutex mu{LockRank::kClipboardEcho};
  std::map<std::string, uint64_t, std::less<>> incoming;  // peer → revision last written here
  std::map<std::string, MonoTime, std::less<>> suppressed;  // text hash → end of its echo window
};

}  // namespace vrel::engine
