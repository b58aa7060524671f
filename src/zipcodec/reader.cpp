#include "zipcodec/reader.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>

#include "base/format.h"
#include "zipcodec/zip_errors.h"

namespace vrel::zipcodec {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr std::uint32_t kDosDirectory = 0x10;
constexpr std::uint8_t kOpsysNtfs = 0x0a;
constexpr std::uint8_t kOpsysVfat = 0x0e;
// The file type bits of a Unix mode, as the archive stores them.
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixLink = 0120000;
constexpr std::uint32_t kUnixFolder = 0040000;

Result<ZipEntry> describe(zip_t* archive, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return libzipError("read zip directory", zip_get_error(archive));
  constexpr zip_uint64_t kNeeded =
      ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((st.valid & kNeeded) != kNeeded) return libzipError("read zip directory", ZIP_ER_INCONS);

  ZipEntry entry{.index = index,
                 .name = st.name,
                 .size = st.size,
                 .crc = st.crc,
                 .method = st.comp_method,
                 .encrypted = st.encryption_method != ZIP_EM_NONE};
  entry.directory = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0) {
    if (opsys == ZIP_OPSYS_UNIX) {
      const std::uint32_t type = (attributes >> 16) & kUnixTypeMask;
      entry.symlink = type == kUnixLink;
      entry.directory = entry.directory || type == kUnixFolder;
    } else if (opsys == ZIP_OPSYS_DOS || opsys == kOpsysNtfs || opsys == kOpsysVfat) {
      entry.directory = entry.directory || (attributes & kDosDirectory) != 0;
    }
  }
  return entry;
}

Error entryError(const ZipEntry& entry, Error cause) { return wrap(std::move(cause), "zip entry " + quote(entry.name)); }

}  // namespace

void ZipReader::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipReader::ZipReader(std::unique_ptr<zip, Closer> archive, std::vector<ZipEntry> entries)
    : archive_(std::move(archive)), entries_(std::move(entries)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const std::string& path) {
  int code = 0;
  // ZIP_CHECKCONS holds each local header to its central directory entry.
  std::unique_ptr<zip, Closer> archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) return libzipError("open zip archive " + path, code);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return libzipError("read zip directory", zip_get_error(archive.get()));
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) entries.push_back(TRY(describe(archive.get(), static_cast<zip_uint64_t>(i))));
  return ZipReader(std::move(archive), std::move(entries));
}

Result<void> ZipReader::read(const ZipEntry& entry, const ContentSink& sink) const {
  if (entry.encrypted) return entryError(entry, Error(kErrEncrypted));
  if (entry.method != ZIP_CM_STORE && entry.method != ZIP_CM_DEFLATE) return entryError(entry, Error(kErrAlgorithm));
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive_.get(), entry.index, 0), &zip_fclose);
  if (!file) return entryError(entry, libzipError("open", zip_get_error(archive_.get())));

  std::string chunk(kReadChunk, '\0');
  std::uint64_t total = 0;
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    // One byte past the declared size is enough to see content that runs over it.
    const std::uint64_t room = entry.size + 1 - total;
    const zip_int64_t n = zip_fread(file.get(), chunk.data(), std::min<std::uint64_t>(chunk.size(), room));
    if (n < 0) {
      zip_error_t* error = zip_file_get_error(file.get());
      if (zip_error_code_zip(error) == ZIP_ER_CRC) return entryError(entry, Error(kErrChecksum));
      if (zip_error_code_zip(error) == ZIP_ER_INCONS && total < entry.size) return entryError(entry, Error(kErrTooShort));
      return entryError(entry, libzipError("read", error));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > entry.size) return entryError(entry, Error(kErrTooLong));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(n));
    TRY(sink(std::string_view(chunk.data(), static_cast<size_t>(n))));
  }
  if (total < entry.size) return entryError(entry, Error(kErrTooShort));
  if (crc != entry.crc) return entryError(entry, Error(kErrChecksum));
  return ok();
}

}  // namespace vrel::zipcodec
