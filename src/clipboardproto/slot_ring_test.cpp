#include "clipboardproto/slot_ring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "clipboardproto/bulk_testing.h"

namespace vrel::clipboardproto {
namespace {

using testing::contentOf;

// Runs the three stages of one file on threads of their own, the second user slower than the
// rest so that the filling stage waits for slots to come back.
struct Stages {
  std::string file;
  std::string first, second;  // what each user saw, in order
  std::vector<size_t> lengths;
  Result<void> outcome = ok();

  enum Stage { Filling, FirstUser, SecondUser };
  using Check = std::function<Result<void>(Stage stage, size_t slot)>;

  void run(SlotRing& ring, const Check& check) {
    ring.start(static_cast<std::int64_t>(file.size()));
    size_t filled = 0, usedFirst = 0, usedSecond = 0;
    std::thread firstUser([&] {
      ring.use(SlotRing::User::First, [&](std::string_view slot) -> Result<void> {
        TRY(check(FirstUser, usedFirst++));
        first.append(slot);
        return ok();
      });
    });
    std::thread secondUser([&] {
      ring.use(SlotRing::User::Second, [&](std::string_view slot) -> Result<void> {
        TRY(check(SecondUser, usedSecond++));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        second.append(slot);
        return ok();
      });
    });
    size_t at = 0;
    ring.fill([&](std::span<char> slot) -> Result<void> {
      TRY(check(Filling, filled++));
      lengths.push_back(slot.size());
      std::memcpy(slot.data(), file.data() + at, slot.size());
      at += slot.size();
      return ok();
    });
    firstUser.join();
    secondUser.join();
    outcome = ring.outcome();
  }
};

TEST(SlotRing, EveryStageSeesEveryByteInOrderAcrossReusedSlots) {
  SlotRing ring;
  // A file that wraps around the ring twice and ends inside a slot, then a smaller one.
  for (const size_t size : {(2 * kSlotCount + 1) * kSlotSize + 7, kSlotSize - 1}) {
    SCOPED_TRACE(size);
    Stages stages;
    stages.file = contentOf(size, static_cast<unsigned>(size));
    stages.run(ring, [](Stages::Stage, size_t) { return ok(); });
    ASSERT_TRUE(stages.outcome) << stages.outcome.error().text();
    EXPECT_TRUE(stages.first == stages.file);
    EXPECT_TRUE(stages.second == stages.file);
    ASSERT_FALSE(stages.lengths.empty());
    EXPECT_EQ(stages.lengths.back(), size % kSlotSize);
  }
}

TEST(SlotRing, AnEmptyFileRunsNoStage) {
  SlotRing ring;
  Stages stages;
  stages.run(ring, [](Stages::Stage, size_t) { return Result<void>(Error("no slot for an empty file")); });
  EXPECT_TRUE(stages.outcome);
  EXPECT_TRUE(stages.lengths.empty());
}

TEST(SlotRing, TheFirstFailureStopsEveryStage) {
  struct Case {
    std::string name;
    Stages::Stage stage;
    size_t slot;
  };
  const std::vector<Case> cases = {
      {"filling, first slot", Stages::Filling, 0},
      {"filling, after a turn of the ring", Stages::Filling, kSlotCount + 1},
      {"first user", Stages::FirstUser, 1},
      {"second user", Stages::SecondUser, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlotRing ring;
    Stages stages;
    stages.file = contentOf(3 * kSlotCount * kSlotSize, 5);
    stages.run(ring, [&](Stages::Stage stage, size_t slot) {
      return stage == c.stage && slot == c.slot ? Result<void>(Error("disk full")) : ok();
    });
    ASSERT_FALSE(stages.outcome);
    EXPECT_EQ(stages.outcome.error().text(), "disk full");
    EXPECT_LT(stages.second.size(), stages.file.size());
  }
}

}  // namespace
}  // namespace vrel::clipboardproto
