#include "base/block_reuse.h"

#include <cstdlib>  // names the C library: glibc defines __GLIBC__ in every header

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vrel {

void reuseLargeBlocks() {
#if defined(__GLIBC__)
  // Blocks up to 32 MiB, the most this allocator takes from its heap, come from the heap, and
  // up to 64 MiB of free heap stays with the process. An image of 64 MiB is still mapped and
  // given back on its own.
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace vrel
