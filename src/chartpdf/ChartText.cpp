/*
 * Turns raw values into strings a chart can draw and splits strings without cutting a character in
 * half. Both UTF-8 functions step through text with one strict decoder, so they agree on where a
 * character begins and which bytes are broken. Dates pass through a day count: FormatChartDate
 * asks DateFromSerial for year, month and day, then expands the pattern from left to right.
 * SerialFromDate goes the other way through DaysFromCivil, and both directions use the same epoch
 * offset. Nothing is kept between calls.
 */
#include "chartpdf/ChartText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qvx::chartpdf {
namespace {

constexpr const char* kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonths[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

// Length of the valid UTF-8 sequence at text[pos], or 0 when the byte there starts none.
std::size_t SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length;
  uint32_t code;
  // Leads 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII, and
  // 0x80 to 0xBF are continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as broken; checking here keeps the loop below
  // from reading past the view.
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 2, then 130, then 8364, which is
    // U+20AC.
    code = (code << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid text.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Days from 1970-01-01 in the Gregorian calendar. Years are counted from March, so a leap day
// falls at the end of its year and month lengths follow one formula. For 1970-01-01, y becomes
// 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Days from 1970-01-01 to 1899-12-30.
constexpr int64_t kSerialEpoch = -25569;

}  // namespace

std::vector<std::size_t> Utf8CharStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  starts.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    starts.push_back(pos);
    const std::size_t n = SequenceLength(text, pos);
    // A broken byte still advances by one, so the loop ends on any input.
    pos += n == 0 ? 1 : n;
  }
  return starts;
}

// Values other than 1 and 2 are handled like 0. The prefix test is case-sensitive, and substr from
// 0 simply gives less for a short or empty label.
bool KeepsLabelEnd(std::string_view label, int truncationType) {
  if (truncationType == 1) return true;
  if (truncationType == 2) return false;
  return label.substr(0, 1) == "/" || label.substr(0, 7) == "http://";
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t n = SequenceLength(text, pos);
    // NUL is valid UTF-8 but is replaced as well, since C string functions would take it as the
    // end of the text.
    if (n == 0 || (n == 1 && text[pos] == '\0')) {
      out += "\xEF\xBF\xBD";
      ++pos;
    } else {
      out.append(text.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

std::string FormatAxisNumber(double value, int decimals, char decimalSeparator,
                             char thousandsSeparator) {
  if (!std::isfinite(value)) return {};
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  // The largest double has 309 digits before the point, so with 15 decimals and the point it still
  // fits.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
  std::string digits(buffer);
  const std::size_t dot = digits.find('.');
  const std::string whole = digits.substr(0, dot);
  std::string out;
  // "-0" is shown as "0".
  bool zero = true;
  // The test looks at the rounded digits, not at value: -0.04 with one decimal becomes "0.0",
  // while -0.06 becomes "-0.1".
  for (char c : digits) {
    if (c >= '1' && c <= '9') zero = false;
  }
  if (value < 0 && !zero) out += '-';
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // Groups are counted from the right: in "1234567" separators go before index 1 and index 4,
    // where 6 and 3 digits remain.
    if (i > 0 && (whole.size() - i) % 3 == 0 && thousandsSeparator != '\0') {
      out += thousandsSeparator;
    }
    out += whole[i];
  }
  if (dot != std::string::npos) {
    if (decimalSeparator != '\0') out += decimalSeparator;
    out += digits.substr(dot + 1);
  }
  return out;
}

ChartDate DateFromSerial(double serial) {
  if (!std::isfinite(serial)) serial = 0;
  // Keep within years 1 to 9999 so the arithmetic below never overflows.
  serial = std::fmax(-693593.0, std::fmin(serial, 2958465.0));
  // Rebases the serial to days from 1 March of year 0, the inverse of DaysFromCivil. Serial 45353
  // gives z 739252, era 5, doe 8767, yoe 24 and doy 1, so mp is 0 and the result is 2 March 2024.
  // Rounding down puts a negative serial with a fraction on the earlier day.
  int64_t z = static_cast<int64_t>(std::floor(serial)) + kSerialEpoch + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return ChartDate{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

double SerialFromDate(int year, int month, int day) {
  // Months out of range carry into the year.
  int64_t y = year + (month - 1 >= 0 ? (month - 1) / 12 : (month - 12) / 12);
  // Month 14 of 2023 becomes month 2 of 2024, and month 0 becomes month 12 of the year before.
  int m = ((month - 1) % 12 + 12) % 12 + 1;
  // The day is added after the conversion, so one outside the month carries over: day 0 is the
  // last day of the previous month.
  return static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), 1) + (day - 1) -
                             kSerialEpoch);
}

std::string FormatChartDate(double serial, std::string_view pattern) {
  if (pattern.empty()) pattern = kShortDatePattern;
  const ChartDate date = DateFromSerial(serial);
  std::string out;
  char buffer[16];
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = pattern.find(c, i + 1);
      // A quote that is never closed takes the rest of the pattern as literal text.
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
      out.append(pattern.substr(i + 1, stop - i - 1));
      i = stop == pattern.size() ? stop : stop + 1;
      continue;
    }
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::size_t run = 1;
    // Only date letters form runs, in either case, so "MMm" counts as three; other characters are
    // copied one at a time.
    if (lower == 'd' || lower == 'm' || lower == 'y') {
      while (i + run < pattern.size()) {
        const char n = pattern[i + run];
        const char nl = static_cast<char>(n >= 'A' && n <= 'Z' ? n - 'A' + 'a' : n);
        if (nl != lower) break;
        ++run;
      }
    }
    if (lower == 'd') {
      std::snprintf(buffer, sizeof buffer, run >= 2 ? "%02d" : "%d", date.day);
      out += buffer;
    } else if (lower == 'm') {
      if (run >= 4) {
        out += kLongMonths[date.month - 1];
      } else if (run == 3) {
        out += kShortMonths[date.month - 1];
      } else {
        std::snprintf(buffer, sizeof buffer, run == 2 ? "%02d" : "%d", date.month);
        out += buffer;
      }
    } else if (lower == 'y') {
      // One or two letters give two digits, so 2005 becomes "05"; three or more give the full
      // year.
      if (run <= 2) {
        std::snprintf(buffer, sizeof buffer, "%02d", ((date.year % 100) + 100) % 100);
      } else {
        std::snprintf(buffer, sizeof buffer, "%04d", date.year);
      }
      out += buffer;
    } else {
      out += c;
    }
    i += run;
  }
  return out;
}

}  // namespace qvx::chartpdf
