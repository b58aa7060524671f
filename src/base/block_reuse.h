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

// Called on a large block just allocated, before it is first written: where the system can, the
// block's memory comes in huge pages, one page fault per 2 MiB where it took 512. Pages met for
// the first time cost tens of microseconds each on the machines measured, most of a text's way
// through its processes. The preference ends when the kept memory goes back, so that small
// blocks later placed there do not take a huge page each.
void preferHugePages(void* data, std::size_t bytes);

// Reserves room for `size` elements in a string or vector about to be filled, large ones with
// the preference above.
template <typename Buffer>
void reserveLargeBlock(Buffer& buffer, std::size_t size) {
  if (size <= buffer.capacity()) return;
  buffer.reserve(size);
  const std::size_t bytes = buffer.capacity() * sizeof(*buffer.data());
  if (bytes >= kLargeBlockBytes) preferHugePages(buffer.data(), bytes);
}

}  // namespace vrel
