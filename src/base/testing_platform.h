// Tests only: which build the tests run on, for the few that cannot hold on Windows. Such a test
// says why in one line: SKIP_ON_WINDOWS("no named pipes in the file system").
#pragma once

#include <gtest/gtest.h>

namespace vrel {

#ifdef _WIN32
inline constexpr bool kWindowsBuild = true;
#else
inline constexpr bool kWindowsBuild = false;
#endif

}  // namespace vrel

#define SKIP_ON_WINDOWS(reason) \
  if (::vrel::kWindowsBuild) GTEST_SKIP() << "not on Windows: " << (reason)
