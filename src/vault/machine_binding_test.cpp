#include "vault/machine_binding.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/testing_env.h"
#include "base/testing_platform.h"
#include "win/user_storage.h"

namespace vrel::vault {
namespace {

TEST(MachineGuid, ParsesRegOutput) {
  struct Case {
    const char* name;
    std::string output;
    std::string guid;  // empty: no identifier
  };
  const Case cases[] = {
      {"usual output",
       "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n"
       "    MachineGuid    REG_SZ    3F2504E0-4f89-11d3-9a0c-0305e82c3301\r\n\r\n",
       "3F2504E0-4f89-11d3-9a0c-0305e82c3301"},
      {"two fields passed over, a later line used",
       "MachineGuid REG_SZ\nMachineGuid\tREG_SZ\tabc\n", "abc"},
      {"fields from the third on, joined by one blank", "  MachineGuid  REG_SZ  a   b\t c \r\n", "a b c"},
      {"first field must match exactly", "machineguid REG_SZ x\nXMachineGuid REG_SZ y\n", ""},
      {"no newline at the end", "MachineGuid REG_SZ last", "last"},
      {"empty output", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseMachineGuid(c.output);
    if (c.guid.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "Windows machine identity unavailable");
    } else {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(*r, c.guid);
    }
  }
}

TEST(MachineBinding, IsAFrozenDigestOfTheIdentifier) {
  auto binding = machineBinding("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
  ASSERT_TRUE(binding);
  EXPECT_EQ(*binding, "ad61b260fe777688d64d04bb7fb1f28d0457c6493f69e5dc573ff37791994e06");
  EXPECT_NE(*machineBinding("3F2504E0-4F89-11D3-9A0C-0305E82C3301"), *binding);

  auto empty = machineBinding("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "machine identity unavailable");
}

TEST(MachineBinding, CurrentComesFromThisComputersIdentifier) {
  SKIP_ON_WINDOWS("the identifier is the registry's, which a test cannot change");
  std::optional<ScopedEnv> id(std::in_place, win::kMachineIdVariable, "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
  auto binding = CurrentMachineBinding();
  auto again = CurrentMachineBinding();
  id.emplace(win::kMachineIdVariable, "another computer");
  auto other = CurrentMachineBinding();
  id.reset();
  ASSERT_TRUE(binding && again && other);
  EXPECT_EQ(*binding, "ad61b260fe777688d64d04bb7fb1f28d0457c6493f69e5dc573ff37791994e06");
  EXPECT_EQ(*again, *binding);
  EXPECT_NE(*other, *binding);
}

}  // namespace
}  // namespace vrel::vault
