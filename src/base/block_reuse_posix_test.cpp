#include "base/block_reuse.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vrel {
namespace {

// How many of the pages of [data, data + size) are in memory, without touching them.
size_t residentPages(const void* data, size_t size) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(data) / page * page;
  const uintptr_t end = reinterpret_cast<uintptr_t>(data) + size;
  std::vector<unsigned char> resident((end - first + page - 1) / page);
  if (::mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return 0;
  size_t count = 0;
  for (unsigned char r : resident) count += r & 1;
  return count;
}

TEST(BlockReuse, ABlockOfMegabytesTakenAfterOneWasFreedIsAlreadyInMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
  GTEST_SKIP() << "the sanitizers bring their own allocator";
#else
  reuseLargeBlocks();
  constexpr size_t kSize = 24 << 20;  // larger than anything the other tests free
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Each page written through a volatile pointer: the compiler may not drop a block that is
  // filled and freed at once.
  const auto filledAndFreed = [&] {
    auto* block = static_cast<volatile char*>(std::malloc(kSize));
    for (size_t at = 0; block != nullptr && at < kSize; at += page) block[at] = 1;
    std::free(const_cast<char*>(block));
  };
  // By default the first such block is mapped and given back when freed, and the next one is
  // fresh memory again.
  for (int round = 0; round < 3; ++round) {
    filledAndFreed();
    void* again = std::malloc(kSize);
    ASSERT_NE(again, nullptr);
    // Nothing wrote to it yet: its pages are there only if a freed block's memory was kept.
    EXPECT_GE(residentPages(again, kSize), kSize / page - 1) << "round " << round;
    std::free(again);
  }
#endif
}

TEST(BlockReuse, TheKeptMemoryGoesBackAWhileAfterTheLastLargeBlock) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
  GTEST_SKIP() << "the sanitizers bring their own allocator";
#else
  reuseLargeBlocks(std::chrono::milliseconds(50));
  constexpr size_t kSize = 24 << 20;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  auto* block = static_cast<volatile char*>(std::malloc(kSize));
  ASSERT_NE(block, nullptr);
  for (size_t at = 0; at < kSize; at += page) block[at] = 1;
  std::free(const_cast<char*>(block));
  // A small block says nothing: the memory stays for the next large one.
  blockUsed(kLargeBlockBytes - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  void* kept = std::malloc(kSize);
  ASSERT_NE(kept, nullptr);
  EXPECT_GE(residentPages(kept, kSize), kSize / page - 1);
  std::free(kept);

  blockUsed(kSize);
  // Looked at without writing to it: only the allocator's own headers touch its first and last
  // pages.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t resident = kSize / page;
  while (resident > 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    void* again = std::malloc(kSize);
    ASSERT_NE(again, nullptr);
    resident = residentPages(again, kSize);
    std::free(again);
  }
  EXPECT_LE(resident, 2u);
  reuseLargeBlocks();
#endif
}

}  // namespace
}  // namespace vrel
