// What the history keeps: its limits and the pruning that applies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/clock.h"
#include "clipboardhistory/entry.h"

namespace vrel::clipboardhistory {

inline constexpr size_t kMaxEntries = 200;
inline constexpr size_t kMaxFileBytes = 192u << 20;
inline constexpr size_t kMaxWeight = 128u << 20;
inline constexpr size_t kMaxTextBytes = 4u << 20;
inline constexpr size_t kMaxImageBytes = 64u << 20;
inline constexpr size_t kMaxFormatsBytes = 64u << 20;
inline constexpr size_t kMaxPaths = 10'000;
inline constexpr int64_t kMinDays = 1;
inline constexpr int64_t kMaxDays = 365;

// The text, the image's Base64, each representation as padded Base64 and the paths, in bytes.
size_t weight(const Entry& entry);

// What prune took out: each entry with the place it had, oldest place last.
using Pruned = std::vector<std::pair<size_t, Entry>>;

// Keeps, in place and in order, the entries (newest first) that stay: recorded within `days`
// days of `now`, at most kMaxEntries, at most kMaxWeight in all (a heavy entry goes while
// lighter older ones may stay), and no text repeating the next newer text that stays. Entries
// are moved, never copied; returns the ones taken out.
Pruned prune(std::vector<Entry>& entries, int64_t days, WallTime now);
// Puts back what prune took out of `entries`, each where it was.
void restore(std::vector<Entry>& entries, Pruned pruned);

}  // namespace vrel::clipboardhistory
