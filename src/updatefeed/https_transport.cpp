#include "updatefeed/https_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/format.h"
#include "net/socket.h"
#include "unicode/unicode.h"
#include "updatefeed/texts.h"
#include "updatefeed/url.h"

namespace vrel::updatefeed {
namespace {

// The first request and at most two redirects.
constexpr int kMaxRequests = 3;
// The longest idle wait; curl wakes earlier for its own timers, and the context wakes it at once.
constexpr int kPollMilliseconds = 1000;

struct FreeEasy {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct FreeMulti {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct FreeList {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, FreeEasy>;
using MultiPtr = std::unique_ptr<CURLM, FreeMulti>;
using ListPtr = std::unique_ptr<curl_slist, FreeList>;

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Error setupError(std::string_view what) { return Error(fmt::format("set up HTTPS request: {}", what)); }

template <typename T>
Result<void> set(CURL* easy, CURLoption option, T value) {
  if (const CURLcode rc = curl_easy_setopt(easy, option, value); rc != CURLE_OK) {
    return setupError(curl_easy_strerror(rc));
  }
  return ok();
}

Result<void> append(ListPtr& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return setupError("out of memory");
  (void)list.release();
  list.reset(grown);
  return ok();
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one request of a chain received, filled by curl's callbacks.
struct Exchange {
  CURL* easy = nullptr;
  size_t readLimit = 0;
  bool allowLocal = false;  // the request's host is a test route to a local server

  std::string body;
  bool stoppedReading = false;  // the transfer was ended here on purpose
  bool refusedLocal = false;    // an address was refused before connecting
};

size_t onBody(char* data, size_t /*one*/, size_t size, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  long status = 0;
  curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
  // Only a 200 body is read; a refusal or a redirect ends the transfer at its first byte.
  if (status != 200) {
    exchange.stoppedReading = true;
    return 0;
  }
  if (exchange.body.empty()) {
    curl_off_t announced = -1;
    curl_easy_getinfo(exchange.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) exchange.body.reserve(std::min(static_cast<size_t>(announced), exchange.readLimit));
  }
  const size_t take = std::min(size, exchange.readLimit - exchange.body.size());
  exchange.body.append(data, take);
  if (take < size) {
    exchange.stoppedReading = true;
    return 0;
  }
  return size;
}

// Names are judged as written by the URL rules; here the address a name led to is judged
// too, so a public name that resolves to a local address reaches nothing.
curl_socket_t onOpenSocket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (!exchange.allowLocal && isLocalAddress(address->addr)) {
    exchange.refusedLocal = true;
    return CURL_SOCKET_BAD;
  }
  return static_cast<curl_socket_t>(net::openLibrarySocket(address->family, address->socktype));
}

std::optional<std::string> hostOf(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::string> host;
  char* text = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
    host = text;
    curl_free(text);
  }
  curl_url_cleanup(parsed);
  return host;
}

bool routedLocally(const std::vector<TestRoute>& routes, const std::string& url) {
  const auto host = hostOf(url);
  return host && std::any_of(routes.begin(), routes.end(), [&](const TestRoute& route) {
           return route.allowLocal && unicode::equalFold(route.host, *host);
         });
}

struct Reply {
  long status = 0;
  std::optional<std::string> location;
  std::string body;
};

// One GET of a chain: a curl handle whose options hold for every request of the chain.
class Chain {
 public:
  static Result<Chain> create(const HttpsOptions& options, const HttpRequest& request) {
    initCurl();
    Chain chain;
    chain.easy_.reset(curl_easy_init());
    chain.multi_.reset(curl_multi_init());
    if (!chain.easy_ || !chain.multi_) return setupError("out of memory");
    for (const auto& [name, value] : request.headers) TRY(append(chain.headers_, name + ": " + value));
    for (const TestRoute& route : options.routes) TRY(append(chain.routes_, route.host + "::" + route.address));
    chain.testRoutes_ = options.routes;
    TRY(chain.configure(options, request));
    return chain;
  }

  // Sends one request to `url` and waits for its end, the context's or `deadline`.
  Result<Reply> perform(const Context& ctx, const std::string& url, MonoTime deadline) {
    CURL* easy = easy_.get();
    exchange_->body.clear();
    exchange_->stoppedReading = false;
    exchange_->refusedLocal = false;
    exchange_->allowLocal = routedLocally(testRoutes_, url);
    errorText_->front() = '\0';

    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - systemClock().now());
    if (left.count() <= 0) return timedOut(url);
    TRY(set(easy, CURLOPT_URL, url.c_str()));
    TRY(set(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())));

    const CURLcode result = TRY(run(ctx, url));
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && exchange_->stoppedReading)) {
      if (exchange_->refusedLocal && result == CURLE_COULDNT_CONNECT) return Error(kErrLocalServer);
      const std::string detail = errorText_->front() != '\0' ? errorText_->data() : curl_easy_strerror(result);
      const std::string text = fmt::format("GET {}: {}", url, detail);
      if (result == CURLE_OPERATION_TIMEDOUT) return Error::of(kTimedOut, text);
      return Error(text);
    }

    Reply reply;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_header* location = nullptr;
    if (curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK) {
      reply.location = location->value;
    }
    if (reply.status == 200) reply.body = std::move(exchange_->body);
    return reply;
  }

 private:
  Error timedOut(const std::string& url) const {
    return Error::of(kTimedOut, fmt::format("GET {}: no answer within {}", url, formatDuration(timeout_)));
  }

  Chain() : exchange_(std::make_unique<Exchange>()), errorText_(std::make_unique<std::array<char, CURL_ERROR_SIZE>>()) {}

  Result<void> configure(const HttpsOptions& options, const HttpRequest& request) {
    CURL* easy = easy_.get();
    exchange_->easy = easy;
    exchange_->readLimit = request.readLimit;
    timeout_ = options.requestTimeout;
    TRY(set(easy, CURLOPT_NOSIGNAL, 1L));
    TRY(set(easy, CURLOPT_HTTPGET, 1L));
    TRY(set(easy, CURLOPT_PROTOCOLS_STR, "https"));
    TRY(set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    // Redirects are followed by hand, each target under the URL rules.
    TRY(set(easy, CURLOPT_FOLLOWLOCATION, 0L));
    // The connected address is checked against the local ranges, which a proxy would hide.
    TRY(set(easy, CURLOPT_PROXY, ""));
    TRY(set(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    TRY(set(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!options.caFile.empty()) {
      TRY(set(easy, CURLOPT_CAINFO, options.caFile.c_str()));
      TRY(set(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr)));
    } else {
      // On Windows OpenSSL has no store of its own: the system's is read instead. Elsewhere
      // curl ignores the option and OpenSSL's store is the system's.
      TRY(set(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)));
    }
    if (routes_) TRY(set(easy, CURLOPT_CONNECT_TO, routes_.get()));
    if (headers_) TRY(set(easy, CURLOPT_HTTPHEADER, headers_.get()));
    TRY(set(easy, CURLOPT_ERRORBUFFER, errorText_->data()));
    TRY(set(easy, CURLOPT_WRITEFUNCTION, onBody));
    TRY(set(easy, CURLOPT_WRITEDATA, exchange_.get()));
    TRY(set(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket));
    TRY(set(easy, CURLOPT_OPENSOCKETDATA, exchange_.get()));
    return ok();
  }

  // Drives the transfer until it ends; the context wakes the wait at once.
  Result<CURLcode> run(const Context& ctx, const std::string& url) {
    CURLM* multi = multi_.get();
    if (const CURLMcode rc = curl_multi_add_handle(multi, easy_.get()); rc != CURLM_OK) {
      return setupError(curl_multi_strerror(rc));
    }
    struct Detach {
      CURLM* multi;
      CURL* easy;
      ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, easy_.get()};
    const CancelCallback wake = ctx.onDone([multi] { curl_multi_wakeup(multi); });

    for (;;) {
      int running = 0;
      if (const CURLMcode rc = curl_multi_perform(multi, &running); rc != CURLM_OK) {
        return Error(fmt::format("GET {}: {}", url, curl_multi_strerror(rc)));
      }
      if (running == 0) break;
      if (auto err = ctx.err()) return wrap(std::move(*err), fmt::format("GET {}", url));
      if (const CURLMcode rc = curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr); rc != CURLM_OK) {
        return Error(fmt::format("GET {}: {}", url, curl_multi_strerror(rc)));
      }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    return Error(fmt::format("GET {}: transfer ended without a result", url));
  }

  // Allocated apart: the handle keeps their addresses, and goes before them.
  ListPtr headers_;
  ListPtr routes_;
  std::unique_ptr<Exchange> exchange_;
  std::unique_ptr<std::array<char, CURL_ERROR_SIZE>> errorText_;
  std::vector<TestRoute> testRoutes_;
  Duration timeout_{};
  MultiPtr multi_;
  EasyPtr easy_;
};

}  // namespace

HttpsTransport::HttpsTransport(HttpsOptions options) : options_(std::move(options)) {}

Result<HttpResponse> HttpsTransport::get(const Context& ctx, const HttpRequest& request) {
  TRY(ValidateURL(request.url));
  if (auto err = ctx.err()) return wrap(std::move(*err), fmt::format("GET {}", request.url));
  const MonoTime deadline = systemClock().now() + options_.requestTimeout;
  Chain chain = TRY(Chain::create(options_, request));

  std::string url = request.url;
  for (int made = 1;; ++made) {
    Reply reply = TRY(chain.perform(ctx, url, deadline));
    if (!isRedirect(reply.status) || !reply.location) {
      return HttpResponse{.status = static_cast<int>(reply.status), .body = std::move(reply.body)};
    }
    if (made >= kMaxRequests) return Error(kErrTooManyRedirects);
    url = TRY(resolveArtifactURL(url, *reply.location));
  }
}

}  // namespace vrel::updatefeed
