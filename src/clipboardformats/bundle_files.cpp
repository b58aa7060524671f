#include "clipboardformats/bundle_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/folders.h"
#include "base/utf8_path.h"

namespace vrel::clipboardformats {
namespace {

Error tooLarge() { return Error(std::string(kErrBundleTooLarge)); }

bool isSeparator(char c) { return c == '/' || c == std::filesystem::path::preferred_separator; }

// The last element of a path, trailing separators ignored: "a/text.txt/" names "text.txt".
std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
  const auto slash = std::find_if(path.rbegin(), path.rend(), isSeparator);
  return slash == path.rend() || path.size() == 1 ? path : path.substr(path.rend() - slash);
}

// Reads a file that was found regular, refusing whatever was swapped in since: a link is not
// followed and a special file is not read.
Result<std::string> readRepresentationFile(const std::string& path, size_t limit, size_t expected) {
  std::string data;
  auto read = readFileWith(path, SIZE_MAX, [&](Reader& file, size_t) -> Result<void> {
    data = TRY(readBounded(file, limit, expected));
    return ok();
  });
  if (!read && read.error().is(kNotRegularFile)) return tooLarge();
  TRY(read);
  return data;
}

// Removes a folder made here, with its content, unless the work that filled it succeeded.
class RemoveFolderUnlessKept {
 public:
  explicit RemoveFolderUnlessKept(std::string path) : path_(std::move(path)) {}
  ~RemoveFolderUnlessKept() {
    std::error_code ignored;
    if (!kept_) std::filesystem::remove_all(path_, ignored);
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace

Result<std::string> readBounded(Reader& reader, size_t limit, size_t expected) {
  // One byte past the limit is enough to tell a stream that is too long.
  const size_t want = limit < SIZE_MAX ? limit + 1 : limit;
  std::string data(std::min(want, expected > 0 ? expected + 1 : size_t{64} << 10), '\0');
  size_t used = 0;
  while (used < want) {
    if (used == data.size()) data.resize(std::min(want, data.size() * 2));
    auto n = reader.read(std::span<char>(data.data() + used, data.size() - used));
    if (!n) {
      if (n.error().is(kEndOfStream)) break;
      return n.error();
    }
    used += *n;
  }
  if (used > limit) return Error(std::string(kErrGrewBeyondLimit));
  data.resize(used);
  return data;
}

Result<Bundle> Load(const std::vector<std::string>& paths) {
  if (paths.empty() || paths.size() > Names.size()) return Error(std::string(kErrInvalidBundle));
  Bundle bundle;
  size_t total = 0;
  for (const std::string& path : paths) {
    std::string_view name = baseName(path);
    const size_t limit = Limit(name);
    if (limit == 0 || bundle.contains(name)) return Error(std::string(kErrUnknownOrDuplicate));
    const PathFacts facts = TRY(pathFacts(path));
    const auto size = static_cast<size_t>(facts.size);
    if (facts.kind != PathKind::kRegular || size == 0 || size > limit || size > MaxBytes - total) return tooLarge();
    std::string data = TRY(readRepresentationFile(path, limit, size));
    TRY(Validate(name, data));
    total += data.size();
    if (total > MaxBytes) return tooLarge();
    bundle.emplace(name, std::move(data));
  }
  return bundle;
}

Result<std::vector<std::string>> Export(const std::string& parent, const Bundle& bundle) {
  if (bundle.empty() || bundle.size() > Names.size()) return Error(std::string(kErrInvalidBundle));
  size_t total = 0;
  for (const auto& [name, data] : bundle) {
    TRY(Validate(name, data));
    total += data.size();
    if (total > MaxBytes) return tooLarge();
  }
  const std::string folder = TRY(makeTemporaryFolder("formats-", parent));
  RemoveFolderUnlessKept written(folder);
  std::vector<std::string> paths;
  for (const auto& [name, data] : bundle) {
    std::string path = pathText(utf8Path(folder) / name);
    TRY(createExclusive(path, data, 0600));
    paths.push_back(std::move(path));
  }
  written.keep();
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace vrel::clipboardformats
