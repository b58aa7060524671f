#include <filesystem>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/utf8_path.h"
#include "unicode/unicode.h"
#include "updatefeed/feed.h"
#include "updatefeed/texts.h"
#include "updatefeed/update_files.h"
#include "updatefeed/verify.h"
#include "updatefeed/version.h"

namespace vrel::updatefeed {
namespace {

namespace fs = std::filesystem;

constexpr char kStagingFolderPrefix[] = "vrel-verified-";

}  // namespace

StagedArchive::StagedArchive(std::string folder, std::string version)
    : folder_(std::move(folder)), version_(std::move(version)) {}

StagedArchive::StagedArchive(StagedArchive&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), version_(std::move(other.version_)) {}

StagedArchive& StagedArchive::operator=(StagedArchive&& other) noexcept {
  if (this != &other) {
    cleanup();
    folder_ = std::exchange(other.folder_, {});
    version_ = std::move(other.version_);
  }
  return *this;
}

StagedArchive::~StagedArchive() { cleanup(); }

std::string StagedArchive::path() const { return pathText(utf8Path(folder_) / "update.zip"); }

void StagedArchive::cleanup() {
  if (folder_.empty()) return;
  std::error_code ignored;
  fs::remove_all(utf8Path(folder_), ignored);
  folder_.clear();
}

Result<StagedArchive> StageVerifiedArchive(const UpdateSettings& settings, const FeedOptions& options,
                                           const std::string& archivePath, const std::string& platform,
                                           const std::string& currentVersion) {
  const std::string receipt = TRY(readBoundedFile(archivePath + kManifestSuffix, MaxManifestBytes));
  const DecodedManifest decoded = TRY(decodeManifest(receipt));
  if (decoded.trailingData) return Error(kErrInvalidReceipt);
  const Manifest& manifest = decoded.manifest;
  const std::string key = TRY(trustedManifest(settings, manifest, options.clock->wallNow()));
  const std::string version(unicode::trimSpace(manifest.version));
  if (!isPreviewVersion(currentVersion) || CompareVersions(version, currentVersion) <= 0) {
    return Error(kErrRollbackRefused);
  }
  const Artifact artifact = TRY(FindArtifact(platform, manifest));
  const std::string archive = TRY(readBoundedFile(archivePath, MaxArtifactBytes));
  TRY(VerifyArtifact(archive, key, artifact));

  StagedArchive staged(TRY(makeTemporaryFolder(kStagingFolderPrefix, options.temporaryFolder)), version);
  TRY(writeAtomic(staged.path(), archive));  // on failure the folder goes with `staged`
  return staged;
}

}  // namespace vrel::updatefeed
