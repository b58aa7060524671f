#include "net/address.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "net/sockaddr.h"
#include "net/socket_calls.h"

namespace vrel::net {

namespace {

constexpr std::array<uint8_t, 12> kV4MappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

IPAddress IPAddress::v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  IPAddress ip;
  ip.bytes_[12] = a;
  ip.bytes_[13] = b;
  ip.bytes_[14] = c;
  ip.bytes_[15] = d;
  return ip;
}

IPAddress IPAddress::v6(const std::array<uint8_t, 16>& bytes) {
  IPAddress ip;
  ip.bytes_ = bytes;
  return ip;
}

std::optional<IPAddress> IPAddress::parse(std::string_view text) {
  // inet_pton needs a terminated string; addresses are short, longer input is not one.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  char buf[INET6_ADDRSTRLEN];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  std::array<uint8_t, 4> four;
  if (::inet_pton(AF_INET, buf, four.data()) == 1) return v4(four[0], four[1], four[2], four[3]);
  std::array<uint8_t, 16> sixteen;
  if (::inet_pton(AF_INET6, buf, sixteen.data()) == 1) return v6(sixteen);
  return std::nullopt;
}

std::optional<IPAddress> IPAddress::parseNumericIPv4(std::string_view text) {
  std::array<uint32_t, 4> parts{};
  size_t count = 0;
  for (;;) {
    if (count == parts.size()) return std::nullopt;
    const size_t dot = std::min(text.find('.'), text.size());
    std::string_view digits = text.substr(0, dot);
    int base = 10;
    if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    } else if (digits.size() > 1 && digits[0] == '0') {
      base = 8;
      digits.remove_prefix(1);
    }
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // from_chars would take a sign; a part is digits alone.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+' || ec != std::errc() ||
        end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    parts[count++] = value;
    if (dot == text.size()) break;
    text.remove_prefix(dot + 1);
  }
  // Every part but the last is one byte; the last fills the bytes left.
  uint32_t address = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xff) return std::nullopt;
    address |= parts[i] << (24 - 8 * i);
  }
  const int lastBits = 32 - 8 * static_cast<int>(count - 1);
  if (lastBits < 32 && parts[count - 1] >> lastBits != 0) return std::nullopt;
  address |= parts[count - 1];
  return v4(static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address));
}

bool IPAddress::is4() const { return std::equal(kV4MappedPrefix.begin(), kV4MappedPrefix.end(), bytes_.begin()); }

std::optional<std::array<uint8_t, 4>> IPAddress::to4() const {
  if (!is4()) return std::nullopt;
  return std::array<uint8_t, 4>{bytes_[12], bytes_[13], bytes_[14], bytes_[15]};
}

bool IPAddress::isUnspecified() const {
  if (auto four = to4()) return *four == std::array<uint8_t, 4>{};
  return bytes_ == std::array<uint8_t, 16>{};
}

bool IPAddress::isLoopback() const {
  if (auto four = to4()) return (*four)[0] == 127;
  std::array<uint8_t, 16> one{};
  one[15] = 1;
  return bytes_ == one;
}

bool IPAddress::isLinkLocalUnicast() const {
  if (auto four = to4()) return (*four)[0] == 169 && (*four)[1] == 254;
  return bytes_[0] == 0xfe && (bytes_[1] & 0xc0) == 0x80;
}

bool IPAddress::isMulticast() const {
  if (auto four = to4()) return ((*four)[0] & 0xf0) == 0xe0;
  return bytes_[0] == 0xff;
}

bool IPAddress::isPrivate() const {
  if (auto four = to4()) {
    auto [a, b, c, d] = *four;
    return a == 10 || (a == 172 && (b & 0xf0) == 16) || (a == 192 && b == 168);
  }
  return (bytes_[0] & 0xfe) == 0xfc;
}

std::string IPAddress::toString() const {
  char buf[INET6_ADDRSTRLEN];
  if (auto four = to4()) {
    ::inet_ntop(AF_INET, four->data(), buf, sizeof buf);
  } else {
    ::inet_ntop(AF_INET6, bytes_.data(), buf, sizeof buf);
  }
  return buf;
}

std::optional<SocketAddress> socketAddressOf(const sockaddr& raw) {
  if (raw.sa_family != AF_INET && raw.sa_family != AF_INET6) return std::nullopt;
  return detail::fromRaw(&raw);
}

std::string SocketAddress::toString() const {
  return joinHostPort(ip.toString(), std::to_string(port));
}

Result<std::pair<std::string, std::string>> splitHostPort(std::string_view address) {
  auto fail = [&](std::string_view why) {
    return Error("address " + std::string(address) + ": " + std::string(why));
  };
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return fail("missing ']' in address");
    host = host.substr(1, host.size() - 2);
    if (host.find_first_of("[]") != std::string_view::npos) return fail("unexpected '[' in address");
  } else {
    if (host.find(':') != std::string_view::npos) return fail("too many colons in address");
    if (host.find_first_of("[]") != std::string_view::npos) return fail("unexpected '[' in address");
  }
  return std::pair{std::string(host), std::string(port)};
}

std::string joinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  return out.append(":").append(port);
}

Result<uint16_t> parsePort(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return Error("invalid port \"" + std::string(text) + "\"");
  }
  return static_cast<uint16_t>(value);
}

Result<SocketAddress> parseSocketAddress(std::string_view address) {
  auto [host, port] = TRY(splitHostPort(address));
  SocketAddress out;
  out.port = TRY(parsePort(port));
  if (host.empty()) return out;
  auto ip = IPAddress::parse(host);
  if (!ip) return Error("address " + std::string(address) + ": host is not an IP address");
  out.ip = *ip;
  return out;
}

}  // namespace vrel::net
