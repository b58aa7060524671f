// Reading zip archives (over libzip): stored and deflated entries, data descriptors and
// zip64. Encrypted entries and other methods are refused, and every entry's content is held
// to its declared size and CRC-32 as it is read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct zip;

namespace vrel::zipcodec {

struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;  // as recorded, either separator
  std::uint64_t size = 0;  // declared uncompressed size
  std::uint32_t crc = 0;
  std::int32_t method = 0;  // compression method: 0 stored, 8 deflated
  bool encrypted = false;
  bool directory = false;  // a name ending in a separator, or a folder's recorded mode
  bool symlink = false;    // a link's recorded Unix mode
};

// Receives an entry's content piece by piece.
using ContentSink = std::function<Result<void>(std::string_view piece)>;

class ZipReader {
 public:
  static Result<ZipReader> open(const std::string& path);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // The entries in archive order.
  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Passes the entry's content to `sink`. Reads at most one byte past the declared size;
  // content longer or shorter than declared, or with another CRC-32, fails.
  Result<void> read(const ZipEntry& entry, const ContentSink& sink) const;

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  ZipReader(std::unique_ptr<zip, Closer> archive, std::vector<ZipEntry> entries);

  std::unique_ptr<zip, Closer> archive_;
  std::vector<ZipEntry> entries_;
};

}  // namespace vrel::zipcodec
