/*
 * Checks time range calculation and date macro expansion against hand-computed dates, with the
 * current moment passed in as an argument so no case depends on the real clock. Range cases
 * compare both inclusive ends in Unix seconds. Macro cases go through a helper that pins the
 * fields to UTC, except the daylight saving test, which switches the process to a real zone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ctime>

#include "foundation/text/DateUtils.h"
#include "profile/settings/TimeRange.h"

namespace qvx {
namespace {

int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // timegm reads the fields as UTC, so expected values don't shift with the machine's zone.
  std::tm t = TmFromFields(year, month, day, hour, minute, second);
  return static_cast<int64_t>(timegm(&t));
}

std::string Expand(std::string_view text, int64_t at, bool monday = false) {
  DateMacroClock clock;
  clock.baseTime = at;
  clock.utcFields = true;
  clock.weekStartsOnMonday = monday;
  return ExpandDateMacros(text, clock);
}

TEST(TimeRange, EdgeCasesOfTheCountingTypes) {
  struct Case {
    int32_t type;
    int32_t count;
    int64_t now;
    bool monday;
    int64_t first;
    int64_t last;
  };
  const int64_t wed = Utc(2026, 6, 17, 10, 20, 30);
  // Hours include the current one: count 1 at 10:20:30 gives 10:00:00 to 10:59:59, and count 0
  // gives an empty range whose first is last + 1. Days stop before today. 14 June 2026 is a
  // Sunday, so it opens a Sunday-first week but closes a Monday-first one.
  const Case cases[] = {
      {kRangeLastHours, 1, wed, false, Utc(2026, 6, 17, 10), Utc(2026, 6, 17, 10, 59, 59)},
      {kRangeLastHours, 0, wed, false, Utc(2026, 6, 17, 11), Utc(2026, 6, 17, 10, 59, 59)},
      {kRangeLastDays, 7, wed, false, Utc(2026, 6, 10), Utc(2026, 6, 16, 23, 59, 59)},
      {kRangeThisWeek, 0, Utc(2026, 6, 14, 9), false, Utc(2026, 6, 14),
       Utc(2026, 6, 20, 23, 59, 59)},
      {kRangeThisWeek, 0, Utc(2026, 6, 14, 9), true, Utc(2026, 6, 8), Utc(2026, 6, 14, 23, 59, 59)},
      {kRangeLastMonths, 12, Utc(2026, 1, 20), false, Utc(2025, 1, 1),
       Utc(2025, 12, 31, 23, 59, 59)},
      {kRangeLastQuarters, 2, Utc(2026, 2, 3), false, Utc(2025, 7, 1),
       Utc(2025, 12, 31, 23, 59, 59)},
      {kRangeLastMonth, 0, Utc(2026, 1, 5), false, Utc(2025, 12, 1), Utc(2025, 12, 31, 23, 59, 59)},
      {kRangeThisQuarter, 0, Utc(2026, 12, 31, 23), false, Utc(2026, 10, 1),
       Utc(2026, 12, 31, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    int32_t first = -1, last = -1;
    ASSERT_TRUE(ComputeTimeRange(c.type, c.count, 0, 0, c.monday, c.now, first, last)) << c.type;
    EXPECT_EQ(first, c.first) << c.type;
    EXPECT_EQ(last, c.last) << c.type;
  }
  // Odd starting values show that a rejected type leaves both outputs untouched.
  int32_t first = 7, last = 8;
  for (int32_t type : {10, 19, -1}) {
    EXPECT_FALSE(ComputeTimeRange(type, 3, 0, 0, false, wed, first, last));
  }
  EXPECT_EQ(first, 7);
  EXPECT_EQ(last, 8);
  // Far from 1970 the result stays inside 32-bit times.
  ASSERT_TRUE(ComputeTimeRange(kRangeLastYears, 1000, 0, 0, false, wed, first, last));
  EXPECT_EQ(first, INT32_MIN);
}

TEST(DateMacros, TokensAndTheirEdgeCases) {
  struct Case {
    const char* text;
    int64_t at;
    const char* expanded;
  };
  const int64_t jan31 = Utc(2026, 1, 31, 12);
  const int64_t leapDay = Utc(2024, 2, 29, 12);
  const int64_t dec = Utc(2026, 12, 5, 8);
  // Months move before days, and a missing day falls back to the month's end: 31 January +1m-1d
  // goes to 28 February, then 27. Number offsets don't carry into the date, so day 5 minus 10
  // prints -5.
  const Case cases[] = {
      {"/logs/ex%yy%%mm%%dd%.log", dec, "/logs/ex261205.log"},
      {"/logs/%Date-1d%ex%yy%%mm%%dd%.log", Utc(2026, 3, 1), "/logs/ex260228.log"},
      {"%Date+1m%%yyyy%-%mm%-%dd%", jan31, "2026-02-28"},
      {"%Date+1m-1d%%mm%-%dd%", jan31, "02-27"},
      {"%Date+1y%%yyyy%-%mm%-%dd%", leapDay, "2025-02-28"},
      {"%Date -2 months%%mm%%Date+1 week%%dd%", jan31, "1107"},
      {"%Date+x-1d%%dd%", jan31, "30"},
      {"%mm+1%", dec, "13"},
      {"%dd-10%|%yy+80%|%yyyy-1%", dec, "-5|06|2025"},
      {"%MonTH% %month% %MONTH% %Mon% %mon%", dec, "December december DECEMBER Dec dec"},
      {"%DOW-1% %dayofweek% %DayOfWeek%", dec, "SAT saturday Saturday"},
      {"%dw% %dy% %wy%", dec, "7 339 49"},
      {"%AppPath%\\x %% 50%", dec, "%AppPath%\\x %% 50"},
      {"%DATE+1d%%Date%%dd%", dec, "05"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text, c.at), c.expanded) << c.text;
  EXPECT_EQ(Expand("%dw% %wy%", dec, true), "6 49");
}

// 29 March has only 23 hours here, so taking 86400 seconds from 00:30 on the 30th would land on
// the 28th at 23:30. Each Date macro also restarts from baseTime: -1w gives 23, not 22.
TEST(DateMacros, DaysMoveTheCalendarDateAcrossDaylightSavingChanges) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  std::tm t = TmFromFields(2026, 3, 30, 0, 30, 0);
  t.tm_isdst = -1;
  DateMacroClock clock;
  clock.baseTime = mktime(&t);  // 00:30 the day after the clocks went forward
  EXPECT_EQ(ExpandDateMacros("%Date-1d%%dd% %Date-1w%%dd% %Date-1m%%mm%-%dd%", clock),
            "29 23 02-28");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace qvx
