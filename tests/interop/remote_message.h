// A message whose lParam points at a record, sent to a window of another program as the system
// sends it from inside that program: the system passes such a message's pointer to another
// process as it is (Wine 8 does so for WM_DPICHANGED), so the record is written into the
// window's process first. Windows build only.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"

namespace vrel::interop {

// The window's answer.
Result<intptr_t> sendWithRecord(uintptr_t window, unsigned message, uintptr_t wParam, std::span<const std::byte> record);

}  // namespace vrel::interop
