// The tagged report text: the line syntax, the value forms and the escaping of its two dialects
// (the PDF dialect handed to the chart and PDF library, the package dialect of .qvxr files).
// Plain functions: any thread.
//
// A line is "[" tag "]" value; the tag runs to the first "]", tags are case-sensitive:
//   [TableTitle]Top [10] pages        tag "TableTitle", value "Top [10] pages"
//   [PointX]4.250000E+001             the real 42.5
// PDF lines end in CR and are joined into one zero-terminated text; package lines end in LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

inline constexpr char kPdfLineEnd = '\r';
inline constexpr char kPackageLineEnd = '\n';

// The PDF text stops at these limits before the library is called: the joined size (every line
// plus its line end) and the number of table lines.
inline constexpr uint64_t kMaxPdfTextBytes = 314'572'800;
inline constexpr int64_t kMaxPdfTableLines = 153'600;
inline constexpr char kReportTooLargeText[] =
    "The report is too large to be generated.\n\nYou can reduce the report size by decreasing "
    "number of tracked files and number of items in report tables.";

// True when a PDF text of textBytes bytes (line ends included) with tableLines counted table
// lines is past either limit; exactly at a limit is still fine.
bool IsPdfTextTooLarge(uint64_t textBytes, int64_t tableLines);

// The tag of a table row by its kind, the alternating kind already resolved: 1 TableTitleRow,
// 2 TableSummaryRow, 4 TableRow2, every other kind TableRow1.
const char* RowTagOfKind(int32_t rowKind);

// "[" + tag + "]" + value, without a line end.
std::string MakeTagLine(std::string_view tag, std::string_view value);

// A real as the tagged text writes it: six decimals, 'E', the exponent's sign and at least three
// digits (42.5 is "4.250000E+001"), with '.' whatever the locale. Values that are not finite are
// written as 0.
std::string FormatTaggedReal(double value);

// Package dialect: TAB, CR and LF become "%09", "%0D" and "%0A"; nothing else changes.
std::string EscapePackageValue(std::string_view value);

// The value without its CR and LF, so that it cannot end its line early (package header values).
std::string RemoveLineBreaks(std::string_view value);

// PDF dialect: every CR and LF becomes a blank, so that a value cannot end its line and start a
// tag line of its own.
std::string BlankLineBreaks(std::string_view value);

// Every "<br>" becomes "<br >", so that the library shows it as written instead of breaking the
// line there.
std::string KeepBreakTagsLiteral(std::string value);

// True when the text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
// The text with every byte that does not belong to a well-formed UTF-8 sequence replaced by
// U+FFFD, so that readers of the report never meet text they cannot decode.
std::string MakeValidUtf8(std::string_view text);

// The tags of the package dialect (.qvxr) with their codes; code 42 is not used, and
// ChartDateFormat carries 32 although it belongs to the chart regional-settings block.
enum class PackageTag : int32_t {
  kNone = 0,
  kReportBegin = 1,
  kReportProfileName = 2,
  kReportDomainName = 3,
  kReportTitle = 4,
  kReportGenerationTime = 5,
  kReportTimeRange = 6,
  kReportBeginClose = 7,  // "/ReportBegin"
  kReportEnd = 8,
  kTableBegin = 9,
  kTableTitle = 10,
  kTableColumnCount = 11,
  kTableBeginClose = 12,
  kTableEnd = 13,
  kTableSolidRow = 14,
  kTableWidths = 15,
  kTableTitleRow = 16,
  kTableSummaryRow = 17,
  kTableRow1 = 18,
  kTableRow2 = 19,
  kSectionBegin = 20,
  kSectionTitle = 21,
  kSectionBeginClose = 22,
  kSectionEnd = 23,
  kCategoryBegin = 24,
  kCategoryTitle = 25,
  kCategoryBeginClose = 26,
  kCategoryEnd = 27,
  kChartBegin = 28,
  kChartType = 29,
  kChartTitle = 30,
  kChart3D = 31,
  kChartDateFormat = 32,
  kChartBeginClose = 33,
  kChartEnd = 34,
  kChartOptions = 35,
  kChartXAxisName = 36,
  kChartYAxisName = 37,
  kChartXAxisType = 38,
  kChartShowLegend = 39,
  kChartVertXLabels = 40,
  kChartTruncateType = 41,
  kChartOptionsClose = 43,
  kSeries = 44,
  kSeriesName = 45,
  kSeriesColor = 46,
  kSeriesClose = 47,
  kPoint = 48,
  kPointX = 49,
  kPointY = 50,
  kPointText = 51,
  kPointColor = 52,
  kPointClose = 53,
  kChartRegSettings = 54,
  kChartDecimalSep = 55,
  kChartThousandSep = 56,
  kChartRegSettingsClose = 57,
  kReportIndexFileName = 58,
  kReportLowerCaseUrls = 59,
  kReportShowFileQueryParameters = 60,
  kReportFileQueryParameters = 61,
  kReportPageExts = 62,
  kReportHTMLIndexPageName = 63,
  kFormatVersion = 64,
  kReportLowerCaseQueries = 65,
};

struct PackageTagName {
  const char* name;
  PackageTag code;
};
inline constexpr std::size_t kPackageTagCount = 64;
// Every tag of the package dialect by name, in code order.
extern const PackageTagName kPackageTags[kPackageTagCount];

// Splits a tag line: true with tag and value when line begins with "[" and has a "]".
bool ParseTagLine(std::string_view line, std::string_view& tag, std::string_view& value);

// Takes the next line of text from pos: the characters up to CR, LF or the end; a CR directly
// followed by LF ends one line. False when pos is at the end.
bool NextTaggedLine(std::string_view text, std::size_t& pos, std::string_view& line);

}  // namespace qvx
