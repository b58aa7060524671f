// The receiver's side of the disk: a private staging folder per transfer that disappears with
// everything in it unless the transfer completes, the files being received inside it, and
// renames that never replace what is already there.
#pragma once

#include <string>
#include <string_view>

#include "base/fd.h"
#include "base/result.h"

namespace vrel::clipboardproto {

inline constexpr std::string_view kStagingPrefix = ".incoming-";
inline constexpr std::string_view kFinalPrefix = "copy-";
inline constexpr std::string_view kErrCollision = "clipboard paths collide on this filesystem";

// Renames `from` to `to` unless something exists at `to`, atomically: kErrCollision then,
// and `to` stays as it was.
Result<void> renameNoReplace(const std::string& from, const std::string& to);

// Start-up cleaning of the receive folder `cache`: the staging folders of receptions killed
// before their commit, with everything in them. Only call it where no reception into `cache`
// can be under way. A receive folder that is a link is left alone, as is what cannot be removed.
void removeStagingLeftovers(const std::string& cache);

// ".incoming-<n>" in the receive folder, mode 0700, for one transfer. Removed with its
// contents when the object goes, unless committed.
class StagingFolder {
 public:
  // Creates the receive folder and its missing parents (0700), then the staging folder in it,
  // with an <n> whose "copy-<n>" is free as well.
  static Result<StagingFolder> create(const std::string& cache);
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder();

  const std::string& path() const { return path_; }

  // A new file ".file-<n>.part" of mode 0600 at the top of the folder, open for writing.
  Result<UniqueFd> createPart(std::string& partPath) const;

  // Renames the folder to "copy-<n>" beside it, never over an existing one, and keeps it for
  // good; returns the final path.
  Result<std::string> commit();

 private:
  StagingFolder(std::string cache, std::string number);
  std::string cache_;
  std::string number_;
  std::string path_;  // empty once committed or moved from
};

}  // namespace vrel::clipboardproto
