// The clipboard history: the user's recent copies, newest first, kept in memory and in one file
// of the data folder, "clipboard-history.sealed", which only ever holds the list sealed by the
// Protector. Every change rewrites the whole file; a change whose save fails changes nothing.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "clipboardhistory/entry.h"
#include "clipboardhistory/protector.h"

namespace vrel::clipboardhistory {

inline constexpr std::string_view kFileName = "clipboard-history.sealed";
inline constexpr std::string_view kPurpose = "clipboard-history";
inline constexpr std::string_view kSealedPrefix = "sealed:v1:";
inline constexpr std::string_view kTemporaryPrefix = ".clipboard-history-";
// A damaged file set aside: "clipboard-history-damaged-20261214T133610.sealed".
inline constexpr std::string_view kSetAsidePrefix = "clipboard-history-damaged-";
inline constexpr std::string_view kSetAsideExtension = ".sealed";

// A history file that is there but can never be read as it is: too large, not sealed, sealed
// with another key or altered, or not a history. Its texts name the history.
inline constexpr ErrorKind ErrDamaged{"clipboard history is damaged"};
inline constexpr std::string_view kErrUnsealed = "clipboard history does not open: altered or sealed with another key";
inline constexpr std::string_view kErrContent = "clipboard history content is invalid: ";

inline constexpr std::string_view kErrNoProtector = "clipboard history requires protected storage";
inline constexpr std::string_view kErrTooLarge = "clipboard history exceeds storage limit";
inline constexpr std::string_view kErrNotEncrypted = "clipboard history is not encrypted";
inline constexpr std::string_view kErrTooManyEntries = "clipboard history exceeds entry limit";
inline constexpr std::string_view kErrRetention = "invalid clipboard retention";
inline constexpr std::string_view kErrKind = "invalid clipboard kind";
inline constexpr std::string_view kErrSelection = "invalid file selection";
inline constexpr std::string_view kErrPath = "invalid file path";
inline constexpr std::string_view kErrFormatsTooLarge = "formats too large for encrypted history";
inline constexpr std::string_view kErrImageTooLarge = "image too large for encrypted history";

class Archive {
 public:
  // The archive of `folder`; a missing file is an empty history. `protector` must outlive it.
  // A file that is there but cannot be a history fails with ErrDamaged.
  static Result<std::unique_ptr<Archive>> Open(std::string_view folder, Protector* protector);
  // Moves a damaged history file of `folder` aside, to a name of its own beside it that says
  // so and when, kept for the person; returns that name.
  static Result<std::string> SetAside(std::string_view folder, WallTime now);

  // An empty text or one over 4 MiB is silently not kept.
  Result<void> AddText(std::string_view text, int64_t days, WallTime now);
  Result<void> AddFiles(const std::vector<std::string>& paths, int64_t days, WallTime now);
  // Kind "files", "image" or "formats", kept as the paths.
  Result<void> AddReference(std::string_view kind, const std::vector<std::string>& paths, int64_t days,
                            WallTime now);
  // Representation files, kept by value.
  Result<void> AddFormats(const std::vector<std::string>& paths, int64_t days, WallTime now);
  // One image file, kept by value.
  Result<void> AddImage(const std::string& path, int64_t days, WallTime now);

  // The lines of the entries that stay (newest first); the file is rewritten only when pruning
  // removed entries.
  Result<std::vector<Summary>> List(int64_t days, WallTime now);
  std::optional<Entry> Get(std::string_view id);
  Result<void> Clear();

  std::string path() const { return path_; }

 private:
  Archive(std::string path, Protector* protector, std::vector<Entry> entries)
      : path_(std::move(path)), protector_(protector), entries_(std::move(entries)) {}
  Result<void> add(Entry entry, int64_t days, WallTime now);
  // The caller holds mu_. Writes entries_ (null: a cleared history). The oldest entries go
  // until the sealed file fits what Open accepts; entries_ keeps what the file holds.
  Result<void> saveLocked(bool cleared = false);

  const std::string path_;
  Protector* const protector_;
  std::mutex mu_;  // entries_ and every write of the file
  std::vector<Entry> entries_;
};

}  // namespace vrel::clipboardhistory
