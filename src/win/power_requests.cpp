#include "win/power_requests.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "win/errors.h"
#include "win/failure_rules.h"

namespace vrel::win {

namespace {

constexpr std::string_view kCalls[] = {"PowerCreateRequest", "PowerSetRequest", "PowerClearRequest", "CloseHandle"};

struct Request {
  std::u16string reason;
  std::array<int, 4> counts{};  // by POWER_REQUEST_TYPE
};

}  // namespace

struct SimulatedPowerRequests::State {
  mutable std::mutex mu;
  std::map<uint64_t, Request> requests;
  uint64_t next = 0x2004;
  FailureRules failures{kCalls, "power request"};
  int calls = 0;

  std::optional<Error> failure(std::string_view call) { return failures.take(call); }

  Result<int*> count(HANDLE request, int type) {
    auto it = requests.find(static_cast<uint64_t>(request));
    if (it == requests.end()) return systemError(ERROR_INVALID_HANDLE);
    if (type < 0 || type >= static_cast<int>(it->second.counts.size())) return systemError(ERROR_INVALID_PARAMETER);
    return &it->second.counts[static_cast<size_t>(type)];
  }
};

SimulatedPowerRequests::SimulatedPowerRequests() : s_(std::make_unique<State>()) {}
SimulatedPowerRequests::~SimulatedPowerRequests() = default;

void SimulatedPowerRequests::failCall(std::string_view call, uint32_t code, int times) {
  std::lock_guard lock(s_->mu);
  s_->failures.fail(call, code, times);
}

bool SimulatedPowerRequests::held(int type) const {
  std::lock_guard lock(s_->mu);
  return std::any_of(s_->requests.begin(), s_->requests.end(), [&](const auto& r) {
    return type >= 0 && type < 4 && r.second.counts[static_cast<size_t>(type)] > 0;
  });
}

std::vector<std::u16string> SimulatedPowerRequests::reasons() const {
  std::lock_guard lock(s_->mu);
  std::vector<std::u16string> out;
  for (const auto& [h, r] : s_->requests) out.push_back(r.reason);
  return out;
}

int SimulatedPowerRequests::calls() const {
  std::lock_guard lock(s_->mu);
  return s_->calls;
}

Result<HANDLE> SimulatedPowerRequests::powerCreateRequest(const ReasonContext& context) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("PowerCreateRequest")) return *err;
  if (context.version != POWER_REQUEST_CONTEXT_VERSION || context.flags != POWER_REQUEST_CONTEXT_SIMPLE_STRING) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  uint64_t h = s_->next;
  s_->next += 4;
  s_->requests[h] = Request{context.reason, {}};
  ++s_->calls;
  return HANDLE{h};
}

Result<void> SimulatedPowerRequests::powerSetRequest(HANDLE request, int type) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("PowerSetRequest")) return *err;
  int* count = TRY(s_->count(request, type));
  ++*count;
  ++s_->calls;
  return ok();
}

Result<void> SimulatedPowerRequests::powerClearRequest(HANDLE request, int type) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("PowerClearRequest")) return *err;
  int* count = TRY(s_->count(request, type));
  if (*count == 0) return systemError(ERROR_INVALID_PARAMETER);
  --*count;
  ++s_->calls;
  return ok();
}

Result<void> SimulatedPowerRequests::closeHandle(HANDLE request) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("CloseHandle")) return *err;
  if (s_->requests.erase(static_cast<uint64_t>(request)) == 0) return systemError(ERROR_INVALID_HANDLE);
  ++s_->calls;
  return ok();
}

SimulatedPowerRequests& simulatedPowerRequests() {
  // Never destroyed: the requests end with the process, as on Windows.
  static auto* requests = new SimulatedPowerRequests();
  return *requests;
}

PowerRequests& processPowerRequests() { return simulatedPowerRequests(); }

}  // namespace vrel::win
