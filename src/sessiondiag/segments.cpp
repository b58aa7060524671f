#include "sessiondiag/segments.h"

#include <fmt/format.h>

#include "base/files.h"
#include "base/utf8_path.h"
#include "sessiondiag/texts.h"

namespace vrel::sessiondiag {

std::string segmentName(int number) { return fmt::format("events-{:04d}.jsonl", number); }

Segments::Segments(std::string dir, UniqueFd first, int64_t limit, int64_t segmentBytes, FailureHandler onFailure)
    : dir_(std::move(dir)),
      file_(std::move(first)),
      path_(pathInFolder(dir_, segmentName(1))),
      limit_(limit),
      segmentBytes_(segmentBytes),
      onFailure_(std::move(onFailure)) {}

void Segments::fail(Error error) {
  if (failure_) return;
  failure_ = std::move(error);
  onFailure_(*failure_);
}

void Segments::write(std::string_view line) {
  if (failure_) return;
  const auto length = static_cast<int64_t>(line.size());
  if (total_ + length > limit_) return fail(Error::of(ErrLimit));
  if (size_ > 0 && size_ + length > segmentBytes_) {
    if (auto opened = openNextSegment(); !opened) return fail(opened.error());
  }
  if (auto written = writeAll(file_.get(), path_, line); !written) return fail(written.error());
  size_ += length;
  total_ += length;
}

Result<void> Segments::openNextSegment() {
  TRY(flushFile(file_.get(), path_));
  TRY(closeFile(file_, path_));
  ++number_;
  path_ = pathInFolder(dir_, segmentName(number_));
  auto next = createNewFile(path_);
  if (!next) return Error::file("create", path_, *next.error().cause());
  file_ = std::move(*next);
  size_ = 0;
  return ok();
}

void Segments::sync() {
  if (!file_.valid()) return;
  if (auto flushed = flushFile(file_.get(), path_); !flushed) fail(flushed.error());
}

void Segments::finish() {
  if (file_.valid()) {
    if (auto closed = closeFile(file_, path_); !closed) fail(closed.error());
  }
  if (!failure_) return;
  const std::string_view note = failure_->is(ErrLimit) ? ErrLimit.text : std::string_view(kStorageFailureText);
  // Nobody is left to hear a failure of the note itself; the recorder already holds the cause.
  (void)createExclusive(pathInFolder(dir_, kRecordingErrorName), note, 0600);
}

}  // namespace vrel::sessiondiag
