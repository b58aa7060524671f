#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::win {
namespace {

TEST(GlobalMemory, MovableBlocksCountTheirLocks) {
  auto d = Desktop::create();
  HGLOBAL h = d->globalAlloc(GHND, 16).value();
  EXPECT_EQ(d->globalSize(h).value(), 16u);
  std::byte* first = d->globalLock(h).value();
  EXPECT_EQ(first[15], std::byte{0});  // GMEM_ZEROINIT
  EXPECT_EQ(d->globalLock(h).value(), first);
  EXPECT_EQ(d->globalUnlock(h).value(), true);  // still locked once
  EXPECT_EQ(d->driver().globalMemory().blocks.at(0).locks, 1u);
  EXPECT_EQ(d->globalUnlock(h).value(), false);
  auto again = d->globalUnlock(h);
  ASSERT_FALSE(again);
  EXPECT_EQ(errorCode(again.error()), ERROR_NOT_LOCKED);
  EXPECT_TRUE(d->globalFree(h));

  // Without GMEM_ZEROINIT the bytes are not zero; a fixed block counts no locks.
  HGLOBAL fixed = d->globalAlloc(GMEM_FIXED, 4).value();
  EXPECT_NE(d->globalLock(fixed).value()[0], std::byte{0});
  EXPECT_EQ(d->globalUnlock(fixed).value(), false);
  EXPECT_TRUE(d->globalFree(fixed));
  // A movable block of nothing is allocated discarded.
  HGLOBAL discarded = d->globalAlloc(GMEM_MOVEABLE, 0).value();
  EXPECT_EQ(errorCode(d->globalLock(discarded).error()), ERROR_DISCARDED);
  EXPECT_EQ(d->globalSize(discarded).value(), 0u);
  EXPECT_TRUE(d->globalFree(discarded));

  EXPECT_EQ(errorCode(d->globalAlloc(0x8000, 4).error()), ERROR_INVALID_PARAMETER);
  GlobalMemoryState memory = d->driver().globalMemory();
  EXPECT_TRUE(memory.blocks.empty());
  ASSERT_EQ(memory.faults.size(), 1u);  // the unlock of an unlocked block
  EXPECT_NE(memory.faults[0].find("block not locked"), std::string::npos);
}

TEST(GlobalMemory, LeaksAndMisusesAreAccounted) {
  auto d = Desktop::create();
  HGLOBAL leaked = d->globalAlloc(GMEM_MOVEABLE, 8).value();
  HGLOBAL freed = d->globalAlloc(GMEM_MOVEABLE, 8).value();
  ASSERT_TRUE(d->globalFree(freed));
  struct Case {
    const char* name;
    std::function<Result<void>()> call;
    const char* fault;
  };
  std::vector<Case> cases{
      {"double free", [&] { return d->globalFree(freed); }, "GlobalFree(0x"},
      {"lock after free", [&]() -> Result<void> { TRY(d->globalLock(freed)); return ok(); }, "GlobalLock(0x"},
      {"size after free", [&]() -> Result<void> { TRY(d->globalSize(freed)); return ok(); }, "GlobalSize(0x"},
      {"unknown handle", [&] { return d->globalFree(HGLOBAL{0x1234}); }, "not a global memory block"},
      {"null handle", [&]() -> Result<void> { TRY(d->globalUnlock(HGLOBAL{})); return ok(); }, "not a global memory block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.call();
    ASSERT_FALSE(r);
    EXPECT_EQ(errorCode(r.error()), ERROR_INVALID_HANDLE);
    EXPECT_NE(d->driver().globalMemory().faults.back().find(c.fault), std::string::npos)
        << d->driver().globalMemory().faults.back();
  }
  GlobalMemoryState memory = d->driver().globalMemory();
  EXPECT_EQ(memory.faults.size(), cases.size());
  EXPECT_NE(memory.faults[0].find("block already freed"), std::string::npos);
  ASSERT_EQ(memory.programBlocks(), 1u);
  EXPECT_EQ(memory.blocks[0].handle, leaked);
  EXPECT_EQ(memory.blocks[0].size, 8u);
}

TEST(GlobalMemory, LimitAndInjectedFailures) {
  DesktopOptions options;
  options.globalMemoryLimit = 100;
  auto d = Desktop::create(options);
  HGLOBAL a = d->globalAlloc(GMEM_MOVEABLE, 60).value();
  EXPECT_EQ(errorCode(d->globalAlloc(GMEM_MOVEABLE, 41).error()), ERROR_NOT_ENOUGH_MEMORY);
  HGLOBAL b = d->globalAlloc(GMEM_MOVEABLE, 40).value();
  ASSERT_TRUE(d->globalFree(a));
  HGLOBAL c = d->globalAlloc(GMEM_MOVEABLE, 60).value();  // freed memory counts no more

  for (const char* call : {"GlobalAlloc", "GlobalLock", "GlobalUnlock", "GlobalSize", "GlobalFree"}) {
    d->failCall(call, ERROR_NOT_ENOUGH_MEMORY);
  }
  EXPECT_EQ(errorCode(d->globalAlloc(GMEM_MOVEABLE, 1).error()), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(d->globalLock(b));
  EXPECT_FALSE(d->globalUnlock(b));
  EXPECT_FALSE(d->globalSize(b));
  EXPECT_FALSE(d->globalFree(b));
  // Injected failures are no misuse, and a failed free leaves the block.
  EXPECT_TRUE(d->driver().globalMemory().faults.empty());
  EXPECT_EQ(d->driver().globalMemory().programBlocks(), 2u);
  EXPECT_TRUE(d->globalFree(b));
  EXPECT_TRUE(d->globalFree(c));
}

}  // namespace
}  // namespace vrel::win
