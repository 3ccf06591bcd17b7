// The report periods of a multi-period report: which periods data of a given span gets, where
// months and years start and end (in UTC whatever the local zone; a month or year before the last
// ends at its own last second, so no day belongs to two of them), and translated titles.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "../../common/UtcTime.h"
#include "../../common/ZoneGuard.h"
#include "report/run/ReportPeriods.h"
#include "report/api/ReportBuilder.h"

namespace qvx {
namespace {

int32_t Utc(int year, int month, int day, int hour = 0) {
  return static_cast<int32_t>(test::Utc(year, month, day, hour));
}

int BreakDownYear(int32_t time) {
  const time_t value = time;
  struct tm parts {};
  gmtime_r(&value, &parts);
  return parts.tm_year + 1900;
}

// The last second of the day before year-month-day: where a month or year before it ends.
int32_t EndBefore(int year, int month, int day) { return Utc(year, month, day) - 1; }

struct Expected {
  std::string key;
  std::string title;
  int32_t start;
  int32_t end;
};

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
        {"02-2026", "February 2026", Utc(2026, 2, 1), EndBefore(2026, 3, 1)},
        {"01-2026", "January 2026", Utc(2026, 1, 25, 6), EndBefore(2026, 2, 1)}}},
      {"20 November to 10 March",
       Utc(2025, 11, 20, 8),
       Utc(2026, 3, 10, 12),
       {{"", "All time", Utc(2025, 11, 20, 8), Utc(2026, 3, 10, 12)},
        {"LastDay", "Last day of report", mar10, Utc(2026, 3, 10, 12)},
        {"Last7Days", "Last 7 days of report", Utc(2026, 3, 4), Utc(2026, 3, 10, 12)},
        {"Last30Days", "Last 30 days of report", Utc(2026, 2, 9), Utc(2026, 3, 10, 12)},
        {"03-2026", "March 2026", Utc(2026, 3, 1), Utc(2026, 3, 10, 12)},
        {"02-2026", "February 2026", Utc(2026, 2, 1), EndBefore(2026, 3, 1)},
        {"01-2026", "January 2026", Utc(2026, 1, 1), EndBefore(2026, 2, 1)},
        {"2026", "2026", Utc(2026, 1, 1), Utc(2026, 3, 10, 12)},
        {"2025", "2025", Utc(2025, 11, 20, 8), EndBefore(2026, 1, 1)}}},
      {"inside one month",
       Utc(2026, 4, 2, 9),
       Utc(2026, 4, 29, 18),
       {{"", "All time", Utc(2026, 4, 2, 9), Utc(2026, 4, 29, 18)},
        {"LastDay", "Last day of report", Utc(2026, 4, 29), Utc(2026, 4, 29, 18)},
        {"Last7Days", "Last 7 days of report", Utc(2026, 4, 23), Utc(2026, 4, 29, 18)}}},
      {"across a month end",
       Utc(2026, 4, 20, 9),
       Utc(2026, 5, 3, 18),
       {{"", "All time", Utc(2026, 4, 20, 9), Utc(2026, 5, 3, 18)},
        {"LastDay", "Last day of report", Utc(2026, 5, 3), Utc(2026, 5, 3, 18)},
        {"Last7Days", "Last 7 days of report", Utc(2026, 4, 27), Utc(2026, 5, 3, 18)},
        {"05-2026", "May 2026", Utc(2026, 5, 1), Utc(2026, 5, 3, 18)},
        {"04-2026", "April 2026", Utc(2026, 4, 20, 9), EndBefore(2026, 5, 1)}}},
      {"across a year end: 15 December to 24 January",
       Utc(2023, 12, 15, 0),
       Utc(2024, 1, 24, 23),
       {{"", "All time", Utc(2023, 12, 15, 0), Utc(2024, 1, 24, 23)},
        {"LastDay", "Last day of report", Utc(2024, 1, 24), Utc(2024, 1, 24, 23)},
        {"Last7Days", "Last 7 days of report", Utc(2024, 1, 18), Utc(2024, 1, 24, 23)},
        {"Last30Days", "Last 30 days of report", Utc(2023, 12, 26), Utc(2024, 1, 24, 23)},
        {"01-2024", "January 2024", Utc(2024, 1, 1), Utc(2024, 1, 24, 23)},
        {"12-2023", "December 2023", Utc(2023, 12, 15, 0), EndBefore(2024, 1, 1)},
        {"2024", "2024", Utc(2024, 1, 1), Utc(2024, 1, 24, 23)},
        {"2023", "2023", Utc(2023, 12, 15, 0), EndBefore(2024, 1, 1)}}},
      {"the last day is the 1st",
       Utc(2024, 2, 20, 8),
       Utc(2024, 4, 1, 10),
       {{"", "All time", Utc(2024, 2, 20, 8), Utc(2024, 4, 1, 10)},
        {"LastDay", "Last day of report", Utc(2024, 4, 1), Utc(2024, 4, 1, 10)},
        {"Last7Days", "Last 7 days of report", Utc(2024, 3, 26), Utc(2024, 4, 1, 10)},
        {"Last30Days", "Last 30 days of report", Utc(2024, 3, 3), Utc(2024, 4, 1, 10)},
        {"04-2024", "April 2024", Utc(2024, 4, 1), Utc(2024, 4, 1, 10)},
        {"03-2024", "March 2024", Utc(2024, 3, 1), EndBefore(2024, 4, 1)},
        {"02-2024", "February 2024", Utc(2024, 2, 20, 8), EndBefore(2024, 3, 1)}}},
  };
  for (const PeriodCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SubTimeRangeInfo> periods = {{1, 2, "stale", "stale"}};
    BuildReportPeriods(c.first, c.last, periods, nullptr);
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

// The months (and the years) of data that spans at most three months follow each other without
// a gap or a shared second and cover the data exactly, so their counts add up to the whole.
TEST(ReportPeriodsTest, MonthsAndYearsTileTheData) {
  test::ZoneGuard zone("XYZ+9");
  const std::vector<std::pair<int32_t, int32_t>> spans = {
      {Utc(2023, 12, 15), Utc(2024, 1, 24, 23)},   {Utc(2024, 2, 20, 8), Utc(2024, 4, 1, 10)},
      {Utc(2025, 12, 31, 23), Utc(2026, 1, 1, 0)}, {Utc(2025, 11, 1), Utc(2026, 1, 31, 23)},
      {Utc(2026, 4, 30, 12), Utc(2026, 5, 1, 1)},
  };
  for (const auto& [first, last] : spans) {
    SCOPED_TRACE(std::to_string(first) + " - " + std::to_string(last));
    std::vector<SubTimeRangeInfo> periods;
    BuildReportPeriods(first, last, periods, nullptr);
    for (const size_t keyLength : {size_t{7}, size_t{4}}) {  // "MM-YYYY" months, "YYYY" years
      std::vector<SubTimeRangeInfo> kind;
      for (const SubTimeRangeInfo& p : periods) {
        if (p.key.size() == keyLength && p.key.find("Last") == std::string::npos) {
          kind.push_back(p);
        }
      }
      // Every span crosses a month end; only some cross a year end.
      const bool expected = keyLength == 7 || BreakDownYear(first) != BreakDownYear(last);
      ASSERT_EQ(!kind.empty(), expected);
      if (kind.empty()) continue;
      // Newest first: each older period ends one second before the newer one starts.
      EXPECT_EQ(kind.front().end, last);
      EXPECT_EQ(kind.back().start, first);
      for (size_t i = 0; i + 1 < kind.size(); ++i) {
        EXPECT_EQ(kind[i + 1].end, kind[i].start - 1) << kind[i + 1].key;
        EXPECT_LE(kind[i + 1].start, kind[i + 1].end) << kind[i + 1].key;
        // Its last day is its own month's or year's last day, never the next one's first.
        const time_t end = kind[i + 1].end;
        struct tm parts {};
        gmtime_r(&end, &parts);
        EXPECT_EQ(parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec, 86399);
        EXPECT_EQ(end / 86400 * 86400 + 86400, kind[i].start);
      }
    }
  }
}

// A writer that translates into a marked form, so each title shows which way it went.
class TranslatingWriter : public CReportBuilder {
 public:
  std::string TranslateReportText(const std::string& text) override {
    if (text == "Last %s days of report") return "Letzte %s Tage";
    return "[" + text + "]";
  }
  std::string FormatDateAlt(int64_t time, const std::string& format) override {
    return "<" + format + "@" + std::to_string(time) + ">";
  }
};

TEST(ReportPeriodsTest, WriterTranslatesFixedTitlesAndLocalizesMonths) {
  TranslatingWriter writer;
  std::vector<SubTimeRangeInfo> periods;
  BuildReportPeriods(Utc(2025, 11, 20), Utc(2026, 3, 10, 12), periods, &writer);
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
