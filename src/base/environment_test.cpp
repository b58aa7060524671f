#include "base/environment.h"

#include <gtest/gtest.h>

#include "base/testing_env.h"
#include "base/testing_platform.h"

namespace vrel {
namespace {

constexpr const char* kName = "VREL_TEST_ENVIRONMENT_READ";

TEST(Environment, ReadsTheValueAsUTF8OrNothingWhenUnset) {
  struct Case {
    const char* name;
    const char* value;  // null: unset
  } cases[] = {
      {"unset", nullptr},
      {"ASCII", "C:\\Users\\Public"},
      // Letters of no single code page, which the narrow runtime would lose on Windows.
      {"outside every code page", "C:\\Users\\Zo\xC3\xAB\\\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1-\xE4\xB8\xAD\xE6\x96\x87"},
      {"long", nullptr},
  };
  const std::string longValue(5000, 'v');
  cases[3].value = longValue.c_str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env(kName, c.value);
    if (c.value == nullptr) {
      EXPECT_EQ(environmentVariable(kName), std::nullopt);
    } else {
      EXPECT_EQ(environmentVariable(kName), c.value);
    }
  }
}

TEST(Environment, AnEmptyValueIsSetButEmpty) {
  SKIP_ON_WINDOWS("the runtime removes a variable set to nothing");
  ScopedEnv env(kName, "");
  EXPECT_EQ(environmentVariable(kName), "");
}

TEST(Environment, ARemovedVariableIsUnset) {
  ScopedEnv env(kName, "C:\\Users\\Zo\xC3\xAB");
  removeEnvironmentVariable(kName);
  EXPECT_EQ(environmentVariable(kName), std::nullopt);
  removeEnvironmentVariable(kName);  // already unset: nothing to do
  EXPECT_EQ(environmentVariable(kName), std::nullopt);
}

}  // namespace
}  // namespace vrel
