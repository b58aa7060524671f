#include "win/system_version.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vrel::win {
namespace {

TEST(SystemVersion, StandInVariable) {
  ::unsetenv(kSystemVersionVariable);
  SystemVersion def = rtlGetVersion().value();
  EXPECT_EQ(def.major, 10u);
  EXPECT_GE(def.build, 22000u);

  ::setenv(kSystemVersionVariable, "10.0.19045", 1);
  SystemVersion v = rtlGetVersion().value();
  EXPECT_EQ(v.build, 19045u);

  for (const char* bad : {"10.0", "10.0.1x", "abc"}) {
    SCOPED_TRACE(bad);
    ::setenv(kSystemVersionVariable, bad, 1);
    EXPECT_FALSE(rtlGetVersion().has_value());
  }
  ::unsetenv(kSystemVersionVariable);
}

}  // namespace
}  // namespace vrel::win
