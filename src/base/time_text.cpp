// RFC 3339 times: written in UTC with trailing zeros of the fraction dropped, read with any offset.
#include <chrono>
#include <fmt/format.h>

#include "base/format.h"
#include "base/stored_time.h"

namespace vrel {
namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;

// Seconds from 1970 to 0001-01-01T00:00:00Z.
const std::int64_t kZeroTimeSeconds =
    std::chrono::duration_cast<seconds>(sys_days{std::chrono::year{1} / 1 / 1}.time_since_epoch()).count();

// The whole years a WallTime holds: 1678 to 2261.
const WallTime kEarliest{sys_days{std::chrono::year{1678} / 1 / 1}};
const WallTime kLatest{sys_days{std::chrono::year{2262} / 1 / 1} - std::chrono::nanoseconds{1}};
const std::int64_t kEarliestSeconds = std::chrono::floor<seconds>(kEarliest).time_since_epoch().count();
const std::int64_t kLatestSeconds = std::chrono::floor<seconds>(kLatest).time_since_epoch().count();

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Exactly `width` digits.
  bool number(int width, int& out) {
    if (pos_ + width > text_.size()) return false;
    out = 0;
    for (int i = 0; i < width; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos_ += width;
    return true;
  }

  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // A letter of the form, which RFC 3339 allows in lower case too.
  bool letter(char upper) { return literal(upper) || literal(static_cast<char>(upper - 'A' + 'a')); }

  // A fraction after "." or ",": its digits past the ninth are dropped.
  bool fraction(std::int64_t& nanos) {
    nanos = 0;
    if (!literal('.') && !literal(',')) return true;
    int digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (digits < 9) nanos = nanos * 10 + (text_[pos_] - '0');
      ++digits;
      ++pos_;
    }
    if (digits == 0) return false;
    for (int i = digits; i < 9; ++i) nanos *= 10;
    return true;
  }

  bool atEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string formatTime(WallTime t) {
  const auto nanos = std::chrono::duration_cast<Duration>(t.time_since_epoch());
  const sys_days day = std::chrono::floor<days>(t);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<Duration> clock{nanos - day.time_since_epoch()};
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  if (const auto sub = clock.subseconds().count(); sub != 0) {
    std::string digits = fmt::format("{:09d}", sub);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out + "Z";
}

namespace {

// A time as its text gives it: seconds since 1970 in UTC and nanoseconds, whatever a WallTime holds.
struct TimeFields {
  std::int64_t utcSeconds;
  std::int64_t nanos;
  bool isZeroTime() const { return utcSeconds == kZeroTimeSeconds && nanos == 0; }
  bool heldByWallTime() const { return utcSeconds >= kEarliestSeconds && utcSeconds <= kLatestSeconds; }
  WallTime wallTime() const {
    return WallTime{} + std::chrono::duration_cast<WallTime::duration>(seconds{utcSeconds} + std::chrono::nanoseconds{nanos});
  }
};

Error timeError(std::string_view text, std::string_view reason) {
  return Error(fmt::format("parsing time {}: {}", quote(text), reason));
}

Result<TimeFields> readTime(std::string_view text) {
  const auto fail = [&](std::string_view reason) { return timeError(text, reason); };
  Scanner s(text);
  int year, month, day, hour, minute, second;
  std::int64_t nanos;
  if (!s.number(4, year) || !s.literal('-') || !s.number(2, month) || !s.literal('-') || !s.number(2, day) ||
      !s.letter('T') || !s.number(2, hour) || !s.literal(':') || !s.number(2, minute) || !s.literal(':') ||
      !s.number(2, second) || !s.fraction(nanos)) {
    return fail("not in RFC 3339 form");
  }
  int offsetSeconds = 0;
  if (!s.letter('Z')) {
    const bool east = s.literal('+');
    if (!east && !s.literal('-')) return fail("not in RFC 3339 form");
    int offHours, offMinutes;
    if (!s.number(2, offHours) || !s.literal(':') || !s.number(2, offMinutes)) return fail("not in RFC 3339 form");
    if (offHours > 23 || offMinutes > 59) return fail("time zone offset out of range");
    offsetSeconds = (offHours * 60 + offMinutes) * 60 * (east ? 1 : -1);
  }
  if (!s.atEnd()) return fail("extra text after the time");
  if (month < 1 || month > 12) return fail("month out of range");
  const std::chrono::year_month_day date{std::chrono::year{year} / month / day};
  if (!date.ok()) return fail("day out of range");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  if (second > 59) return fail("second out of range");

  const std::int64_t utcSeconds = sys_days{date}.time_since_epoch().count() * 86'400LL + hour * 3'600LL +
                                  minute * 60LL + second - offsetSeconds;
  return TimeFields{utcSeconds, nanos};
}

}  // namespace

Result<std::optional<WallTime>> parseTime(std::string_view text) {
  const TimeFields t = TRY(readTime(text));
  if (t.isZeroTime()) return std::optional<WallTime>();
  // Every year from 0000 to 9999 reads, so that no stored time keeps a file from opening; a
  // WallTime counts nanoseconds in 64 bits, so a time outside the years it holds reads as the
  // nearest one it does.
  if (t.utcSeconds < kEarliestSeconds) return std::optional<WallTime>(kEarliest);
  if (t.utcSeconds > kLatestSeconds) return std::optional<WallTime>(kLatest);
  return std::optional<WallTime>(t.wallTime());
}

Result<std::optional<WallTime>> parseTimeWithinClock(std::string_view text) {
  const TimeFields t = TRY(readTime(text));
  if (t.isZeroTime()) return std::optional<WallTime>();
  if (!t.heldByWallTime()) return timeError(text, "outside the years 1678 to 2261");
  return std::optional<WallTime>(t.wallTime());
}

Result<StoredTime> StoredTime::parse(std::string_view text) {
  const TimeFields fields = TRY(readTime(text));
  StoredTime stored;
  if (fields.isZeroTime()) return stored;
  stored.time_ = TRY(parseTime(text));  // the nearest instant held
  if (!fields.heldByWallTime()) stored.unheldText_ = std::string(text);
  return stored;
}

std::string StoredTime::text() const {
  if (!unheldText_.empty()) return unheldText_;
  return time_ ? formatTime(*time_) : std::string(kZeroTimeText);
}

}  // namespace vrel
