#include "hand_processor.h"

#include <pthread.h>
#include <sched.h>

#include "measure.h"

namespace vrel::bench {

namespace {

std::optional<int> handProcessor;

}  // namespace

std::optional<int> reserveHandProcessor() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 3) return std::nullopt;
  int last = CPU_SETSIZE - 1;
  while (!CPU_ISSET(last, &allowed)) --last;
  CPU_CLR(last, &allowed);
  // Every thread has a mask of its own; those started later inherit their starter's.
  for (const pid_t tid : threadsOfThisProcess()) {
    if (::sched_setaffinity(tid, sizeof allowed, &allowed) != 0) return std::nullopt;
  }
  handProcessor = last;
  return last;
}

void moveOntoHandProcessor() {
  if (!handProcessor) return;
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(*handProcessor, &only);
  ::pthread_setaffinity_np(::pthread_self(), sizeof only, &only);
}

}  // namespace vrel::bench
