#include <sys/random.h>

#include <cerrno>

#include "base/crypto.h"
#include "base/fd.h"

namespace vrel {

Result<std::string> systemRandomBytes(size_t count) {
  std::string out(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::withCause("random bytes", systemError(errno));
    }
    filled += static_cast<size_t>(got);
  }
  return out;
}

}  // namespace vrel
