// Reads a byte stream as lines with a size limit, the framing of every line channel.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/io.h"
#include "base/result.h"

namespace vrel {

// A line that does not fit its channel's limit.
inline constexpr ErrorKind ErrLineTooLong{"line too long"};

class LineReader {
 public:
  static constexpr size_t kDefaultStartBytes = 1024;
  // Where a buffer outgrowing a megabyte goes in one step: each doubling past that copied the
  // line so far into fresh memory, megabytes of page faults before the line had even arrived.
  // Only what a line fills is ever touched.
  static constexpr size_t kLongLineBytes = 16u << 20;

  // `limit` counts a line with its line feed (and a carriage return before it). The buffer
  // starts at `startBytes` and doubles as lines need, never past `limit`; past a megabyte it
  // takes kLongLineBytes at once.
  LineReader(Reader& source, size_t limit, size_t startBytes = kDefaultStartBytes);

  // The next line without its line feed and a carriage return before it. A last line without
  // a line feed counts; after it comes kEndOfStream. A line over the limit is an
  // ErrLineTooLong error naming the limit. Errors are final: later calls repeat them.
  // A line of a megabyte or more takes the buffer it was read into instead of a copy of it; the
  // reader starts a new one.
  Result<std::string> next();
  // The same line, seen in place: valid until the next call. A line of megabytes is not copied.
  Result<std::string_view> nextView();

  // After an ErrLineTooLong from next(): drops the rest of that line up to and including its
  // line feed (or the end of the stream), so reading can go on with the line after it. Read
  // errors met on the way are final as in next().
  Result<void> skipOverlongLine();

  // True when a whole line is already read: next() returns it without reading.
  bool lineWaiting() const;

  // The buffer's current size, for callers that watch memory.
  size_t bufferBytes() const { return buffer_.size(); }

 private:
  Result<void> fill();

  Reader& source_;
  size_t limit_;
  // Its size is the buffer's; a large one is taken anew, in huge pages where the system offers
  // them, and the bytes not yet returned are copied over.
  std::string buffer_;
  size_t startBytes_;
  size_t start_ = 0;    // first byte not yet returned
  size_t end_ = 0;      // end of the bytes read
  size_t scanned_ = 0;  // bytes from start_ already searched for a line feed
  bool atEnd_ = false;
  std::optional<Error> failure_;
};

}  // namespace vrel
