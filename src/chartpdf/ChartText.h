// Texts the chart library draws: UTF-8 character counting and repair, axis numbers with a
// chart's own separators, and dates in the chart's date notation. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::chartpdf {

// Byte offsets at which each character of text starts. A byte that does not begin a valid UTF-8
// sequence counts as one character of its own, so broken text is still cut between bytes that
// belong together wherever they do.
std::vector<std::size_t> Utf8CharStarts(std::string_view text);

// The text with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD, so the
// text layout never refuses it.
std::string RepairUtf8(std::string_view text);

// Whether a label too long for its place keeps its end (else its start): truncation type 1 keeps
// the end, 2 the start; 0 keeps the end of paths and URLs (labels starting with "/" or
// "http://"), which tell most there.
bool KeepsLabelEnd(std::string_view label, int truncationType);

// value with the given number of decimals, digits grouped by three with thousandsSeparator and
// decimalSeparator before the decimals: (1234567.5, 1, ',', '.') gives "1.234.567,5".
// A separator of 0 is left out. Non-finite values give "".
std::string FormatAxisNumber(double value, int decimals, char decimalSeparator,
                             char thousandsSeparator);

// Calendar date of a day count from 30 December 1899 (the fraction is ignored).
struct ChartDate {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};
ChartDate DateFromSerial(double serial);
double SerialFromDate(int year, int month, int day);

// The short date format of the system, which a chart uses when given none.
inline constexpr std::string_view kShortDatePattern = "m/d/yyyy";

// Formats a date with the chart notation: "d"/"dd" day, "m"/"mm" month, "mmm"/"mmmm" English
// month name short and long, "yy"/"yyyy" year; text in single or double quotes is copied as it
// stands (an empty pair "''" gives nothing); every other character is copied. An empty pattern
// stands for the short date format (the report writers hand one over when the profile sets none).
// ("''d'/'mm'/'yyyy''", 2 March 2024) gives "2/03/2024".
std::string FormatChartDate(double serial, std::string_view pattern);

}  // namespace qvx::chartpdf
