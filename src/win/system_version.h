// The operating system's true version, the role RtlGetVersion plays.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace vrel::win {

struct SystemVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
};

// The stand-in environment variable that makes this process report another version, as
// "major.minor.build" (a test plays an older or newer system with it).
inline constexpr const char* kSystemVersionVariable = "VREL_WIN_SYSTEM_VERSION";

// The version this process runs on. Windows: the system's own. Stand-in: the stand-in variable
// when set, else the version of the Windows release this build stands in for.
Result<SystemVersion> rtlGetVersion();

}  // namespace vrel::win
