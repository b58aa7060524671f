#include "base/thread_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vrel {
namespace {

struct Counted {
  static inline std::atomic<int> alive{0};
  Counted() { ++alive; }
  ~Counted() { --alive; }
  int uses = 0;
};

TEST(ThreadSlot, EachThreadHasItsOwnValueAndItGoesWithTheThread) {
  static ThreadSlot<std::shared_ptr<Counted>> slot;
  std::vector<std::thread> threads;
  std::atomic<int> sawOwn{0};
  for (int i = 0; i < 32; ++i) {
    threads.emplace_back([&] {
      std::shared_ptr<Counted>& value = slot.get();
      EXPECT_EQ(value, nullptr);
      value = std::make_shared<Counted>();
      ++value->uses;
      ++slot.get()->uses;
      if (slot.get()->uses == 2) ++sawOwn;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(sawOwn.load(), 32);
  EXPECT_EQ(Counted::alive.load(), 0);
}

}  // namespace
}  // namespace vrel
