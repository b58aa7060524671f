// The benchmark's --realtime: the two computers, their desktops and the bare streams' receiving
// end run ahead of every ordinary thread of the machine, at the lowest real-time priority (the
// bare streams' sender is the hand, which stays an ordinary thread).
// An ordinary thread woken onto a processor that an ordinary thread of the machine holds waits
// for that thread's time slice (milliseconds); where the machine shows no processor caches, as
// a virtual machine can, the kernel wakes a thread on the processor it last ran on, idle
// processors beside or not. The path wakes two threads per move where its bare stream wakes one,
// so those waits weigh on its tail twice; run ahead of them, both show their own delays.
#pragma once

#include "base/result.h"

namespace vrel::bench {

// This process's threads and every thread and process started after. Needs root (or
// CAP_SYS_NICE).
Result<void> runAheadOfTheMachine();

// The calling thread back among the ordinary ones: the hand spins, and a spin at real-time
// priority would starve the kernel's own work on its processor.
void runAsOrdinaryThread();

}  // namespace vrel::bench
