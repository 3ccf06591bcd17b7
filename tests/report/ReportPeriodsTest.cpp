// The report periods of a multi-period report: which periods data of a given span gets, where
// months and years start and end (in UTC whatever the local zone), and translated titles.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "../common/ZoneGuard.h"
#include "report/ReportPeriods.h"
#include "report/api/ReportBuilder.h"

namespace qvx {
namespace {

// Builds the expected times with timegm, which reads the parts as UTC, so the zone set by a test
// cannot shift them. Years count from 1900 and months from 0: Utc(2026, 3, 10) sets tm_year to 126
// and tm_mon to 2.
int32_t Utc(int year, int month, int day, int hour = 0) {
  struct tm parts {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  return static_cast<int32_t>(timegm(&parts));
}

struct Expected {
  std::string key;
  std::string title;
  int32_t start;
  int32_t end;
};

// The times of the first and last data and the periods they should give, in the order in which
// they are built, since the test compares them by index.
struct PeriodCase {
  const char* name;
  int32_t first;
  int32_t last;
  std::vector<Expected> periods;
};

TEST(ReportPeriodsTest, PeriodsFollowTheSpanOfTheDataInUtc) {
  // A zone far from UTC: a period computed in local time would start hours off.
  test::ZoneGuard zone("XYZ-11");
  const int32_t mar10 = Utc(2026, 3, 10);
  // The day ranges are whole calendar days that include the last one: seven days back from 10
  // March start on 4 March, thirty on 9 February. A finished month ends where the next begins,
  // while a period that reaches the edge of the data is cut there, as January is at 25 January
  // 06:00. In the longest case the months stop at January; November and December are covered by
  // the year 2025.
  const std::vector<PeriodCase> cases = {
      {"one day",
       Utc(2026, 3, 10, 1),
       Utc(2026, 3, 10, 20),
       {{"", "All time", Utc(2026, 3, 10, 1), Utc(2026, 3, 10, 20)}}},
      {"ten days",
       Utc(2026, 3, 1, 10),
       Utc(2026, 3, 10, 12),
       {{"", "All time", Utc(2026, 3, 1, 10), Utc(2026, 3, 10, 12)},
        {"LastDay", "Last day of report", mar10, Utc(2026, 3, 10, 12)},
        {"Last7Days", "Last 7 days of report", Utc(2026, 3, 4), Utc(2026, 3, 10, 12)}}},
      {"45 days",
       Utc(2026, 1, 25, 6),
       Utc(2026, 3, 10, 12),
       {{"", "All time", Utc(2026, 1, 25, 6), Utc(2026, 3, 10, 12)},
        {"LastDay", "Last day of report", mar10, Utc(2026, 3, 10, 12)},
        {"Last7Days", "Last 7 days of report", Utc(2026, 3, 4), Utc(2026, 3, 10, 12)},
        {"Last30Days", "Last 30 days of report", Utc(2026, 2, 9), Utc(2026, 3, 10, 12)},
        {"03-2026", "March 2026", Utc(2026, 3, 1), Utc(2026, 3, 10, 12)},
        {"02-2026", "February 2026", Utc(2026, 2, 1), Utc(2026, 3, 1)},
        {"01-2026", "January 2026", Utc(2026, 1, 25, 6), Utc(2026, 2, 1)}}},
      {"20 November to 10 March",
       Utc(2025, 11, 20, 8),
       Utc(2026, 3, 10, 12),
       {{"", "All time", Utc(2025, 11, 20, 8), Utc(2026, 3, 10, 12)},
        {"LastDay", "Last day of report", mar10, Utc(2026, 3, 10, 12)},
        {"Last7Days", "Last 7 days of report", Utc(2026, 3, 4), Utc(2026, 3, 10, 12)},
        {"Last30Days", "Last 30 days of report", Utc(2026, 2, 9), Utc(2026, 3, 10, 12)},
        {"03-2026", "March 2026", Utc(2026, 3, 1), Utc(2026, 3, 10, 12)},
        {"02-2026", "February 2026", Utc(2026, 2, 1), Utc(2026, 3, 1)},
        {"01-2026", "January 2026", Utc(2026, 1, 1), Utc(2026, 2, 1)},
        {"2026", "2026", Utc(2026, 1, 1), Utc(2026, 3, 10, 12)},
        {"2025", "2025", Utc(2025, 11, 20, 8), Utc(2026, 1, 1)}}},
  };
  for (const PeriodCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The old entry must be gone afterwards; if the periods were appended to it, the size check
    // would fail.
    std::vector<SubTimeRangeInfo> periods = {{1, 2, "stale", "stale"}};
    BuildReportPeriods(c.first, c.last, periods, nullptr);
    // Fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(periods.size(), c.periods.size());
    for (size_t i = 0; i < periods.size(); ++i) {
      SCOPED_TRACE(c.periods[i].key);
      EXPECT_EQ(periods[i].key, c.periods[i].key);
      EXPECT_EQ(periods[i].title, c.periods[i].title);
      EXPECT_EQ(periods[i].start, c.periods[i].start);
      EXPECT_EQ(periods[i].end, c.periods[i].end);
    }
  }
}

// A writer that translates into a marked form, so each title shows which way it went.
class TranslatingWriter : public CReportBuilder {
 public:
  std::string TranslateReportText(const std::string& text) override {
    // Keeps the %s, so "Letzte 7 Tage" below shows that the number is put in after the
    // translation.
    if (text == "Last %s days of report") return "Letzte %s Tage";
    return "[" + text + "]";
  }
  std::string FormatDateAlt(int64_t time, const std::string& format) override {
    // Writes the time into the title, so the test also sees which moment was formatted: for a
    // month it is the month's start.
    return "<" + format + "@" + std::to_string(time) + ">";
  }
};

TEST(ReportPeriodsTest, WriterTranslatesFixedTitlesAndLocalizesMonths) {
  TranslatingWriter writer;
  std::vector<SubTimeRangeInfo> periods;
  BuildReportPeriods(Utc(2025, 11, 20), Utc(2026, 3, 10, 12), periods, &writer);
  // The span gives the same nine periods as the longest case above, so index 5 is February 2026
  // and index 8 is the year 2025.
  ASSERT_EQ(periods.size(), 9u);
  EXPECT_EQ(periods[0].title, "[All time]");
  EXPECT_EQ(periods[1].title, "[Last day of report]");
  EXPECT_EQ(periods[2].title, "Letzte 7 Tage");
  EXPECT_EQ(periods[3].title, "Letzte 30 Tage");
  EXPECT_EQ(periods[5].title, "<%B %Y@" + std::to_string(Utc(2026, 2, 1)) + ">");
  EXPECT_EQ(periods[5].key, "02-2026");
  EXPECT_EQ(periods[8].title, "2025");  // years are numbers, not translated
}

}  // namespace
}  // namespace qvx
