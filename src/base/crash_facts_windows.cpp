#include <windows.h>

#include <fmt/format.h>

#include "base/crash_facts.h"

namespace vrel {

// Return addresses only: naming them needs the program's symbols, which a release lacks.
std::string currentStackTrace() {
  void* frames[64];
  const USHORT count = ::RtlCaptureStackBackTrace(0, 64, frames, nullptr);
  std::string text;
  for (USHORT i = 0; i < count; ++i) text += fmt::format("{}\r\n", frames[i]);
  return text;
}

}  // namespace vrel
