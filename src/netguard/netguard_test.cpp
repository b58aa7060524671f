#include "netguard/netguard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

TEST(Limiter, AKnownSenderHasItsOwnLimitButNoShareOfTheTotal) {
  Limiter limiter;
  // Others took the whole total of the window.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(limiter.Allow(addressNumber(i), t0, 1s, 20, 5));
  EXPECT_FALSE(limiter.Allow("10.9.9.9", t0, 1s, 20, 5));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(limiter.AllowKey("10.8.8.8", t0 + 100ms, 1s, 20)) << i;
  EXPECT_FALSE(limiter.AllowKey("10.8.8.8", t0 + 200ms, 1s, 20));
  EXPECT_TRUE(limiter.AllowKey("10.8.8.8", t0 + 1100ms, 1s, 20));
  // Nor did its events take from the total of the others.
  EXPECT_TRUE(limiter.Allow("10.9.9.9", t0 + 1s, 1s, 20, 5));
}

// Holds the slots a test takes, evicted or not.
struct Held {
  Connections::Slot slot;
  std::shared_ptr<bool> evicted;
};

std::optional<Held> take(Connections& connections, const std::string& address) {
  auto evicted = std::make_shared<bool>(false);
  auto slot = connections.Acquire(address, [evicted] { *evicted = true; });
  if (!slot) return std::nullopt;
  return Held{*slot, evicted};
}

TEST(Connections, SlotsPerAddressAndInAll) {
  Connections connections;
  std::vector<Connections::Slot> slots;
  auto established = [&](const std::string& address) {
    auto slot = connections.Acquire(address);
    if (slot) {
      EXPECT_TRUE(slot->established());
    }
    return slot;
  };
  for (int i = 0; i < 16; ++i) slots.push_back(established("10.0.0.1").value());
  EXPECT_FALSE(connections.Acquire("10.0.0.1").has_value());
  slots.back().release();
  slots.pop_back();
  slots.push_back(established("10.0.0.1").value());

  for (int i = 0; i < 48; ++i) slots.push_back(established(addressNumber(100 + i / 10)).value());
  EXPECT_FALSE(connections.Acquire("10.0.9.9").has_value());

  // A slot is freed once however often it is released.
  const Connections::Slot first = slots.front();
  first.release();
  first.release();
  auto again = established("10.0.9.9");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(connections.Acquire("10.0.9.10").has_value());
  again->release();
  EXPECT_TRUE(connections.Acquire("10.0.9.10").has_value());
}

TEST(Connections, ReleasedAddressIsForgotten) {
  Connections connections;
  std::vector<std::thread> tasks;
  std::vector<Connections::Slot> slots;
  for (int i = 0; i < 16; ++i) slots.push_back(connections.Acquire("10.0.0.1").value());
  for (auto& s : slots) tasks.emplace_back([s] { s.release(); });
  for (auto& t : tasks) t.join();
  // Every slot came back: the address has its 16 again and the total its 64.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(connections.Acquire("10.0.0.1").value().established());
  for (int i = 0; i < 48; ++i) ASSERT_TRUE(connections.Acquire("10.1.0." + std::to_string(i / 16)).value().established());
  EXPECT_FALSE(connections.Acquire("10.0.0.2").has_value());
}

TEST(Connections, AFullAddressGivesUpItsOldestConnectionStillInItsHandshake) {
  Connections connections;
  std::vector<Held> held;
  for (int i = 0; i < 16; ++i) held.push_back(*take(connections, "10.0.0.1"));
  ASSERT_TRUE(held[0].slot.established());  // the oldest is past its handshake: it stays

  auto newcomer = take(connections, "10.0.0.1");
  ASSERT_TRUE(newcomer);
  EXPECT_FALSE(*held[0].evicted);
  EXPECT_TRUE(*held[1].evicted);
  EXPECT_FALSE(*held[2].evicted);
  // The evicted connection learns it when its handshake ends, and its release frees nothing.
  EXPECT_FALSE(held[1].slot.established());
  held[1].slot.release();
  EXPECT_TRUE(take(connections, "10.0.0.1"));
  EXPECT_TRUE(*held[2].evicted);
}

TEST(Connections, AFullTableGivesUpTheOldestConnectionStillInItsHandshake) {
  Connections connections;
  std::vector<Held> held;
  for (int i = 0; i < 64; ++i) held.push_back(*take(connections, addressNumber(i / 16)));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(held[i].slot.established());

  // A paired computer's new connection takes the slot of the oldest silent stranger.
  auto paired = take(connections, "10.7.7.7");
  ASSERT_TRUE(paired);
  EXPECT_TRUE(*held[10].evicted);
  EXPECT_EQ(std::ranges::count_if(held, [](const Held& h) { return *h.evicted; }), 1);
  ASSERT_TRUE(paired->slot.established());

  // Once every connection is past its handshake, a newcomer is refused.
  for (int i = 11; i < 64; ++i) ASSERT_TRUE(held[i].slot.established());
  EXPECT_FALSE(take(connections, "10.7.7.8"));
  EXPECT_FALSE(take(connections, "10.7.7.7"));
  paired->slot.release();
  EXPECT_TRUE(take(connections, "10.7.7.8"));
}

}  // namespace
}  // namespace vrel::netguard
