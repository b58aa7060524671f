#include "netguard/netguard.h"

#include <atomic>
#include <memory>

namespace vrel::netguard {

bool LocalIP(const net::IPAddress& ip) { return ip.isPrivate() || ip.isLoopback() || ip.isLinkLocalUnicast(); }

bool LocalIP(std::string_view ip) {
  auto parsed = net::IPAddress::parse(ip);
  return parsed && LocalIP(*parsed);
}

bool Limiter::Allow(const std::string& key, MonoTime now, Duration window, int perKeyLimit, int totalLimit) {
  std::lock_guard lock(mu_);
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

  if (!global_ || now - global_->start >= window) global_ = Window{now, 0};
  if (global_->count >= totalLimit) return false;
  ++global_->count;
  return true;
}

std::optional<std::function<void()>> Connections::Acquire(const std::string& address) {
  std::lock_guard lock(mu_);
  auto it = active_.find(address);
  if (total_ >= kMaxTotal || (it != active_.end() && it->second >= kMaxPerAddress)) return std::nullopt;
  ++active_[address];
  ++total_;
  auto released = std::make_shared<std::atomic<bool>>(false);
  return [this, address, released] {
    if (!released->exchange(true)) release(address);
  };
}

void Connections::release(const std::string& address) {
  std::lock_guard lock(mu_);
  auto it = active_.find(address);
  if (it == active_.end()) return;
  if (--it->second == 0) active_.erase(it);
  --total_;
}

}  // namespace vrel::netguard
