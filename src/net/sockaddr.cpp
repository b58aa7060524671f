#include "net/sockaddr.h"

#include <cstring>

#include "net/socket_calls.h"

namespace vrel::net::detail {

RawAddress toRaw(const SocketAddress& address, int family) {
  RawAddress raw;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&raw.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(address.port);
    auto four = address.ip.to4().value_or(std::array<uint8_t, 4>{});
    std::memcpy(&in->sin_addr, four.data(), 4);
    raw.length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&raw.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(address.port);
    // The unspecified IPv4 address on a dual-stack socket means every address, IPv6 included.
    std::array<uint8_t, 16> bytes = address.ip.isUnspecified() ? std::array<uint8_t, 16>{} : address.ip.bytes16();
    std::memcpy(&in6->sin6_addr, bytes.data(), 16);
    raw.length = sizeof(sockaddr_in6);
  }
  return raw;
}

SocketAddress fromRaw(const sockaddr* raw) {
  SocketAddress out;
  if (raw->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(raw);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    out.ip = IPAddress::v4(b[0], b[1], b[2], b[3]);
    out.port = ntohs(in->sin_port);
  } else if (raw->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(raw);
    std::array<uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &in6->sin6_addr, 16);
    out.ip = IPAddress::v6(bytes);
    out.port = ntohs(in6->sin6_port);
  }
  return out;
}

SocketAddress localAddressOf(int fd) {
  RawAddress raw;
  raw.length = sizeof raw.storage;
  if (sys::localName(fd, raw.get(), &raw.length) != 0) return {};
  return fromRaw(raw.get());
}

SocketAddress remoteAddressOf(int fd) {
  RawAddress raw;
  raw.length = sizeof raw.storage;
  if (sys::peerName(fd, raw.get(), &raw.length) != 0) return {};
  return fromRaw(raw.get());
}

}  // namespace vrel::net::detail
