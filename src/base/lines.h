// Reads a byte stream as lines with a size limit, the framing of every line channel.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/result.h"

namespace vrel {

// A line that does not fit its channel's limit.
inline constexpr ErrorKind ErrLineTooLong{"line too long"};

class LineReader {
 public:
  static constexpr size_t kDefaultStartBytes = 1024;

  // `limit` counts a line with its line feed (and a carriage return before it). The buffer
  // starts at `startBytes` and doubles as lines need, never past `limit`.
  LineReader(Reader& source, size_t limit, size_t startBytes = kDefaultStartBytes);

  // The next line without its line feed and a carriage return before it. A last line without
  // a line feed counts; after it comes kEndOfStream. A line over the limit is an
  // ErrLineTooLong error naming the limit. Errors are final: later calls repeat them.
  Result<std::string> next();

  // After an ErrLineTooLong from next(): drops the rest of that line up to and including its
  // line feed (or the end of the stream), so reading can go on with the line after it. Read
  // errors met on the way are final as in next().
  Result<void> skipOverlongLine();

  // The buffer's current size, for callers that watch memory.
  size_t bufferBytes() const { return buffer_.size(); }

 private:
  Result<void> fill();

  Reader& source_;
  size_t limit_;
  std::vector<char> buffer_;
  size_t start_ = 0;    // first byte not yet returned
  size_t end_ = 0;      // end of the bytes read
  size_t scanned_ = 0;  // bytes from start_ already searched for a line feed
  bool atEnd_ = false;
  std::optional<Error> failure_;
};

}  // namespace vrel
