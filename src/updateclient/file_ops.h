// Replacing installed files: a staged copy renamed into place, retried while the destination
// is held by another process. The two operations that can meet such a hold go through a seam,
// so tests can hold a file; the retries run on the context's clock.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace vrel::updateclient {

inline constexpr auto kReplaceRetryLimit = std::chrono::seconds(20);
inline constexpr auto kReplaceRetryPause = std::chrono::milliseconds(200);
inline constexpr char kStagedSuffix[] = ".update";

class FileOps {
 public:
  virtual ~FileOps() = default;
  // Removes a file; kNotExist when there is none.
  virtual Result<void> removeFile(const std::string& path) const;
  // Renames `from` over `to`, replacing it in one step.
  virtual Result<void> renameFile(const std::string& from, const std::string& to) const;
  // Gives the file `from` a second name `to`, which must not exist.
  virtual Result<void> linkFile(const std::string& from, const std::string& to) const;
};

// The operations of the system itself.
const FileOps& systemFileOps();

// The mode of an installed or extracted file named `fileName`: a program keeps its execute
// bit, for its owner only (0700); any other file is 0600.
mode_t installedMode(std::string_view fileName);

// Copies `source` to destination + ".update" (installedMode, flushed to disk), then moves it over
// `destination` by a rename, which replaces it in one step; only when that fails, removes
// the destination first and renames again. A failing attempt is repeated every 200 ms for
// 20 s, then the staged file is removed and the error is "remove locked destination <name>:
// <cause>" or "rename staged file <name>: <cause>" (the destination's file name).
Result<void> copyFile(const Context& ctx, const FileOps& ops, const std::string& source,
                      const std::string& destination);

// Puts the backup copy `backup` back at `destination` as copyFile would, without room for
// another copy: a second link to the backup, with the installed mode, is renamed into place.
// Where no second link can be made, the destination is removed first, so that the copy has
// its space.
Result<void> restoreFile(const Context& ctx, const FileOps& ops, const std::string& backup,
                         const std::string& destination);

// Copies `source` to `destination`, which it replaces, as a new file of `mode` flushed to
// disk; nothing of the copy is left on failure.
Result<void> writeCopy(const std::string& source, const std::string& destination, mode_t mode);

// True when both are regular files (a link is not followed) of the same size and SHA-256,
// as the installation check digests them; a file that cannot be digested differs.
bool sameFileContent(const std::string& a, const std::string& b);

}  // namespace vrel::updateclient
