#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

#include <algorithm>
#include <climits>

#include "base/crypto.h"

namespace vrel {

Result<std::string> systemRandomBytes(size_t count) {
  std::string out(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(count - filled, ULONG_MAX));
    if (!RtlGenRandom(out.data() + filled, chunk)) return Error("random bytes: the system's generator failed");
    filled += chunk;
  }
  return out;
}

}  // namespace vrel
