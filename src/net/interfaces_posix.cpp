#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#include "net/interfaces.h"
#include "net/sockaddr.h"

namespace vrel::net {

namespace {

// The number of leading one bits of a netmask; nullopt when the ones are not contiguous.
std::optional<int> prefixOf(const sockaddr* mask, int family) {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  if (family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    size = 4;
  } else if (family == AF_INET6) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    size = 16;
  } else {
    return std::nullopt;
  }
  int ones = 0;
  bool ended = false;
  for (size_t i = 0; i < size; ++i) {
    int lead = std::countl_one(bytes[i]);
    if (ended ? bytes[i] != 0 : (lead < 8 && static_cast<uint8_t>(bytes[i] << lead) != 0)) return std::nullopt;
    ones += lead;
    ended = ended || lead < 8;
  }
  return ones;
}

}  // namespace

Result<std::vector<Interface>> interfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return Error::fromErrno("list network interfaces", errno);
  std::vector<Interface> out;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    auto it = std::find_if(out.begin(), out.end(), [&](const Interface& i) { return i.name == a->ifa_name; });
    if (it == out.end()) {
      Interface added;
      added.name = a->ifa_name;
      added.up = (a->ifa_flags & IFF_UP) != 0;
      added.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
      added.broadcast = (a->ifa_flags & IFF_BROADCAST) != 0;
      it = out.insert(out.end(), std::move(added));
    }
    if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr) continue;
    if (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6) continue;
    std::optional<int> prefix = prefixOf(a->ifa_netmask, a->ifa_addr->sa_family);
    if (!prefix) continue;
    it->addresses.push_back(InterfaceAddress{detail::fromRaw(a->ifa_addr).ip, *prefix});
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace vrel::net
