#include <utility>

#include <fmt/format.h>

#include "win/power_requests.h"

namespace vrel::win {

Result<void> HeldPowerRequests::update(bool system, bool display) {
  system = system || display;
  if (system == system_ && display == display_) {
    closeUnused();
    return ok();
  }
  if (handle_ == HANDLE{} && (system || display)) {
    auto created = power_.powerCreateRequest(
        {POWER_REQUEST_CONTEXT_VERSION, POWER_REQUEST_CONTEXT_SIMPLE_STRING, reason_});
    if (!created) return Error::withCause("PowerCreateRequest : " + created.error().text(), created.error());
    handle_ = *created;
  }
  TRY(change(PowerRequestSystemRequired, system, system_));
  TRY(change(PowerRequestDisplayRequired, display, display_));
  closeUnused();
  return ok();
}

Result<void> HeldPowerRequests::change(int type, bool wanted, bool& held) {
  if (wanted == held) return ok();
  auto changed = wanted ? power_.powerSetRequest(handle_, type) : power_.powerClearRequest(handle_, type);
  if (!changed) {
    const char* call = wanted ? "PowerSetRequest" : "PowerClearRequest";
    return Error::withCause(fmt::format("{} ({}) : {}", call, type, changed.error().text()), changed.error());
  }
  held = wanted;
  return ok();
}

void HeldPowerRequests::closeUnused() {
  if (system_ || display_ || handle_ == HANDLE{}) return;
  // Closing ends whatever the object held; a failure leaves nothing this program could retry.
  (void)power_.closeHandle(std::exchange(handle_, HANDLE{}));
}

}  // namespace vrel::win
