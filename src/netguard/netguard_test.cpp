#include "netguard/netguard.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vrel::netguard {
namespace {

TEST(LocalIP, AddressRules) {
  struct Case {
    const char* ip;
    bool local;
  };
  const Case cases[] = {
      {"10.1.2.3", true},        {"172.31.0.1", true},     {"192.168.1.1", true}, {"127.0.0.1", true},
      {"169.254.10.10", true},   {"fd00::1", true},        {"fe80::1", true},     {"::1", true},
      {"::ffff:192.168.0.1", true}, {"172.32.0.1", false}, {"172.15.255.255", false}, {"8.8.8.8", false},
      {"", false},               {"224.0.0.1", false},     {"2001:db8::1", false}, {"::ffff:8.8.8.8", false},
      {"0.0.0.0", false},        {"not an address", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(LocalIP(std::string_view(c.ip)), c.local);
  }
}

const MonoTime t0 = MonoTime{} + 1000h;

std::string addressNumber(int i) { return "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256); }

TEST(Limiter, PerKeyWindowIsFixed) {
  Limiter limiter;
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(limiter.Allow("192.168.1.5", t0 + i * 10ms, 1s, 12, 60)) << i;
  EXPECT_FALSE(limiter.Allow("192.168.1.5", t0 + 999ms, 1s, 12, 60));
  EXPECT_TRUE(limiter.Allow("192.168.1.6", t0 + 999ms, 1s, 12, 60));
  // The first event after the window has passed opens a new one.
  EXPECT_TRUE(limiter.Allow("192.168.1.5", t0 + 1s, 1s, 12, 60));
  // Fixed, not sliding: the new window started at 1 s, so 11 more pass before 2 s.
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(limiter.Allow("192.168.1.5", t0 + 1100ms, 1s, 12, 60)) << i;
  EXPECT_FALSE(limiter.Allow("192.168.1.5", t0 + 1999ms, 1s, 12, 60));
}

TEST(Limiter, TotalLimitChargesTheKeyAnyway) {
  Limiter limiter;
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(limiter.Allow(addressNumber(i), t0, 1s, 12, 60)) << i;
  // The 61st of the window is refused even from a new address, which still used one event.
  EXPECT_FALSE(limiter.Allow("192.168.9.9", t0 + 1ms, 1s, 2, 60));
  EXPECT_FALSE(limiter.Allow("192.168.9.9", t0 + 2ms, 1s, 2, 60));
  // Its own window (opened at 1 ms) is spent although nothing of it was admitted.
  EXPECT_FALSE(limiter.Allow("192.168.9.9", t0 + 1s, 1s, 2, 60));
  // In its next window the address has its full allowance again.
  EXPECT_TRUE(limiter.Allow("192.168.9.9", t0 + 1001ms, 1s, 2, 60));
  EXPECT_TRUE(limiter.Allow("192.168.9.9", t0 + 1001ms, 1s, 2, 60));
  EXPECT_FALSE(limiter.Allow("192.168.9.9", t0 + 1001ms, 1s, 2, 60));
}

TEST(Limiter, ZeroPerKeyLimitRefusesEverything) {
  Limiter limiter;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(limiter.Allow("10.0.0.1", t0 + i * 2s, 1s, 0, 100));
  // Nothing was counted in all: another key still has the whole total limit.
  EXPECT_TRUE(limiter.Allow("10.0.0.2", t0, 1s, 1, 1));
}

TEST(Limiter, KeyTableIsBounded) {
  Limiter limiter;
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(limiter.Allow(addressNumber(i), t0, 1s, 20, 1000)) << i;
  EXPECT_FALSE(limiter.Allow("192.168.50.1", t0 + 500ms, 1s, 20, 1000));
  // A known key is still served while the table is full.
  EXPECT_TRUE(limiter.Allow(addressNumber(3), t0 + 500ms, 1s, 20, 1000));
  // Once their windows have passed, the stale keys are swept and the newcomer is admitted.
  EXPECT_TRUE(limiter.Allow("192.168.50.1", t0 + 1s, 1s, 20, 1000));
  // The sweep removed the stale keys: 255 newcomers fit beside it.
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(limiter.Allow("172.16.0." + std::to_string(i), t0 + 1s, 1s, 20, 1000)) << i;
  EXPECT_FALSE(limiter.Allow("172.16.1.0", t0 + 1s, 1s, 20, 1000));
}

TEST(Connections, SlotsPerAddressAndInAll) {
  Connections connections;
  std::vector<std::function<void()>> releases;
  for (int i = 0; i < 16; ++i) releases.push_back(connections.Acquire("10.0.0.1").value());
  EXPECT_FALSE(connections.Acquire("10.0.0.1").has_value());
  releases.back()();
  releases.pop_back();
  releases.push_back(connections.Acquire("10.0.0.1").value());

  for (int i = 0; i < 48; ++i) releases.push_back(connections.Acquire(addressNumber(100 + i / 10)).value());
  EXPECT_FALSE(connections.Acquire("10.0.9.9").has_value());

  // A release function frees one slot however often it is called.
  std::function<void()> release = releases.front();
  release();
  release();
  auto again = connections.Acquire("10.0.9.9");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(connections.Acquire("10.0.9.10").has_value());
  (*again)();
  EXPECT_TRUE(connections.Acquire("10.0.9.10").has_value());
}

TEST(Connections, ReleasedAddressIsForgotten) {
  Connections connections;
  std::vector<std::thread> tasks;
  std::vector<std::function<void()>> releases;
  for (int i = 0; i < 16; ++i) releases.push_back(connections.Acquire("10.0.0.1").value());
  for (auto& r : releases) tasks.emplace_back(r);
  for (auto& t : tasks) t.join();
  // Every slot came back: the address has its 16 again and the total its 64.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(connections.Acquire("10.0.0.1").has_value());
  for (int i = 0; i < 48; ++i) ASSERT_TRUE(connections.Acquire("10.1.0." + std::to_string(i / 16)).has_value());
  EXPECT_FALSE(connections.Acquire("10.0.0.2").has_value());
}

}  // namespace
}  // namespace vrel::netguard
