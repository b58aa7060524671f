#include "base/calendar.h"
#include "base/format.h"
#include "base/stored_time.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <ctime>

namespace vrel {
namespace {

using namespace std::chrono;

TEST(Quote, GoEscapes) {
  struct Case {
    const char* name;
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"plain", "abc", R"("abc")"},
      {"empty", "", R"("")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"short escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other controls", std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"invalid bytes", "a\xff\xC3", R"("a\xff\xc3")"},
      {"printable non-ASCII", "\xC3\xA9t\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x98\x80", "\"\xC3\xA9t\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x98\x80\""},
      {"replacement character prints", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"C1 control", "\xC2\x85", R"("\u0085")"},
      {"no-break space", "\xC2\xA0", R"("\u00a0")"},
      {"format characters", "\xE2\x80\x8B\xEF\xBB\xBF", R"("\u200b\ufeff")"},
      {"line separator", "\xE2\x80\xA8", R"("\u2028")"},
      {"private use above BMP", "\xF3\xB0\x80\x80", R"("\U000f0000")"},
      {"tag character", "\xF3\xA0\x80\x81", R"("\U000e0001")"},
      {"windows path", R"(Local\VrelDariro.KeyboardRemote.12)", R"("Local\\VrelDariro.KeyboardRemote.12")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote(c.in), c.want);
  }
}

TEST(FormatFloat, ShortestWithGoExponentRule) {
  struct Case {
    double in;
    const char* want;
  };
  const Case cases[] = {
      {0, "0"},          {1, "1"},           {-2.5, "-2.5"},       {1.0000001, "1.0000001"},
      {0.1, "0.1"},      {0.0001, "0.0001"}, {0.00001, "1e-05"},   {123456, "123456"},
      {1234567, "1.234567e+06"}, {1e21, "1e+21"}, {1.5e-300, "1.5e-300"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {-INFINITY, "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatFloat(c.in), c.want);
  }
}

TEST(FormatDuration, GoForms) {
  struct Case {
    Duration in;
    const char* want;
  };
  const Case cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1us, "1\xC2\xB5s"},
      {1500ns, "1.5\xC2\xB5s"},
      {612500us, "612.5ms"},
      {1ms, "1ms"},
      {1500ms, "1.5s"},
      {1s, "1s"},
      {2min, "2m0s"},
      {1h + 2min + 3s, "1h2m3s"},
      {72h + 3min + 500ms, "72h3m0.5s"},
      {1s + 1ns, "1.000000001s"},
      {-3s, "-3s"},
      {-1500us, "-1.5ms"},
      {Duration::min(), "-2562047h47m16.854775808s"},
      {Duration::max(), "2562047h47m16.854775807s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatDuration(c.in), c.want);
  }
}

TEST(HexNumber, FmtWritesGoSharpX) {
  EXPECT_EQ(fmt::format("{:#x}", 0x1f), "0x1f");
  EXPECT_EQ(fmt::format("{:#x}", -31), "-0x1f");
}

WallTime at(sys_days day, Duration sinceMidnight) { return WallTime{} + day.time_since_epoch() + sinceMidnight; }

// The instant the calendar fields name, read as UTC.
WallTime instantOf(const std::tm& fields) {
  const sys_days day = std::chrono::year{fields.tm_year + 1900} / (fields.tm_mon + 1) / fields.tm_mday;
  return at(day, std::chrono::hours{fields.tm_hour} + std::chrono::minutes{fields.tm_min} +
                     std::chrono::seconds{fields.tm_sec});
}

TEST(Calendar, UtcFieldsToTheSecondBelow) {
  struct Case {
    WallTime in;
    std::array<int, 8> want;  // year, month, day, hour, minute, second, weekday, day of the year
  };
  const Case cases[] = {
      {at(2026y / December / 14d, 13h + 36min + 10s + 999ms), {2026, 12, 14, 13, 36, 10, 1, 347}},
      {at(2024y / February / 29d, 23h + 59min + 59s), {2024, 2, 29, 23, 59, 59, 4, 59}},
      {WallTime{}, {1970, 1, 1, 0, 0, 0, 4, 0}},
      {WallTime{} - 1ns, {1969, 12, 31, 23, 59, 59, 3, 364}},
  };
  for (const Case& c : cases) {
    const std::tm t = utcCalendar(c.in);
    EXPECT_EQ((std::array<int, 8>{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                                  t.tm_wday, t.tm_yday}),
              c.want)
        << formatTime(c.in);
  }
}

TEST(Calendar, LocalFieldsAreTheSameInstantInSomeTimeZone) {
  const WallTime when = at(2026y / December / 14d, 13h + 36min + 10s + 500ms);
  const Duration offset = instantOf(localCalendar(when)) - instantOf(utcCalendar(when));
  EXPECT_EQ(offset % 15min, Duration::zero()) << formatDuration(offset);
  EXPECT_LE(std::chrono::abs(offset), 14h) << formatDuration(offset);
}

TEST(TimeText, FormatsUtcWithShortestFraction) {
  const sys_days day = 2026y / December / 14d;
  struct Case {
    WallTime in;
    const char* want;
  };
  const Case cases[] = {
      {at(day, 13h + 36min + 10s + 500ms), "2026-12-14T13:36:10.5Z"},
      {at(day, 13h + 36min + 10s), "2026-12-14T13:36:10Z"},
      {at(day, 1ns), "2026-12-14T00:00:00.000000001Z"},
      {at(day, 123456780ns), "2026-12-14T00:00:00.12345678Z"},
      {WallTime{}, "1970-01-01T00:00:00Z"},
      {WallTime{} - 1ns, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatTime(c.in), c.want);
    const auto back = parseTime(c.want);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, c.in);
  }
}

TEST(TimeText, ParsesOffsetsFractionsAndTheZeroTime) {
  const sys_days day = 2026y / December / 14d;
  struct Case {
    const char* text;
    std::optional<WallTime> want;
  };
  const Case cases[] = {
      {"2026-12-14T15:36:10+02:00", at(day, 13h + 36min + 10s)},
      {"2026-12-14T08:06:10.25-05:30", at(day, 13h + 36min + 10s + 250ms)},
      {"2026-12-14T13:36:10,5Z", at(day, 13h + 36min + 10s + 500ms)},
      {"2026-12-14t13:36:10z", at(day, 13h + 36min + 10s)},
      {"2026-12-14t15:36:10+02:00", at(day, 13h + 36min + 10s)},
      {"2026-12-14T13:36:10.1234567899Z", at(day, 13h + 36min + 10s + 123456789ns)},
      {kZeroTimeText, std::nullopt},
      {"0001-01-01T01:00:00+01:00", std::nullopt},
      // Beyond the years a WallTime holds: the nearest instant it does.
      {"0001-01-01T00:00:01Z", at(1678y / January / 1d, 0s)},
      {"0000-01-01T00:00:00Z", at(1678y / January / 1d, 0s)},
      {"1677-12-31T23:59:59.999999999Z", at(1678y / January / 1d, 0s)},
      {"1678-01-01T00:00:00.5Z", at(1678y / January / 1d, 500ms)},
      {"2261-12-31T23:59:59.999999999Z", at(2262y / January / 1d, -1ns)},
      {"9999-12-31T23:59:59.999999999Z", at(2262y / January / 1d, -1ns)},
      {"9999-12-31T23:59:59-23:59", at(2262y / January / 1d, -1ns)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parseTime(c.text);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, c.want);
  }
}

TEST(TimeText, WithinTheClockRefusesWhatParseTimeWouldMove) {
  struct Case {
    const char* text;
    std::optional<WallTime> want;  // nullopt with `refused`: an error
    bool refused = false;
  };
  const Case cases[] = {
      {kZeroTimeText, std::nullopt},
      {"1678-01-01T00:00:00Z", at(1678y / January / 1d, 0s)},
      {"2261-12-31T23:59:59.999999999Z", at(2262y / January / 1d, -1ns)},
      {"2026-12-14T15:36:10+02:00", at(2026y / December / 14d, 13h + 36min + 10s)},
      {"1677-12-31T23:59:59.999999999Z", std::nullopt, true},
      {"1678-01-01T00:30:00+01:00", std::nullopt, true},
      {"2262-01-01T00:00:00Z", std::nullopt, true},
      {"0000-01-01T00:00:00Z", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parseTimeWithinClock(c.text);
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "parsing time " + quote(c.text) + ": outside the years 1678 to 2261");
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, c.want);
  }
  EXPECT_FALSE(parseTimeWithinClock("2026-12-14 13:36:10Z"));
}

// A stored time is written back as it was read when no WallTime holds it, and in the system's
// own form otherwise.
TEST(StoredTime, KeepsTheTextOfATimeNoWallTimeHolds) {
  struct Case {
    const char* text;
    const char* written;
    std::optional<WallTime> time;
  };
  const Case cases[] = {
      {"0005-03-01T00:00:00Z", "0005-03-01T00:00:00Z", at(1678y / January / 1d, 0s)},
      {"1677-12-31t23:59:59.999999999z", "1677-12-31t23:59:59.999999999z", at(1678y / January / 1d, 0s)},
      {"9999-12-31T23:59:59-23:59", "9999-12-31T23:59:59-23:59", at(2262y / January / 1d, -1ns)},
      {"2262-01-01T00:00:00Z", "2262-01-01T00:00:00Z", at(2262y / January / 1d, -1ns)},
      {"1678-01-01T00:00:00Z", "1678-01-01T00:00:00Z", at(1678y / January / 1d, 0s)},
      {"2261-12-31T23:59:59.999999999Z", "2261-12-31T23:59:59.999999999Z", at(2262y / January / 1d, -1ns)},
      {"2026-12-14t15:36:10.50+02:00", "2026-12-14T13:36:10.5Z", at(2026y / December / 14d, 13h + 36min + 10s + 500ms)},
      {kZeroTimeText, kZeroTimeText, std::nullopt},
      {"0001-01-01T01:00:00+01:00", kZeroTimeText, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto stored = StoredTime::parse(c.text);
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_EQ(stored->text(), c.written);
    ASSERT_EQ(static_cast<bool>(*stored), c.time.has_value());
    if (c.time) {
      EXPECT_EQ(**stored, *c.time);
    }
  }
  // Two texts beyond the same end are two stored times; a time made here is written in full.
  EXPECT_NE(StoredTime::parse("9000-01-01T00:00:00Z").value(), StoredTime::parse("9999-01-01T00:00:00Z").value());
  const WallTime now = at(2026y / December / 14d, 1ns);
  EXPECT_EQ(StoredTime(now).text(), "2026-12-14T00:00:00.000000001Z");
  EXPECT_EQ(StoredTime().text(), kZeroTimeText);
  EXPECT_EQ(StoredTime::parse("2026-12-14T13:36:60Z").error().text(),
            "parsing time \"2026-12-14T13:36:60Z\": second out of range");
}

TEST(TimeText, RefusesWhatIsNotRfc3339) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "not in RFC 3339 form"},
      {"2026-12-14 13:36:10Z", "not in RFC 3339 form"},
      {"2026-12-14T13:36:10", "not in RFC 3339 form"},
      {"2026-12-14x13:36:10Z", "not in RFC 3339 form"},
      {"2026-12-14T13:36:10y", "not in RFC 3339 form"},
      {"2026-12-14T13:36:10.Z", "not in RFC 3339 form"},
      {"2026-12-14T13:36:10+0200", "not in RFC 3339 form"},
      {"2026-12-14T13:36:10Z ", "extra text after the time"},
      {"2026-13-14T13:36:10Z", "month out of range"},
      {"2026-02-29T13:36:10Z", "day out of range"},
      {"2026-12-14T24:00:00Z", "hour out of range"},
      {"2026-12-14T13:60:00Z", "minute out of range"},
      {"2026-12-14T13:36:60Z", "second out of range"},
      {"2026-12-14T13:36:10+24:00", "time zone offset out of range"},
      {"10000-01-01T00:00:00Z", "not in RFC 3339 form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parseTime(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "parsing time " + quote(c.text) + ": " + c.reason);
  }
}

}  // namespace
}  // namespace vrel
