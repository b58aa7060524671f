#include "updateclient/extract.h"

#include <filesystem>

#include "base/fd.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "updateclient/archive_names.h"
#include "updateclient/file_ops.h"
#include "updateclient/texts.h"
#include "zipcodec/reader.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0755;

bool liesInside(const fs::path& root, const fs::path& path) {
  const fs::path normalRoot = root.lexically_normal();
  const fs::path relative = path.lexically_normal().lexically_relative(normalRoot);
  return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

Result<void> extractFile(const zipcodec::ZipReader& reader, const zipcodec::ZipEntry& entry, const fs::path& target) {
  TRY(makeFolders(pathText(target.parent_path()), kFolderMode));
  const std::string path = pathText(target);
  // O_EXCL and O_NOFOLLOW: a name already taken, by a file or a link, is never written through.
  const mode_t mode = installedMode(pathText(target.filename()));
  auto created = createNewFile(path, mode);
  if (!created) return Error::file("create", path, *created.error().cause());
  UniqueFd fd = std::move(*created);
  TRY(reader.read(entry, [&](std::string_view piece) { return writeAll(fd.get(), path, piece); }));
  return closeFile(fd, path);
}

}  // namespace

Result<void> extractZipSecure(const std::string& archive, const std::string& destination) {
  const zipcodec::ZipReader reader = TRY(zipcodec::ZipReader::open(archive));
  ArchiveNames names;
  std::uint64_t declared = 0;
  for (const zipcodec::ZipEntry& entry : reader.entries()) {
    const std::vector<std::string> elements = TRY(archivePathElements(entry.name, entry.directory));
    TRY(names.add(elements, entry.directory));
    fs::path target = utf8Path(destination);
    for (const std::string& element : elements) target /= utf8Path(element);
    if (!liesInside(utf8Path(destination), target)) return Error(kErrUnsafePath);
    if (entry.symlink) return Error(kErrSymlink);
    if (entry.size > kMaxExpandedBytes - declared) return Error(kErrExpandedTooLarge);
    declared += entry.size;

    if (entry.directory) {
      TRY(makeFolders(pathText(target), kFolderMode));
    } else {
      TRY(extractFile(reader, entry, target));
    }
  }
  return ok();
}

}  // namespace vrel::updateclient
