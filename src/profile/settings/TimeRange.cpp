/*
 * Turns a time-range type into its first and last second, and expands %...% date macros in a text.
 * ComputeTimeRange breaks the clock down as UTC, derives the starts of the current hour, day,
 * week, month, quarter and year, and steps from those to the wanted bounds. ExpandDateMacros walks
 * the text and passes one working time from token to token, so a Date token changes what later
 * tokens print. Both paths rely on the same floor division to carry months across year ends.
 */
#include "profile/settings/TimeRange.h"

#include <climits>
#include <cstdio>
#include <ctime>

#include "foundation/text/TextUtils.h"

namespace qvx {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 7 * kDay;

const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
const char* const kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// Times past January 2038 do not fit in 32 bits; they stop at the limit instead of wrapping to a
// negative time.
int32_t Clamp32(int64_t value) {
  if (value < INT32_MIN) return INT32_MIN;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// C++ division rounds towards zero, so 1 is taken off when a remainder is left and the signs
// differ. FloorDiv(-1, 12) is 0 - 1 = -1, where plain division gives 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Seconds of 00:00:00 UTC on the first of the month, counted from January of year 1900 + 0
// (month may lie outside 0..11: it carries into the year).
int64_t MonthStartUtc(int64_t year, int64_t month) {
  // The year is the full calendar number and months count from 0. Year 2024 with month -1 gives y
  // = 2023 and m = -1 + 12 = 11, December.
  const int64_t y = year + FloorDiv(month, 12);
  const int64_t m = month - FloorDiv(month, 12) * 12;
  std::tm t{};
  t.tm_year = static_cast<int>(y - 1900);
  t.tm_mon = static_cast<int>(m);
  t.tm_mday = 1;
  return static_cast<int64_t>(timegm(&t));
}

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && IsLeapYear(year) ? 29 : kDays[month];
}

bool BreakDown(int64_t time, bool utc, std::tm& out) {
  const std::time_t t = static_cast<std::time_t>(time);
  return (utc ? gmtime_r(&t, &out) : localtime_r(&t, &out)) != nullptr;
}

// The broken-down time back as a clock value; local fields let the C library choose daylight
// saving, so a moved date keeps its wall-clock time of day. False when it cannot be converted.
bool Assemble(std::tm fields, bool utc, int64_t& out) {
  fields.tm_isdst = -1;
  // A result of -1 is both the error value and the valid time one second before 1970. A successful
  // conversion sets tm_wday to 0..6, so a -1 still there marks the failure.
  fields.tm_wday = -1;
  const std::time_t t = utc ? timegm(&fields) : mktime(&fields);
  if (t == static_cast<std::time_t>(-1) && fields.tm_wday == -1) return false;
  out = static_cast<int64_t>(t);
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StrNICmpAscii(a, b, a.size()) == 0;
}

// The name form of a month or weekday name by the token's letter case: exactly lower case
// gives lower case, exactly upper case upper case, any other case the capitalised name.
std::string CaseForm(std::string_view token, std::string_view lower, std::string name) {
  if (token == lower) {
    for (char& c : name) c = ToLowerAscii(c);
  } else {
    std::string upper(lower);
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (token == upper) {
      for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
  }
  return name;
}

// The pattern must hold exactly one conversion for a long long; a 64-bit value takes at most 20
// characters, which fits the buffer.
std::string Format(const char* pattern, int64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, pattern, static_cast<long long>(value));
  return buffer;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsSpaceAscii(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceAscii(text.back())) text.remove_suffix(1);
  return text;
}

// Counts are limited so that every later sum stays far inside the C library's integers.
constexpr int64_t kMaxCount = 100000000;

// The signed decimal number that starts at text[0] (a sign); text after its digits is ignored,
// no digits give 0.
int64_t SignedNumberAt(std::string_view text) {
  int64_t value = 0;
  std::size_t i = 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once the value reaches kMaxCount, further digits are skipped, so a long run of digits ends
    // at nine significant ones instead of overflowing.
    if (value < kMaxCount) value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

// Moves the working time by count units of a "Date" term.
void MoveWorkingTime(char unit, int64_t count, bool utc, int64_t& working) {
  // Other letters move nothing, so a term such as +3h has no effect.
  if (unit != 'd' && unit != 'w' && unit != 'm' && unit != 'y') return;
  std::tm t{};
  if (!BreakDown(working, utc, t)) {
    // Without calendar fields only days and weeks have a fixed length in seconds; months and years
    // leave the time unchanged.
    if (unit == 'd') working += count * kDay;
    if (unit == 'w') working += count * kWeek;
    return;
  }
  // Days and weeks move the calendar date, so a day of 23 or 25 hours around a daylight-saving
  // change still lands on the wanted date.
  if (unit == 'd' || unit == 'w') {
    // The day may now lie outside the month, and the C library carries it over: day 1 minus 1 is
    // day 0, the last day of the month before.
    t.tm_mday += static_cast<int>(unit == 'd' ? count : count * 7);
  } else {
    int64_t year = int64_t{t.tm_year} + 1900;
    int64_t month = t.tm_mon;
    if (unit == 'm') {
      month += count;
      // The year must take the carry before month is reduced. January minus 1 month gives month
      // -1, so the year drops by 1 and month becomes 11.
      year += FloorDiv(month, 12);
      month -= FloorDiv(month, 12) * 12;
    } else {
      year += count;
    }
    const int days = DaysInMonth(year, static_cast<int>(month));
    // Without this limit the C library would carry 31 February into March. 31 January 2023 plus 1
    // month gives 28 February 2023.
    if (t.tm_mday > days) t.tm_mday = days;
    t.tm_year = static_cast<int>(year - 1900);
    t.tm_mon = static_cast<int>(month);
  }
  int64_t moved = 0;
  if (Assemble(t, utc, moved)) working = moved;
}

// Applies the signed terms from left to right, each to the result of the one before, so their
// order counts: from 31 January 2023, +1m-1d gives 27 February but -1d+1m gives 28 February.
void ExpandDateToken(std::string_view token, std::size_t signPos, bool utc, int64_t& working) {
  std::size_t p = signPos;
  while (p < token.size()) {
    const char sign = token[p];
    std::size_t i = p + 1;
    while (i < token.size() && IsSpaceAscii(token[i])) ++i;
    std::size_t digitsEnd = i;
    int64_t count = 0;
    while (digitsEnd < token.size() && token[digitsEnd] >= '0' && token[digitsEnd] <= '9') {
      if (count < kMaxCount) count = count * 10 + (token[digitsEnd] - '0');
      ++digitsEnd;
    }
    // A sign without digits is skipped by itself, so Date--3d resumes at the second sign and still
    // moves back 3 days.
    std::size_t next = p + 1;
    if (digitsEnd > i) {
      std::size_t u = digitsEnd;
      while (u < token.size() && IsSpaceAscii(token[u])) ++u;
      // Only the first letter after the number selects the unit, so "-2 months" works like -2m. A
      // missing unit, or a sign in its place as in -1-2d, means days.
      char unit = u < token.size() ? ToLowerAscii(token[u]) : 'd';
      if (unit < 'a' || unit > 'z') unit = 'd';
      MoveWorkingTime(unit, sign == '-' ? -count : count, utc, working);
      next = u;
    }
    p = token.find_first_of("+-", next);
    if (p == std::string_view::npos) break;
  }
}

}  // namespace

// ComputeTimeRange does not call this, so its caller has to put the default into periodCount.
int32_t GetDefaultPeriodCount(int32_t type) {
  switch (type) {
    case kRangeLastHours:
      return 24;
    case kRangeLastDays:
      return 7;
    case kRangeLastWeeks:
      return 4;
    case kRangeLastMonths:
      return 12;
    case kRangeLastQuarters:
      return 4;
    case kRangeLastYears:
      return 2;
    default:
      return 0;
  }
}

bool ComputeTimeRange(int32_t type, int32_t periodCount, int32_t startTime, int32_t endTime,
                      bool weekStartsOnMonday, int64_t now, int32_t& first, int32_t& last) {
  if (type == kRangeAll) {
    first = 0;
    last = INT32_MAX;
    return true;
  }
  if (type == kRangeCustom) {
    first = startTime;
    last = endTime;
    return true;
  }
  std::tm t{};
  if (type < 0 || type > kRangeLastYears || type == kRangeOldLast30Days ||
      !BreakDown(now, true, t)) {
    return false;
  }
  const int64_t n = periodCount;
  const int64_t year = int64_t{t.tm_year} + 1900;
  const int64_t month = t.tm_mon;
  // Rounds down to the first month of the quarter: August is 7, and 7 - 7 % 3 = 6 is July.
  const int64_t quarterMonth = month - month % 3;
  const int64_t day = now - (int64_t{t.tm_hour} * 3600 + t.tm_min * 60 + t.tm_sec);
  const int64_t hour = now - (int64_t{t.tm_min} * 60 + t.tm_sec);
  // tm_wday counts from Sunday as 0. For Monday weeks, (tm_wday + 6) % 7 makes Monday 0 and Sunday
  // 6, which is the number of days back to the start of the week.
  const int64_t week = day - kDay * (weekStartsOnMonday ? (t.tm_wday + 6) % 7 : t.tm_wday);
  const int64_t monthStart = MonthStartUtc(year, month);
  const int64_t quarterStart = MonthStartUtc(year, quarterMonth);
  const int64_t yearStart = MonthStartUtc(year, 0);
  int64_t a = 0;
  int64_t b = 0;
  switch (type) {
    case kRangeToday:
      // The last second belongs to the range, hence the - 1 from the start of the following period
      // here and below.
      a = day, b = day + kDay - 1;
      break;
    case kRangeYesterday:
      a = day - kDay, b = day - 1;
      break;
    case kRangeLastHours:
      // The current hour is one of the n. At 15:20 with n = 24 the range runs from 16:00 yesterday
      // to 15:59:59 today.
      a = hour + 3600 - n * 3600, b = a + n * 3600 - 1;
      break;
    case kRangeThisWeek:
      a = week, b = week + kWeek - 1;
      break;
    case kRangeLastWeek:
      a = week - kWeek, b = week - 1;
      break;
    case kRangeLastDays:
      // Unlike the hours, counted days end yesterday: n = 7 gives the seven full days before
      // today. With n = 0, last falls one second before first.
      a = day - n * kDay, b = a + n * kDay - 1;
      break;
    case kRangeThisMonth:
      a = monthStart, b = MonthStartUtc(year, month + 1) - 1;
      break;
    case kRangeLastMonth:
      a = MonthStartUtc(year, month - 1), b = monthStart - 1;
      break;
    case kRangeThisQuarter:
      a = quarterStart, b = MonthStartUtc(year, quarterMonth + 3) - 1;
      break;
    case kRangeLastQuarter:
      // In February quarterMonth is 0, so the start is month -3, which MonthStartUtc carries to
      // October of the previous year.
      a = MonthStartUtc(year, quarterMonth - 3), b = quarterStart - 1;
      break;
    case kRangeThisYear:
      a = yearStart, b = MonthStartUtc(year + 1, 0) - 1;
      break;
    case kRangeLastYear:
      a = MonthStartUtc(year - 1, 0), b = yearStart - 1;
      break;
    case kRangeLastWeeks:
      a = week - n * kWeek, b = a + n * kWeek - 1;
      break;
    case kRangeLastMonths:
      // In March with n = 12 the start is month 2 - 12 = -10, March of the previous year, and the
      // end is the last second of February.
      a = MonthStartUtc(year, month - n), b = monthStart - 1;
      break;
    case kRangeLastQuarters:
      a = MonthStartUtc(year, quarterMonth - 3 * n), b = quarterStart - 1;
      break;
    case kRangeLastYears:
      a = MonthStartUtc(year - n, 0), b = yearStart - 1;
      break;
    default:
      return false;
  }
  first = Clamp32(a);
  last = Clamp32(b);
  return true;
}

std::string ExpandDateMacroToken(std::string_view token, const DateMacroClock& clock,
                                 int64_t& workingTime) {
  const std::size_t signPos = token.find_first_of("+-");
  const std::string_view name =
      TrimBlanks(signPos == std::string_view::npos ? token : token.substr(0, signPos));
  // For tokens other than Date the offset is plainly added to the printed number, without a
  // calendar carry: dd-1 on the first of a month gives 00. Month and weekday names ignore it.
  const int64_t offset =
      signPos == std::string_view::npos ? 0 : SignedNumberAt(token.substr(signPos));
  if (EqualsIgnoringCase(name, "Date")) {
    // Starts again from the base time, so a second Date token in a text does not build on the
    // first.
    workingTime = clock.baseTime;
    if (signPos != std::string_view::npos) {
      ExpandDateToken(token, signPos, clock.utcFields, workingTime);
    }
    return {};
  }
  std::tm t{};
  const bool ok = BreakDown(workingTime, clock.utcFields, t);
  const int64_t year = ok ? int64_t{t.tm_year} + 1900 : 0;
  const int64_t weekday =
      !ok ? 0 : (clock.weekStartsOnMonday ? (t.tm_wday + 6) % 7 + 1 : t.tm_wday + 1);
  if (EqualsIgnoringCase(name, "dd")) return Format("%02lld", (ok ? t.tm_mday : 0) + offset);
  if (EqualsIgnoringCase(name, "mm")) return Format("%02lld", (ok ? t.tm_mon + 1 : 0) + offset);
  if (EqualsIgnoringCase(name, "yy")) return Format("%02lld", (year + offset) % 100);
  if (EqualsIgnoringCase(name, "yyyy")) return Format("%lld", year + offset);
  if (EqualsIgnoringCase(name, "dw")) return Format("%lld", weekday + offset);
  // The remaining names need a valid date; a time that cannot be broken down keeps its token.
  if (ok) {
    if (EqualsIgnoringCase(name, "dy")) return Format("%03lld", t.tm_yday + 1 + offset);
    if (EqualsIgnoringCase(name, "wy")) {
      const int64_t back = clock.weekStartsOnMonday ? (t.tm_wday + 6) % 7 : t.tm_wday;
      // The number rises on the first day of a week. With Monday weeks, Sunday 1 January 2023
      // gives (0 + 7 - 6) / 7 + 1 = 1 and the next day (1 + 7 - 0) / 7 + 1 = 2.
      return Format("%02lld", (t.tm_yday + 7 - back) / 7 + 1 + offset);
    }
    const std::string monthName = kMonthNames[t.tm_mon];
    const std::string dayName = kWeekdayNames[t.tm_wday];
    // The trimmed name is passed instead of the token, so blanks or an offset do not disturb the
    // letter-case test.
    if (EqualsIgnoringCase(name, "month")) return CaseForm(name, "month", monthName);
    if (EqualsIgnoringCase(name, "mon")) return CaseForm(name, "mon", monthName.substr(0, 3));
    if (EqualsIgnoringCase(name, "dayofweek")) return CaseForm(name, "dayofweek", dayName);
    if (EqualsIgnoringCase(name, "dow")) return CaseForm(name, "dow", dayName.substr(0, 3));
  }
  // Puts back the marks that the caller cut off, so an empty token comes out as two '%' and not as
  // one.
  std::string text = "%";
  text += token;
  text += '%';
  return text;
}

std::string ExpandDateMacros(std::string_view text, const DateMacroClock& clock) {
  std::string out;
  out.reserve(text.size());
  int64_t working = clock.baseTime;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;  // an unclosed token is dropped
    // With a clock on 1 March 2024, %Date-1d% moves working to 29 February, and %yy%%mm%%dd% after
    // it gives 240229.
    out += ExpandDateMacroToken(text.substr(open + 1, close - open - 1), clock, working);
    i = close + 1;
  }
  return out;
}

int32_t GetWeekdayNumber(int64_t time) {
  std::tm t{};
  return BreakDown(time, false, t) ? t.tm_wday + 1 : 0;
}

int32_t GetYearNumber(int64_t time) {
  std::tm t{};
  return BreakDown(time, false, t) ? t.tm_year + 1900 : 0;
}

}  // namespace qvx
