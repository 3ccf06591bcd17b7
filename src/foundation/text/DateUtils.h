// Time values and the user's date format: conversion of the date-format setting, broken-down
// times, date-time text parsing. Stateless; safe to call from any thread.
//
// A time value is an int32_t count of seconds since 1970-01-01 00:00:00 UTC. Broken-down times
// are std::tm records (year minus 1900, month 0 to 11, day 1 to 31, ...).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace qvx {

// Turns the user's date format setting (tokens dd, d, mm, m, yyyy, yy, any case) into a time
// format string: "mm/dd/yyyy" gives "%m/%d/%Y", "d.m.yy" gives "%#d.%#m.%y". Only the first
// occurrence of each token counts; other letters, digits and blanks are dropped, every other
// character is copied. "%#d"/"%#m" mean day/month without leading zero; FormatTm understands
// them.
std::string DateFormatToStrftime(std::string_view setting);

// The quoted picture pattern of the setting: tokens outside quotes, separators inside them.
// "mm/dd/yyyy" gives "''mm'/'dd'/'yyyy''".
std::string DateFormatToPattern(std::string_view setting);

// DateFormatToPattern with every 'm' turned into 'M' (months for date-picker controls):
// "mm/dd/yyyy" gives "''MM'/'dd'/'yyyy''".
std::string GetDatePickerFormat(std::string_view setting);

// Formats a broken-down time with strftime codes, always in the C locale (English month and day
// names, whatever the process locale is). "%#" in front of a numeric code ("%#d", "%#m", ...)
// drops leading zeros, as DateFormatToStrftime produces it; "%#" before other codes is read as
// the plain code. Returns empty text for an empty format or one whose result is unreasonably
// long (over 64 KB).
std::string FormatTm(const std::tm& time, std::string_view format);

// Reads the fields as UTC (no daylight saving; out-of-range fields carry over, so day 30 of
// February is 2 March) and returns the time value; -1 when the result does not fit a time value.
// The caller's record is not changed.
int32_t MakeTime(std::tm time) noexcept;

// The broken-down time of calendar fields (month 1 to 12), every other member 0; fields out of
// range are kept as they are for MakeTime to carry over.
inline std::tm TmFromFields(int year, int month, int day, int hour, int minute,
                            int second) noexcept {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

// True when daylight saving time is in effect at that moment in the local time zone.
bool IsDaylightSavingTime(int32_t time) noexcept;

// UTC fields of a time value, in the layout date-time controls use.
struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;      // 1 to 12
  uint16_t dayOfWeek = 0;  // 0 (Sunday) to 6
  uint16_t day = 0;        // 1 to 31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;  // always 0
};

// The UTC fields of a time value of 0 or more (a negative value is read as 0).
SystemTime TimeToSystemTime(int32_t time) noexcept;

// Reads "month/day/year<separator>hour:minute:second" (each field read as FastAtoi reads it;
// fields missing at the end are 0). With local the fields are local time and the time zone
// rules decide daylight saving; otherwise they are UTC. Returns 0 for invalid text: year 1970
// or earlier, month not 1 to 12, day not 1 to 31, hour above 23, minute or second above 59, or
// a time that does not fit a time value. The day is not checked against the month's length
// (02/30 is 2 March). The activity log passes a blank and local time, the command line ':'
// and UTC.
int32_t ParseDateTimeText(std::string_view text, char separator, bool local) noexcept;

}  // namespace qvx
