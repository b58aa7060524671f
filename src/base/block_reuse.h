// Processes that pass texts of megabytes from buffer to buffer (the clipboard agent, the node,
// the simulated desktop) keep the memory they free for their next large buffer. Memory fresh
// from the system is filled a page fault at a time, which on the machines measured cost more
// than the copies themselves, and the allocator otherwise hands a block of megabytes back to
// the system as soon as it is freed. A while after the last such text, the memory goes back.
#pragma once

#include <chrono>
#include <cstddef>

namespace vrel {

// How long the memory of large blocks stays after the last work on them: a burst of copies
// reuses it, a process left idle after one does not hold tens of megabytes.
inline constexpr std::chrono::milliseconds kLargeBlocksKeptFor{30000};

// Called once at the start of such a program, before its threads start.
void reuseLargeBlocks(std::chrono::milliseconds keptFor = kLargeBlocksKeptFor);

// Blocks from this size on are the large ones whose memory is kept.
inline constexpr std::size_t kLargeBlockBytes = 1 << 20;

// Called where a text or block of `bytes` was read, written or passed on. After a large one, the
// free memory kept goes back to the system once no other came for the time reuseLargeBlocks set.
void blockUsed(std::size_t bytes);

}  // namespace vrel
