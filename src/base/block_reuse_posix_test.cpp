#include "base/block_reuse.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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

// The kernel's flags of the mapping that holds `address` ("rd wr mr mw me ac hg"), from
// /proc/self/smaps.
std::string mappingFlags(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line.substr(8) + " ";
    }
  }
  return "";
}

bool advisedHuge(const void* address) { return mappingFlags(address).find(" hg ") != std::string::npos; }
bool advisedSmall(const void* address) { return mappingFlags(address).find(" nh ") != std::string::npos; }

TEST(BlockReuse, ALargeBlockPrefersHugePagesUntilTheKeptMemoryGoesBack) {
  if (::madvise(nullptr, 0, MADV_HUGEPAGE) != 0) GTEST_SKIP() << "this kernel has no transparent huge pages";
  constexpr size_t kHuge = 2 << 20;
  constexpr size_t kMapped = 16 << 20;
  void* mapped = ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* const base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapped) + kHuge - 1) / kHuge * kHuge);
  // Kept long enough that the advice is still there when it is looked at.
  reuseLargeBlocks(std::chrono::hours(1));

  // Two blocks that overlap, neither starting or ending on a huge page: only the whole huge
  // pages inside each are advised.
  preferHugePages(base + 100, 6 * kHuge);
  preferHugePages(base + 5 * kHuge + 100, 2 * kHuge);
  EXPECT_FALSE(advisedHuge(base));
  EXPECT_TRUE(advisedHuge(base + kHuge)) << mappingFlags(base + kHuge);
  EXPECT_TRUE(advisedHuge(base + 6 * kHuge - 1));
  EXPECT_TRUE(advisedHuge(base + 6 * kHuge));
  EXPECT_FALSE(advisedHuge(base + 7 * kHuge));
  // A block without a whole huge page inside is left as it is.
  preferHugePages(base + 7 * kHuge + 100, kHuge);
  EXPECT_FALSE(advisedHuge(base + 7 * kHuge + kHuge / 2));

  // When the kept memory goes back, both ranges take small pages again.
  reuseLargeBlocks(std::chrono::milliseconds(50));
  blockUsed(kLargeBlockBytes);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(advisedSmall(base + kHuge) && advisedSmall(base + 6 * kHuge)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(advisedSmall(base + kHuge));
  EXPECT_TRUE(advisedSmall(base + 6 * kHuge));
  EXPECT_FALSE(advisedHuge(base + 3 * kHuge));
  ::munmap(mapped, kMapped);
  reuseLargeBlocks();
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

// In a process of its own, where no thread has a heap yet: a block freed on a thread other
// than the first used to stay in that thread's heap for the process's life.
TEST(BlockReuseDeathTest, TheMemoryOfABlockFreedOnAnotherThreadGoesBackToo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
  GTEST_SKIP() << "the sanitizers bring their own allocator";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        reuseLargeBlocks(std::chrono::milliseconds(50));
        constexpr size_t kSize = 24 << 20;
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        size_t resident = kSize / page;
        std::thread([&] {
          auto* block = static_cast<volatile char*>(std::malloc(kSize));
          for (size_t at = 0; block != nullptr && at < kSize; at += page) block[at] = 1;
          std::free(const_cast<char*>(block));
          blockUsed(kSize);
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (resident > 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            void* again = std::malloc(kSize);
            if (again == nullptr) break;
            resident = residentPages(again, kSize);
            std::free(again);
          }
        }).join();
        std::_Exit(resident <= 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace vrel
