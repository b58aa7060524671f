#include "netguard/netguard.h"

#include <algorithm>

namespace vrel::netguard {

bool LocalIP(const net::IPAddress& ip) { return ip.isPrivate() || ip.isLoopback() || ip.isLinkLocalUnicast(); }

bool LocalIP(std::string_view ip) {
  auto parsed = net::IPAddress::parse(ip);
  return parsed && LocalIP(*parsed);
}

bool Limiter::chargeKeyLocked(const std::string& key, MonoTime now, Duration window, int perKeyLimit) {
  if (ips_.size() >= kMaxKeys) {
    std::erase_if(ips_, [&](const auto& entry) { return now - entry.second.start >= window; });
  }
  auto it = ips_.find(key);
  if (it == ips_.end() && ips_.size() >= kMaxKeys) return false;

  bool current = it != ips_.end() && now - it->second.start < window;
  int count = current ? it->second.count : 0;
  if (count >= perKeyLimit) return false;
  if (current) {
    ++it->second.count;
  } else {
    ips_[key] = Window{now, 1};
  }
  return true;
}

bool Limiter::Allow(const std::string& key, MonoTime now, Duration window, int perKeyLimit, int totalLimit) {
  std::lock_guard lock(mu_);
  if (!chargeKeyLocked(key, now, window, perKeyLimit)) return false;
  if (!global_ || now - global_->start >= window) global_ = Window{now, 0};
  if (global_->count >= totalLimit) return false;
  ++global_->count;
  return true;
}

bool Limiter::AllowKey(const std::string& key, MonoTime now, Duration window, int perKeyLimit) {
  std::lock_guard lock(mu_);
  return chargeKeyLocked(key, now, window, perKeyLimit);
}

void Connections::Slot::release() const { owner_->release(id_); }

bool Connections::Slot::established() const { return owner_->establish(id_); }

std::map<uint64_t, Connections::Entry>::iterator Connections::oldestEvictableLocked(const std::string* address) {
  return std::ranges::find_if(open_, [&](const auto& entry) {
    return !entry.second.established && (address == nullptr || entry.second.address == *address);
  });
}

void Connections::forgetLocked(std::map<uint64_t, Entry>::iterator it) {
  auto count = active_.find(it->second.address);
  if (count != active_.end() && --count->second == 0) active_.erase(count);
  open_.erase(it);
}

std::optional<Connections::Slot> Connections::Acquire(const std::string& address, std::function<void()> evict) {
  std::function<void()> evicted;
  std::optional<Slot> slot;
  {
    std::lock_guard lock(mu_);
    auto count = active_.find(address);
    const bool addressFull = count != active_.end() && count->second >= kMaxPerAddress;
    if (addressFull || open_.size() >= static_cast<size_t>(kMaxTotal)) {
      auto victim = oldestEvictableLocked(addressFull ? &address : nullptr);
      if (victim == open_.end()) return std::nullopt;
      evicted = std::move(victim->second.evict);
      forgetLocked(victim);
    }
    const uint64_t id = ++lastID_;
    open_.emplace(id, Entry{address, false, std::move(evict)});
    ++active_[address];
    slot = Slot(this, id);
  }
  if (evicted) evicted();
  return slot;
}

void Connections::release(uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = open_.find(id);
  if (it != open_.end()) forgetLocked(it);
}

bool Connections::establish(uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = open_.find(id);
  if (it == open_.end()) return false;
  it->second.established = true;
  it->second.evict = nullptr;
  return true;
}

}  // namespace vrel::netguard
