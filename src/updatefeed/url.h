// Which URLs the updater may fetch: HTTPS on a public host only.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

struct sockaddr;

namespace vrel::updatefeed {

// Refuses, with "update URL must use HTTPS without credentials or fragment", a URL that
// does not parse as an absolute https URL with a host, or that carries user information or
// a fragment; and, with "local update servers are no longer supported", one whose host is
// "localhost", ends in ".local", or is a loopback, private, link-local or unspecified
// address. The host is judged as written, never resolved; numeric IPv4 forms that a
// resolver would read as an address ("10.5", "0x7f.1", "2130706433") count as that address.
Result<void> ValidateURL(std::string_view url);

// `reference` resolved against `base` by RFC 3986 and then held to ValidateURL: how an
// artifact URL relative to its manifest, or a redirect's target, becomes the next request.
Result<std::string> resolveArtifactURL(std::string_view base, std::string_view reference);

// True for the loopback, private, link-local and unspecified addresses that ValidateURL
// refuses as written, so a name that resolves to one can be refused too.
bool isLocalAddress(const sockaddr& address);

}  // namespace vrel::updatefeed
