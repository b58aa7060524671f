#include "base/block_reuse.h"

namespace vrel {

// The Windows heap keeps or releases large blocks by its own rules; there is no knob to turn.
void reuseLargeBlocks(std::chrono::milliseconds) {}

void blockUsed(std::size_t) {}

// Large pages on Windows need a privilege that users do not hold; its heap takes small ones.
void preferHugePages(void*, std::size_t) {}

}  // namespace vrel
