#include "hostinfo/hostinfo.h"

#include <algorithm>

namespace vrel::hostinfo {

std::string addressesOf(const std::vector<net::Interface>& interfaces) {
  std::vector<std::string> texts;
  for (const net::Interface& i : interfaces) {
    if (!i.up || i.loopback) continue;
    for (const net::InterfaceAddress& a : i.addresses) {
      if (!a.ip.is4() || a.ip.isLoopback() || a.ip.isLinkLocalUnicast()) continue;
      texts.push_back(a.ip.toString());
    }
  }
  std::sort(texts.begin(), texts.end());
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined.append(kAddressSeparator);
    joined.append(text);
  }
  return joined;
}

std::string Addresses() {
  auto list = net::interfaces();
  return list ? addressesOf(*list) : std::string();
}

std::string windowsName(const win::SystemVersion& version) {
  if (version.major != 10) return "Windows";
  return version.build < 22000 ? "Windows 10" : "Windows 11";
}

std::string Name() {
  // The true version cannot be missing on Windows; should the query fail, the name stays generic.
  auto version = win::rtlGetVersion();
  return version ? windowsName(*version) : "Windows";
}

}  // namespace vrel::hostinfo
