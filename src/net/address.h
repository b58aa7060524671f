// IP addresses and "host:port" texts as the LAN channels write them ("[v6]:port" for IPv6).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

struct sockaddr;

namespace vrel::net {

// An IPv4 or IPv6 address. An IPv4 address written in its IPv6-mapped form (::ffff:a.b.c.d)
// is treated as the IPv4 address everywhere, as accepted connections on a dual-stack
// listener report their peers that way.
class IPAddress {
 public:
  // The IPv4 unspecified address 0.0.0.0.
  IPAddress() = default;
  static IPAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  static IPAddress v6(const std::array<uint8_t, 16>& bytes);
  // Dotted IPv4 or textual IPv6 (zones such as "%eth0" are refused); nullopt when not an address.
  static std::optional<IPAddress> parse(std::string_view text);
  // IPv4 in every form a resolver reads as an address without asking anyone: one to four
  // parts, each decimal, octal (a leading 0) or hexadecimal (0x), the last filling the bytes
  // left ("10.5", "0x7f.1", "2130706433"); nullopt for anything else.
  static std::optional<IPAddress> parseNumericIPv4(std::string_view text);

  // True for IPv4, also when it was given in IPv6-mapped form.
  bool is4() const;
  // The four bytes of an IPv4 address (nullopt for IPv6).
  std::optional<std::array<uint8_t, 4>> to4() const;
  // The 16-byte form (IPv4 as ::ffff:a.b.c.d).
  const std::array<uint8_t, 16>& bytes16() const { return bytes_; }

  bool isUnspecified() const;
  bool isLoopback() const;
  bool isLinkLocalUnicast() const;
  bool isMulticast() const;
  // 10/8, 172.16/12, 192.168/16 and fc00::/7.
  bool isPrivate() const;

  // Dotted form for IPv4, RFC 5952 form for IPv6.
  std::string toString() const;

  friend bool operator==(const IPAddress&, const IPAddress&) = default;

 private:
  std::array<uint8_t, 16> bytes_{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
};

struct SocketAddress {
  IPAddress ip;
  uint16_t port = 0;
  // "a.b.c.d:port" or "[v6]:port".
  std::string toString() const;
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// The address in a record that the system or another library filled in; nullopt for a family
// other than IPv4 and IPv6.
std::optional<SocketAddress> socketAddressOf(const sockaddr& raw);

// Splits "host:port", "[v6]:port" or ":port" into host and port texts; the port is not checked.
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view address);
// Joins a host and a port, putting a host that contains ':' in square brackets.
std::string joinHostPort(std::string_view host, std::string_view port);
// A decimal port of 0 to 65535.
Result<uint16_t> parsePort(std::string_view text);
// "ip:port" with an IP literal host; an empty host is the IPv4 unspecified address.
Result<SocketAddress> parseSocketAddress(std::string_view address);

}  // namespace vrel::net
