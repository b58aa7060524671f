#include "base/throughput_work.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace vrel {

namespace {

// The kernel's scheduling attributes, which the C library has no call for.
struct SchedAttr {
  uint32_t size = sizeof(SchedAttr);
  uint32_t policy = 0;
  uint64_t flags = 0;
  int32_t nice = 0;
  uint32_t priority = 0;
  uint64_t runtime = 0;  // for ordinary threads, the slice in nanoseconds
  uint64_t deadline = 0;
  uint64_t period = 0;
  uint32_t utilMin = 0;
  uint32_t utilMax = 0;
};
constexpr uint64_t kResetOnFork = 0x01;

// Longer than the usual slice, so that a woken thread with the usual slice preempts at once;
// the scheduler keeps the share of the processor by weight, which the slice leaves alone.
constexpr std::chrono::nanoseconds kThroughputSlice = std::chrono::milliseconds(20);

// A slice of 0 asks for the usual one. A kernel without slices of its own for ordinary threads
// refuses nothing here and keeps the usual one: the thread then runs as it did. Only a thread
// below `slice` takes it, so that a ThroughputWork inside another leaves the outer one's slice
// in place when it ends.
bool setSlice(std::chrono::nanoseconds slice) {
  SchedAttr attr;
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return false;
  if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH) return false;
  if (slice.count() != 0 && attr.runtime >= static_cast<uint64_t>(slice.count())) return false;
  attr.size = sizeof attr;
  attr.flags &= kResetOnFork;
  attr.runtime = static_cast<uint64_t>(slice.count());
  return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

}  // namespace

ThroughputWork::ThroughputWork() : applied_(setSlice(kThroughputSlice)) {}

ThroughputWork::~ThroughputWork() {
  if (applied_) (void)setSlice(std::chrono::nanoseconds(0));
}

}  // namespace vrel
