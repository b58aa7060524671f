#include "updateclient/program.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/testing_temp_folder.h"
#include "updatefeed/test_signer.h"

namespace vrel::updateclient {
namespace {

using Args = std::vector<std::string>;

ProgramConfig testConfig() { return ProgramConfig{.settings = updatefeed::testing::testUpdateSettings()}; }

TEST(RunCommand, RequiredFlagsAndArgumentErrors) {
  TempFolder temp;
  struct Case {
    const char* name;
    Args args;
    const char* line;
    bool usage;
  };
  const Case cases[] = {
      {"no verb", {}, "{\"error\":\"missing updater command\",\"ok\":false}\n", false},
      {"unknown verb", {"status"}, "{\"error\":\"unknown updater command \\\"status\\\"\",\"ok\":false}\n", false},
      {"flag error", {"check", "--version", "1"},
       "{\"error\":\"flag provided but not defined: --version\",\"ok\":false}\n", true},
      {"check without version", {"check", "--platform", "windows-x64"},
       "{\"error\":\"check requires --current-version\",\"ok\":false}\n", false},
      {"download without destination", {"download", "--manifest-url", "https://updates.vrel.test/m.json"},
       "{\"error\":\"download requires --manifest-url and --destination\",\"ok\":false}\n", false},
      {"download without URL", {"download", "--destination", "/tmp/x.zip"},
       "{\"error\":\"download requires --manifest-url and --destination\",\"ok\":false}\n", false},
      {"apply with pid 1", {"apply", "--archive", "a.zip", "--current", temp.path(), "--pid", "1"},
       "{\"error\":\"apply requires --archive, --current and --pid\",\"ok\":false}\n", false},
      {"apply without archive", {"apply", "--current", temp.path(), "--pid", "4242"},
       "{\"error\":\"apply requires --archive, --current and --pid\",\"ok\":false}\n", false},
      {"apply without current", {"apply", "--archive", "a.zip", "--pid", "4242"},
       "{\"error\":\"apply requires --archive, --current and --pid\",\"ok\":false}\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runCommand(c.args, testConfig());
    EXPECT_EQ(outcome.line, c.line);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(!outcome.usage.empty(), c.usage) << outcome.usage;
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "a refused apply touches nothing";
}

TEST(RunCommand, ABuildWithoutUpdateHostHasNoService) {
  ProgramConfig config = testConfig();
  config.settings.updateHost.clear();
  const Outcome outcome = runCommand(Args{"check", "--current-version", "1.0.0"}, config);
  EXPECT_EQ(outcome.line, "{\"error\":\"HTTPS update service unavailable\",\"ok\":false}\n");
  EXPECT_EQ(outcome.exitCode, 1);
}

}  // namespace
}  // namespace vrel::updateclient
