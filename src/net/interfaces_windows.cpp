#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <vector>

#include "base/win32.h"
#include "net/interfaces.h"
#include "net/sockaddr.h"

namespace vrel::net {

Result<std::vector<Interface>> interfaces() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list's size is known only by asking; it may grow between two calls.
  std::vector<char> buffer(16 * 1024);
  ULONG size = static_cast<ULONG>(buffer.size());
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  std::vector<Interface> out;
  if (rc == ERROR_NO_DATA) return out;
  if (rc != NO_ERROR) return wrap(win32::systemErrorOf(rc), "list network interfaces");
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
    Interface added;
    added.name = win32::narrow(a->FriendlyName != nullptr ? a->FriendlyName : L"");
    added.up = a->OperStatus == IfOperStatusUp;
    added.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    // Every Windows interface but the loopback and tunnels can broadcast.
    added.broadcast = !added.loopback && a->IfType != IF_TYPE_TUNNEL && (a->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* raw = u->Address.lpSockaddr;
      if (raw == nullptr || (raw->sa_family != AF_INET && raw->sa_family != AF_INET6)) continue;
      added.addresses.push_back(InterfaceAddress{detail::fromRaw(raw).ip, u->OnLinkPrefixLength});
    }
    out.push_back(std::move(added));
  }
  return out;
}

}  // namespace vrel::net
