#include "clipboardproto/staging.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/utf8_path.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/folders.h"

namespace vrel::clipboardproto {

namespace {

// A random decimal number, as names of temporary files carry.
Result<std::string> randomNumber() {
  const std::string bytes = TRY(randomBytes(4));
  std::uint32_t n = 0;
  std::memcpy(&n, bytes.data(), sizeof n);
  return std::to_string(n);
}

bool exists(const std::string& path) {
  auto facts = pathFacts(path);
  return facts || !facts.error().is(kNotExist);
}

constexpr int kNameAttempts = 10000;

}  // namespace

Result<void> renameNoReplace(const std::string& from, const std::string& to) {
  auto renamed = vrel::renameNoReplace(from, to);
  if (!renamed && renamed.error().is(kExist)) return Error(std::string(kErrCollision));
  return renamed;
}

void removeStagingLeftovers(const std::string& cache) {
  auto facts = pathFacts(cache);
  if (!facts || facts->kind != PathKind::kFolder) return;
  std::vector<std::filesystem::path> leftovers;
  std::error_code failed;
  for (std::filesystem::directory_iterator it(cache, failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    const std::string_view number = std::string_view(name).substr(std::min(name.size(), kStagingPrefix.size()));
    if (name.starts_with(kStagingPrefix) && !number.empty() &&
        std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) {
      leftovers.push_back(it->path());
    }
  }
  for (const auto& leftover : leftovers) {
    std::error_code ignored;
    std::filesystem::remove_all(leftover, ignored);  // a link of that name goes, not what it names
  }
}

Result<StagingFolder> StagingFolder::create(const std::string& cache) {
  TRY(makeFolders(cache, 0700));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string number = TRY(randomNumber());
    if (exists(pathInFolder(cache, std::string(kFinalPrefix) + number))) continue;
    const std::string path = pathInFolder(cache, std::string(kStagingPrefix) + number);
    auto made = makeFolder(path, 0700);
    if (made) return StagingFolder(cache, std::move(number));
    if (!made.error().is(kExist)) return made.error();
  }
  return Error::file("mkdir", pathInFolder(cache, std::string(kStagingPrefix) + "*"), systemError(EEXIST));
}

StagingFolder::StagingFolder(std::string cache, std::string number)
    : cache_(std::move(cache)),
      number_(std::move(number)),
      path_(pathInFolder(cache_, std::string(kStagingPrefix) + number_)) {}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : cache_(std::move(other.cache_)), number_(std::move(other.number_)), path_(std::exchange(other.path_, {})) {}

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Result<UniqueFd> StagingFolder::createPart(std::string& partPath) const {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    partPath = pathInFolder(path_, ".file-" + TRY(randomNumber()) + ".part");
    auto fd = createNewFile(partPath);
    if (fd || !fd.error().is(kExist)) return fd;
  }
  return Error::file("open", partPath, systemError(EEXIST));
}

Result<std::string> StagingFolder::commit() {
  std::string final = pathInFolder(cache_, std::string(kFinalPrefix) + number_);
  TRY(renameNoReplace(path_, final));
  path_.clear();
  return final;
}

}  // namespace vrel::clipboardproto
