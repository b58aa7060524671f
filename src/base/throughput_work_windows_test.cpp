#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/throughput_work.h"

namespace vrel {
namespace {

TEST(ThroughputWork, BelowNormalWhileItLivesThenNormalAndAnotherPriorityLeftAlone) {
  std::thread([] {
    {
      ThroughputWork work;
      EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    }
    EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL);

    // A thread someone else set apart keeps what it was given.
    ASSERT_TRUE(::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    {
      ThroughputWork work;
      EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    }
    EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  }).join();
}

}  // namespace
}  // namespace vrel
