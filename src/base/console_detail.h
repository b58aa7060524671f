// The system's half of the console notifications. Included by the console sources only.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace vrel::detail {

// Starts delivering the system's notifications to dispatchConsoleEvent; called once, under
// the handlers' lock.
Result<void> startConsoleNotifications();

// Calls the handlers, the last registered first, until one takes care of `event`; false when
// none did.
bool dispatchConsoleEvent(uint32_t event);

}  // namespace vrel::detail
