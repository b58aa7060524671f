// The system's power requests (PowerCreateRequest, PowerSetRequest, PowerClearRequest), for the
// Windows build.
#pragma once

#include "win/power_requests.h"

namespace vrel::win {

class SystemPowerRequests final : public PowerRequests {
 public:
  Result<HANDLE> powerCreateRequest(const ReasonContext& context) override;
  Result<void> powerSetRequest(HANDLE request, int type) override;
  Result<void> powerClearRequest(HANDLE request, int type) override;
  Result<void> closeHandle(HANDLE request) override;
};

}  // namespace vrel::win
