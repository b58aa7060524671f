#include "hostinfo/hostinfo.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/testing_env.h"
#include "base/testing_platform.h"

namespace vrel::hostinfo {
namespace {

net::InterfaceAddress address(const char* text, int prefix = 24) {
  return net::InterfaceAddress{net::IPAddress::parse(text).value(), prefix};
}

TEST(Addresses, FilterSortAndJoin) {
  struct Case {
    const char* name;
    std::vector<net::Interface> interfaces;
    const char* expected;
  };
  const Case cases[] = {
      {"sorted as texts",
       {{.name = "eth0", .up = true, .addresses = {address("192.168.1.20")}},
        {.name = "wlan0", .up = true, .addresses = {address("10.0.0.5", 8)}}},
       "10.0.0.5 · 192.168.1.20"},
      {"down, loopback and link-local contribute nothing",
       {{.name = "eth0", .up = true, .addresses = {address("192.168.1.20"), address("169.254.3.4", 16)}},
        {.name = "eth1", .up = false, .addresses = {address("10.0.0.7")}},
        {.name = "lo", .up = true, .loopback = true, .addresses = {address("127.0.0.1", 8)}}},
       "192.168.1.20"},
      {"IPv6 left out, mapped IPv4 kept, public listed",
       {{.name = "eth0",
         .up = true,
         .addresses = {address("fd00::5", 64), address("::ffff:172.16.0.9", 120), address("8.8.4.4")}}},
       "172.16.0.9 · 8.8.4.4"},
      {"a loopback address on another interface is left out",
       {{.name = "dummy0", .up = true, .addresses = {address("127.0.0.2", 8), address("10.9.9.9")}}},
       "10.9.9.9"},
      {"duplicates stay",
       {{.name = "a", .up = true, .addresses = {address("10.0.0.1")}},
        {.name = "b", .up = true, .addresses = {address("10.0.0.1")}}},
       "10.0.0.1 · 10.0.0.1"},
      {"none", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(addressesOf(c.interfaces), c.expected);
  }
}

TEST(Addresses, ThisComputerLeavesOutLoopback) {
  EXPECT_EQ(Addresses().find("127.0.0.1"), std::string::npos);
}

TEST(Name, WindowsNamingRule) {
  struct Case {
    win::SystemVersion version;
    const char* name;
  };
  const Case cases[] = {
      {{10, 0, 22000}, "Windows 11"}, {{10, 0, 26100}, "Windows 11"}, {{10, 0, 21999}, "Windows 10"},
      {{10, 0, 19045}, "Windows 10"}, {{6, 3, 9600}, "Windows"},      {{11, 0, 30000}, "Windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.build);
    EXPECT_EQ(windowsName(c.version), c.name);
  }
}

TEST(Name, FromTheSystemVersion) {
  SKIP_ON_WINDOWS("the version is the system's, which a test cannot change");
  std::optional<ScopedEnv> version(std::in_place, win::kSystemVersionVariable, "10.0.19045");
  EXPECT_EQ(Name(), "Windows 10");
  version.emplace(win::kSystemVersionVariable, "10.0.22631");
  EXPECT_EQ(Name(), "Windows 11");
}

}  // namespace
}  // namespace vrel::hostinfo
