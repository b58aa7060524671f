// The node ends when the user interface that started it is gone: its parent process changes.
#pragma once

#include <cstdint>
#include <functional>

#include "base/clock.h"
#include "base/context.h"

namespace vrel::nodehost {

inline constexpr Duration kParentCheckInterval = 250ms;

// Every kParentCheckInterval, the first time one interval after the start, compares the
// parent process id that `currentParent` reads (-1 when unreadable) with `expected`. At the
// first difference calls `onChanged` and returns; returns without calling it once `stop` ends.
void watchParent(const Context& stop, int64_t expected, const std::function<int64_t()>& currentParent,
                 const std::function<void()>& onChanged);

}  // namespace vrel::nodehost
