// Hit times on the machine's zone with summer time: each line takes the offset in force at its
// instant, the analysed period runs from local midnight to midnight in every season, and the
// hour and weekday filters see the local clock. The machine is put in Europe/Berlin.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "../common/UtcTime.h"
#include "../common/ZoneGuard.h"
#include "../profile/filters/FilterTestEnv.h"
#include "LogTestUtil.h"
#include "loginput/LogReader.h"
#include "profile/filters/Filter.h"

namespace qvx {
namespace {

using test::FormatOf;
using test::TimeText;

// "YYYY-MM-DD HH:MM:SS" read as UTC fields.
int32_t At(const char* text) {
  return static_cast<int32_t>(test::UtcAt(text));
}

// The program options' default: the machine's zone.
LogReaderSettings SystemZoneSettings() {
  LogReaderSettings settings;
  settings.options.SystemTimeZone = true;
  return settings;
}

std::string ApacheLine(const std::string& stamp) {
  return "1.1.1.1 - - [" + stamp + "] \"GET /a.html HTTP/1.1\" 200 10 \"-\" \"UA\"";
}

TEST(LogReaderZone, EachLineTakesTheOffsetInForceAtItsInstant) {
  test::ZoneGuard zone("Europe/Berlin");
  CLogReader reader(SystemZoneSettings(), FormatOf(LogFormat::kAuto), false, true, 0, 0);
  const struct {
    const char* stamp;
    const char* hitTime;
  } cases[] = {
      {"15/Jan/2024:23:30:00 +0000", "2024-01-16 00:30:00"},
      {"10/Jul/2024:22:30:00 +0000", "2024-07-11 00:30:00"},
      {"11/Jul/2024:00:30:00 +0200", "2024-07-11 00:30:00"},
      {"10/Jul/2024:17:30:00 -0500", "2024-07-11 00:30:00"},
      {"31/Mar/2024:00:59:59 +0000", "2024-03-31 01:59:59"},
      {"31/Mar/2024:01:00:00 +0000", "2024-03-31 03:00:00"},
      {"27/Oct/2024:00:30:00 +0000", "2024-10-27 02:30:00"},
      {"27/Oct/2024:01:30:00 +0000", "2024-10-27 02:30:00"},
      {"27/Oct/2024:02:00:00 +0000", "2024-10-27 03:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    HitRecord rec;
    ASSERT_TRUE(reader.ParseLine(ApacheLine(c.stamp), rec));
    EXPECT_EQ(TimeText(rec.time), c.hitTime);
  }
  EXPECT_EQ(TimeText(reader.firstTime()), "2024-01-16 00:30:00");
  EXPECT_EQ(TimeText(reader.lastTime()), "2024-10-27 03:00:00");
}

// One local day as the analysed period, read from Apache lines (each with its zone) and W3C
// lines (UTC): winter, summer, and the days of 23 and 25 hours.
TEST(LogReaderZone, ThePeriodRunsFromLocalMidnightToMidnight) {
  test::ZoneGuard zone("Europe/Berlin");
  const struct {
    const char* day;  // the analysed local day
    const char* utc;  // the line's instant
    bool inside;
  } cases[] = {
      {"2024-01-16", "2024-01-15 22:59:59", false}, {"2024-01-16", "2024-01-15 23:00:00", true},
      {"2024-01-16", "2024-01-16 22:59:59", true},  {"2024-01-16", "2024-01-16 23:00:00", false},
      {"2024-07-11", "2024-07-10 21:59:59", false}, {"2024-07-11", "2024-07-10 22:00:00", true},
      {"2024-07-11", "2024-07-11 21:59:59", true},  {"2024-07-11", "2024-07-11 22:00:00", false},
      {"2024-03-31", "2024-03-30 22:59:59", false}, {"2024-03-31", "2024-03-30 23:00:00", true},
      {"2024-03-31", "2024-03-31 21:59:59", true},  {"2024-03-31", "2024-03-31 22:00:00", false},
      {"2024-10-27", "2024-10-26 21:59:59", false}, {"2024-10-27", "2024-10-26 22:00:00", true},
      {"2024-10-27", "2024-10-27 01:30:00", true},  {"2024-10-27", "2024-10-27 22:59:59", true},
      {"2024-10-27", "2024-10-27 23:00:00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.day) + " " + c.utc);
    const int32_t first = At((std::string(c.day) + " 00:00:00").c_str());
    const std::time_t instant = At(c.utc);
    std::tm fields{};
    gmtime_r(&instant, &fields);
    char apache[64];
    std::strftime(apache, sizeof apache, "%d/%b/%Y:%H:%M:%S +0000", &fields);
    char w3c[64];
    std::strftime(w3c, sizeof w3c, "%Y-%m-%d %H:%M:%S", &fields);

    CLogReader apacheReader(SystemZoneSettings(), FormatOf(LogFormat::kAuto), false, false, first,
                            first + 86399);
    HitRecord rec;
    EXPECT_EQ(apacheReader.ParseLine(ApacheLine(apache), rec), c.inside) << "Apache";

    CLogReader w3cReader(SystemZoneSettings(), FormatOf(LogFormat::kIIS), false, false, first,
                         first + 86399);
    w3cReader.ParseLine("#Fields: date time c-ip cs-method cs-uri-stem sc-status", rec);
    EXPECT_EQ(w3cReader.ParseLine(std::string(w3c) + " 1.1.1.1 GET /a.html 200", rec), c.inside)
        << "W3C";
  }
}

TEST(LogReaderZone, HourAndWeekdayFiltersSeeTheLocalClock) {
  test::ZoneGuard zone("Europe/Berlin");
  test::FilterEnv env;
  CLogReader reader(SystemZoneSettings(), FormatOf(LogFormat::kAuto), false, true, 0, 0);
  HitRecord rec;
  // Wednesday 22:30 UTC is Thursday 00:30 in Berlin's summer time.
  ASSERT_TRUE(reader.ParseLine(ApacheLine("10/Jul/2024:22:30:00 +0000"), rec));
  const struct {
    int32_t field;
    const char* mask;
    bool matches;
  } cases[] = {
      {kFilterHourOfDay, "00", true},
      {kFilterHourOfDay, "22 23", false},
      {kFilterDayOfWeek, "Thursday", true},
      {kFilterDayOfWeek, "Wednesday", false},
  };
  for (const auto& c : cases) {
    CFilter filter;
    filter.Filter = c.field;
    filter.Mask = c.mask;
    EXPECT_EQ(filter.MatchHit(rec, env.context), c.matches) << c.mask;
  }
}

}  // namespace
}  // namespace qvx
