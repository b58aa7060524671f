// Texts of values as the system's messages and files print them: a quoted text (%q), a
// number (%v), a duration (%s), and times in RFC 3339. A number in hexadecimal with "0x"
// (%#x) is fmt's "{:#x}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vrel {

// The text in double quotes: \" and \\, \a \b \f \n \r \t \v, \xNN for other control bytes
// and invalid UTF-8 bytes, \uNNNN or \UNNNNNNNN for other characters that do not print.
std::string quote(std::string_view text);

// The shortest decimal form that reads back as `v`, with an exponent below 1e-4 and from 1e6
// ("0.0001", "1e-05", "123456", "1.234567e+06"); "NaN", "+Inf", "-Inf".
std::string formatFloat(double v);

// "0s", "1ns", "1.5µs", "612.5ms", "1.5s", "2m0s", "1h2m3s", "-3s".
std::string formatDuration(Duration d);

// The zero time in stored files and texts; it stands for "never".
inline constexpr char kZeroTimeText[] = "0001-01-01T00:00:00Z";

// RFC 3339 in UTC with up to nine fractional digits and trailing zeros dropped:
// "2026-12-14T13:36:10.5Z".
std::string formatTime(WallTime t);

// Parses RFC 3339 with a "Z" or "+hh:mm" offset and an optional fraction, for the years 0000
// to 9999, its letters in either case; a time before 1678 or after 2261 reads as the first or
// last instant of those years (StoredTime keeps its text). The zero time, in any offset, gives
// no time.
Result<std::optional<WallTime>> parseTime(std::string_view text);
// As parseTime, but a time outside the years a WallTime holds is an error, for texts whose
// exact instant matters (a validity interval), not the nearest one.
Result<std::optional<WallTime>> parseTimeWithinClock(std::string_view text);

}  // namespace vrel
