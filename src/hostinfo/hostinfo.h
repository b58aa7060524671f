// What the user interface shows about this computer: its LAN addresses and its Windows edition.
#pragma once

#include <string>
#include <vector>

#include "net/interfaces.h"
#include "win/system_version.h"

namespace vrel::hostinfo {

inline constexpr std::string_view kAddressSeparator = " · ";

// The IPv4 addresses of the interfaces that are up, neither loopback nor link-local, sorted as
// texts and joined with kAddressSeparator; empty when there are none or the interfaces cannot
// be listed.
std::string Addresses();
// The rule behind Addresses(), over a given list of interfaces.
std::string addressesOf(const std::vector<net::Interface>& interfaces);

// "Windows 10" or "Windows 11" from the system's true version, else "Windows".
std::string Name();
// The rule behind Name(): major version 10 below build 22000 is Windows 10, from it Windows 11.
std::string windowsName(const win::SystemVersion& version);

}  // namespace vrel::hostinfo
