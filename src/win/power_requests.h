// Power requests that keep the computer or its display awake: PowerCreateRequest,
// PowerSetRequest, PowerClearRequest and CloseHandle of a request. They belong to the process
// that made them and end with it; a test reads what is held.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

// POWER_REQUEST_TYPE values.
inline constexpr int PowerRequestDisplayRequired = 0;
inline constexpr int PowerRequestSystemRequired = 1;
inline constexpr int PowerRequestAwayModeRequired = 2;
inline constexpr int PowerRequestExecutionRequired = 3;

inline constexpr ULONG_PTR POWER_REQUEST_CONTEXT_VERSION = 0;
inline constexpr DWORD POWER_REQUEST_CONTEXT_SIMPLE_STRING = 0x1;
inline constexpr DWORD POWER_REQUEST_CONTEXT_DETAILED_STRING = 0x2;

// REASON_CONTEXT with its simple string.
struct ReasonContext {
  ULONG_PTR version = POWER_REQUEST_CONTEXT_VERSION;
  DWORD flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
  std::u16string reason;
};

class PowerRequests {
 public:
  virtual ~PowerRequests() = default;

  // ERROR_INVALID_PARAMETER for another version or a context that is not a simple string.
  virtual Result<HANDLE> powerCreateRequest(const ReasonContext& context) = 0;
  // Each set counts: a kind stays requested until as many clears. ERROR_INVALID_PARAMETER for
  // an unknown kind, or a clear of a kind the request does not hold; ERROR_INVALID_HANDLE for
  // a request that is not open.
  virtual Result<void> powerSetRequest(HANDLE request, int type) = 0;
  virtual Result<void> powerClearRequest(HANDLE request, int type) = 0;
  // Ends the request and whatever it held.
  virtual Result<void> closeHandle(HANDLE request) = 0;
};

// The process's requests, with failure injection as on the desktop (call names
// "PowerCreateRequest", "PowerSetRequest", "PowerClearRequest", "CloseHandle").
class SimulatedPowerRequests final : public PowerRequests {
 public:
  SimulatedPowerRequests();
  ~SimulatedPowerRequests() override;

  void failCall(std::string_view call, uint32_t code, int times = 1);
  // Whether any open request holds the kind.
  bool held(int type) const;
  // The open requests' reasons.
  std::vector<std::u16string> reasons() const;
  // The calls that succeeded, for a test that a state asked again makes none.
  int calls() const;

  Result<HANDLE> powerCreateRequest(const ReasonContext& context) override;
  Result<void> powerSetRequest(HANDLE request, int type) override;
  Result<void> powerClearRequest(HANDLE request, int type) override;
  Result<void> closeHandle(HANDLE request) override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// This process's requests: the system's on Windows, else the simulated ones below.
PowerRequests& processPowerRequests();
// The simulated requests of this process. Not on Windows.
SimulatedPowerRequests& simulatedPowerRequests();

// The kinds a program holds for its settings, on one request object that exists only while a
// kind is held. Keeping the display on keeps the computer awake too. A failure leaves the
// kinds as the system holds them, so the next update tries again; its text names the call
// ("PowerCreateRequest : <system error>", "PowerSetRequest (1) : <system error>").
class HeldPowerRequests {
 public:
  HeldPowerRequests(PowerRequests& power, std::u16string reason) : power_(power), reason_(std::move(reason)) {}

  Result<void> update(bool system, bool display);

  bool system() const { return system_; }
  bool display() const { return display_; }
  // 0 while nothing is held.
  HANDLE handle() const { return handle_; }

 private:
  Result<void> change(int type, bool wanted, bool& held);
  void closeUnused();

  PowerRequests& power_;
  std::u16string reason_;
  HANDLE handle_{};
  bool system_ = false, display_ = false;
};

}  // namespace vrel::win
