#include "discovery/targets.h"

#include <gtest/gtest.h>

namespace vrel::discovery {
namespace {

net::InterfaceAddress addr(std::string_view ip, int prefix) {
  return net::InterfaceAddress{net::IPAddress::parse(ip).value(), prefix};
}

std::vector<std::string> texts(const std::vector<net::IPAddress>& ips) {
  std::vector<std::string> out;
  for (const net::IPAddress& ip : ips) out.push_back(ip.toString());
  return out;
}

TEST(BroadcastTargets, LocalSubnetsOfInterfacesThatAreUp) {
  const std::vector<net::Interface> interfaces = {
      {.name = "lo", .up = true, .loopback = true, .broadcast = false,
       .addresses = {addr("127.0.0.1", 8), addr("::1", 128)}},
      {.name = "eth0", .up = true, .loopback = false, .broadcast = true,
       .addresses = {addr("192.168.9.20", 24), addr("fe80::1", 64), addr("8.8.8.8", 24), addr("127.0.0.5", 8)}},
      {.name = "eth1", .up = true, .loopback = false, .broadcast = true,
       .addresses = {addr("192.168.10.7", 24), addr("::ffff:10.1.2.3", 16), addr("169.254.3.4", 16)}},
      {.name = "eth2", .up = true, .loopback = false, .broadcast = true,
       .addresses = {addr("192.168.9.21", 24)}},  // the same subnet again
      {.name = "wlan0", .up = false, .loopback = false, .broadcast = true, .addresses = {addr("172.16.0.4", 12)}},
  };
  // Plain text order: "192.168.10.255" comes before "192.168.9.255".
  EXPECT_EQ(texts(broadcastTargets(interfaces)),
            (std::vector<std::string>{"10.1.255.255", "169.254.255.255", "192.168.10.255", "192.168.9.255"}));
  EXPECT_TRUE(broadcastTargets({interfaces[0]}).empty());
}

TEST(BroadcastTargets, ThisComputerNeverTargetsLoopback) {
  const std::vector<net::IPAddress> targets = currentBroadcastTargets().value();
  for (const net::IPAddress& target : targets) {
    SCOPED_TRACE(target.toString());
    EXPECT_FALSE(target.isLoopback());
  }
}

}  // namespace
}  // namespace vrel::discovery
