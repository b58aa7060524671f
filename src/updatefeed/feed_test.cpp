#include "updatefeed/feed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/format.h"
#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "updatefeed/fake_transport.h"
#include "updatefeed/test_signer.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {
namespace {

namespace fs = std::filesystem;
using testing::FakeTransport;
using testing::Signer;

constexpr char kManifestURL[] = "https://updates.vrel.test/vrel-sync/updates/v2/manifest.json";
constexpr char kArchiveURL[] = "https://updates.vrel.test/vrel-sync/updates/v2/files/v2.zip";
const std::string kArchive = "PK\x03\x04 archive of v2";

std::vector<std::string> entriesUnder(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FeedTest : public ::testing::Test {
 protected:
  Manifest manifest(std::string version, std::vector<Artifact> artifacts, const Signer& by = Signer::fixed()) const {
    return testing::signedManifest(by, std::move(version), std::move(artifacts), clock.wallNow() - std::chrono::hours(1));
  }
  Manifest v2() const { return manifest("2.0.0", {signer.artifact("windows-x64", "files/v2.zip", kArchive)}); }
  void publish(const Manifest& m) { transport.serve(kManifestURL, serializeManifest(m)); }
  Feed feed(UpdateSettings settings = testing::testUpdateSettings()) {
    return Feed(std::move(settings), transport, FeedOptions{.clock = &clock});
  }

  ManualClock clock;
  FakeTransport transport;
  const Signer signer = Signer::fixed();
  const Context ctx = Context::background();
  TempFolder dir;
};

TEST_F(FeedTest, FetchManifestTakesOnlyATrustedValidManifest) {
  const std::string valid = serializeManifest(v2());
  Manifest expired = v2();
  expired.publishedAt = formatTime(clock.wallNow() - std::chrono::days(8));
  expired.expiresAt = formatTime(clock.wallNow() - std::chrono::days(1));
  signer.signManifest(expired);
  std::string padded = valid;
  padded.resize(MaxManifestBytes, ' ');

  struct Case {
    const char* name;
    FakeTransport::Route route;
    std::string error;  // empty: fetched
  };
  const std::vector<Case> cases = {
      {"valid", {.body = valid}, ""},
      {"padded to the limit", {.body = padded}, ""},
      {"not found", {.status = 404}, "update server returned HTTP 404"},
      {"server error", {.status = 503}, "update server returned HTTP 503"},
      {"one byte over the limit", {.body = padded + " "}, kErrManifestTooLarge},
      {"second value", {.body = valid + "{}"}, kErrTrailingData},
      {"unknown key", {.body = R"({"schema":1,"mirror":"x"})"}, R"(decode update manifest: json: unknown field "mirror")"},
      {"empty body", {.body = ""}, "decode update manifest: unexpected end of JSON input"},
      {"signed by another key", {.body = serializeManifest(manifest("2.0.0", v2().artifacts, Signer::other()))},
       kErrNotTrusted},
      {"expired", {.body = serializeManifest(expired)}, kErrNotTrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport.serve(kManifestURL, c.route);
    const auto fetched = feed().FetchManifest(ctx, kManifestURL);
    if (c.error.empty()) {
      ASSERT_TRUE(fetched) << fetched.error().text();
      EXPECT_EQ(*fetched, v2());
    } else {
      ASSERT_FALSE(fetched);
      EXPECT_EQ(fetched.error().text(), c.error);
    }
  }
  ASSERT_FALSE(transport.requests.empty());
  EXPECT_TRUE(transport.requests.back().headers.empty());
  EXPECT_EQ(transport.requests.back().readLimit, 1'048'577u);

  // A URL the rules refuse is never requested.
  transport.requests.clear();
  EXPECT_EQ(feed().FetchManifest(ctx, "http://updates.vrel.test/m.json").error().text(), kErrURLRule);
  EXPECT_EQ(feed().FetchManifest(ctx, "https://10.0.0.5/m.json").error().text(), kErrLocalServer);
  EXPECT_TRUE(transport.requests.empty());
}

TEST_F(FeedTest, CheckComparesTheSignedVersionWithTheInstalledOne) {
  Manifest spaced = manifest(" 2.0.0\n", v2().artifacts);
  spaced.notes = "Corrections";
  signer.signManifest(spaced);
  publish(spaced);
  const auto newer = feed().Check(ctx, "/data", "1.9.0", "windows-x64");
  ASSERT_TRUE(newer) << newer.error().text();
  EXPECT_TRUE(newer->available);
  EXPECT_EQ(newer->currentVersion, "1.9.0");
  EXPECT_EQ(newer->version, "2.0.0");
  EXPECT_EQ(newer->notes, "Corrections");
  EXPECT_EQ(newer->manifestURL, kManifestURL);
  EXPECT_EQ(newer->artifact, v2().artifacts[0]);

  for (const char* installed : {"2.0.0", "v2.0.0", "2.0.1"}) {
    SCOPED_TRACE(installed);
    const auto same = feed().Check(ctx, "", installed, "windows-x64");
    ASSERT_TRUE(same) << same.error().text();
    EXPECT_FALSE(same->available);
  }

  // A manifest without the platform fails, whatever its version.
  EXPECT_EQ(feed().Check(ctx, "", "1.0.0", "windows-arm64").error().text(), "manifest has no artifact for windows-arm64");
  transport.serve(kManifestURL, FakeTransport::Route{.status = 404});
  EXPECT_EQ(feed().Check(ctx, "", "1.0.0", "windows-x64").error().text(), "update server returned HTTP 404");

  transport.requests.clear();
  UpdateSettings noHost = testing::testUpdateSettings();
  noHost.updateHost.clear();
  EXPECT_EQ(feed(noHost).Check(ctx, "", "1.0.0", "windows-x64").error().text(), kErrServiceUnavailable);
  EXPECT_TRUE(transport.requests.empty());
}

TEST_F(FeedTest, DownloadWritesTheVerifiedArchiveAndItsManifest) {
  publish(v2());
  transport.serve(kArchiveURL, kArchive);
  const std::string destination = dir.path() + "/downloads/v2/update.zip";

  const auto artifact = feed().Download(ctx, kManifestURL, "windows-x64", destination);
  ASSERT_TRUE(artifact) << artifact.error().text();
  EXPECT_EQ(*artifact, v2().artifacts[0]);

  ASSERT_EQ(transport.requests.size(), 2u);
  const HttpRequest& archiveRequest = transport.requests[1];
  EXPECT_EQ(archiveRequest.url, kArchiveURL);
  EXPECT_EQ(archiveRequest.headers, (std::vector<std::pair<std::string, std::string>>{
                                        {"X-Vrel-Download", "update"}, {"User-Agent", "Vrel-Dariro-Updater/1"}}));
  EXPECT_EQ(archiveRequest.readLimit, kArchive.size() + 1);

  EXPECT_EQ(readText(destination), kArchive);
  EXPECT_EQ(readText(destination + ".manifest.json"), serializeManifest(v2()));
  EXPECT_EQ(entriesUnder(dir.path() + "/downloads/v2"), (std::vector<std::string>{"update.zip", "update.zip.manifest.json"}));
  expectMode(dir.path() + "/downloads", 0700);
}

TEST_F(FeedTest, AFailedDownloadLeavesNothingAtTheDestination) {
  const std::string otherURL = "https://updates.vrel.test/vrel-sync/updates/v2/other.zip";
  const std::string privateURL = "https://10.0.0.5/v2.zip";
  struct Case {
    const char* name;
    Manifest manifest;
    std::string archiveURL;
    FakeTransport::Route archive;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"archive not found", v2(), otherURL, {.body = kArchive}, "artifact server returned HTTP 404"},
      {"archive refused by the server", v2(), kArchiveURL, {.status = 403}, "artifact server returned HTTP 403"},
      {"archive one byte longer", v2(), kArchiveURL, {.body = kArchive + "!"},
       fmt::format("artifact size mismatch: expected {}, got {}", kArchive.size(), kArchive.size() + 1)},
      {"archive with a flipped byte", v2(), kArchiveURL, {.body = "pK" + kArchive.substr(2)}, kErrArtifactSHA256},
      {"archive signed by another key",
       manifest("2.0.0", {Signer::other().artifact("windows-x64", "files/v2.zip", kArchive)}), kArchiveURL,
       {.body = kArchive}, kErrArtifactRejected},
      {"artifact at a private address", manifest("2.0.0", {signer.artifact("windows-x64", privateURL, kArchive)}),
       privateURL, {.body = kArchive}, kErrLocalServer},
      {"no artifact for the platform", manifest("2.0.0", {signer.artifact("windows-arm64", "files/v2.zip", kArchive)}),
       kArchiveURL, {.body = kArchive}, "manifest has no artifact for windows-x64"},
      // Last: it moves the clock.
      {"manifest expired during the download", v2(), kArchiveURL,
       {.body = kArchive, .whileSending = [this] { clock.advance(std::chrono::days(7)); }}, kErrNotTrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = FakeTransport();
    publish(c.manifest);
    transport.serve(c.archiveURL, c.archive);
    const std::string folder = dir.path() + "/" + c.name;
    const auto artifact = feed().Download(ctx, kManifestURL, "windows-x64", folder + "/update.zip");
    ASSERT_FALSE(artifact);
    EXPECT_EQ(artifact.error().text(), c.error);
    EXPECT_EQ(entriesUnder(folder), std::vector<std::string>{});
    for (const HttpRequest& r : transport.requests) EXPECT_EQ(r.url.find("10.0.0.5"), std::string::npos);
  }
}

TEST_F(FeedTest, AFailedManifestWriteTakesTheArchiveBack) {
  publish(v2());
  transport.serve(kArchiveURL, kArchive);
  const std::string destination = dir.path() + "/update.zip";
  fs::create_directory(destination + ".manifest.json");

  const auto artifact = feed().Download(ctx, kManifestURL, "windows-x64", destination);
  ASSERT_FALSE(artifact);
  EXPECT_EQ(artifact.error().cleaned().rfind("rename: ", 0), 0u) << artifact.error().text();
  EXPECT_EQ(entriesUnder(dir.path()), std::vector<std::string>{"update.zip.manifest.json"});
}

}  // namespace
}  // namespace vrel::updatefeed
