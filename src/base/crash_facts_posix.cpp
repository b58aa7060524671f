#include <execinfo.h>

#include <cstdlib>

#include "base/crash_facts.h"

namespace vrel {

std::string currentStackTrace() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += symbols != nullptr ? symbols[i] : "?";
    text += "\r\n";
  }
  std::free(symbols);  // NOLINT(cppcoreguidelines-no-malloc): backtrace_symbols allocates with malloc
  return text;
}

}  // namespace vrel
