#include "adapter/crossing_key.h"

#include "adapter/key_codes.h"
#include "adapter/windows_mouse.h"

namespace vrel::adapter {

namespace {
inline constexpr uint16_t kEscape = 41;
inline constexpr uint16_t kFirstModifier = 224;
}  // namespace

Result<uintptr_t> crossingKeyScan(uint16_t usage) {
  auto entry = hidUsageToWindowsScan(usage);
  if (!entry || usage >= kFirstModifier || usage == kEscape) return Error(std::string(kUnsupportedCrossingKey));
  return static_cast<uintptr_t>(entry->scan) + (entry->extended ? 0xE000 : 0);
}

Result<void> WindowsMouse::SetCrossingKey(uint16_t usage) {
  uintptr_t scan = TRY(crossingKeyScan(usage));
  std::lock_guard lock(mu_);
  crossingKey_ = usage;
  crossingScan_ = scan;
  return ok();
}

}  // namespace vrel::adapter
