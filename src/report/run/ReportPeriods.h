// The report periods of a multi-period HTML report: all time, the last day, 7 and 30 days, up to
// three months and the calendar years the data spans, all computed in UTC.
// Thread rule: plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

class CReportBuilder;

// One report period.
struct SubTimeRangeInfo {
  int32_t start = 0;  // first second of the period
  // Last second of the period, inclusive: the data's last time, or the second before the next
  // month or year starts (its first second would count that day in two periods).
  int32_t end = 0;
  std::string title;  // "All time", "Last day of report", "March 2026", "2026"
  std::string key;    // "", "LastDay", "Last7Days", "Last30Days", "03-2026", "2026"
};

// Empties list and fills it with the periods of data from firstTime to lastTime. With a writer
// the fixed titles are translated and the month titles localized through it; without one they
// stay English.
void BuildReportPeriods(int32_t firstTime, int32_t lastTime, std::vector<SubTimeRangeInfo>& list,
                        CReportBuilder* writer);

}  // namespace qvx
