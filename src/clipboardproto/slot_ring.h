// The buffers that carry one file's bytes through the stages of a bulk stream: one stage fills
// each slot (from the file, or from the connection), two others use it (digest and send, or
// digest and write), each stage on a thread of its own and taking the slots in order. A slot
// is filled again once both users are done with it, so every stage runs as fast as its own
// work allows until the slowest one holds the others back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "clipboardproto/bulk_options.h"

namespace vrel::clipboardproto {

// A slot holds two blocks: each hand-off between threads may wake one, so fewer of them cost
// less, while smaller slots let the next stage start sooner. Measured on loopback, two blocks
// did better than one or four.
inline constexpr size_t kSlotSize = 2 * chunkSize;
// Enough for every stage to run on while another is held back (a pacer's sleep, a slow write).
inline constexpr size_t kSlotCount = 8;
// A filling stage that found the ring full sleeps until this many slots are free again, so the
// slowest user (the sending connection thread, most of the time) wakes it once per so many
// slots rather than at every slot it gives back, while the slots still filled keep that user
// busy.
inline constexpr std::uint32_t kRefillBatch = kSlotCount / 2;

class SlotRing {
 public:
  enum class User : size_t { First, Second };
  using Fill = std::function<Result<void>(std::span<char> slot)>;
  using Use = std::function<Result<void>(std::string_view slot)>;

  SlotRing() = default;
  SlotRing(const SlotRing&) = delete;
  SlotRing& operator=(const SlotRing&) = delete;

  // Prepares the slots for a file of `size` bytes; no stage may be running.
  void start(std::int64_t size);
  // The filling stage: `fill` gets each slot in turn, the last one cut to the file's end.
  void fill(const Fill& fill);
  // A using stage: `use` gets each slot in turn once it is filled.
  void use(User user, const Use& use);
  // Once every stage has returned: the first failure of any, after which the others stopped.
  Result<void> outcome();

 private:
  // How many slots a stage is done with; kStopped is added when any stage fails. A stage that
  // must wait for a count sleeps on that count alone, and advancing a count nobody waits for
  // takes no lock and makes no system call: a stage that keeps ahead hands each slot over for
  // the price of two atomic operations, and only the stages that wait are woken.
  // Not std::atomic::wait: where the system has no futex (Windows), g++ 12's library can lose
  // its wake-up and a stage then waits for ever.
  struct alignas(64) Count {
    std::atomic<std::uint32_t> value{0};
    std::atomic<std::uint32_t> waiters{0};
    // The lowest value a sleeping stage waits for; set under `mu`, and may be lower than any
    // waiter still needs (one more wake-up), never higher.
    std::atomic<std::uint32_t> wakeAt{0};
    std::mutex mu;
    std::condition_variable changed;
  };
  static constexpr std::uint32_t kStopped = 1u << 31;

  std::span<char> slot(std::uint32_t index);
  // Waits until `count` reaches `target`; false when the stages were stopped. A stage that has
  // to sleep for it sleeps until `count` reaches `wakeAt` (not below `target`).
  bool reach(Count& count, std::uint32_t target, std::uint32_t wakeAt);
  void advance(Count& count);
  static void wake(Count& count);
  void stop(Error error);

  // Left uninitialised: a small file touches only the start of it.
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kSlotCount * kSlotSize);
  std::int64_t size_ = 0;
  std::uint32_t slots_ = 0;  // the file's
  Count filled_;
  Count used_[2];
  std::mutex failureMu_;
  std::optional<Error> failure_;
};

}  // namespace vrel::clipboardproto
