// Writing zip archives (over libzip): deflated entries without a modification time, into a
// file that must not exist yet. Nothing of a failed or abandoned archive is left.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "base/result.h"

struct zip;
struct zip_source;

namespace vrel::zipcodec {

class ZipWriter {
 public:
  // Creates `destination` exclusively with mode 0600 (an existing file fails with kExist).
  static Result<ZipWriter> create(const std::string& destination);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  // Without finish(), the archive is abandoned and the destination removed.
  ~ZipWriter();

  // An entry holding `content`.
  Result<void> addBytes(std::string_view name, std::string content);
  // An entry holding the first `length` bytes of the file `source`, read when the archive
  // is finished; a file that is shorter then fails finish().
  Result<void> addFile(std::string_view name, const std::string& source, std::uint64_t length);
  // The same from a file already open for reading, so the entry holds the file that was
  // checked when it was opened, whatever the path names by the time the archive is finished.
  Result<void> addFile(std::string_view name, UniqueFd file, std::uint64_t length);

  // Writes the archive. On failure the destination is removed.
  Result<void> finish();

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  ZipWriter(std::unique_ptr<zip, Closer> archive, std::string destination);
  Result<void> addSource(std::string_view name, zip_source* source);
  void abandon();

  std::unique_ptr<zip, Closer> archive_;
  std::string destination_;
  std::deque<std::string> contents_;  // kept until libzip has read them at finish()
};

}  // namespace vrel::zipcodec
