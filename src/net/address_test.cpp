#include "net/address.h"

#include <gtest/gtest.h>

namespace vrel::net {
namespace {

TEST(IPAddress, ParseAndFormat) {
  struct Case {
    const char* text;
    const char* formatted;  // nullptr: not an address
    bool is4;
  };
  const Case cases[] = {
      {"192.168.1.20", "192.168.1.20", true},
      {"::ffff:10.0.0.5", "10.0.0.5", true},
      {"::1", "::1", false},
      {"FE80::0:1", "fe80::1", false},
      {"2001:db8:0:0:0:0:0:1", "2001:db8::1", false},
      {"fe80::1%eth0", nullptr, false},
      {"256.1.1.1", nullptr, false},
      {"1.2.3", nullptr, false},
      {"", nullptr, false},
      {"example.com", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto ip = IPAddress::parse(c.text);
    if (c.formatted == nullptr) {
      EXPECT_FALSE(ip.has_value());
      continue;
    }
    ASSERT_TRUE(ip.has_value());
    EXPECT_EQ(ip->toString(), c.formatted);
    EXPECT_EQ(ip->is4(), c.is4);
  }
}

// The forms a resolver reads as an address, which a check of host names as written must know.
TEST(IPAddress, NumericIPv4Forms) {
  struct Case {
    const char* text;
    const char* address;  // nullptr: not an address
  };
  const Case cases[] = {
      {"10.0.0.5", "10.0.0.5"},
      {"10.5", "10.0.0.5"},
      {"10.1.5", "10.1.0.5"},
      {"0x7f.1", "127.0.0.1"},
      {"0X7F.0.0.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0xffffffff", "255.255.255.255"},
      {"012.0.0.1", "10.0.0.1"},
      {"0", "0.0.0.0"},
      {"1.0x1000000", nullptr},     // the last part wider than the bytes left
      {"1.2.65536", nullptr},
      {"256.1", nullptr},
      {"4294967296", nullptr},
      {"1.2.3.4.5", nullptr},
      {"08.1.1.1", nullptr},        // not an octal digit
      {"0x", nullptr},
      {"1..2", nullptr},
      {"1.2.3.", nullptr},
      {"+1.2.3.4", nullptr},
      {"-1", nullptr},
      {"", nullptr},
      {"example.com", nullptr},
      {"::1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto ip = IPAddress::parseNumericIPv4(c.text);
    if (c.address == nullptr) {
      EXPECT_FALSE(ip.has_value()) << ip->toString();
      continue;
    }
    ASSERT_TRUE(ip.has_value());
    EXPECT_EQ(ip->toString(), c.address);
  }
}

TEST(IPAddress, Classes) {
  struct Case {
    const char* text;
    bool loopback, linkLocal, privateNet, multicast, unspecified;
  };
  const Case cases[] = {
      {"127.0.0.1", true, false, false, false, false},   {"::1", true, false, false, false, false},
      {"::ffff:127.0.0.1", true, false, false, false, false},
      {"169.254.10.10", false, true, false, false, false}, {"fe80::1", false, true, false, false, false},
      {"172.31.0.1", false, false, true, false, false},  {"172.32.0.1", false, false, false, false, false},
      {"fd00::1", false, false, true, false, false},     {"224.0.0.1", false, false, false, true, false},
      {"ff02::1", false, false, false, true, false},     {"0.0.0.0", false, false, false, false, true},
      {"::", false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IPAddress ip = IPAddress::parse(c.text).value();
    EXPECT_EQ(ip.isLoopback(), c.loopback);
    EXPECT_EQ(ip.isLinkLocalUnicast(), c.linkLocal);
    EXPECT_EQ(ip.isPrivate(), c.privateNet);
    EXPECT_EQ(ip.isMulticast(), c.multicast);
    EXPECT_EQ(ip.isUnspecified(), c.unspecified);
  }
}

TEST(HostPort, SplitAndJoin) {
  struct Case {
    const char* address;
    const char* host;  // nullptr: refused
    const char* port;
  };
  const Case cases[] = {
      {"0.0.0.0:39482", "0.0.0.0", "39482"},
      {"[fe80::1]:80", "fe80::1", "80"},
      {":39480", "", "39480"},
      {"[::]:0", "::", "0"},
      {"host.lan:22", "host.lan", "22"},
      {"fe80::1:80", nullptr, nullptr},
      {"192.168.1.1", nullptr, nullptr},
      {"[::1:80", nullptr, nullptr},
      {"a]:80", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto split = splitHostPort(c.address);
    if (c.host == nullptr) {
      EXPECT_FALSE(split.has_value());
      continue;
    }
    ASSERT_TRUE(split.has_value()) << split.error().text();
    EXPECT_EQ(split->first, c.host);
    EXPECT_EQ(split->second, c.port);
    if (split->first.find(':') != std::string::npos || !split->first.empty()) {
      EXPECT_EQ(joinHostPort(split->first, split->second), c.address);
    }
  }
}

TEST(HostPort, SocketAddresses) {
  EXPECT_EQ(parseSocketAddress("[::1]:8080").value().toString(), "[::1]:8080");
  EXPECT_EQ(parseSocketAddress(":39480").value().toString(), "0.0.0.0:39480");
  EXPECT_EQ(parseSocketAddress("[::ffff:10.0.0.1]:1").value().toString(), "10.0.0.1:1");
  for (const char* bad : {"1.2.3.4:65536", "1.2.3.4:-1", "1.2.3.4:", "1.2.3.4:8x", "name.lan:80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseSocketAddress(bad).has_value());
  }
}

}  // namespace
}  // namespace vrel::net
