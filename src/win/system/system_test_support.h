// What the Windows desktop's tests share. Include it after every win/ header (it includes
// the system's headers).
#pragma once

#include <cstdlib>

#include "win/system/system_api.h"

namespace vrel::win {

inline bool underWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Wine draws its desktop on an X display; without one it has no pointer to move.
inline bool noDesktop() { return underWine() && std::getenv("DISPLAY") == nullptr; }

#define SKIP_WITHOUT_DESKTOP() \
  if (noDesktop()) GTEST_SKIP() << "Wine without an X display (DISPLAY unset): no desktop to drive"

}  // namespace vrel::win
