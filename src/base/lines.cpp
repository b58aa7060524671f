#include "base/lines.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "base/block_reuse.h"

namespace vrel {

LineReader::LineReader(Reader& source, size_t limit, size_t startBytes)
    : source_(source), limit_(std::max<size_t>(limit, 1)), size_(std::clamp<size_t>(startBytes, 1, limit_)) {
  buffer_.reset(static_cast<char*>(std::malloc(size_)));
  if (!buffer_) throw std::bad_alloc();
}

Result<std::string> LineReader::next() { return std::string(TRY(nextView())); }

Result<std::string_view> LineReader::nextView() {
  for (;;) {
    if (failure_) return *failure_;
    const char* begin = buffer_.get() + start_;
    const auto* feed = static_cast<const char*>(std::memchr(begin + scanned_, '\n', end_ - start_ - scanned_));
    if (feed != nullptr) {
      // The buffer never holds more than the limit, so a line found here fits.
      size_t rawBytes = static_cast<size_t>(feed - begin) + 1;
      size_t length = rawBytes - 1;
      if (length > 0 && begin[length - 1] == '\r') --length;
      start_ += rawBytes;
      scanned_ = 0;
      return std::string_view(begin, length);
    }
    scanned_ = end_ - start_;
    // Without a line feed, a full limit's worth of bytes can no longer make a line.
    if (scanned_ >= limit_) break;
    if (atEnd_) {
      if (scanned_ == 0) {
        failure_ = Error::of(kEndOfStream);
        continue;
      }
      size_t length = scanned_;
      if (begin[length - 1] == '\r') --length;
      start_ = end_;
      scanned_ = 0;
      return std::string_view(begin, length);
    }
    if (auto filled = fill(); !filled) failure_ = filled.error();
  }
  failure_ = Error::of(ErrLineTooLong, fmt::format("line exceeds the limit of {} bytes", limit_));
  return *failure_;
}

Result<void> LineReader::skipOverlongLine() {
  if (!failure_ || !failure_->is(ErrLineTooLong)) return ok();
  failure_.reset();
  // The buffer holds only the line's first bytes; drop them and read on to its line feed.
  start_ = end_ = scanned_ = 0;
  for (;;) {
    if (atEnd_) return ok();
    auto got = source_.read(std::span<char>(buffer_.get(), size_));
    if (!got) {
      if (got.error().is(kEndOfStream)) {
        atEnd_ = true;
        return ok();
      }
      failure_ = got.error();
      return got.error();
    }
    if (*got == 0) {
      failure_ = Error("line reader: the stream returned no bytes and no error");
      return *failure_;
    }
    const auto* feed = static_cast<const char*>(std::memchr(buffer_.get(), '\n', *got));
    if (feed != nullptr) {
      start_ = static_cast<size_t>(feed - buffer_.get()) + 1;
      end_ = *got;
      return ok();
    }
  }
}

Result<void> LineReader::fill() {
  if (start_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ == size_) {
    const size_t grown = std::min(size_ * 2, limit_);
    if (grown < kLargeBlockBytes) {
      char* moved = static_cast<char*>(std::realloc(buffer_.get(), grown));
      if (moved == nullptr) throw std::bad_alloc();
      (void)buffer_.release();
      buffer_.reset(moved);
    } else {
      // A large buffer is advised before the line's bytes are copied into it: a realloc that
      // moves the block would fill its new memory a small page at a time first.
      std::unique_ptr<char, Free> moved(static_cast<char*>(std::malloc(grown)));
      if (!moved) throw std::bad_alloc();
      preferHugePages(moved.get(), grown);
      std::memcpy(moved.get(), buffer_.get(), end_);
      buffer_ = std::move(moved);
    }
    size_ = grown;
  }
  auto got = source_.read(std::span<char>(buffer_.get() + end_, size_ - end_));
  if (!got) {
    if (!got.error().is(kEndOfStream)) return got.error();
    atEnd_ = true;
    return ok();
  }
  // A reader that returns nothing without an error would spin this loop forever.
  if (*got == 0) return Error("line reader: the stream returned no bytes and no error");
  end_ += *got;
  return ok();
}

}  // namespace vrel
