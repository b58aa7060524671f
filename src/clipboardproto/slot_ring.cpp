#include "clipboardproto/slot_ring.h"

#include <algorithm>

namespace vrel::clipboardproto {

void SlotRing::start(std::int64_t size) {
  size_ = size;
  slots_ = static_cast<std::uint32_t>((size + static_cast<std::int64_t>(kSlotSize) - 1) /
                                      static_cast<std::int64_t>(kSlotSize));
  filled_.value.store(0);
  for (Count& used : used_) used.value.store(0);
}

void SlotRing::fill(const Fill& fill) {
  for (std::uint32_t index = 0; index < slots_; ++index) {
    const std::uint32_t reused = index >= kSlotCount ? index + 1 - kSlotCount : 0;
    const std::uint32_t refill = reused == 0 ? 0 : reused + kRefillBatch - 1;
    if (!reach(used_[0], reused, refill) || !reach(used_[1], reused, refill)) return;
    if (Result<void> filled = fill(slot(index)); !filled) return stop(filled.error());
    advance(filled_);
  }
}

void SlotRing::use(User user, const Use& use) {
  Count& used = used_[static_cast<size_t>(user)];
  for (std::uint32_t index = 0; index < slots_; ++index) {
    if (!reach(filled_, index + 1, index + 1)) return;
    const std::span<char> data = slot(index);
    if (Result<void> done = use(std::string_view(data.data(), data.size())); !done) return stop(done.error());
    advance(used);
  }
}

Result<void> SlotRing::outcome() {
  std::lock_guard lock(failureMu_);
  if (failure_) return *failure_;
  return ok();
}

std::span<char> SlotRing::slot(std::uint32_t index) {
  const std::int64_t at = static_cast<std::int64_t>(index) * static_cast<std::int64_t>(kSlotSize);
  const auto length = static_cast<size_t>(std::min(size_ - at, static_cast<std::int64_t>(kSlotSize)));
  return {buffer_.get() + (index % kSlotCount) * kSlotSize, length};
}

bool SlotRing::reach(Count& count, std::uint32_t target, std::uint32_t wakeAt) {
  const auto reached = [&count](std::uint32_t wanted) {
    const std::uint32_t now = count.value.load();
    return (now & kStopped) != 0 || now >= wanted;
  };
  if (!reached(target)) {
    std::unique_lock lock(count.mu);
    // Announced before the value is read again: an advance either sees this waiter and its
    // target and wakes it, or came first and the read below sees it.
    if (count.waiters.load() == 0 || wakeAt < count.wakeAt.load()) count.wakeAt.store(wakeAt);
    count.waiters.fetch_add(1);
    count.changed.wait(lock, [&] { return reached(wakeAt); });
    count.waiters.fetch_sub(1);
  }
  return (count.value.load(std::memory_order_acquire) & kStopped) == 0;
}

void SlotRing::advance(Count& count) {
  const std::uint32_t now = count.value.fetch_add(1) + 1;
  if (count.waiters.load() != 0 && now >= count.wakeAt.load()) wake(count);
}

void SlotRing::wake(Count& count) {
  // Taking the lock waits for a waiter between its check and its sleep.
  { const std::lock_guard lock(count.mu); }
  count.changed.notify_all();
}

void SlotRing::stop(Error error) {
  {
    std::lock_guard lock(failureMu_);
    if (!failure_) failure_ = std::move(error);
  }
  for (Count* count : {&filled_, &used_[0], &used_[1]}) {
    count->value.fetch_or(kStopped);
    wake(*count);
  }
}

}  // namespace vrel::clipboardproto
