// The feed's HTTPS requests over libcurl: https only, the system's trust store and host-name
// checks, redirects followed by hand under the feed's URL rules, one time limit per request.
#pragma once

#include <string>
#include <vector>

#include "base/clock.h"
#include "updatefeed/transport.h"

namespace vrel::updatefeed {

inline constexpr char kErrTooManyRedirects[] = "too many update redirects";

// Test-only routing: requests for `host` connect to `address` ("ip:port") instead. Nothing in
// a program fills it: no flag, variable or file reaches these fields.
struct TestRoute {
  std::string host;
  std::string address;
  // A routed host may reach a loopback test server; false keeps the check of the connected
  // address, as for any other name.
  bool allowLocal = true;
};

struct HttpsOptions {
  // Covers connecting, every redirect and the whole body of one get().
  Duration requestTimeout = 20s;

  // Tests only: trust this PEM file instead of the system's store.
  std::string caFile{};
  // Tests only.
  std::vector<TestRoute> routes{};
};

class HttpsTransport final : public Transport {
 public:
  explicit HttpsTransport(HttpsOptions options = {});

  // Follows at most two redirects (301, 302, 303, 307, 308), each to a target that
  // resolveArtifactURL accepts against the URL that redirected; a third fails with
  // "too many update redirects". Reads a body only for status 200, and at most
  // request.readLimit bytes of it. Refuses to connect to a local address ("local update
  // servers are no longer supported"), which a public name may resolve to. The context
  // cancels at once.
  Result<HttpResponse> get(const Context& ctx, const HttpRequest& request) override;

 private:
  HttpsOptions options_;
};

}  // namespace vrel::updatefeed
