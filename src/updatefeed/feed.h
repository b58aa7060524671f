// The update feed's operations: fetching and checking the manifest, downloading an archive
// with its saved manifest, and staging a downloaded archive again just before it is installed.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "updatefeed/manifest.h"
#include "updatefeed/settings.h"
#include "updatefeed/transport.h"

namespace vrel::updatefeed {

// A private verified copy of an archive; its folder goes with cleanup() or with the object.
class StagedArchive {
 public:
  StagedArchive(std::string folder, std::string version);
  StagedArchive(StagedArchive&& other) noexcept;
  StagedArchive& operator=(StagedArchive&& other) noexcept;
  ~StagedArchive();

  // The copy: "update.zip" in a fresh private "vrel-verified-" folder.
  std::string path() const;
  // The signed manifest's version, trimmed.
  const std::string& version() const { return version_; }
  // Removes the copy's folder with everything in it.
  void cleanup();

 private:
  std::string folder_;
  std::string version_;
};

struct FeedOptions {
  const Clock* clock = &systemClock();  // its wall time judges validity
  std::string temporaryFolder{};        // for staged copies; empty: the system's
};

// Verifies a downloaded archive and its saved manifest again (keys and dates included),
// refuses the same or an older version than `currentVersion`, and copies the archive
// to a private folder so that what is installed is what was verified. Local files only:
// no request is made.
Result<StagedArchive> StageVerifiedArchive(const UpdateSettings& settings, const FeedOptions& options,
                                           const std::string& archivePath, const std::string& platform,
                                           const std::string& currentVersion);

class Feed {
 public:
  Feed(UpdateSettings settings, Transport& transport, FeedOptions options = {});

  // A manifest from `manifestURL` that a trusted key accepts and that is valid now.
  Result<Manifest> FetchManifest(const Context& ctx, const std::string& manifestURL) const;

  // The first candidate URL whose manifest verifies and lists `platform`. `dataDir` is
  // accepted for the callers' sake and not used.
  Result<CheckResult> Check(const Context& ctx, const std::string& dataDir, const std::string& currentVersion,
                            const std::string& platform) const;

  // Fetches the manifest again, downloads and verifies its archive for `platform`, and
  // writes it to `destination` with the manifest beside it (destination + ".manifest.json").
  // A failure leaves neither file at the destination.
  Result<Artifact> Download(const Context& ctx, const std::string& manifestURL, const std::string& platform,
                            const std::string& destination) const;

 private:
  WallTime now() const { return options_.clock->wallNow(); }

  UpdateSettings settings_;
  Transport& transport_;
  FeedOptions options_;
};

}  // namespace vrel::updatefeed
