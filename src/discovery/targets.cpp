#include "discovery/targets.h"

#include <map>
#include <string>

#include "netguard/netguard.h"

namespace vrel::discovery {

std::vector<net::IPAddress> broadcastTargets(const std::vector<net::Interface>& interfaces) {
  std::map<std::string, net::IPAddress> byText;  // ordered by text, one entry per address
  for (const net::Interface& i : interfaces) {
    if (!i.up || i.loopback) continue;
    for (const net::InterfaceAddress& a : i.addresses) {
      if (!a.ip.is4() || a.ip.isLoopback() || !netguard::LocalIP(a.ip)) continue;
      if (auto broadcast = a.broadcast()) byText.emplace(broadcast->toString(), *broadcast);
    }
  }
  std::vector<net::IPAddress> targets;
  targets.reserve(byText.size());
  for (const auto& [text, ip] : byText) targets.push_back(ip);
  return targets;
}

Result<std::vector<net::IPAddress>> currentBroadcastTargets() {
  return broadcastTargets(TRY(net::interfaces()));
}

}  // namespace vrel::discovery
