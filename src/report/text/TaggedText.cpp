/*
 * Defines the line form "[tag]value" of the tagged output, with MakeTagLine to build it and
 * NextTaggedLine and ParseTagLine to take it apart. A line holds one value and MakeTagLine checks
 * nothing, so line breaks must be escaped, removed or blanked by the helpers here beforehand.
 * Other helpers bring numbers and UTF-8 text into a fixed, well-formed shape. The functions keep
 * no state between calls; a reader carries its own position through the text.
 */
#include "report/text/TaggedText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "foundation/text/TextUtils.h"
#include "report/api/ReportBuilder.h"

namespace qvx {

// Either limit is enough, and a value equal to its limit still passes.
bool IsPdfTextTooLarge(uint64_t textBytes, int64_t tableLines) {
  return textBytes > kMaxPdfTextBytes || tableLines > kMaxPdfTableLines;
}

const char* RowTagOfKind(int32_t rowKind) {
  switch (rowKind) {
    case kRowTitle:
      return "TableTitleRow";
    case kRowSummary:
      return "TableSummaryRow";
    case kRowSecondStyle:
      return "TableRow2";
    // Any kind not named above gets the first row style. The names returned here must stay the
    // same as the row entries in kPackageTags.
    default:
      return "TableRow1";
  }
}

// The tag must not contain ']', because ParseTagLine ends it at the first one. The value may:
// "[PointText]a]b" reads back as "a]b".
std::string MakeTagLine(std::string_view tag, std::string_view value) {
  std::string line;
  line.reserve(tag.size() + value.size() + 2);
  line += '[';
  line += tag;
  line += ']';
  line += value;
  return line;
}

std::string FormatTaggedReal(double value) {
  // Infinity and NaN would come out as words without an exponent, so they are written as zero,
  // "0.000000E+000".
  if (!std::isfinite(value)) value = 0.0;
  char buf[64];
  // to_chars never looks at the locale; it writes e.g. "4.250000e+01".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 6);
  std::string text(buf, res.ptr);
  const auto e = text.find('e');
  if (e == std::string::npos) return text;
  // Skips the 'e' and the sign, leaving the exponent's digits to be padded to three: 42.5 is
  // "4.250000e+01", its "01" becomes "001", and the result is "4.250000E+001".
  std::string digits = text.substr(e + 2);
  while (digits.size() < 3) digits.insert(0, 1, '0');
  return text.substr(0, e) + 'E' + text[e + 1] + digits;
}

std::string EscapePackageValue(std::string_view value) {
  // Values without a tab or line break are copied as they are; otherwise "a", tab, "b" becomes
  // "a%09b".
  if (value.find_first_of("\t\r\n") == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size() + 8);
  for (char c : value) {
    switch (c) {
      case '\t':
        out += "%09";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string RemoveLineBreaks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // The parts are joined without a gap: "a\r\nb" gives "ab".
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string BlankLineBreaks(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    // Replaced byte for byte, so the length stays the same and "a\r\nb" gets two blanks.
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string KeepBreakTagsLiteral(std::string value) {
  static constexpr std::string_view kBreak = "<br>";
  for (auto pos = value.find(kBreak); pos != std::string::npos; pos = value.find(kBreak, pos)) {
    value.replace(pos, kBreak.size(), "<br >");
    // Steps over the five characters of "<br >". The match is exact, so "<BR>" is left alone.
    pos += 5;
  }
  return value;
}

namespace {

// Where the first byte that is not part of a well-formed sequence stands; npos when none.
std::size_t FirstBrokenByte(std::string_view text, std::size_t pos) {
  for (; pos < text.size(); ++pos) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) continue;
    const std::size_t size = Utf8CharSize(text, pos);
    // A size of 1 for a byte of 0x80 or above means that no well-formed sequence starts here.
    if (size == 1) return pos;
    // The loop's own ++pos adds the last step: a three-byte character moves on by 2 here and 1
    // there.
    pos += size - 1;
  }
  return std::string_view::npos;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  return FirstBrokenByte(text, 0) == std::string_view::npos;
}

std::string MakeValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  for (std::size_t bad = FirstBrokenByte(text, 0); bad != std::string_view::npos;
       bad = FirstBrokenByte(text, pos)) {
    out.append(text.substr(pos, bad - pos));
    out += "\xEF\xBF\xBD";
    // Goes on right after the one broken byte, so two broken bytes in a row give two replacement
    // characters. Text before pos is already copied and is not scanned again.
    pos = bad + 1;
  }
  out.append(text.substr(pos));
  return out;
}

// Closing tags carry their slash in the name, since ParseTagLine returns it as part of the tag.
// One entry more than kPackageTagCount does not compile, but one fewer does and leaves a default
// entry at the end, so the count must change with the list.
const PackageTagName kPackageTags[kPackageTagCount] = {
    {"ReportBegin", PackageTag::kReportBegin},
    {"ReportProfileName", PackageTag::kReportProfileName},
    {"ReportDomainName", PackageTag::kReportDomainName},
    {"ReportTitle", PackageTag::kReportTitle},
    {"ReportGenerationTime", PackageTag::kReportGenerationTime},
    {"ReportTimeRange", PackageTag::kReportTimeRange},
    {"/ReportBegin", PackageTag::kReportBeginClose},
    {"ReportEnd", PackageTag::kReportEnd},
    {"TableBegin", PackageTag::kTableBegin},
    {"TableTitle", PackageTag::kTableTitle},
    {"TableColumnCount", PackageTag::kTableColumnCount},
    {"/TableBegin", PackageTag::kTableBeginClose},
    {"TableEnd", PackageTag::kTableEnd},
    {"TableSolidRow", PackageTag::kTableSolidRow},
    {"TableWidths", PackageTag::kTableWidths},
    {"TableTitleRow", PackageTag::kTableTitleRow},
    {"TableSummaryRow", PackageTag::kTableSummaryRow},
    {"TableRow1", PackageTag::kTableRow1},
    {"TableRow2", PackageTag::kTableRow2},
    {"SectionBegin", PackageTag::kSectionBegin},
    {"SectionTitle", PackageTag::kSectionTitle},
    {"/SectionBegin", PackageTag::kSectionBeginClose},
    {"SectionEnd", PackageTag::kSectionEnd},
    {"CategoryBegin", PackageTag::kCategoryBegin},
    {"CategoryTitle", PackageTag::kCategoryTitle},
    {"/CategoryBegin", PackageTag::kCategoryBeginClose},
    {"CategoryEnd", PackageTag::kCategoryEnd},
    {"ChartBegin", PackageTag::kChartBegin},
    {"ChartType", PackageTag::kChartType},
    {"ChartTitle", PackageTag::kChartTitle},
    {"Chart3D", PackageTag::kChart3D},
    {"ChartDateFormat", PackageTag::kChartDateFormat},
    {"/ChartBegin", PackageTag::kChartBeginClose},
    {"ChartEnd", PackageTag::kChartEnd},
    {"ChartOptions", PackageTag::kChartOptions},
    {"ChartXAxisName", PackageTag::kChartXAxisName},
    {"ChartYAxisName", PackageTag::kChartYAxisName},
    {"ChartXAxisType", PackageTag::kChartXAxisType},
    {"ChartShowLegend", PackageTag::kChartShowLegend},
    {"ChartVertXLabels", PackageTag::kChartVertXLabels},
    {"ChartTruncateType", PackageTag::kChartTruncateType},
    {"/ChartOptions", PackageTag::kChartOptionsClose},
    {"Series", PackageTag::kSeries},
    {"SeriesName", PackageTag::kSeriesName},
    {"SeriesColor", PackageTag::kSeriesColor},
    {"/Series", PackageTag::kSeriesClose},
    {"Point", PackageTag::kPoint},
    {"PointX", PackageTag::kPointX},
    {"PointY", PackageTag::kPointY},
    {"PointText", PackageTag::kPointText},
    {"PointColor", PackageTag::kPointColor},
    {"/Point", PackageTag::kPointClose},
    {"ChartRegSettings", PackageTag::kChartRegSettings},
    {"ChartDecimalSep", PackageTag::kChartDecimalSep},
    {"ChartThousandSep", PackageTag::kChartThousandSep},
    {"/ChartRegSettings", PackageTag::kChartRegSettingsClose},
    {"ReportIndexFileName", PackageTag::kReportIndexFileName},
    {"ReportLowerCaseUrls", PackageTag::kReportLowerCaseUrls},
    {"ReportShowFileQueryParameters", PackageTag::kReportShowFileQueryParameters},
    {"ReportFileQueryParameters", PackageTag::kReportFileQueryParameters},
    {"ReportPageExts", PackageTag::kReportPageExts},
    {"ReportHTMLIndexPageName", PackageTag::kReportHTMLIndexPageName},
    {"FormatVersion", PackageTag::kFormatVersion},
    {"ReportLowerCaseQueries", PackageTag::kReportLowerCaseQueries},
};

// tag and value are views into line and are set only on success. Nothing is trimmed, and "[]x" is
// accepted with an empty tag.
bool ParseTagLine(std::string_view line, std::string_view& tag, std::string_view& value) {
  if (line.empty() || line.front() != '[') return false;
  const auto close = line.find(']');
  if (close == std::string_view::npos) return false;
  tag = line.substr(1, close - 1);
  value = line.substr(close + 1);
  return true;
}

// Start with pos at 0 and call until false. Empty lines are returned as such, but a break at the
// very end of the text adds no further line. The line is a view, so text must outlive it.
bool NextTaggedLine(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  const auto end = text.find_first_of("\r\n", pos);
  if (end == std::string_view::npos) {
    line = text.substr(pos);
    pos = text.size();
    return true;
  }
  line = text.substr(pos, end - pos);
  pos = end + 1;
  // CR LF counts as one break: in "a\r\nb" the first call returns "a" and moves pos to 3. A lone
  // CR or LF also ends a line.
  if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  return true;
}

}  // namespace qvx
