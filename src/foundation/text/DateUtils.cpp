#include "foundation/text/DateUtils.h"

#include <locale.h>
#include <time.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <limits>

#include "foundation/text/TextUtils.h"
#include "platform/Clock.h"

namespace qvx {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12). Works for any year an
// int can hold, so MakeTime needs neither the C library's range nor its time-zone state.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) noexcept {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
  int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

CivilDate CivilFromDays(int64_t days) noexcept {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

bool FitsTimeValue(int64_t t) noexcept {
  return t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max();
}

bool IsAsciiAlnum(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Position of the first long token, else of the first short one; npos when neither is there.
std::size_t FindToken(const std::string& text, std::string_view longToken,
                      std::string_view shortToken, bool& isLong) {
  std::size_t pos = text.find(longToken);
  isLong = pos != std::string::npos;
  if (!isLong) pos = text.find(shortToken);
  return pos;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// The C locale as an object, so formatting never looks at the process locale.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Format codes that print numbers: "%#" in front of them asks for no leading zeros, which
// glibc spells "%-".
bool IsNumericCode(char c) noexcept {
  return c != '\0' && std::strchr("CdegGHIjklmMsSuUVwWyY", c) != nullptr;
}

}  // namespace

std::string DateFormatToStrftime(std::string_view setting) {
  std::string lower(setting);
  for (char& c : lower) c = ToLowerAscii(c);

  bool twoDigitDay = false;
  bool twoDigitMonth = false;
  bool fourDigitYear = false;
  const std::size_t dayPos = FindToken(lower, "dd", "d", twoDigitDay);
  const std::size_t monthPos = FindToken(lower, "mm", "m", twoDigitMonth);
  // A lone 'y' is no year token (the year is then left out): only "yy" and "yyyy" count.
  const std::size_t yearPos = FindToken(lower, "yyyy", "yy", fourDigitYear);

  std::string result;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const char c = lower[i];
    if (i == dayPos) {
      result += twoDigitDay ? "%d" : "%#d";
    } else if (i == monthPos) {
      result += twoDigitMonth ? "%m" : "%#m";
    } else if (i == yearPos) {
      result += fourDigitYear ? "%Y" : "%y";
    } else if (IsAsciiAlnum(c) || c == ' ') {
      // The rest of each token, and any other letter, digit or blank, is dropped.
    } else {
      result += c;
    }
  }
  return result;
}

std::string DateFormatToPattern(std::string_view setting) {
  std::string pattern = "'";
  pattern += DateFormatToStrftime(setting);
  pattern += '\'';
  ReplaceAll(pattern, "%d", "'dd'");
  ReplaceAll(pattern, "%#d", "'d'");
  ReplaceAll(pattern, "%m", "'mm'");
  ReplaceAll(pattern, "%#m", "'m'");
  ReplaceAll(pattern, "%Y", "'yyyy'");
  ReplaceAll(pattern, "%y", "'yy'");
  return pattern;
}

std::string GetDatePickerFormat(std::string_view setting) {
  std::string pattern = DateFormatToPattern(setting);
  for (char& c : pattern) {
    if (c == 'm') c = 'M';
  }
  return pattern;
}

std::string FormatTm(const std::tm& time, std::string_view format) {
  std::string glibcFormat;
  glibcFormat.reserve(format.size() + 1);
  for (std::size_t i = 0; i < format.size(); ++i) {
    glibcFormat += format[i];
    if (format[i] != '%' || i + 1 >= format.size()) continue;
    if (format[i + 1] == '#' && i + 2 < format.size()) {
      if (IsNumericCode(format[i + 2])) glibcFormat += '-';
      i += 2;  // "%#x" on other codes means the plain code
    } else {
      ++i;
    }
    glibcFormat += format[i];
  }
  if (glibcFormat.empty()) return {};
  // A leading blank lets a zero result be told apart from an empty expansion (such as "%p"
  // in some locales); it is dropped again below.
  glibcFormat.insert(glibcFormat.begin(), ' ');
  constexpr std::size_t kMaxResult = 64 * 1024;
  std::size_t size = std::min(kMaxResult, 256 + 4 * glibcFormat.size());
  std::string buffer;
  for (;;) {
    buffer.resize(size);
    const std::size_t n =
        strftime_l(buffer.data(), buffer.size(), glibcFormat.c_str(), &time, CLocale());
    if (n > 0) return buffer.substr(1, n - 1);
    if (size >= kMaxResult) return {};
    size = std::min(kMaxResult, size * 2);
  }
}

int32_t MakeTime(std::tm time) noexcept {
  // Out-of-range months carry into the year (floor division), days and times into the date.
  int64_t year = int64_t{time.tm_year} + 1900 + time.tm_mon / 12;
  int month = time.tm_mon % 12;
  if (month < 0) {
    month += 12;
    --year;
  }
  const int64_t days =
      DaysFromCivil(year, static_cast<unsigned>(month + 1), 1) + int64_t{time.tm_mday} - 1;
  const int64_t seconds = days * kSecondsPerDay + int64_t{time.tm_hour} * 3600 +
                          int64_t{time.tm_min} * 60 + int64_t{time.tm_sec};
  return FitsTimeValue(seconds) ? static_cast<int32_t>(seconds) : -1;
}

bool IsDaylightSavingTime(int32_t time) noexcept {
  std::tm local{};
  if (!platform::BreakDownLocalTime(time, local)) return false;
  return local.tm_isdst > 0;
}

SystemTime TimeToSystemTime(int32_t time) noexcept {
  const int64_t t = time < 0 ? 0 : time;
  const int64_t days = t / kSecondsPerDay;
  const int64_t secondOfDay = t % kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);
  SystemTime st;
  st.year = static_cast<uint16_t>(date.year);
  st.month = static_cast<uint16_t>(date.month);
  st.day = static_cast<uint16_t>(date.day);
  st.dayOfWeek = static_cast<uint16_t>((days + 4) % 7);  // 1970-01-01 was a Thursday
  st.hour = static_cast<uint16_t>(secondOfDay / 3600);
  st.minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  st.second = static_cast<uint16_t>(secondOfDay % 60);
  st.milliseconds = 0;
  return st;
}

int32_t ParseDateTimeText(std::string_view text, char separator, bool local) noexcept {
  constexpr std::size_t kMaxFieldLength = 100;
  text = text.substr(0, text.find('\0'));
  const char terminators[6] = {'/', '/', separator, ':', ':', ':'};
  int32_t fields[6] = {};
  std::size_t pos = 0;
  for (int i = 0; i < 6 && pos < text.size(); ++i) {
    std::size_t end = text.find(terminators[i], pos);
    if (end == std::string_view::npos) end = text.size();
    fields[i] = FastAtoi(text.substr(pos, std::min(end - pos, kMaxFieldLength)));
    pos = end + 1;
  }
  const int32_t month = fields[0];
  const int32_t day = fields[1];
  const int32_t year = fields[2];
  const int32_t hour = fields[3];
  const int32_t minute = fields[4];
  const int32_t second = fields[5];
  // Negative times are refused too: a sign in front of a time field is never a real time.
  if (year <= 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return 0;
  }
  std::tm tm = TmFromFields(year, month, day, hour, minute, second);
  if (!local) {
    const int32_t t = MakeTime(tm);
    return t == -1 ? 0 : t;
  }
  tm.tm_isdst = -1;  // let the time-zone rules decide
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) || !FitsTimeValue(t)) return 0;
  return static_cast<int32_t>(t);
}

}  // namespace qvx
