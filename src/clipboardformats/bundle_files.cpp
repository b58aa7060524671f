#include "clipboardformats/bundle_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/fd.h"
#include "base/files.h"

namespace vrel::clipboardformats {
namespace {

Error tooLarge() { return Error(std::string(kErrBundleTooLarge)); }

// The last element of a path, trailing separators ignored: "a/text.txt/" names "text.txt".
std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

class FileReader final : public Reader {
 public:
  FileReader(int fd, const std::string& path) : fd_(fd), path_(path) {}
  Result<size_t> read(std::span<char> buffer) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) return Error::of(kEndOfStream);
      if (errno != EINTR) return Error::file("read", path_, systemError(errno));
    }
  }

 private:
  int fd_;
  const std::string& path_;
};

// Reads a file that lstat found regular, refusing whatever was swapped in since: a link is
// not followed and a special file is not read.
Result<std::string> readRepresentationFile(const std::string& path, size_t limit, size_t expected) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return Error::file("open", path, systemError(errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return Error::file("stat", path, systemError(errno));
  if (!S_ISREG(st.st_mode)) return tooLarge();
  FileReader reader(fd.get(), path);
  return readBounded(reader, limit, expected);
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
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return Error::file("lstat", path, systemError(errno));
    const auto size = static_cast<size_t>(st.st_size);
    if (!S_ISREG(st.st_mode) || size == 0 || size > limit || size > MaxBytes - total) return tooLarge();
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
    std::string path = folder + "/" + name;
    TRY(createExclusive(path, data, 0600));
    paths.push_back(std::move(path));
  }
  written.keep();
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace vrel::clipboardformats
