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

// Stages with almost no work of their own wait for each other at nearly every slot, so each
// hand-over races a stage that is just going to sleep: a wake-up lost there hangs the run, and
// a hand-over that does not publish the slot's bytes is a race the thread checker reports.
TEST(SlotRing, StagesThatKeepWaitingForEachOtherAreAlwaysWoken) {
  SlotRing ring;
  for (std::uint32_t round = 0; round < 200; ++round) {
    const std::uint32_t slots = 2 * kSlotCount + round % 5;
    ring.start(static_cast<std::int64_t>(slots) * static_cast<std::int64_t>(kSlotSize));
    std::uint32_t seen[2] = {0, 0};
    const auto user = [&](SlotRing::User who) {
      return std::thread([&ring, &seen, who] {
        std::uint32_t& count = seen[static_cast<size_t>(who)];
        ring.use(who, [&](std::string_view slot) -> Result<void> {
          std::uint32_t index = 0;
          std::memcpy(&index, slot.data(), sizeof index);
          if (index != count++) return Error("slot out of order");
          return ok();
        });
      });
    };
    std::thread first = user(SlotRing::User::First);
    std::thread second = user(SlotRing::User::Second);
    std::uint32_t filled = 0;
    ring.fill([&](std::span<char> slot) {
      std::memcpy(slot.data(), &filled, sizeof filled);
      ++filled;
      return ok();
    });
    first.join();
    second.join();
    ASSERT_TRUE(ring.outcome()) << "round " << round << ": " << ring.outcome().error().text();
    EXPECT_EQ(seen[0], slots);
    EXPECT_EQ(seen[1], slots);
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
