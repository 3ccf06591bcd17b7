// The tagged report text: the line syntax, the value forms and the escaping of its two dialects
// (the PDF dialect handed to the chart and PDF library, the package dialect of .qvxr files).
// Plain functions: any thread.
//
// A line is "[" tag "]" value; the tag runs to the first "]", tags are case-sensitive:
//   [TableTitle]Top [10] pages        tag "TableTitle", value "Top [10] pages"
//   [PointX]4.250000E+001             the real 42.5
// PDF lines end in CR and are joined into one zero-terminated text; package lines end in LF.
#pragma once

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

// Splits a tag line: true with tag and value when line begins with "[" and has a "]".
bool ParseTagLine(std::string_view line, std::string_view& tag, std::string_view& value);

// Takes the next line of text from pos: the characters up to CR, LF or the end; a CR directly
// followed by LF ends one line. False when pos is at the end.
bool NextTaggedLine(std::string_view text, std::size_t& pos, std::string_view& line);

}  // namespace qvx
