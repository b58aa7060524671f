// The HTTPS requests of the feed, behind an interface so the feed's rules can be exercised
// without a network.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace vrel::updatefeed {

struct HttpRequest {
  std::string url{};
  std::vector<std::pair<std::string, std::string>> headers{};
  // Reading stops after this many body bytes, so the caller sees an oversized body as one
  // byte more than it accepts.
  size_t readLimit = 0;
};

struct HttpResponse {
  int status = 0;
  std::string body{};  // read only for status 200
};

class Transport {
 public:
  virtual ~Transport() = default;
  // One GET. An implementation follows a redirect only while the chain has made fewer than
  // three requests and only to a target that resolveArtifactURL accepts against the URL
  // that redirected; it bounds each request in time, honours `ctx`, and always closes the
  // body.
  virtual Result<HttpResponse> get(const Context& ctx, const HttpRequest& request) = 0;
};

}  // namespace vrel::updatefeed
