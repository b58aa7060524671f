#include "clipboardhistory/history.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/io.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "clipboardformats/bundle_files.h"
#include "clipboardhistory/limits.h"

namespace vrel::clipboardhistory {
namespace {

bool validDays(int64_t days) { return days >= kMinDays && days <= kMaxDays; }

// Writes the entries newest first as one JSON array of at most `budget` bytes: the oldest that
// do not fit are left out. `kept` is how many went in, `written` the bytes.
Result<void> writeWithin(Writer& out, const std::vector<Entry>& entries, size_t budget, size_t& kept, size_t& written) {
  TRY(out.write("["));
  written = 1;
  kept = 0;
  for (const Entry& entry : entries) {
    const std::string one = TRY(json::encode(entry));
    if (written + 1 + one.size() + 1 > budget) break;
    if (kept > 0) {
      TRY(out.write(","));
      ++written;
    }
    TRY(out.write(one));
    written += one.size();
    ++kept;
  }
  TRY(out.write("]"));
  ++written;
  return ok();
}

// The texts of the elements of a JSON array, found by a scan of its strings and brackets without
// parsing anything: each element is then decoded on its own, so that the history is never held
// as one parsed document beside its entries. Nothing when the text is not an array that this
// scan can split (a cleared history's null, say); the parser of the whole then says why.
std::optional<std::vector<std::string_view>> arrayElements(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t at = 0;
  auto skipSpace = [&] { at = std::min(text.find_first_not_of(kSpace, at), text.size()); };
  auto closed = [&]() -> bool {
    ++at;
    skipSpace();
    return at == text.size();
  };
  std::vector<std::string_view> elements;
  skipSpace();
  if (at == text.size() || text[at] != '[') return std::nullopt;
  ++at;
  skipSpace();
  if (at < text.size() && text[at] == ']') return closed() ? std::optional(elements) : std::nullopt;
  for (;;) {
    const size_t begin = at;
    int depth = 0;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '"') {
        // On to the closing quote, over escaped characters.
        for (++at;; at += 2) {
          at = text.find_first_of("\"\\", at);
          if (at == std::string_view::npos) return std::nullopt;
          if (text[at] == '"') break;
        }
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && depth > 0) {
        --depth;
      } else if ((c == ']' || c == ',') && depth == 0) {
        break;
      }
    }
    if (at == text.size()) return std::nullopt;
    std::string_view element = text.substr(begin, at - begin);
    element.remove_suffix(element.size() - std::min(element.size(), element.find_last_not_of(kSpace) + 1));
    elements.push_back(element);
    if (text[at] == ']') return closed() ? std::optional(elements) : std::nullopt;
    ++at;
    skipSpace();
  }
}

// The entries of the file's plain text, one element at a time where the scan can split them.
Result<std::vector<Entry>> decodeEntries(std::string_view plain) {
  auto damaged = [](const Error& e) { return Error::of(ErrDamaged, std::string(kErrContent) + e.text()); };
  const auto elements = arrayElements(plain);
  if (!elements) {
    auto whole = json::decode<std::vector<Entry>>(plain, kFileMode);
    if (!whole) return damaged(whole.error());
    if (whole->size() > kMaxEntries) return Error::of(ErrDamaged, std::string(kErrTooManyEntries));
    return whole;
  }
  if (elements->size() > kMaxEntries) return Error::of(ErrDamaged, std::string(kErrTooManyEntries));
  std::vector<Entry> entries(elements->size());
  for (size_t i = 0; i < elements->size(); ++i) {
    if (auto decoded = json::decodeInto((*elements)[i], kFileMode, entries[i]); !decoded) return damaged(decoded.error());
  }
  return entries;
}

// Passes the sealed text on to the file until it would pass what Open accepts.
class BoundedWriter final : public Writer {
 public:
  explicit BoundedWriter(Writer& file) : file_(file) {}
  Result<void> write(std::string_view data) override {
    written_ += data.size();
    if (written_ > kMaxFileBytes) {
      overflowed_ = true;
      return Error(std::string(kErrTooLarge));
    }
    return file_.write(data);
  }
  bool overflowed() const { return overflowed_; }

 private:
  Writer& file_;
  size_t written_ = 0;
  bool overflowed_ = false;
};

// Hands the file on to the protector, and tells a file that is not sealed and a failing read
// apart from what the protector refuses.
class SealedFileReader final : public Reader {
 public:
  explicit SealedFileReader(Reader& file) : file_(file) {}
  Result<size_t> read(std::span<char> buffer) override {
    auto got = file_.read(buffer);
    if (!got) {
      if (!got.error().is(kEndOfStream)) failure_ = got.error();
      return got;
    }
    for (size_t i = 0; i < *got && seen_ < kSealedPrefix.size(); ++i, ++seen_) {
      if (buffer[i] != kSealedPrefix[seen_]) unsealed_ = true;
    }
    if (unsealed_) return Error(std::string(kErrNotEncrypted));
    return got;
  }
  // Why the protector could not open the file when the fault is not the sealed text's.
  std::optional<Error> fault() const {
    if (failure_) return failure_->is(kFileTooLarge) ? Error::of(ErrDamaged, std::string(kErrTooLarge)) : *failure_;
    if (unsealed_ || seen_ < kSealedPrefix.size()) return Error::of(ErrDamaged, std::string(kErrNotEncrypted));
    return std::nullopt;
  }

 private:
  Reader& file_;
  size_t seen_ = 0;
  bool unsealed_ = false;
  std::optional<Error> failure_;
};

}  // namespace

Result<std::unique_ptr<Archive>> Archive::Open(std::string_view folder, Protector* protector) {
  if (protector == nullptr) return Error(std::string(kErrNoProtector));
  std::string path = pathInFolder(folder, kFileName);
  // Read and opened piece by piece: the sealed file is never held beside its plain text.
  std::string plain;
  auto read = readFileWith(path, kMaxFileBytes, [&](Reader& file, size_t size) -> Result<void> {
    SealedFileReader sealed(file);
    auto opened = protector->OpenFrom(kPurpose, sealed, size);
    if (!opened) {
      if (auto fault = sealed.fault()) return *fault;
      // The protector's own texts speak of what it usually guards, not of the history.
      return Error::of(ErrDamaged, std::string(kErrUnsealed));
    }
    plain = std::move(*opened);
    return ok();
  });
  if (!read) {
    if (read.error().is(kNotExist)) return std::unique_ptr<Archive>(new Archive(std::move(path), protector, {}));
    if (read.error().is(kFileTooLarge)) return Error::of(ErrDamaged, std::string(kErrTooLarge));
    return read.error();
  }
  std::vector<Entry> entries = TRY(decodeEntries(plain));
  return std::unique_ptr<Archive>(new Archive(std::move(path), protector, std::move(entries)));
}

Result<std::string> Archive::SetAside(std::string_view folder, WallTime now) {
  const std::filesystem::path data(folder);
  const std::string from = (data / kFileName).string();
  // "20261214T133610", from the UTC text without its separators and fraction.
  std::string stamp = formatTime(now).substr(0, 19);
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  for (int n = 1;; ++n) {
    const std::string name = fmt::format("{}{}{}{}", kSetAsidePrefix, stamp, n > 1 ? fmt::format("-{}", n) : "",
                                         kSetAsideExtension);
    const std::string to = (data / name).string();
    if (pathFacts(to)) continue;
    TRY(renameFile(from, to));
    return name;
  }
}

Result<void> Archive::AddText(std::string_view text, int64_t days, WallTime now) {
  if (text.empty() || text.size() > kMaxTextBytes) return ok();
  return add(Entry{.Kind = std::string(kKindText), .Text = std::string(text)}, days, now);
}

Result<void> Archive::AddFiles(const std::vector<std::string>& paths, int64_t days, WallTime now) {
  return AddReference(kKindFiles, paths, days, now);
}

Result<void> Archive::AddReference(std::string_view kind, const std::vector<std::string>& paths, int64_t days,
                                   WallTime now) {
  if (kind != kKindFiles && kind != kKindImage && kind != kKindFormats) return Error(std::string(kErrKind));
  if (paths.empty() || paths.size() > kMaxPaths) return Error(std::string(kErrSelection));
  for (const std::string& path : paths) {
    if (!utf8Path(path).is_absolute() || path.find('\0') != std::string::npos) {
      return Error(std::string(kErrPath));
    }
  }
  return add(Entry{.Kind = std::string(kind), .Paths = paths}, days, now);
}

Result<void> Archive::AddFormats(const std::vector<std::string>& paths, int64_t days, WallTime now) {
  clipboardformats::Bundle bundle = TRY(clipboardformats::Load(paths));
  size_t total = 0;
  for (const auto& [name, bytes] : bundle) total += bytes.size();
  if (total > kMaxFormatsBytes) return Error(std::string(kErrFormatsTooLarge));
  return add(Entry{.Formats = std::move(bundle), .Kind = std::string(kKindFormats)}, days, now);
}

Result<void> Archive::AddImage(const std::string& path, int64_t days, WallTime now) {
  const PathFacts facts = TRY(targetFacts(path));
  if (facts.kind != PathKind::kRegular || facts.size == 0 || facts.size > kMaxImageBytes) {
    return Error(std::string(kErrImageTooLarge));
  }
  auto bytes = readFileBounded(path, kMaxImageBytes);
  if (!bytes) {
    if (bytes.error().is(kFileTooLarge)) return Error(std::string(kErrImageTooLarge));
    return bytes.error();
  }
  if (bytes->empty()) return Error(std::string(kErrImageTooLarge));
  return add(Entry{.Kind = std::string(kKindImage), .ImageB64 = base64::encode(*bytes)}, days, now);
}

Result<void> Archive::add(Entry entry, int64_t days, WallTime now) {
  if (!validDays(days)) return Error(std::string(kErrRetention));
  entry.ID = hex::encode(TRY(randomBytes(16)));
  entry.At = now;
  std::lock_guard lock(mu_);
  // Entries move, never copy: a failed save puts back what the change moved.
  entries_.insert(entries_.begin(), std::move(entry));
  Pruned pruned = prune(entries_, days, now);
  if (auto saved = saveLocked(); !saved) {
    restore(entries_, std::move(pruned));
    entries_.erase(entries_.begin());
    return saved;
  }
  return ok();
}

Result<std::vector<Summary>> Archive::List(int64_t days, WallTime now) {
  if (!validDays(days)) return Error(std::string(kErrRetention));
  std::lock_guard lock(mu_);
  Pruned pruned = prune(entries_, days, now);
  if (!pruned.empty()) {
    if (auto saved = saveLocked(); !saved) {
      restore(entries_, std::move(pruned));
      return saved.error();
    }
  }
  std::vector<Summary> lines;
  lines.reserve(entries_.size());
  for (const Entry& entry : entries_) lines.push_back(summarize(entry));
  return lines;
}

std::optional<Entry> Archive::Get(std::string_view id) {
  std::lock_guard lock(mu_);
  for (const Entry& entry : entries_) {
    if (entry.ID == id) return entry;
  }
  return std::nullopt;
}

Result<void> Archive::Clear() {
  std::lock_guard lock(mu_);
  std::vector<Entry> before = std::exchange(entries_, {});
  if (auto saved = saveLocked(true); !saved) {
    entries_ = std::move(before);
    return saved;
  }
  return ok();
}

Result<void> Archive::saveLocked(bool cleared) {
  const std::string folder = pathText(utf8Path(path_).parent_path());
  if (!folder.empty()) TRY(makeFolders(folder, 0700));
  // Sealing adds its prefix, nonce, tag and Base64: three quarters of the file limit is a first
  // guess for the plain text, made smaller while the sealed text still does not fit.
  size_t budget = kMaxFileBytes / 4 * 3 - 1024;
  for (;;) {
    size_t kept = 0;
    size_t written = 0;
    bool overflowed = false;
    // Each entry is encoded, sealed and written on its own: the list is never held twice.
    auto saved = replaceFileWith(path_, kTemporaryPrefix, [&](Writer& file) -> Result<void> {
      BoundedWriter bounded(file);
      auto sealed = protector_->SealTo(kPurpose, bounded, [&](Writer& plain) -> Result<void> {
        if (cleared) return plain.write("null");
        return writeWithin(plain, entries_, budget, kept, written);
      });
      overflowed = bounded.overflowed();
      return sealed;
    });
    if (!saved && overflowed && !cleared && kept > 0) {
      budget = written - written / 16;
      continue;
    }
    TRY(std::move(saved));
    if (!cleared) entries_.resize(kept);
    return ok();
  }
}

}  // namespace vrel::clipboardhistory
