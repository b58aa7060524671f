// The guards every network entry point of the node passes before any expensive work: the
// local-network address rule, a fixed-window rate limiter, and a cap on open connections.
#pragma once

#include <functional>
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

 private:
  struct Window {
    MonoTime start;
    int count = 0;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Window> ips_;
  std::optional<Window> global_;
};

// Caps the connections open at once, in all and per address. Safe from any task. It must
// outlive the release functions it hands out.
class Connections {
 public:
  static constexpr int kMaxTotal = 64;
  static constexpr int kMaxPerAddress = 16;

  // A release function when a slot was free, which then stays taken until the function is
  // called (from any task; only its first call frees the slot). Nullopt when refused.
  std::optional<std::function<void()>> Acquire(const std::string& address);

 private:
  void release(const std::string& address);

  std::mutex mu_;
  std::unordered_map<std::string, int> active_;
  int total_ = 0;
};

}  // namespace vrel::netguard
