// The guards every network entry point of the node passes before any expensive work: the
// local-network address rule, a fixed-window rate limiter, and a cap on open connections.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/clock.h"
#include "net/address.h"

namespace vrel::netguard {

// True for private (10/8, 172.16/12, 192.168/16, fc00::/7), loopback and link-local unicast
// addresses; an IPv4 address in IPv6-mapped form counts as IPv4.
bool LocalIP(const net::IPAddress& ip);
// The same for an address text; an empty text or one that is not an address is not local.
bool LocalIP(std::string_view ip);

// Counts events per key (a sender's address text) and in all within fixed windows. Safe from
// any task; each call holds the limiter's lock for its whole duration.
class Limiter {
 public:
  // Keys kept at most; a full table is swept of ended windows, and a new key is refused while
  // it stays full.
  static constexpr size_t kMaxKeys = 256;

  // True when one more event of `key` is admitted at `now`, which is then counted. A key that
  // is refused only by the total limit has its own event counted all the same.
  bool Allow(const std::string& key, MonoTime now, Duration window, int perKeyLimit, int totalLimit);
  // The same with the key's own limit alone, for senders the caller already knows (a paired
  // computer), so that a flood from others cannot take their share of the total.
  bool AllowKey(const std::string& key, MonoTime now, Duration window, int perKeyLimit);

 private:
  struct Window {
    MonoTime start;
    int count = 0;
  };
  bool chargeKeyLocked(const std::string& key, MonoTime now, Duration window, int perKeyLimit);

  std::mutex mu_;
  std::unordered_map<std::string, Window> ips_;
  std::optional<Window> global_;
};

// Caps the connections open at once, in all and per address. Safe from any task. It must
// outlive the slots it hands out.
//
// A connection that has not finished its handshake yet can be evicted for a newcomer, so that
// strangers that open connections and stay silent never keep a paired computer out; one past
// its handshake keeps its slot until it ends.
class Connections {
 public:
  static constexpr int kMaxTotal = 64;
  static constexpr int kMaxPerAddress = 16;

  // One taken slot; copies name the same slot.
  class Slot {
   public:
    // Frees the slot; only the first call of any copy frees it, and none after an eviction.
    void release() const;
    // The connection is past its handshake: from now on it is never evicted. False when it
    // was evicted already, and must then end.
    bool established() const;

   private:
    friend class Connections;
    Slot(Connections* owner, uint64_t id) : owner_(owner), id_(id) {}
    Connections* owner_;
    uint64_t id_;
  };

  // A slot for a connection from `address`, or nullopt when refused. When the address has its
  // 16 connections, the oldest of them still in its handshake is evicted for the newcomer; else
  // when all 64 are taken, the oldest connection still in its handshake, from any address. The
  // evicted connection's `evict` is called, outside the lock, and its slot passes to the
  // newcomer. Without such a connection the newcomer is refused.
  std::optional<Slot> Acquire(const std::string& address, std::function<void()> evict = nullptr);

 private:
  struct Entry {
    std::string address;
    bool established = false;
    std::function<void()> evict;
  };
  void release(uint64_t id);
  bool establish(uint64_t id);
  // The oldest entry still in its handshake, of `address` when it is given; end() when none.
  std::map<uint64_t, Entry>::iterator oldestEvictableLocked(const std::string* address);
  void forgetLocked(std::map<uint64_t, Entry>::iterator it);

  std::mutex mu_;
  std::map<uint64_t, Entry> open_;  // by age: ids grow
  std::unordered_map<std::string, int> active_;
  uint64_t lastID_ = 0;
};

}  // namespace vrel::netguard
