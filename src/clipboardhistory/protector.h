// The seal/open service through which the history never reaches the disk in the clear.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::clipboardhistory {

class Protector {
 public:
  virtual ~Protector() = default;
  virtual Result<std::string> Open(std::string_view purpose, std::string_view sealed) = 0;
  // A new sealed text for `plain`; every call gives a different one.
  virtual Result<std::string> Seal(std::string_view purpose, std::string_view plain) = 0;
};

}  // namespace vrel::clipboardhistory
