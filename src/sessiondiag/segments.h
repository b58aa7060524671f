// The segment files of one session, touched only by the recorder's writer: lines go to the
// current segment until it is full, a session never grows past its limit, and the first
// failure stops all writing for good.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "base/result.h"

namespace vrel::sessiondiag {

// "events-0001.jsonl" for the first segment.
std::string segmentName(int number);

class Segments {
 public:
  using FailureHandler = std::function<void(const Error&)>;
  // `first` is the open, empty first segment; `onFailure` hears the first failure once.
  Segments(std::string dir, UniqueFd first, int64_t limit, int64_t segmentBytes, FailureHandler onFailure);

  // Writes one whole line (line feed included) into one segment, opening the next segment
  // first when the current one holds bytes and the line would not fit.
  void write(std::string_view line);
  // Puts the current segment on disk.
  void sync();
  // Closes the current segment and, after a failure, leaves its reason in "recording-error.txt".
  void finish();

  // Stops all writing; the first failure is the one kept.
  void fail(Error error);
  const std::optional<Error>& failure() const { return failure_; }

 private:
  Result<void> openNextSegment();

  std::string dir_;
  UniqueFd file_;
  std::string path_;
  int number_ = 1;
  int64_t size_ = 0;
  int64_t total_ = 0;
  const int64_t limit_;
  const int64_t segmentBytes_;
  FailureHandler onFailure_;
  std::optional<Error> failure_;
};

}  // namespace vrel::sessiondiag
