#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/format.h"
#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "updatefeed/feed.h"
#include "updatefeed/test_signer.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {
namespace {

namespace fs = std::filesystem;
using testing::Signer;

const std::string kArchive = "PK\x03\x04 archive of v2";

size_t entries(const std::string& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

class StageTest : public ::testing::Test {
 protected:
  Manifest manifest(std::string version, std::vector<Artifact> artifacts = {},
                    Duration age = std::chrono::hours(1)) const {
    if (artifacts.empty()) artifacts = {signer.artifact("windows-x64", "files/v2.zip", kArchive)};
    return testing::signedManifest(signer, std::move(version), std::move(artifacts), clock.wallNow() - age);
  }
  // A download as Download leaves it: the archive and its saved manifest beside it.
  void saveDownload(const std::string& receipt, const std::string& archive = kArchive) {
    writeText(archivePath, archive);
    writeText(archivePath + kManifestSuffix, receipt);
  }
  Result<StagedArchive> stage(const std::string& current) {
    return StageVerifiedArchive(testing::testUpdateSettings(), FeedOptions{.clock = &clock, .temporaryFolder = temp.path()},
                                archivePath, "windows-x64", current);
  }

  ManualClock clock;
  const Signer signer = Signer::fixed();
  TempFolder downloads;
  TempFolder temp;
  const std::string archivePath = downloads.path() + "/update.zip";
};

TEST_F(StageTest, CopiesTheVerifiedArchiveToAPrivateFolder) {
  saveDownload(serializeManifest(manifest(" 2.0.0\t")));
  auto staged = stage("1.9.3");
  ASSERT_TRUE(staged) << staged.error().text();
  EXPECT_EQ(staged->version(), "2.0.0");
  const fs::path copy = staged->path();
  EXPECT_EQ(copy.filename(), "update.zip");
  EXPECT_EQ(copy.parent_path().parent_path(), temp.path());
  EXPECT_TRUE(copy.parent_path().filename().string().starts_with("vrel-verified-"));
  EXPECT_EQ(readText(copy), kArchive);
  expectMode(copy.parent_path(), 0700);
  EXPECT_EQ(entries(copy.parent_path().string()), 1u);

  staged->cleanup();
  EXPECT_EQ(entries(temp.path()), 0u);
  {
    auto again = stage("1.9.3");
    ASSERT_TRUE(again);
    EXPECT_EQ(entries(temp.path()), 1u);
  }
  EXPECT_EQ(entries(temp.path()), 0u);
}

TEST_F(StageTest, RefusesWhatCannotBeInstalledAndStagesNothing) {
  Manifest edited = manifest("2.0.0");
  edited.notes = "edited after the download";
  Manifest expired = manifest("2.0.0", {}, std::chrono::days(8));
  expired.expiresAt = formatTime(clock.wallNow() - std::chrono::days(1));
  signer.signManifest(expired);
  const std::string v2 = serializeManifest(manifest("2.0.0"));
  struct Case {
    const char* name;
    std::string receipt;
    std::string archive;
    std::string current;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the installed version", v2, kArchive, "2.0.0", kErrRollbackRefused},
      {"an older version", v2, kArchive, "2.0.1", kErrRollbackRefused},
      {"a pre-release of the installed version", serializeManifest(manifest("2.0.0-rc.1")), kArchive, "2.0.0",
       kErrRollbackRefused},
      {"installed version not trimmed", v2, kArchive, " 1.0.0", kErrRollbackRefused},
      {"installed version with a v", v2, kArchive, "v1.0.0", kErrRollbackRefused},
      {"expired saved manifest", serializeManifest(expired), kArchive, "1.0.0", kErrNotTrusted},
      {"saved manifest edited", serializeManifest(edited), kArchive, "1.0.0", kErrNotTrusted},
      {"saved manifest signed by another key",
       serializeManifest(testing::signedManifest(Signer::other(), "2.0.0", manifest("2.0.0").artifacts,
                                                 clock.wallNow())),
       kArchive, "1.0.0", kErrNotTrusted},
      {"trailing data", v2 + "\n{}", kArchive, "1.0.0", kErrInvalidReceipt},
      {"unknown key", R"({"schema":1,"receipt":true})", kArchive, "1.0.0", R"(json: unknown field "receipt")"},
      {"empty saved manifest", "", kArchive, "1.0.0", kErrFileTypeOrSize},
      {"archive altered", v2, "pK" + kArchive.substr(2), "1.0.0", kErrArtifactSHA256},
      {"archive signed by another key",
       serializeManifest(manifest("2.0.0", {Signer::other().artifact("windows-x64", "v2.zip", kArchive)})), kArchive,
       "1.0.0", kErrArtifactRejected},
      {"no artifact for the platform",
       serializeManifest(manifest("2.0.0", {signer.artifact("windows-arm64", "v2.zip", kArchive)})), kArchive, "1.0.0",
       "manifest has no artifact for windows-x64"},
      {"empty archive", v2, "", "1.0.0", kErrFileTypeOrSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    saveDownload(c.receipt, c.archive);
    const auto staged = stage(c.current);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text(), c.error);
    EXPECT_EQ(entries(temp.path()), 0u);
  }

  fs::remove(archivePath);
  EXPECT_TRUE(stage("1.0.0").error().is(kNotExist));
  fs::remove(archivePath + kManifestSuffix);
  writeText(archivePath, kArchive);
  EXPECT_TRUE(stage("1.0.0").error().is(kNotExist));
}

}  // namespace
}  // namespace vrel::updatefeed
