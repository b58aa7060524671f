#include "updateclient/command_line.h"

#include <gtest/gtest.h>

namespace vrel::updateclient {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, VerbsWithTheirFlagsInBothForms) {
  auto check = parseCommandLine(Args{"check", "--data-dir", "/d", "--platform=windows-x64", "--current-version", "1.2.3"});
  ASSERT_TRUE(check) << check.error().text();
  const auto& c = std::get<CheckCommand>(*check);
  EXPECT_EQ(c.dataDir, "/d");
  EXPECT_EQ(c.platform, "windows-x64");
  EXPECT_EQ(c.currentVersion, "1.2.3");

  auto download = parseCommandLine(Args{"download", "--manifest-url=https://h/m.json", "--destination", "/a b.zip"});
  ASSERT_TRUE(download);
  const auto& d = std::get<DownloadCommand>(*download);
  EXPECT_EQ(d.manifestURL, "https://h/m.json");
  EXPECT_EQ(d.platform, "windows-amd64") << "the default";
  EXPECT_EQ(d.destination, "/a b.zip");

  // A value may itself hold "=" or begin with "--"; a repeated flag keeps its last value.
  auto apply = parseCommandLine(Args{"apply", "--archive", "--x=y", "--current=/c=d", "--pid", "7", "--pid=42"});
  ASSERT_TRUE(apply);
  const auto& a = std::get<ApplyCommand>(*apply);
  EXPECT_EQ(a.archive, "--x=y");
  EXPECT_EQ(a.current, "/c=d");
  EXPECT_EQ(a.pid, 42);

  auto bare = parseCommandLine(Args{"apply"});
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<ApplyCommand>(*bare).pid, 0);
}

TEST(CommandLine, Failures) {
  struct Case {
    const char* name;
    Args args;
    const char* error;
    bool flagError;
  };
  const Case cases[] = {
      {"no verb", {}, "missing updater command", false},
      {"unknown verb", {"install", "--pid", "3"}, "unknown updater command \"install\"", false},
      {"verb with quote", {"a\"b"}, "unknown updater command \"a\\\"b\"", false},
      {"flag of another verb", {"check", "--pid", "3"}, "flag provided but not defined: --pid", true},
      {"missing value", {"apply", "--archive"}, "flag needs an argument: --archive", true},
      {"not a number", {"apply", "--pid", "12x"}, "invalid value \"12x\" for flag --pid: parse error", true},
      {"empty number", {"apply", "--pid="}, "invalid value \"\" for flag --pid: parse error", true},
      {"huge number", {"apply", "--pid", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag --pid: value out of range", true},
      {"stray argument", {"check", "extra"}, "unexpected argument \"extra\"", true},
      {"single dash", {"check", "-platform", "x"}, "unexpected argument \"-platform\"", true},
      {"three dashes", {"check", "---platform", "x"}, "bad flag syntax: ---platform", true},
      {"no name", {"check", "--=x"}, "bad flag syntax: --=x", true},
      {"help", {"download", "--help"}, "flag: help requested", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseCommandLine(c.args);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), c.error);
    EXPECT_EQ(parsed.error().is(kFlagError), c.flagError);
  }
}

TEST(CommandLine, UsageNamesEveryFlagWithItsHelp) {
  const std::string usage = usageText("apply");
  for (const char* expected : {"vrel-update-client apply", "--archive string", "verified update archive", "--current string",
                               "current app bundle or installation directory", "--pid int", "UI process to wait for"}) {
    EXPECT_NE(usage.find(expected), std::string::npos) << expected;
  }
  EXPECT_NE(usageText("check").find("artifact platform (default \"windows-amd64\")"), std::string::npos);
  EXPECT_NE(usageText("download").find("--manifest-url string"), std::string::npos);
  EXPECT_NE(usageText("check").find("--current-version string  installed version"), std::string::npos);
  EXPECT_EQ(usageText("nothing"), "");
}

}  // namespace
}  // namespace vrel::updateclient
