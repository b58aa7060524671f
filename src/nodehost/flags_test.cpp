#include "nodehost/flags.h"
#include "nodehost/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vrel::nodehost {
namespace {

Result<std::optional<NodeFlags>> parse(std::vector<std::string> args) { return parseFlags(args); }

TEST(Flags, DefaultsWithoutArguments) {
  auto parsed = parse({});
  ASSERT_TRUE(parsed && *parsed);
  const NodeFlags& f = **parsed;
  EXPECT_EQ(f.watchdogPid, 0);
  EXPECT_EQ(f.parentPid, 0);
  EXPECT_EQ(f.platform, "windows");
  EXPECT_EQ(f.listen, "0.0.0.0:39482");
  EXPECT_EQ(f.dataDir, "");
  EXPECT_EQ(f.name, "");
}

TEST(Flags, OneOrTwoDashesWithTheValueAfterABlankOrAnEqualsSign) {
  auto parsed = parse({"--data-dir", "/d", "-name=Bureau", "--platform=linux", "-listen", "127.0.0.1:1",
                       "--mouse-agent=m", "-clipboard-agent", "c", "--parent-pid=-7", "-watchdog-pid", "+12",
                       "--watchdog-ready-event", "--looks-like-a-flag", "--name", "second wins"});
  ASSERT_TRUE(parsed && *parsed) << parsed.error().text();
  const NodeFlags& f = **parsed;
  EXPECT_EQ(f.dataDir, "/d");
  EXPECT_EQ(f.name, "second wins");
  EXPECT_EQ(f.platform, "linux");
  EXPECT_EQ(f.listen, "127.0.0.1:1");
  EXPECT_EQ(f.mouseAgent, "m");
  EXPECT_EQ(f.clipboardAgent, "c");
  EXPECT_EQ(f.parentPid, -7);
  EXPECT_EQ(f.watchdogPid, 12);
  EXPECT_EQ(f.watchdogReadyEvent, "--looks-like-a-flag");
}

TEST(Flags, AnEmptyValueAfterEqualsIsGiven) {
  auto parsed = parse({"--platform="});
  ASSERT_TRUE(parsed && *parsed);
  EXPECT_EQ((*parsed)->platform, "");
}

TEST(Flags, HelpIsNoError) {
  for (std::string arg : {"-h", "--h", "-help", "--help"}) {
    SCOPED_TRACE(arg);
    auto parsed = parse({"--name", "x", arg, "--unknown"});
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(*parsed);
  }
}

TEST(Flags, MalformedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--verbose"}, "flag provided but not defined: -verbose"},
      {{"-x=1"}, "flag provided but not defined: -x"},
      {{"--data-dir"}, "flag needs an argument: -data-dir"},
      {{"--parent-pid", "abc"}, "invalid value \"abc\" for flag -parent-pid: parse error"},
      {{"--parent-pid="}, "invalid value \"\" for flag -parent-pid: parse error"},
      {{"--watchdog-pid=0x10"}, "invalid value \"0x10\" for flag -watchdog-pid: parse error"},
      {{"--parent-pid", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -parent-pid: parse error"},
      {{"---name", "x"}, "bad flag syntax: ---name"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"stray"}, "unexpected argument \"stray\""},
      {{"-"}, "unexpected argument \"-\""},
      {{"--"}, "unexpected argument \"--\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    auto parsed = parse(c.args);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), c.error);
  }
}

TEST(Flags, UsageListsEveryFlagWithItsHelpAndDefault) {
  const std::string text = usage();
  EXPECT_TRUE(text.starts_with("Usage of vrel-sync-node:\n"));
  EXPECT_NE(text.find("  -watchdog-pid int\n    \tinternal independent watchdog mode\n"), std::string::npos);
  EXPECT_NE(text.find("  -listen string\n    \tLAN control listener (default \"0.0.0.0:39482\")\n"), std::string::npos);
  EXPECT_NE(text.find("  -platform string\n    \tplatform identity (default \"windows\")\n"), std::string::npos);
  EXPECT_NE(text.find("  -parent-pid int\n    \tparent UI process to monitor\n"), std::string::npos);
  // Declared order.
  EXPECT_LT(text.find("-watchdog-pid"), text.find("-data-dir"));
  EXPECT_LT(text.find("-clipboard-agent"), text.find("-parent-pid"));
}

TEST(DeviceName, TheFlagElseTheHostNameElseOrdinateur) {
  struct Case {
    std::string flag;
    std::optional<std::string> host;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"  Bureau  ", "host", "  Bureau  "},  // passed as given; the identity tidies it
      {"", "atelier", "atelier"},
      {"", " \t", "Ordinateur"},
      {"", "", "Ordinateur"},
      {"", std::nullopt, "Ordinateur"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(deviceName(c.flag, c.host), c.name);
  }
}

}  // namespace
}  // namespace vrel::nodehost
