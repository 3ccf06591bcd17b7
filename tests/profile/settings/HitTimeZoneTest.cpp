// The clock of hit times: real clock times into the profile's wall-clock time and back, on the
// machine's zone with its summer time and on fixed offsets, through the settings that choose it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "../../common/UtcTime.h"
#include "../../common/ZoneGuard.h"
#include "profile/settings/AnalysisSettings.h"
#include "profile/settings/HitTimeZone.h"

namespace qvx {
namespace {

using test::ZoneGuard;

// "YYYY-MM-DD HH:MM:SS" read as UTC fields.
int64_t At(const char* text) {
  return test::UtcAt(text);
}

std::string Text(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm fields{};
  char buffer[32] = "";
  if (gmtime_r(&t, &fields) != nullptr) {
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &fields);
  }
  return buffer;
}

// A rule of our own whose clocks change at half past an hour of UTC (02:30 standard time in
// spring, 03:30 summer time in autumn, both 01:30 UTC), so the change falls inside a cached hour.
constexpr char kHalfPastZone[] = "XST-1XDT,M3.5.0/2:30,M10.5.0/3:30";

struct Conversion {
  const char* utc;
  const char* wall;  // the hit time, as UTC fields
  bool repeated =
      false;  // the clocks going back show this wall-clock time twice; this is the later
};

struct ZoneCase {
  const char* label;
  const char* tz;
  bool custom;          // the profile's own analysis settings
  int32_t iTimeZone;    // with custom: 1 the machine's zone, 2 fTimeOffset
  double fTimeOffset;   // hours
  bool systemTimeZone;  // the program option
  double timeOffset;    // the program option's hours
  bool followsSystem;
  std::vector<Conversion> conversions;  // in this order through one object, so its hour cache
                                        // is reused, passed over and refilled
};

const std::vector<ZoneCase>& Cases() {
  static const std::vector<ZoneCase> cases = {
      {"Berlin, program option",
       "Europe/Berlin",
       false,
       0,
       0,
       true,
       0,
       true,
       {{"2024-01-15 23:30:00", "2024-01-16 00:30:00"},
        {"2024-07-10 22:30:00", "2024-07-11 00:30:00"},
        {"2024-07-10 21:59:59", "2024-07-10 23:59:59"},
        {"2024-03-31 00:59:59", "2024-03-31 01:59:59"},
        {"2024-03-31 01:00:00", "2024-03-31 03:00:00"},
        {"2024-10-27 00:59:59", "2024-10-27 02:59:59"},
        {"2024-10-27 01:00:00", "2024-10-27 02:00:00", true},
        {"2024-10-27 01:30:00", "2024-10-27 02:30:00", true},
        {"2024-10-27 00:30:00", "2024-10-27 02:30:00"},
        {"2024-12-31 23:00:00", "2025-01-01 00:00:00"}}},
      {"New York, profile iTimeZone 1",
       "America/New_York",
       true,
       1,
       3,
       false,
       2,
       true,
       {{"2024-01-10 04:59:59", "2024-01-09 23:59:59"},
        {"2024-07-10 04:00:00", "2024-07-10 00:00:00"},
        {"2024-03-10 06:59:59", "2024-03-10 01:59:59"},
        {"2024-03-10 07:00:00", "2024-03-10 03:00:00"},
        {"2024-11-03 05:59:59", "2024-11-03 01:59:59"},
        {"2024-11-03 06:00:00", "2024-11-03 01:00:00", true},
        {"2024-11-03 06:30:00", "2024-11-03 01:30:00", true},
        {"2024-11-03 05:30:00", "2024-11-03 01:30:00"}}},
      {"Kolkata, program option",
       "Asia/Kolkata",
       false,
       0,
       0,
       true,
       0,
       true,
       {{"2024-07-10 18:30:00", "2024-07-11 00:00:00"},
        {"2024-01-10 18:29:59", "2024-01-10 23:59:59"}}},
      {"change inside an hour",
       kHalfPastZone,
       false,
       0,
       0,
       true,
       0,
       true,
       {{"2024-03-31 01:45:00", "2024-03-31 03:45:00"},
        {"2024-03-31 01:10:00", "2024-03-31 02:10:00"},
        {"2024-03-31 01:29:59", "2024-03-31 02:29:59"},
        {"2024-03-31 01:30:00", "2024-03-31 03:30:00"},
        {"2024-10-27 01:29:59", "2024-10-27 03:29:59"},
        {"2024-10-27 01:30:00", "2024-10-27 02:30:00", true}}},
      {"fixed +2 on a machine in Berlin",
       "Europe/Berlin",
       true,
       2,
       2,
       true,
       0,
       false,
       {{"2024-01-15 23:30:00", "2024-01-16 01:30:00"},
        {"2024-07-10 22:30:00", "2024-07-11 00:30:00"},
        {"2024-10-27 01:30:00", "2024-10-27 03:30:00"}}},
      {"fixed -5 from the program option on a machine in New York",
       "America/New_York",
       false,
       1,
       0,
       false,
       -5,
       false,
       {{"2024-07-10 04:00:00", "2024-07-09 23:00:00"},
        {"2024-01-10 04:59:59", "2024-01-09 23:59:59"}}},
      {"fixed +5:30 from the profile on a machine in UTC",
       "UTC",
       true,
       2,
       5.5,
       true,
       0,
       false,
       {{"2024-07-10 18:30:00", "2024-07-11 00:00:00"}}},
  };
  return cases;
}

TEST(HitTimeZone, TimesOfEveryZoneBecomeItsWallClockAndBack) {
  for (const ZoneCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    ZoneGuard guard(c.tz);
    AnalysisSettings settings;
    settings.iTimeZone = c.iTimeZone;
    settings.fTimeOffset = c.fTimeOffset;
    AnalysisOptionValues options;
    options.SystemTimeZone = c.systemTimeZone;
    options.TimeOffset = c.timeOffset;
    CHitTimeZone zone = GetHitTimeZone(c.custom, settings, options);
    EXPECT_EQ(zone.FollowsSystemZone(), c.followsSystem);
    for (const Conversion& v : c.conversions) {
      SCOPED_TRACE(v.utc);
      EXPECT_EQ(Text(zone.ToHitTime(At(v.utc))), v.wall);
      // An object that has seen no other hour gives the same.
      CHitTimeZone fresh = GetHitTimeZone(c.custom, settings, options);
      EXPECT_EQ(Text(fresh.ToHitTime(At(v.utc))), v.wall);
      // Back: the instant itself, or for the second of a repeated wall-clock time the first.
      const int64_t back = zone.ToUtc(At(v.wall));
      EXPECT_EQ(Text(zone.ToHitTime(back)), v.wall);
      if (v.repeated) {
        EXPECT_LT(back, At(v.utc));
      } else {
        EXPECT_EQ(Text(back), v.utc);
      }
    }
  }
}

// Real clock bounds for a range of wall-clock time hold every instant whose hit time lies in
// the range, and little more: local days around both changes of the clocks, an hour that is
// skipped and one that comes twice.
TEST(HitTimeZone, WidenedBoundsHoldEveryInstantOfTheRange) {
  struct Range {
    const char* tz;
    const char* first;
    const char* last;
  };
  const Range ranges[] = {
      {"Europe/Berlin", "2024-03-31 00:00:00", "2024-03-31 23:59:59"},
      {"Europe/Berlin", "2024-10-27 00:00:00", "2024-10-27 23:59:59"},
      {"Europe/Berlin", "2024-10-27 02:30:00", "2024-10-27 02:59:59"},
      {"Europe/Berlin", "2024-03-31 02:00:00", "2024-03-31 03:00:00"},
      {"America/New_York", "2024-11-03 00:00:00", "2024-11-03 01:59:59"},
      {"America/New_York", "2024-07-11 00:00:00", "2024-07-11 23:59:59"},
      {kHalfPastZone, "2024-10-27 02:00:00", "2024-10-27 03:00:00"},
      {"Asia/Kolkata", "2024-07-11 00:00:00", "2024-07-11 23:59:59"},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(std::string(r.tz) + " " + r.first + " .. " + r.last);
    ZoneGuard guard(r.tz);
    CHitTimeZone zone = CHitTimeZone::System();
    const int64_t first = At(r.first);
    const int64_t last = At(r.last);
    int64_t utcFirst = 0;
    int64_t utcLast = 0;
    zone.WidenToUtc(first, last, utcFirst, utcLast);
    int64_t exactFirst = INT64_MAX;
    int64_t exactLast = INT64_MIN;
    for (int64_t utc = first - 2 * 86400; utc <= last + 2 * 86400; utc += 60) {
      const int64_t hit = zone.ToHitTime(utc);
      if (hit < first || hit > last) continue;
      exactFirst = std::min(exactFirst, utc);
      exactLast = std::max(exactLast, utc);
    }
    ASSERT_NE(exactFirst, INT64_MAX);
    EXPECT_LE(utcFirst, exactFirst);
    EXPECT_GE(utcLast, exactLast);
    EXPECT_GE(utcFirst, exactFirst - 3600);
    EXPECT_LE(utcLast, exactLast + 60 + 3600);
  }
  // A fixed offset gives the range moved by its correction, nothing more.
  CHitTimeZone fixed = CHitTimeZone::Fixed(-7200);
  int64_t utcFirst = 0;
  int64_t utcLast = 0;
  fixed.WidenToUtc(At("2024-07-11 00:00:00"), At("2024-07-11 23:59:59"), utcFirst, utcLast);
  EXPECT_EQ(Text(utcFirst), "2024-07-10 22:00:00");
  EXPECT_EQ(Text(utcLast), "2024-07-11 21:59:59");
}

}  // namespace
}  // namespace qvx
