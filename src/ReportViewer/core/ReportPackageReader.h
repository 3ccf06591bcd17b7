// CReportPackageReader: opens a packaged report (.qvxr: a ZIP package whose entry "Report.dat"
// holds the tagged report text), streams the entry line by line through one 256 KiB buffer and
// builds a CReportData of the header and the "VisualReport" page sections; every other part of
// the text is read past. One reader serves one Open call on one thread.
//
//   [FormatVersion]1.0
//   [ReportBegin]  [ReportDomainName]www.example.com  [ReportIndexFileName]index.html ...
//   [/ReportBegin]
//   [CategoryBegin] [CategoryTitle]VisualReport [/CategoryBegin]
//   [SectionBegin] [SectionTitle]/products/ [/SectionBegin]
//   [TableBegin] [TableTitle]Summary [TableColumnCount]2 [/TableBegin]
//   [TableRow1]Hits<TAB>200
//   [TableEnd]
//   [SectionEnd] [CategoryEnd]
//   [ReportEnd]
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ReportViewer/core/ReportData.h"
#include "platform/zip/ZipReader.h"

namespace qvx::viewer {

// The texts of a failed open.
inline constexpr char kFileNotFoundText[] = "File not found";
inline constexpr char kIncorrectFormatText[] = "Incorrect format of the file";
inline constexpr char kUnsupportedFormatText[] =
    "Unsupported format of the file. A newer version of the program is required to open this "
    "file.";

class CReportPackageReader {
 public:
  // Bytes of entry data read at a time.
  static constexpr std::size_t kChunkSize = 262'144;
  // The line buffer of ReadTaggedLine: lines come in pieces of at most kLineSize - 2 characters.
  static constexpr std::size_t kLineSize = 4'096;

  CReportPackageReader();
  ~CReportPackageReader();
  CReportPackageReader(const CReportPackageReader&) = delete;
  CReportPackageReader& operator=(const CReportPackageReader&) = delete;

  // The report of the package at path; null with error set when it cannot be read: "File not
  // found", "Incorrect format of the file" (not a ZIP package, no FormatVersion first, no
  // ReportEnd, no domain or index file name), the unsupported-format text (a version other than
  // "1.0"), or error left as it was (no "Report.dat" entry, or a file error other than a missing
  // file). The caller owns the report.
  std::unique_ptr<CReportData> Open(const std::string& path, std::string& error);

  // Opens the package and its "Report.dat" entry for ReadLine (the first steps of Open); false
  // with error set as Open sets it.
  bool OpenEntry(const std::string& path, std::string& error);
  // The next line of the open entry without its line end (CR, LF or CR LF, also split across
  // two chunks; a NUL byte ends a line too), at most size - 1 characters: a longer line comes in
  // pieces. Null when the entry is exhausted and nothing was read.
  const char* ReadLine(char* buffer, std::size_t size);
  // The next line that carries a tag of the package dialect, with its code and the value as
  // stored (escapes not decoded); false at the end of the data. value stays valid until the
  // next call.
  bool ReadTaggedLine(int32_t& code, std::string_view& value);

 private:
  bool Refill();
  bool Parse(CReportData& report);
  void ReadReportBegin(CReportData& report);
  void ReadCategory(CReportData& report);
  void ReadSection(CReportData& report);
  void ReadTable(CPageNode& page);
  void ReadSummaryTable(CPageNode& page);
  void ReadCountTable(CPageNode& page, CReportStrList& list, int64_t* total);
  void ReadSearchEnginesTable(CPageNode& page);
  // Reads tagged lines up to one with code (or the end of the data).
  void SkipTo(int32_t code);

  std::unordered_map<std::string_view, int32_t> m_tags;
  platform::CZipReader m_archive;
  bool m_entryOpen = false;
  std::unique_ptr<char[]> m_buffer;  // kChunkSize bytes and a terminator
  std::ptrdiff_t m_next = 0;         // next unread byte
  std::ptrdiff_t m_last = -1;        // last valid byte, -1 while empty
  char m_lastLineEnd = '\0';         // CR, LF or NUL: the end of the previous line
  bool m_endOfData = false;
  std::string m_error;
  char m_line[kLineSize];
};

// A count cell: leading bytes 1 to 32 skipped, an optional sign, then decimal digits up to the
// first non-digit; no digits give 0, and a number past the 64-bit range is held at its end.
int64_t ParseReportCount(std::string_view text);

}  // namespace qvx::viewer
