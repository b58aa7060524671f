// What only Windows children have: an environment whose names ignore case and come sorted,
// and exit codes of 32 bits.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "base/process.h"
#include "base/testing_env.h"
#include "base/testing_process_child.h"
#include "base/win32.h"

namespace vrel {
namespace {

// The names this test sets, in any case, in their order: the system's start-up of the child may
// add variables of its own at the end, and the test's own environment may hold others.
std::vector<std::wstring> testNames(const std::string& envLines) {
  constexpr auto kOurs = std::to_array<std::string_view>(
      {"VREL_TEST_MIXED", "VREL_TEST_DROPPED", "VREL_TEST_KEPT", "AAA_VREL_TEST", "ZZZ_VREL_TEST"});
  std::vector<std::wstring> all;
  for (size_t start = 0, end; start < envLines.size(); start = end + 1) {
    end = envLines.find('\n', start);
    std::string name = envLines.substr(start, end - start);
    name.resize(name.find('=', 1));
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::ranges::find(kOurs, upper) != kOurs.end()) all.push_back(win32::wide(name));
  }
  return all;
}

TEST(ProcessWindows, EnvironmentNamesIgnoreCaseAndComeSorted) {
  ScopedEnv inherited("VREL_TEST_Mixed", "old");
  ScopedEnv dropped("VREL_TEST_DROPPED", "x");
  ScopedEnv kept("VREL_TEST_KEPT", "k");
  ProcessOptions options = child("env");
  options.addedEnv = {{"vrel_test_mixed", "new"}, {"AAA_VREL_TEST", "first"}, {"zzz_vrel_test", "last"}};
  options.removedEnv = {"vrel_test_dropped"};
  const std::string out = outputOf(options);
  EXPECT_NE(out.find("vrel_test_mixed=new\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("VREL_TEST_Mixed="), std::string::npos) << "replaced whatever its case";
  EXPECT_EQ(out.find("VREL_TEST_DROPPED="), std::string::npos) << "removed whatever its case";
  const std::vector<std::wstring> order = testNames(out);
  EXPECT_EQ(order.size(), 4u);
  EXPECT_TRUE(std::ranges::is_sorted(order, [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  }));
}

TEST(ProcessWindows, ExitCodesKeepTheir32Bits) {
  // The code of an unhandled exception, 0xC0000005, as a process that crashed ends with.
  auto process = Process::start(child("exit", {"-1073741819"}));
  ASSERT_TRUE(process);
  auto status = process->wait();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->success());
  EXPECT_EQ(status->text(), "exit status 3221225477");
}

}  // namespace
}  // namespace vrel
