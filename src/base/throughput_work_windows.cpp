#include <windows.h>

#include "base/throughput_work.h"

// Windows gives no slice of its own to a thread; it runs the ready thread of the highest
// priority at once and boosts one that waited too long. One step below normal gives the same
// order: a woken thread of normal priority preempts this one at once.
namespace vrel {

ThroughputWork::ThroughputWork()
    : applied_(::GetThreadPriority(::GetCurrentThread()) == THREAD_PRIORITY_NORMAL &&
               ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL)) {}

ThroughputWork::~ThroughputWork() {
  if (applied_) ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

}  // namespace vrel
