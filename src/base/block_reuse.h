// Processes that pass texts of megabytes from buffer to buffer (the clipboard agent, the node,
// the simulated desktop) keep the memory they free for their next large buffer. Memory fresh
// from the system is filled a page fault at a time, which on the machines measured cost more
// than the copies themselves, and the allocator otherwise hands a block of megabytes back to
// the system as soon as it is freed.
#pragma once

namespace vrel {

// Called once at the start of such a program, before its threads start.
void reuseLargeBlocks();

}  // namespace vrel
