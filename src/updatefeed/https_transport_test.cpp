#include "updatefeed/https_transport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "net/net_testing.h"
#include "net/test_certificate.h"
#include "updatefeed/feed.h"
#include "updatefeed/https_test_server.h"
#include "updatefeed/test_signer.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {
namespace {

namespace fs = std::filesystem;
using net::testing::TestCertificate;
using testing::HttpsTestServer;
using testing::ScriptedResponse;
using testing::Signer;

constexpr char kHost[] = "updates.vrel.test";
constexpr char kManifestPath[] = "/vrel-sync/updates/v2/manifest.json";
constexpr char kManifestURL[] = "https://updates.vrel.test/vrel-sync/updates/v2/manifest.json";
constexpr char kArchivePath[] = "/vrel-sync/updates/v2/files/v2.zip";
const std::string kArchive = "PK\x03\x04 archive of v2 " + std::string(4096, 'z');

const TestCertificate& authority() {
  static const TestCertificate cert = net::testing::makeTestAuthority("Vrel test update authority");
  return cert;
}
const TestCertificate& serverCertificate() {
  static const TestCertificate cert = net::testing::makeServerCertificate(authority(), {kHost});
  return cert;
}

std::vector<std::string> entriesUnder(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
  return names;
}

Duration since(MonoTime start) { return systemClock().now() - start; }

class HttpsFeedTest : public ::testing::Test {
 protected:
  HttpsFeedTest() { std::ofstream(caFile) << authority().pem; }

  HttpsOptions options() const {
    return HttpsOptions{.caFile = caFile, .routes = {{.host = kHost, .address = server->address()}}};
  }
  Manifest manifest(std::string version, std::vector<Artifact> artifacts, const Signer& by = Signer::fixed()) const {
    return testing::signedManifest(by, std::move(version), std::move(artifacts), clock.wallNow() - std::chrono::hours(1));
  }
  Manifest v2() const { return manifest("2.0.0", {signer.artifact("windows-x64", "files/v2.zip", kArchive)}); }
  void publish(const Manifest& m) { server->route(kManifestPath, {.body = serializeManifest(m)}); }
  Result<Manifest> fetch(const std::string& url, HttpsOptions with) const {
    HttpsTransport transport(std::move(with));
    return Feed(testing::testUpdateSettings(), transport, FeedOptions{.clock = &clock}).FetchManifest(ctx, url);
  }
  Result<Manifest> fetch(const std::string& url) const { return fetch(url, options()); }

  net::testing::TestBound bound{60s};
  TempFolder dir;
  const std::string caFile = dir.path() + "/ca.pem";
  std::unique_ptr<HttpsTestServer> server = std::make_unique<HttpsTestServer>(serverCertificate());
  ManualClock clock;
  const Signer signer = Signer::fixed();
  const Context ctx = Context::background();
};

TEST_F(HttpsFeedTest, CheckFindsTheManifestOnTheUpdateHost) {
  publish(v2());
  HttpsTransport transport(options());
  const Feed feed(testing::testUpdateSettings(), transport, FeedOptions{.clock = &clock});

  const auto newer = feed.Check(ctx, "", "1.4.0", "windows-x64");
  ASSERT_TRUE(newer) << newer.error().text();
  EXPECT_TRUE(newer->available);
  EXPECT_EQ(newer->version, "2.0.0");
  EXPECT_EQ(newer->manifestURL, kManifestURL);
  EXPECT_EQ(newer->artifact, v2().artifacts[0]);

  const auto same = feed.Check(ctx, "", "2.0.0", "windows-x64");
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_FALSE(same->available);

  const auto otherPlatform = feed.Check(ctx, "", "1.4.0", "windows-arm64");
  ASSERT_FALSE(otherPlatform);
  EXPECT_EQ(otherPlatform.error().text(), "manifest has no artifact for windows-arm64");

  // The manifest request carries no headers of the feed's own.
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, kManifestPath);
    EXPECT_EQ(request.header("Host"), kHost);
    EXPECT_EQ(request.header("X-Vrel-Download"), std::nullopt);
    EXPECT_EQ(request.header("User-Agent"), std::nullopt);
  }
}

TEST_F(HttpsFeedTest, ManifestAnswersThatTheFeedRefuses) {
  const std::string valid = serializeManifest(v2());
  std::string padded = valid;
  padded.resize(MaxManifestBytes, ' ');
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string error;  // empty: fetched
  };
  const std::vector<Case> cases = {
      {"padded to the limit", {.body = padded}, ""},
      {"not found", {.status = 404, .body = "missing"}, "update server returned HTTP 404"},
      {"server error", {.status = 500}, "update server returned HTTP 500"},
      {"one byte over the limit", {.body = padded + " "}, kErrManifestTooLarge},
      {"far over the limit", {.body = padded + std::string(8 * MaxManifestBytes, ' ')}, kErrManifestTooLarge},
      {"second value", {.body = valid + " {}"}, kErrTrailingData},
      {"not JSON", {.body = "<html>"}, "decode update manifest: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->route(kManifestPath, c.response);
    const auto fetched = fetch(kManifestURL);
    if (c.error.empty()) {
      ASSERT_TRUE(fetched) << fetched.error().text();
      EXPECT_EQ(*fetched, v2());
    } else {
      ASSERT_FALSE(fetched);
      EXPECT_EQ(fetched.error().text().substr(0, c.error.size()), c.error);
    }
  }
}

TEST_F(HttpsFeedTest, RedirectsAreCountedAndCheckedBeforeTheyAreFollowed) {
  publish(v2());
  const std::string base = "https://updates.vrel.test";
  const std::string loopback = fmt::format("https://127.0.0.1:{}{}", server->port(), kManifestPath);
  server->route("/one", testing::redirectTo(kManifestPath, 301));
  server->route("/two", testing::redirectTo("one?from=two", 307));
  server->route("/three", testing::redirectTo(base + "/two", 308));
  server->route("/to-private", testing::redirectTo("https://10.0.0.5/manifest.json"));
  server->route("/to-http", testing::redirectTo(fmt::format("http://{}{}", kHost, kManifestPath), 303));
  server->route("/to-loopback", testing::redirectTo(loopback));
  server->route("/nowhere", {.status = 302});
  struct Case {
    const char* name;
    std::string path;
    std::string error;  // empty: fetched
    size_t requests;    // that reached the server
  };
  const std::vector<Case> cases = {
      {"one redirect", "/one", "", 2},
      {"two redirects", "/two", "", 3},
      {"three redirects", "/three", kErrTooManyRedirects, 3},
      {"to a private address", "/to-private", kErrLocalServer, 1},
      {"to plain http", "/to-http", kErrURLRule, 1},
      {"to the loopback address of the server", "/to-loopback", kErrLocalServer, 1},
      {"without a target", "/nowhere", "update server returned HTTP 302", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = server->requests().size();
    const auto fetched = fetch(base + c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(fetched) << fetched.error().text();
    } else {
      ASSERT_FALSE(fetched);
      EXPECT_EQ(fetched.error().text(), c.error);
    }
    EXPECT_EQ(server->requests().size() - before, c.requests);
  }
  EXPECT_EQ(server->requests()[3].target, "/one?from=two");

  // A URL that names the loopback address is refused as written, before any connection.
  const int connections = server->connections();
  EXPECT_EQ(fetch(loopback).error().text(), kErrLocalServer);
  EXPECT_EQ(server->connections(), connections);
}

TEST_F(HttpsFeedTest, OnlyTheTestAuthorityAndTheRightNameAreTrusted) {
  publish(v2());
  ASSERT_TRUE(fetch(kManifestURL));

  struct Case {
    const char* name;
    TestCertificate certificate;
    bool withTestAuthority;
  };
  const TestCertificate otherAuthority = net::testing::makeTestAuthority("Other authority");
  const std::vector<Case> cases = {
      {"a certificate of another authority", net::testing::makeServerCertificate(otherAuthority, {kHost}), true},
      {"a certificate for another name", net::testing::makeServerCertificate(authority(), {"mirror.vrel.test"}), true},
      {"a self-signed certificate", net::testing::makeTestCertificate(kHost), true},
      {"the system trust store", serverCertificate(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server = std::make_unique<HttpsTestServer>(c.certificate);
    publish(v2());
    HttpsOptions with = options();
    if (!c.withTestAuthority) with.caFile.clear();
    const auto fetched = fetch(kManifestURL, with);
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().text().starts_with(fmt::format("GET {}: ", kManifestURL))) << fetched.error().text();
    EXPECT_EQ(server->connections(), 1);
    EXPECT_TRUE(server->requests().empty());
  }
}

TEST_F(HttpsFeedTest, ANameThatLeadsToALocalAddressIsNotConnected) {
  publish(v2());
  HttpsOptions with = options();
  with.routes.push_back({.host = "rebound.vrel.test", .address = server->address(), .allowLocal = false});
  server->route("/rebound", testing::redirectTo("https://rebound.vrel.test/vrel-sync/updates/v2/manifest.json"));

  EXPECT_EQ(fetch("https://rebound.vrel.test/vrel-sync/updates/v2/manifest.json", with).error().text(),
            kErrLocalServer);
  EXPECT_EQ(server->connections(), 0);
  EXPECT_EQ(fetch("https://updates.vrel.test/rebound", with).error().text(), kErrLocalServer);
  EXPECT_EQ(server->connections(), 1);
}

TEST_F(HttpsFeedTest, OneTimeLimitCoversRedirectsAndTheWholeBody) {
  const std::string valid = serializeManifest(v2());
  const std::string padded = valid + std::string(4000, ' ');
  const Duration limit = 1500ms;
  HttpsOptions with = options();
  with.requestTimeout = limit;
  struct Case {
    const char* name;
    ScriptedResponse first;
    ScriptedResponse second;
  };
  const std::vector<Case> cases = {
      {"slow body", {.body = padded, .chunkSize = 64, .pause = 100ms}, {}},
      {"slow redirects", {.status = 302, .headers = {{"Location", "/slow/2"}}, .delay = 900ms}, {.body = valid, .delay = 900ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->route("/slow/1", c.first);
    server->route("/slow/2", c.second);
    const MonoTime start = systemClock().now();
    const auto fetched = fetch("https://updates.vrel.test/slow/1", with);
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().is(kTimedOut)) << fetched.error().text();
    EXPECT_GE(since(start), limit - 100ms);
    EXPECT_LT(since(start), 10s);
  }
}

TEST_F(HttpsFeedTest, TheCallersContextEndsARequestAtOnce) {
  // Far longer than the request's own limit.
  server->route("/stalled", {.body = std::string(1000, ' '), .chunkSize = 1, .pause = 1s});
  HttpsTransport transport(options());
  const HttpRequest request{.url = "https://updates.vrel.test/stalled", .readLimit = 2000};

  CancelSource cancel(ctx);
  std::jthread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel.cancel();
  });
  MonoTime start = systemClock().now();
  const auto cancelled = transport.get(cancel.context(), request);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(kCancelled)) << cancelled.error().text();
  EXPECT_LT(since(start), 3s);

  CancelSource bounded(ctx, Deadline::after(systemClock(), 300ms));
  start = systemClock().now();
  const auto expired = transport.get(bounded.context(), request);
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().is(kDeadlineExceeded)) << expired.error().text();
  EXPECT_LT(since(start), 3s);
}

TEST_F(HttpsFeedTest, DownloadFetchesTheArchiveBesideTheManifest) {
  publish(v2());
  server->route(kArchivePath, {.body = kArchive});
  HttpsTransport transport(options());
  const Feed feed(testing::testUpdateSettings(), transport, FeedOptions{.clock = &clock});
  const std::string destination = dir.path() + "/downloads/update.zip";

  const auto artifact = feed.Download(ctx, kManifestURL, "windows-x64", destination);
  ASSERT_TRUE(artifact) << artifact.error().text();
  EXPECT_EQ(readText(destination), kArchive);
  EXPECT_EQ(readText(destination + ".manifest.json"), serializeManifest(v2()));

  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, kManifestPath);
  EXPECT_EQ(requests[0].header("X-Vrel-Download"), std::nullopt);
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
  // The relative artifact URL, resolved against the manifest's.
  EXPECT_EQ(requests[1].target, kArchivePath);
  EXPECT_EQ(requests[1].header("X-Vrel-Download"), "update");
  EXPECT_EQ(requests[1].header("User-Agent"), "Vrel-Dariro-Updater/1");
}

TEST_F(HttpsFeedTest, AFailedDownloadLeavesNothingAtTheDestination) {
  const std::string flipped = "pK" + kArchive.substr(2);
  struct Case {
    const char* name;
    Manifest manifest;
    ScriptedResponse archive;
    std::string error;  // the start of the error text
  };
  const std::vector<Case> cases = {
      {"archive not found", v2(), {.status = 404}, "artifact server returned HTTP 404"},
      {"archive longer than its size", v2(), {.body = kArchive + std::string(1 << 20, '!')},
       fmt::format("artifact size mismatch: expected {}, got {}", kArchive.size(), kArchive.size() + 1)},
      {"archive shorter than its size", v2(), {.body = kArchive.substr(1)},
       fmt::format("artifact size mismatch: expected {}, got {}", kArchive.size(), kArchive.size() - 1)},
      {"archive with another digest", v2(), {.body = flipped}, kErrArtifactSHA256},
      {"archive signed by another key",
       manifest("2.0.0", {Signer::other().artifact("windows-x64", "files/v2.zip", kArchive)}), {.body = kArchive},
       kErrArtifactRejected},
      {"server closing early", v2(), {.body = kArchive, .closeAfter = 100},
       fmt::format("GET https://{}{}: ", kHost, kArchivePath)},
      {"manifest expired during the download", v2(),
       {.body = kArchive, .beforeSending = [this] { clock.advance(std::chrono::days(7)); }}, kErrNotTrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.manifest);
    server->route(kArchivePath, c.archive);
    HttpsTransport transport(options());
    const Feed feed(testing::testUpdateSettings(), transport, FeedOptions{.clock = &clock});
    const std::string folder = dir.path() + "/" + c.name;

    const auto artifact = feed.Download(ctx, kManifestURL, "windows-x64", folder + "/update.zip");
    ASSERT_FALSE(artifact);
    EXPECT_EQ(artifact.error().text().substr(0, c.error.size()), c.error) << artifact.error().text();
    EXPECT_EQ(entriesUnder(folder), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vrel::updatefeed
