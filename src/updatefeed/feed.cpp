#include "updatefeed/feed.h"

#include <filesystem>

#include <fmt/format.h>

#include "base/files.h"
#include "base/utf8_path.h"
#include "unicode/unicode.h"
#include "updatefeed/texts.h"
#include "updatefeed/update_files.h"
#include "updatefeed/url.h"
#include "updatefeed/verify.h"
#include "updatefeed/version.h"

namespace vrel::updatefeed {

Feed::Feed(UpdateSettings settings, Transport& transport, FeedOptions options)
    : settings_(std::move(settings)), transport_(transport), options_(std::move(options)) {}

Result<Manifest> Feed::FetchManifest(const Context& ctx, const std::string& manifestURL) const {
  TRY(ValidateURL(manifestURL));
  const HttpResponse response =
      TRY(transport_.get(ctx, HttpRequest{.url = manifestURL, .readLimit = MaxManifestBytes + 1}));
  if (response.status != 200) return Error(fmt::format("update server returned HTTP {}", response.status));
  if (response.body.size() > MaxManifestBytes) return Error(kErrManifestTooLarge);
  auto decoded = decodeManifest(response.body);
  if (!decoded) return wrap(std::move(decoded).error(), kDecodeManifest);
  if (decoded->trailingData) return Error(kErrTrailingData);
  TRY(trustedManifest(settings_, decoded->manifest, now()));
  return std::move(decoded->manifest);
}

Result<CheckResult> Feed::Check(const Context& ctx, const std::string& /*dataDir*/, const std::string& currentVersion,
                                const std::string& platform) const {
  Error last(kErrServiceUnavailable);
  for (const std::string& url : CandidateURLs(settings_)) {
    auto manifest = FetchManifest(ctx, url);
    if (!manifest) {
      last = std::move(manifest).error();
      continue;
    }
    auto artifact = FindArtifact(platform, *manifest);
    if (!artifact) {
      last = std::move(artifact).error();
      continue;
    }
    const std::string version(unicode::trimSpace(manifest->version));
    return CheckResult{
        .available = CompareVersions(version, currentVersion) > 0,
        .currentVersion = currentVersion,
        .version = version,
        .notes = manifest->notes,
        .manifestURL = url,
        .artifact = *std::move(artifact),
    };
  }
  return last;
}

Result<Artifact> Feed::Download(const Context& ctx, const std::string& manifestURL, const std::string& platform,
                                const std::string& destination) const {
  const Manifest manifest = TRY(FetchManifest(ctx, manifestURL));
  Artifact artifact = TRY(FindArtifact(platform, manifest));
  const std::string archiveURL = TRY(resolveArtifactURL(manifestURL, artifact.url));
  const HttpResponse response = TRY(transport_.get(
      ctx, HttpRequest{
               .url = archiveURL,
               .headers = {{"X-Vrel-Download", "update"}, {"User-Agent", "Vrel-Dariro-Updater/1"}},
               .readLimit = static_cast<size_t>(artifact.size) + 1,
           }));
  if (response.status != 200) return Error(fmt::format("artifact server returned HTTP {}", response.status));
  // The manifest may have expired while the archive arrived.
  const std::string key = TRY(trustedManifest(settings_, manifest, now()));
  TRY(VerifyArtifact(response.body, key, artifact));

  const std::filesystem::path folder = utf8Path(destination).parent_path();
  if (!folder.empty()) TRY(makeFolders(pathText(folder), 0700));
  TRY(writeAtomic(destination, response.body));
  if (auto saved = writeAtomic(destination + kManifestSuffix, serializeManifest(manifest)); !saved) {
    (void)removeFile(destination);
    return std::move(saved).error();
  }
  return artifact;
}

}  // namespace vrel::updatefeed
