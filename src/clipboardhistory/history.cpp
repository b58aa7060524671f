#include "clipboardhistory/history.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/encoding.h"
#include "base/crypto.h"
#include "base/fd.h"
#include "base/files.h"
#include "clipboardformats/bundle_files.h"
#include "clipboardhistory/limits.h"

namespace vrel::clipboardhistory {
namespace {

bool validDays(int64_t days) { return days >= kMinDays && days <= kMaxDays; }

// The entries newest first as one JSON array of at most `budget` bytes: the oldest that do not
// fit are left out. `kept` is how many went in.
Result<std::string> encodeWithin(const std::vector<Entry>& entries, size_t budget, size_t& kept) {
  std::string out = "[";
  kept = 0;
  for (const Entry& entry : entries) {
    const std::string one = TRY(json::encode(entry));
    if (out.size() + 1 + one.size() + 1 > budget) break;
    if (kept > 0) out += ',';
    out += one;
    ++kept;
  }
  out += ']';
  return out;
}

}  // namespace

Result<std::unique_ptr<Archive>> Archive::Open(std::string_view folder, Protector* protector) {
  if (protector == nullptr) return Error(std::string(kErrNoProtector));
  std::string path = (std::filesystem::path(folder) / kFileName).string();
  auto content = readFileBounded(path, kMaxFileBytes);
  if (!content) {
    if (content.error().is(kNotExist)) {
      return std::unique_ptr<Archive>(new Archive(std::move(path), protector, {}));
    }
    if (content.error().is(kFileTooLarge)) return Error(std::string(kErrTooLarge));
    return content.error();
  }
  if (!content->starts_with(kSealedPrefix)) return Error(std::string(kErrNotEncrypted));
  const std::string plain = TRY(protector->Open(kPurpose, *content));
  content->clear();
  content->shrink_to_fit();
  auto entries = TRY(json::decode<std::vector<Entry>>(plain, kFileMode));
  if (entries.size() > kMaxEntries) return Error(std::string(kErrTooManyEntries));
  return std::unique_ptr<Archive>(new Archive(std::move(path), protector, std::move(entries)));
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
    if (!std::filesystem::path(path).is_absolute() || path.find('\0') != std::string::npos) {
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
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error::file("stat", path, systemError(errno));
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 || static_cast<size_t>(st.st_size) > kMaxImageBytes) {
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
  std::vector<Entry> before = entries_;
  std::vector<Entry> next;
  next.reserve(entries_.size() + 1);
  next.push_back(std::move(entry));
  for (const Entry& e : entries_) next.push_back(e);
  entries_ = prune(std::move(next), days, now);
  if (auto saved = saveLocked(); !saved) {
    entries_ = std::move(before);
    return saved;
  }
  return ok();
}

Result<std::vector<Summary>> Archive::List(int64_t days, WallTime now) {
  if (!validDays(days)) return Error(std::string(kErrRetention));
  std::lock_guard lock(mu_);
  const size_t count = entries_.size();
  std::vector<Entry> pruned = prune(entries_, days, now);
  if (pruned.size() != count) {
    std::vector<Entry> before = std::exchange(entries_, std::move(pruned));
    if (auto saved = saveLocked(); !saved) {
      entries_ = std::move(before);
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
  // Sealing adds its prefix, nonce, tag and Base64: three quarters of the file limit is a first
  // guess for the plain text, made smaller while the sealed text still does not fit.
  size_t budget = kMaxFileBytes / 4 * 3 - 1024;
  for (;;) {
    size_t kept = 0;
    std::string plain = cleared ? std::string("null") : TRY(encodeWithin(entries_, budget, kept));
    const std::string sealed = TRY(protector_->Seal(kPurpose, plain));
    if (sealed.size() > kMaxFileBytes && !cleared && kept > 0) {
      budget = plain.size() - plain.size() / 16;
      continue;
    }
    plain.clear();
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    if (!folder.empty()) TRY(makeFolders(folder, 0700));
    TRY(replaceFile(path_, sealed, kTemporaryPrefix));
    if (!cleared) entries_.resize(kept);
    return ok();
  }
}

}  // namespace vrel::clipboardhistory
