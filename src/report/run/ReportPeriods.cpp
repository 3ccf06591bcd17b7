/*
 * Turns the first and last time of the data into a list of periods: the whole span first, then day
 * ranges, months and years, the newest month or year leading. Times are broken down and rebuilt in
 * UTC, so the machine's time zone doesn't matter. A shorter period is added only when the data
 * reaches back beyond its start or crosses a month or year boundary, so a single entry means there
 * is nothing to split.
 */
#include "report/run/ReportPeriods.h"

#include <time.h>

#include <array>
#include <cstdio>
#include <string>

#include "report/api/ReportBuilder.h"

namespace qvx {
namespace {

constexpr int32_t kDaySeconds = 86400;
constexpr int32_t kSixDays = 518400;
constexpr int32_t kTwentyNineDays = 2505600;

struct tm BreakDown(int64_t time) {
  const time_t value = static_cast<time_t>(time);
  struct tm parts {};
  gmtime_r(&value, &parts);
  return parts;
}

// The first second of the given month (0-based, may run past 11) of year, in UTC.
int32_t MonthStart(int32_t year, int32_t month) {
  struct tm parts {};
  parts.tm_year = year - 1900 + month / 12;
  parts.tm_mon = month % 12;
  parts.tm_mday = 1;
  return static_cast<int32_t>(timegm(&parts));
}

// English month and year texts: the C library's names would follow the process locale.
std::string EnglishDate(int64_t time, bool withMonth) {
  static constexpr std::array<const char*, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  const struct tm parts = BreakDown(time);
  const std::string year = std::to_string(parts.tm_year + 1900);
  return withMonth ? std::string(kMonths[static_cast<size_t>(parts.tm_mon)]) + " " + year : year;
}

std::string MonthKey(int64_t time) {
  const struct tm parts = BreakDown(time);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%d", parts.tm_mon + 1, parts.tm_year + 1900);
  return text;
}

std::string Fixed(CReportBuilder* writer, const std::string& text) {
  return writer != nullptr ? writer->TranslateReportText(text) : text;
}

std::string LastDaysTitle(CReportBuilder* writer, const char* days) {
  std::string title = Fixed(writer, "Last %s days of report");
  // A translation that lacks the placeholder is used as it stands, without the number.
  if (const size_t at = title.find("%s"); at != std::string::npos) title.replace(at, 2, days);
  return title;
}

}  // namespace

void BuildReportPeriods(int32_t firstTime, int32_t lastTime, std::vector<SubTimeRangeInfo>& list,
                        CReportBuilder* writer) {
  list.clear();
  const int64_t first = firstTime;
  const int64_t last = lastTime;
  // Midnight of the last day. The second modulo keeps the remainder positive for times before
  // 1970: 200000 gives 172800, and -1 gives -86400 rather than 0.
  const int64_t lastDayStart = last - ((last % kDaySeconds) + kDaySeconds) % kDaySeconds;
  list.push_back({firstTime, lastTime, Fixed(writer, "All time"), ""});
  if (first >= lastDayStart) return;

  list.push_back({static_cast<int32_t>(lastDayStart), lastTime, Fixed(writer, "Last day of report"),
                  "LastDay"});
  // Seven days are the last day plus the six before it. Data that begins exactly at that start
  // gets no entry, because it would repeat "All time".
  if (first < lastDayStart - kSixDays) {
    list.push_back({static_cast<int32_t>(lastDayStart - kSixDays), lastTime,
                    LastDaysTitle(writer, "7"), "Last7Days"});
  }
  if (first < lastDayStart - kTwentyNineDays) {
    list.push_back({static_cast<int32_t>(lastDayStart - kTwentyNineDays), lastTime,
                    LastDaysTitle(writer, "30"), "Last30Days"});
  }

  const struct tm firstParts = BreakDown(first);
  const struct tm lastParts = BreakDown(last);
  // Months counted from year 0 make steps across a year plain subtraction: January 2026 is 24312,
  // so the three newest end at 24310, November 2025.
  const int32_t firstMonth = (firstParts.tm_year + 1900) * 12 + firstParts.tm_mon;
  const int32_t lastMonth = (lastParts.tm_year + 1900) * 12 + lastParts.tm_mon;
  if (firstMonth != lastMonth) {
    for (int32_t month = lastMonth; month >= firstMonth && month > lastMonth - 3; --month) {
      const int32_t start = month == firstMonth ? firstTime : MonthStart(month / 12, month % 12);
      // For December the month argument is 12, which MonthStart carries into January of the next
      // year.
      const int32_t end =
          month == lastMonth ? lastTime : MonthStart(month / 12, month % 12 + 1) - 1;
      const std::string title =
          writer != nullptr ? writer->FormatDateAlt(start, "%B %Y") : EnglishDate(start, true);
      list.push_back({start, end, title, MonthKey(start)});
    }
  }
  const int32_t firstYear = firstParts.tm_year + 1900;
  const int32_t lastYear = lastParts.tm_year + 1900;
  if (firstYear != lastYear) {
    for (int32_t year = lastYear; year >= firstYear; --year) {
      const int32_t start = year == firstYear ? firstTime : MonthStart(year, 0);
      const int32_t end = year == lastYear ? lastTime : MonthStart(year + 1, 0) - 1;
      // The year serves as both title and key.
      list.push_back({start, end, EnglishDate(start, false), EnglishDate(start, false)});
    }
  }
}

}  // namespace qvx
