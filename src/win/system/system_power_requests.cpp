#include "win/system/system_power_requests.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;

Result<HANDLE> SystemPowerRequests::powerCreateRequest(const ReasonContext& context) {
  if (context.version != POWER_REQUEST_CONTEXT_VERSION || context.flags != POWER_REQUEST_CONTEXT_SIMPLE_STRING) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  std::wstring reason(context.reason.begin(), context.reason.end());
  ::REASON_CONTEXT c{};
  c.Version = POWER_REQUEST_CONTEXT_VERSION;
  c.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
  c.Reason.SimpleReasonString = reason.data();
  const ::HANDLE request = ::PowerCreateRequest(&c);
  if (request == system::invalidHandle() || request == nullptr) return lastError();
  return system::ours(request);
}

Result<void> SystemPowerRequests::powerSetRequest(HANDLE request, int type) {
  if (!::PowerSetRequest(native(request), static_cast<::POWER_REQUEST_TYPE>(type))) return lastError();
  return {};
}

Result<void> SystemPowerRequests::powerClearRequest(HANDLE request, int type) {
  if (!::PowerClearRequest(native(request), static_cast<::POWER_REQUEST_TYPE>(type))) return lastError();
  return {};
}

Result<void> SystemPowerRequests::closeHandle(HANDLE request) {
  if (!::CloseHandle(native(request))) return lastError();
  return {};
}

PowerRequests& processPowerRequests() {
  // Never destroyed: the requests end with the process.
  static auto* requests = new SystemPowerRequests();
  return *requests;
}

}  // namespace vrel::win
