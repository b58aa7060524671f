// Local files the system keeps: whole-file replacement, new files, private folders and
// bounded reads. Errors keep operation, path and cause apart (Error::file, Error::link), so
// their cleaned text carries no path; a missing file is kNotExist, an existing one kExist.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "base/io.h"
#include "base/result.h"

namespace vrel {

// A file over the size its reader accepts.
inline constexpr ErrorKind kFileTooLarge{"file too large"};
// A link where a file is read that must not be read through one.
inline constexpr ErrorKind kLinkRefused{"refusing to follow a symbolic link"};
// Something other than a regular file where one is read: a folder, a device, a named pipe.
inline constexpr ErrorKind kNotRegularFile{"not a regular file"};

// Replaces `path` whole: writes `data` to a new temporary file of mode 0600 in the same
// folder, flushes it to disk, renames it over `path` and flushes the folder. Readers see
// the old content or the new, never a mix; on failure the old content stays and the
// temporary file is gone.
Result<void> replaceFile(const std::string& path, std::string_view data);
// The same with the temporary file named `temporaryPrefix` and six random characters, for
// formats whose readers or cleaners recognise that name.
Result<void> replaceFile(const std::string& path, std::string_view data, std::string_view temporaryPrefix);
// The same with the content written piece by piece by `write`, for content too large to hold
// whole once more. A failure of `write` is returned and the old content stays.
Result<void> replaceFileWith(const std::string& path, std::string_view temporaryPrefix,
                             const std::function<Result<void>(Writer& file)>& write);

// What a caller calls the steps of a replacement in its error texts: each failure is wrapped in
// the name of its step ("write temporary state: open ...").
struct ReplaceSteps {
  std::string_view write;     // creating, writing and flushing the temporary file
  std::string_view protect;   // giving it mode 0600
  std::string_view commit;    // renaming it over the target
};
// Replaces `path` whole through the temporary file `temporary`, a fixed name that the file's
// start-up cleaning knows: created or truncated (never through a link), written, flushed, given mode 0600, renamed over
// `path`, and the folder flushed. Once the temporary file is opened, a failure removes it. Two
// saves of one file must not run at once.
Result<void> replaceFileThrough(const std::string& path, const std::string& temporary, std::string_view data,
                                const ReplaceSteps& steps);

// Start-up cleaning of what a save that died before its rename left behind. Only call these
// where no save of that file can be under way. Only regular files go, never a folder or a link
// of that name; a file that cannot be removed stays for the next start.
//
// The temporary files of replaceFile(path, data): "." + the file's name + ".tmp-" and six
// random characters, in the file's folder.
void removeReplaceLeftovers(const std::string& path);
// The same for replaceFile(path, data, temporaryPrefix).
void removeReplaceLeftovers(const std::string& path, std::string_view temporaryPrefix);
// A temporary file of a fixed name ("state.json.tmp").
void removeLeftoverTemporary(const std::string& temporary);

// Creates `path`, which must not exist (kExist otherwise, also for a link), with `mode`
// under the process's umask, and writes `data` into it.
Result<void> createExclusive(const std::string& path, std::string_view data, mode_t mode);

// Creates a new file of mode 0600 named `prefix`, six random characters and `suffix` in `folder`
// under a name nobody else can have taken, writes `data` into it and returns its path. A failure
// leaves no file.
Result<std::string> createUniqueFile(const std::string& folder, std::string_view prefix, std::string_view suffix,
                                     std::string_view data);

// Creates the folder `path` and every missing parent with `mode` under the process's umask.
// An existing folder is fine.
Result<void> makeFolders(const std::string& path, mode_t mode = 0700);

// A regular file open for reading, with its size when opened.
struct OpenedFile {
  UniqueFd fd;
  uint64_t size = 0;
};
// Opens the regular file `path` for reading. A link as the last part of `path` is not followed,
// and anything other than a regular file is refused (kNotRegularFile) without blocking.
Result<OpenedFile> openRegularFile(const std::string& path);

// Reads a regular file whole. A link as the last part of `path` is not followed, and
// anything other than a regular file or a file over `maxBytes` (kFileTooLarge) is refused.
Result<std::string> readFileBounded(const std::string& path, size_t maxBytes);
// The same file handed to `read` as a stream with its size, for content too large to hold
// twice; the stream fails with kFileTooLarge past `maxBytes`.
Result<void> readFileWith(const std::string& path, size_t maxBytes,
                          const std::function<Result<void>(Reader& file, size_t size)>& read);

// Writes all of `data` to the open file `fd`; errors name `path`.
Result<void> writeAll(int fd, const std::string& path, std::string_view data);

// Reads the open file `fd` as a stream; errors name `path`.
class FdReader final : public Reader {
 public:
  FdReader(int fd, const std::string& path) : fd_(fd), path_(path) {}
  Result<size_t> read(std::span<char> buffer) override;

 private:
  int fd_;
  const std::string& path_;
};

// Creates `path` for writing, which must not exist (kExist otherwise, also for a link), with
// `mode` under the process's umask.
Result<UniqueFd> createNewFile(const std::string& path, mode_t mode = 0600);
// Opens `path` for writing, emptied, or created with mode 0600 when missing; a link there is
// never written through.
Result<UniqueFd> openEmptied(const std::string& path);
// Opens `path` for writing at its end, created with mode 0600 when missing.
Result<UniqueFd> openForAppend(const std::string& path);
// Opens `path` for reading, through links.
Result<UniqueFd> openFile(const std::string& path);
// Opens `path` for reading and writing in place, created with mode 0600 when missing and
// `create` is set; a link there is never followed (ELOOP).
Result<UniqueFd> openForUpdate(const std::string& path, bool create);
// Reads from the open file `fd` at `offset` until `data` is full or the file ends, and returns
// the count read; the file's position is not used. Errors name `path`.
Result<size_t> readAt(int fd, const std::string& path, std::span<std::byte> data, uint64_t offset);
// Writes all of `data` into the open file `fd` at `offset`; the file's position is not used.
Result<void> writeAt(int fd, const std::string& path, std::span<const std::byte> data, uint64_t offset);
// Gives the open file `fd`, or the file `path`, exactly `mode`. Windows keeps access in ACLs:
// there the mode is not used and nothing changes.
Result<void> setFileMode(int fd, const std::string& path, mode_t mode);
Result<void> setPathMode(const std::string& path, mode_t mode);
// Flushes what was written to the open file `fd` to disk.
Result<void> flushFile(int fd, const std::string& path);
// Closes `fd` and says whether its last writes failed.
Result<void> closeFile(UniqueFd& fd, const std::string& path);

// Creates the one folder `path` with `mode` under the process's umask; an existing one is kExist.
Result<void> makeFolder(const std::string& path, mode_t mode = 0700);
// Removes the empty folder `path`.
Result<void> removeFolder(const std::string& path);

// Removes a file (or a link, not its target).
Result<void> removeFile(const std::string& path);
// Renames `from` to `to`, replacing a file of that name.
Result<void> renameFile(const std::string& from, const std::string& to);
// Renames the file or folder `from` to `to`, which must not exist: a file or folder there, even
// an empty one, is kExist and stays as it was.
Result<void> renameNoReplace(const std::string& from, const std::string& to);
// Gives the file `path` a second name `name` on the same disk (a hard link); `name` must not
// exist (kExist).
Result<void> linkFile(const std::string& path, const std::string& name);

// The system's folder for temporary files ($TMPDIR, else /tmp).
std::string temporaryFolder();

// Creates a new folder of mode 0700 named `prefix` and six random characters inside `parent`
// (empty: temporaryFolder()), under a name nobody else can have taken, and returns its path.
Result<std::string> makeTemporaryFolder(std::string_view prefix, const std::string& parent = {});

}  // namespace vrel
