#include "base/fd.h"
#include "base/poll_timeout.h"

#include <chrono>
#include <climits>
#include <cstring>

namespace vrel {

Error systemError(int errnum) { return Error::withCause(std::strerror(errnum), Error::fromErrno("system call", errnum)); }

int pollMilliseconds(Duration left) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace vrel
