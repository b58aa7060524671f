// Tests only: a transport that answers from a table of URLs and records each request.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "updatefeed/transport.h"

namespace vrel::updatefeed::testing {

class FakeTransport final : public Transport {
 public:
  struct Route {
    int status = 200;
    std::string body{};
    std::function<void()> whileSending{};  // runs before the answer, e.g. to move a clock
  };

  void serve(const std::string& url, std::string body) { routes_[url] = Route{.body = std::move(body)}; }
  void serve(const std::string& url, Route route) { routes_[url] = std::move(route); }

  Result<HttpResponse> get(const Context&, const HttpRequest& request) override {
    requests.push_back(request);
    const auto route = routes_.find(request.url);
    if (route == routes_.end()) return HttpResponse{.status = 404};
    if (route->second.whileSending) route->second.whileSending();
    HttpResponse response{.status = route->second.status};
    if (response.status == 200) response.body = route->second.body.substr(0, request.readLimit);
    return response;
  }

  std::vector<HttpRequest> requests;

 private:
  std::map<std::string, Route> routes_;
};

}  // namespace vrel::updatefeed::testing
