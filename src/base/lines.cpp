#include "base/lines.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/block_reuse.h"

namespace vrel {

namespace {

// Makes `bytes` the buffer's size without writing the bytes added: memory a line never reaches
// is never touched. The size asked for is returned rather than the one given: g++ 12 can give
// the grown capacity.
void resizeUnwritten(std::string& buffer, size_t bytes) {
  buffer.resize_and_overwrite(bytes, [bytes](char*, size_t) { return bytes; });
}

}  // namespace

LineReader::LineReader(Reader& source, size_t limit, size_t startBytes)
    : source_(source), limit_(std::max<size_t>(limit, 1)), startBytes_(std::clamp<size_t>(startBytes, 1, limit_)) {
  resizeUnwritten(buffer_, startBytes_);
}

Result<std::string> LineReader::next() {
  const std::string_view line = TRY(nextView());
  if (line.size() < kLargeBlockBytes) return std::string(line);
  // What was read after the line moves to a new buffer; the line keeps this one.
  std::string rest;
  resizeUnwritten(rest, std::max(startBytes_, end_ - start_));
  std::memcpy(rest.data(), buffer_.data() + start_, end_ - start_);
  std::string taken = std::exchange(buffer_, std::move(rest));
  const size_t offset = static_cast<size_t>(line.data() - taken.data());
  if (offset > 0) std::memmove(taken.data(), taken.data() + offset, line.size());
  taken.resize(line.size());
  end_ -= start_;
  start_ = 0;
  return taken;
}

bool LineReader::lineWaiting() const {
  return !failure_ && std::memchr(buffer_.data() + start_, '\n', end_ - start_) != nullptr;
}

Result<std::string_view> LineReader::nextView() {
  for (;;) {
    if (failure_) return *failure_;
    const char* begin = buffer_.data() + start_;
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
    auto got = source_.read(std::span<char>(buffer_.data(), buffer_.size()));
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
    const auto* feed = static_cast<const char*>(std::memchr(buffer_.data(), '\n', *got));
    if (feed != nullptr) {
      start_ = static_cast<size_t>(feed - buffer_.data()) + 1;
      end_ = *got;
      return ok();
    }
  }
}

Result<void> LineReader::fill() {
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ == buffer_.size()) {
    size_t grown = std::min(buffer_.size() * 2, limit_);
    if (grown < kLargeBlockBytes) {
      resizeUnwritten(buffer_, grown);
    } else {
      // A large buffer is advised before the line's bytes are copied into it: a block moved by
      // the allocator would fill its new memory a small page at a time first.
      grown = std::min(std::max(grown, kLongLineBytes), limit_);
      std::string moved;
      resizeUnwritten(moved, grown);
      preferHugePages(moved.data(), grown);
      std::memcpy(moved.data(), buffer_.data(), end_);
      buffer_ = std::move(moved);
    }
  }
  auto got = source_.read(std::span<char>(buffer_.data() + end_, buffer_.size() - end_));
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
