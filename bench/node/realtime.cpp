#include "realtime.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>

#include "measure.h"

namespace vrel::bench {

Result<void> runAheadOfTheMachine() {
  const sched_param lowest{.sched_priority = ::sched_get_priority_min(SCHED_FIFO)};
  // Each thread has a policy of its own; those started later inherit their starter's.
  for (const pid_t tid : threadsOfThisProcess()) {
    if (::sched_setscheduler(tid, SCHED_FIFO, &lowest) != 0) {
      return Error::withCause("--realtime needs root or CAP_SYS_NICE", Error::fromErrno("sched_setscheduler", errno));
    }
  }
  return ok();
}

void runAsOrdinaryThread() {
  const sched_param none{.sched_priority = 0};
  ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &none);
}

}  // namespace vrel::bench
