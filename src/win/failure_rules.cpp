#include "win/failure_rules.h"

#include <algorithm>
#include <stdexcept>

#include "win/errors.h"

namespace vrel::win {

void FailureRules::fail(std::string_view call, uint32_t code, int times) {
  if (std::find(calls_.begin(), calls_.end(), call) == calls_.end()) {
    throw std::invalid_argument("no " + std::string(what_) + " call " + std::string(call));
  }
  if (!knownErrorCode(code)) throw std::invalid_argument("unknown Windows error code " + std::to_string(code));
  rules_[std::string(call)] = Rule{code, std::max(times, 0)};
}

std::optional<Error> FailureRules::take(std::string_view call) {
  auto it = rules_.find(call);
  if (it == rules_.end()) return std::nullopt;
  Error err = systemError(it->second.code);
  if (it->second.remaining > 0 && --it->second.remaining == 0) rules_.erase(it);
  return err;
}

}  // namespace vrel::win
