#include "base/files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/files_detail.h"
#include "base/utf8_path.h"

namespace vrel {

using detail::fileError;
using detail::folderOf;

namespace {

std::string defaultTemporaryPrefix(const std::string& path) {
  return "." + pathText(utf8Path(path).filename()) + ".tmp-";
}

}  // namespace

Result<size_t> detail::BoundedFdReader::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fileError("read", path_, errno);
    if (n == 0) return Error::of(kEndOfStream);
    used_ += static_cast<size_t>(n);
    if (used_ > maxBytes_) return tooLarge();
    return static_cast<size_t>(n);
  }
}

Result<size_t> FdReader::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) return Error::of(kEndOfStream);
    if (errno != EINTR) return fileError("read", path_, errno);
  }
}

Result<void> replaceFile(const std::string& path, std::string_view data) {
  return replaceFile(path, data, defaultTemporaryPrefix(path));
}

Result<void> replaceFile(const std::string& path, std::string_view data, std::string_view temporaryPrefix) {
  return replaceFileWith(path, temporaryPrefix, [data](Writer& file) { return file.write(data); });
}


void removeReplaceLeftovers(const std::string& path) { removeReplaceLeftovers(path, defaultTemporaryPrefix(path)); }

void removeReplaceLeftovers(const std::string& path, std::string_view prefix) {
  std::error_code failed;
  for (std::filesystem::directory_iterator it(utf8Path(folderOf(path)), failed), end; !failed && it != end;
       it.increment(failed)) {
    const std::string name = pathText(it->path().filename());
    if (name.starts_with(prefix) && detail::isRandomPart(std::string_view(name).substr(prefix.size()))) {
      removeLeftoverTemporary(pathText(it->path()));
    }
  }
}




Result<void> readFileWith(const std::string& path, size_t maxBytes,
                          const std::function<Result<void>(Reader& file, size_t size)>& read) {
  const OpenedFile opened = TRY(openRegularFile(path));
  detail::BoundedFdReader file(opened.fd.get(), path, maxBytes);
  if (opened.size > maxBytes) return file.tooLarge();
  return read(file, static_cast<size_t>(opened.size));
}

Result<std::string> readFileBounded(const std::string& path, size_t maxBytes) {
  std::string content;
  TRY(readFileWith(path, maxBytes, [&](Reader& file, size_t size) -> Result<void> {
    // One byte of room past the size sees the end without a second buffer.
    content.resize(size + 1);
    size_t used = 0;
    for (;;) {
      if (used == content.size()) content.resize(std::max<size_t>(content.size() * 2, 4096));
      auto got = file.read(std::span<char>(content.data() + used, content.size() - used));
      if (!got) {
        if (got.error().is(kEndOfStream)) break;
        return got.error();
      }
      used += *got;
    }
    content.resize(used);
    return ok();
  }));
  return content;
}


Result<void> writeAll(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("write", path, errno);
    }
    if (n == 0) return Error::file("write", path, Error::of(kEndOfStream, "wrote no bytes"));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}


std::string temporaryFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  return ec ? "/tmp" : pathText(folder);
}


}  // namespace vrel
