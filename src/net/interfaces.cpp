#include "net/interfaces.h"

#include <cstdint>

namespace vrel::net {

std::optional<IPAddress> InterfaceAddress::broadcast() const {
  auto four = ip.to4();
  if (!four || prefixLength < 0 || prefixLength > 32) return std::nullopt;
  uint32_t host = prefixLength == 32 ? 0 : ~uint32_t{0} >> prefixLength;
  uint32_t value = (uint32_t{(*four)[0]} << 24 | uint32_t{(*four)[1]} << 16 | uint32_t{(*four)[2]} << 8 | (*four)[3]) | host;
  return IPAddress::v4(value >> 24, value >> 16 & 0xff, value >> 8 & 0xff, value & 0xff);
}

}  // namespace vrel::net
