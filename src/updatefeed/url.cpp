#include "updatefeed/url.h"

#include <algorithm>
#include <optional>

#include "net/address.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {
namespace {

// A URL or relative reference split as RFC 3986 (appendix B) reads it.
struct URLParts {
  std::string scheme;  // empty for a relative reference
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }

bool validScheme(std::string_view s) {
  return !s.empty() && isAlpha(s.front()) && std::all_of(s.begin(), s.end(), isSchemeChar);
}

bool isSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

std::optional<URLParts> split(std::string_view text) {
  // Spaces and control characters never belong in a URL; refusing them keeps the transport
  // from reading another URL than the one judged here.
  if (std::any_of(text.begin(), text.end(), isSpaceOrControl)) return std::nullopt;
  URLParts out;
  if (const size_t colon = text.find_first_of(":/?#"); colon != std::string_view::npos && text[colon] == ':') {
    if (!validScheme(text.substr(0, colon))) return std::nullopt;
    out.scheme = lowered(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  if (const size_t hash = text.find('#'); hash != std::string_view::npos) {
    out.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (const size_t question = text.find('?'); question != std::string_view::npos) {
    out.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const size_t slash = std::min(text.find('/'), text.size());
    out.authority = std::string(text.substr(0, slash));
    text.remove_prefix(slash);
  }
  out.path = std::string(text);
  return out;
}

struct Host {
  std::string name;  // lower-case, without brackets
  bool bracketed = false;
};

bool isRegNameChar(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// The host of an authority; nullopt when it carries user information or does not parse.
std::optional<Host> hostOf(std::string_view authority) {
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  Host host;
  std::string_view port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host.name = lowered(authority.substr(1, close - 1));
    host.bracketed = true;
    // Only IPv6 is written in brackets.
    if (host.name.find(':') == std::string::npos || !net::IPAddress::parse(host.name)) return std::nullopt;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    port = after.empty() ? after : after.substr(1);
  } else {
    const size_t colon = authority.find(':');
    host.name = lowered(authority.substr(0, colon));
    if (!std::all_of(host.name.begin(), host.name.end(), isRegNameChar)) return std::nullopt;
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (!std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
  return host;
}

bool isLocal(const net::IPAddress& ip) {
  return ip.isLoopback() || ip.isPrivate() || ip.isLinkLocalUnicast() || ip.isUnspecified();
}

bool isLocalHost(const Host& host) {
  if (host.bracketed) return isLocal(*net::IPAddress::parse(host.name));
  // A final dot names the same host.
  std::string_view name = host.name;
  if (name.ends_with('.')) name.remove_suffix(1);
  // Resolvers answer every name under "localhost" with loopback themselves.
  if (name == "localhost" || name.ends_with(".localhost") || name.ends_with(".local")) return true;
  const auto ip = net::IPAddress::parseNumericIPv4(name);
  return ip && isLocal(*ip);
}

std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const size_t next = in.find('/', 1);
      const size_t take = next == std::string_view::npos ? in.size() : next;
      out.append(in.substr(0, take));
      in.remove_prefix(take);
    }
  }
  return out;
}

std::string merge(const URLParts& base, std::string_view path) {
  if (base.authority && base.path.empty()) return "/" + std::string(path);
  const size_t slash = base.path.rfind('/');
  return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + std::string(path);
}

std::string compose(const URLParts& u) {
  std::string out = u.scheme + ":";
  if (u.authority) out += "//" + *u.authority;
  out += u.path;
  if (u.query) out += "?" + *u.query;
  if (u.fragment) out += "#" + *u.fragment;
  return out;
}

URLParts resolve(const URLParts& base, const URLParts& ref) {
  URLParts t;
  t.fragment = ref.fragment;
  if (!ref.scheme.empty()) {
    t.scheme = ref.scheme;
    t.authority = ref.authority;
    t.path = removeDotSegments(ref.path);
    t.query = ref.query;
    return t;
  }
  t.scheme = base.scheme;
  if (ref.authority) {
    t.authority = ref.authority;
    t.path = removeDotSegments(ref.path);
    t.query = ref.query;
    return t;
  }
  t.authority = base.authority;
  if (ref.path.empty()) {
    t.path = base.path;
    t.query = ref.query ? ref.query : base.query;
  } else {
    t.path = removeDotSegments(ref.path.starts_with('/') ? ref.path : merge(base, ref.path));
    t.query = ref.query;
  }
  return t;
}

}  // namespace

Result<void> ValidateURL(std::string_view url) {
  const auto parts = split(url);
  if (!parts || parts->scheme != "https" || !parts->authority || parts->fragment) return Error(kErrURLRule);
  const auto host = hostOf(*parts->authority);
  if (!host || host->name.empty()) return Error(kErrURLRule);
  if (isLocalHost(*host)) return Error(kErrLocalServer);
  return ok();
}

bool isLocalAddress(const sockaddr& address) {
  const auto socketAddress = net::socketAddressOf(address);
  return !socketAddress || isLocal(socketAddress->ip);  // not an internet address at all
}

Result<std::string> resolveArtifactURL(std::string_view base, std::string_view reference) {
  const auto b = split(base);
  const auto r = split(reference);
  if (!b || b->scheme.empty() || !r) return Error(kErrURLRule);
  std::string resolved = compose(resolve(*b, *r));
  TRY(ValidateURL(resolved));
  return resolved;
}

}  // namespace vrel::updatefeed
