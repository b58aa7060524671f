// The seal/open service through which the identity keeps its private key sealed in identity.json.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::identity {

class Protector {
 public:
  virtual ~Protector() = default;
  // The plain text of a sealed text; a text that was never sealed comes back unchanged.
  virtual Result<std::string> Open(std::string_view label, std::string_view sealed) = 0;
  // A new sealed text for `plain`, which opens only under the same label.
  virtual Result<std::string> Seal(std::string_view label, std::string_view plain) = 0;
};

}  // namespace vrel::identity
