// The processor the benchmark's hand keeps to itself. A mouse sends its moves without taking
// processor time from the computer it moves; the thread that plays it spins through the last
// stretch before each scheduled move, and a node thread it wakes onto its own processor would
// wait there for the spin's time slice to end (milliseconds), a delay no user meets.
#pragma once

#include <optional>

namespace vrel::bench {

// Takes the last processor this process may use away from its threads and from every process
// it starts later, and keeps it for the hand. Nothing is kept when fewer than three processors
// are left. Returns the processor kept.
std::optional<int> reserveHandProcessor();

// Moves the calling thread onto the processor kept for the hand, if one is.
void moveOntoHandProcessor();

}  // namespace vrel::bench
