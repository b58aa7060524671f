#include "zipcodec/writer.h"

#include <stdio.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>

#include "base/fd.h"
#include "base/files.h"
#include "zipcodec/zip_errors.h"

namespace vrel::zipcodec {
namespace {

constexpr zip_uint16_t kEarliestDosDate = (1 << 5) | 1;  // 1980, January, 1st

}  // namespace

void ZipWriter::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipWriter::ZipWriter(std::unique_ptr<zip, Closer> archive, std::string destination)
    : archive_(std::move(archive)), destination_(std::move(destination)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept {
  if (this != &other) {
    abandon();
    archive_ = std::move(other.archive_);
    destination_ = std::move(other.destination_);
    contents_ = std::move(other.contents_);
  }
  return *this;
}

ZipWriter::~ZipWriter() { abandon(); }

void ZipWriter::abandon() {
  if (!archive_) return;
  archive_.reset();
  (void)removeFile(destination_);
}

Result<ZipWriter> ZipWriter::create(const std::string& destination) {
  TRY(createExclusive(destination, "", 0600));
  int code = 0;
  // libzip writes the archive to a temporary file beside the destination at the end and
  // renames it over the destination, keeping the destination's mode.
  std::unique_ptr<zip, Closer> archive(zip_open(destination.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) {
    (void)removeFile(destination);
    return libzipError("open zip archive " + destination, code);
  }
  return ZipWriter(std::move(archive), destination);
}

Result<void> ZipWriter::addSource(std::string_view name, zip_source_t* source) {
  const std::string entryName(name);
  const zip_int64_t index = zip_file_add(archive_.get(), entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return libzipError("add zip entry " + entryName, zip_get_error(archive_.get()));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  // The earliest time a DOS date holds, 1980-01-01 00:00: the entry carries no modification
  // time of its own, and the archive depends only on its content.
  if (zip_set_file_compression(archive_.get(), at, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_dostime(archive_.get(), at, 0, kEarliestDosDate, 0) != 0) {
    return libzipError("add zip entry " + entryName, zip_get_error(archive_.get()));
  }
  return ok();
}

Result<void> ZipWriter::addBytes(std::string_view name, std::string content) {
  const std::string& kept = contents_.emplace_back(std::move(content));
  zip_source_t* source = zip_source_buffer(archive_.get(), kept.data(), kept.size(), 0);
  if (source == nullptr) return libzipError("add zip entry", zip_get_error(archive_.get()));
  return addSource(name, source);
}

Result<void> ZipWriter::addFile(std::string_view name, const std::string& path, std::uint64_t length) {
  if (length == 0) return addBytes(name, "");  // libzip reads a length of 0 as "to the end"
  zip_source_t* source = zip_source_file(archive_.get(), path.c_str(), 0, static_cast<zip_int64_t>(length));
  if (source == nullptr) return libzipError("add zip entry from " + path, zip_get_error(archive_.get()));
  return addSource(name, source);
}

Result<void> ZipWriter::addFile(std::string_view name, UniqueFd file, std::uint64_t length) {
  if (length == 0) return addBytes(name, "");
  FILE* stream = ::fdopen(file.get(), "rb");
  if (stream == nullptr) return Error::withCause("add zip entry " + std::string(name), systemError(errno));
  (void)file.release();  // the stream owns it now
  zip_source_t* source = zip_source_filep(archive_.get(), stream, 0, static_cast<zip_int64_t>(length));
  if (source == nullptr) {
    std::fclose(stream);
    return libzipError("add zip entry " + std::string(name), zip_get_error(archive_.get()));
  }
  return addSource(name, source);  // the source closes the stream when it is freed
}

Result<void> ZipWriter::finish() {
  if (zip_close(archive_.get()) != 0) {
    Error error = libzipError("write zip archive " + destination_, zip_get_error(archive_.get()));
    abandon();
    return error;
  }
  (void)archive_.release();  // zip_close freed it
  contents_.clear();
  return ok();
}

}  // namespace vrel::zipcodec
