// A wall time as a file keeps it: unset (the zero time, "never") or an instant. A time that a
// WallTime cannot hold (before 1678 or after 2261) keeps the text it was read from, so that
// saving the file again writes it back unchanged; it compares as the nearest instant held.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vrel {

class StoredTime {
 public:
  StoredTime() = default;
  StoredTime(WallTime t) : time_(t) {}  // NOLINT: implicit, a time made here is stored as it is

  // Reads what parseTime reads.
  static Result<StoredTime> parse(std::string_view text);

  explicit operator bool() const { return time_.has_value(); }
  // The instant, or the nearest one held; only when set.
  WallTime operator*() const { return *time_; }

  // What to store: the text read when no WallTime holds it, the zero time when unset.
  std::string text() const;

  bool operator==(const StoredTime&) const = default;

 private:
  std::optional<WallTime> time_;
  std::string unheldText_;
};

}  // namespace vrel
