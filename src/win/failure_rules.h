// The injected failures of a stand-in object's calls: fail("RegOpenKeyExW", code, times) makes
// the next `times` calls of that name (0: every one) fail with the code. The owner guards it
// with its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vrel::win {

class FailureRules {
 public:
  // `calls`: the names a test may fail; `what` names them in the error of another name.
  FailureRules(std::span<const std::string_view> calls, std::string_view what) : calls_(calls), what_(what) {}

  // An unknown call name or error code throws std::invalid_argument.
  void fail(std::string_view call, uint32_t code, int times);
  // The failure of this call, when one is due.
  std::optional<Error> take(std::string_view call);

 private:
  struct Rule {
    uint32_t code;
    int remaining;
  };
  std::span<const std::string_view> calls_;
  std::string_view what_;
  std::map<std::string, Rule, std::less<>> rules_;
};

}  // namespace vrel::win
