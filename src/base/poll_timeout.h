// The timeout of a poll, select or wait call that must not end before `left` has passed.
#pragma once

#include "base/clock.h"

namespace vrel {

// Milliseconds rounded up, capped at INT_MAX.
int pollMilliseconds(Duration left);

}  // namespace vrel
