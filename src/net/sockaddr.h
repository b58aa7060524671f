// Conversions between our addresses and the socket calls' sockaddr records (sources of src/net only).
#pragma once

#include "net/address.h"
#include "net/socket_calls.h"

namespace vrel::net::detail {

struct RawAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

// `family` AF_INET6 writes an IPv4 address in its mapped form (for a dual-stack socket).
RawAddress toRaw(const SocketAddress& address, int family);
SocketAddress fromRaw(const sockaddr* raw);

// The address a socket is bound to or connected to (an empty address when the call fails).
SocketAddress localAddressOf(int fd);
SocketAddress remoteAddressOf(int fd);

}  // namespace vrel::net::detail
