// Calendar computations of a profile: the first and last second of a time-range type, and the
// %...% date macros of paths and delivery texts. Pure functions over the given clock values;
// safe on any thread (the C library's time-zone data is read through the reentrant calls).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// Time-range types ("Type" of a profile's [TimeRange]).
enum TimeRangeType : int32_t {
  kRangeAll = 0,
  kRangeCustom = 1,
  kRangeToday = 2,
  kRangeYesterday = 3,
  kRangeLastHours = 4,
  kRangeThisWeek = 5,
  kRangeLastWeek = 6,
  kRangeLastDays = 7,
  kRangeThisMonth = 8,
  kRangeLastMonth = 9,
  kRangeOldLast30Days = 10,  // older files only; read as kRangeLastDays with 30 periods
  kRangeThisQuarter = 11,
  kRangeLastQuarter = 12,
  kRangeThisYear = 13,
  kRangeLastYear = 14,
  kRangeLastWeeks = 15,
  kRangeLastMonths = 16,
  kRangeLastQuarters = 17,
  kRangeLastYears = 18,
};

// The period count a counting type gets when none is stored (24 hours, 7 days, 4 weeks, 12
// months, 4 quarters, 2 years); 0 for the other types.
int32_t GetDefaultPeriodCount(int32_t type);

// Works out the range of a type at the clock value now, which holds the profile's wall-clock
// time encoded as if it were UTC (the time base of hit times): its UTC fields are changed as the
// type asks (hours cleared, day set to 1, months moved) and converted back, whole days and
// weeks are fixed numbers of seconds. Custom copies startTime and endTime; All gives 0 to
// 2147483647. Returns false, leaving first and last alone, for type 10 and unknown types.
// Results outside the 32-bit range are clamped to it.
bool ComputeTimeRange(int32_t type, int32_t periodCount, int32_t startTime, int32_t endTime,
                      bool weekStartsOnMonday, int64_t now, int32_t& first, int32_t& last);

// The clock that date macros expand at. baseTime holds the profile's wall-clock time: as a real
// clock time broken down in the machine's zone (utcFields clear, the profile on the system
// zone), or as wall-clock time encoded as UTC and broken down with UTC fields (utcFields set, a
// fixed offset), so the machine's daylight saving never shifts a fixed offset.
struct DateMacroClock {
  int64_t baseTime = 0;
  bool utcFields = false;
  bool weekStartsOnMonday = false;
};

// Expands every %...% token of text at the clock: "%Date-1d%ex%yy%%mm%%dd%.log" gives
// yesterday's log name. A "Date" token moves the working time for the later tokens of the same
// text; an unknown token stays as written with its '%' marks; a '%' that is never closed is
// dropped with what follows it.
std::string ExpandDateMacros(std::string_view text, const DateMacroClock& clock);
// Expands one token (the text between two '%'); a "Date" token sets and moves workingTime and
// expands to nothing. Month and weekday names are English in any locale.
std::string ExpandDateMacroToken(std::string_view token, const DateMacroClock& clock,
                                 int64_t& workingTime);

// 1 (Sunday) to 7 (Saturday) of a time in local time; 0 when it cannot be converted.
int32_t GetWeekdayNumber(int64_t time);
// The calendar year of a time in local time; 0 when it cannot be converted.
int32_t GetYearNumber(int64_t time);

}  // namespace qvx
