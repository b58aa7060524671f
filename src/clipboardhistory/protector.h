// The seal/open service through which the history never reaches the disk in the clear.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/io.h"
#include "base/result.h"

namespace vrel::clipboardhistory {

class Protector {
 public:
  virtual ~Protector() = default;
  virtual Result<std::string> Open(std::string_view purpose, std::string_view sealed) = 0;
  // A new sealed text for `plain`; every call gives a different one.
  virtual Result<std::string> Seal(std::string_view purpose, std::string_view plain) = 0;

  // The history may be larger than is worth holding twice: the plain text that `produce`
  // writes piece by piece is sealed and written to `out` as it comes, the text Seal makes.
  virtual Result<void> SealTo(std::string_view purpose, Writer& out,
                              const std::function<Result<void>(Writer&)>& produce) = 0;
  // The plain text of the sealed text read from `in` (about `sealedBytes` long), as Open.
  virtual Result<std::string> OpenFrom(std::string_view purpose, Reader& in, size_t sealedBytes) = 0;
};

}  // namespace vrel::clipboardhistory
