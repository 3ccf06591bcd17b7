/*
 * Turns a report into a single CSV file. Table titles and rows are quoted and put into the cache
 * through AppendLine, while the header and category lines go straight to the file through
 * WriteFileLine. BeginReport has to run first, because it opens the file; FinishReport then has
 * the base class play the cached lines back through WriteCategoryBegin, WriteItem and
 * WriteCategoryEnd before the file is closed.
 */
#include "report/builders/CSVReportBuilder.h"

#include <unistd.h>

#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/run/TextException.h"
#include "profile/settings/Profile.h"
#include "report/text/CsvField.h"
#include "report/text/ReportHeader.h"
#include "report/text/TaggedText.h"
#include "report/text/TextWriterForms.h"

namespace qvx {

CCSVReportBuilder::CCSVReportBuilder() = default;

// The file is still open here when a report ends before FinishReport, for instance because an
// exception unwound it.
CCSVReportBuilder::~CCSVReportBuilder() {
  m_chart.reset();
  if (m_file.IsOpen()) m_file.Close();
}

void CCSVReportBuilder::EndChart() { m_chart.reset(); }

CChart* CCSVReportBuilder::CreateChart(const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&, int,
                                       const std::string&) {
  // The builder owns the chart; the returned pointer is valid until EndChart or the next
  // CreateChart.
  m_chart = std::make_unique<CChart>();
  return m_chart.get();
}

void CCSVReportBuilder::EndTable() { AppendLine(""); }

void CCSVReportBuilder::BeginReport(const std::string& outputPath) {
  CCachedReportBuilder::BeginReport(outputPath);
  m_outputPath = outputPath;
  EnsureOutputFolder(outputPath);
  std::error_code ec;
  if (!m_file.Create(outputPath, ec)) {
    throw CTextException(TextErrorKind::CannotOpen, "Cannot create file " + outputPath);
  }
  WriteHeader();
}

void CCSVReportBuilder::WriteHeader() {
  WriteFileLine(QuoteCsvField(GetReportTitle()));
  WriteFileLine(QuoteCsvField(GenerationTimeText(*this)));
  WriteFileLine(QuoteCsvField(TimeRangeText(*this)));
  WriteFileLine("");
}

void CCSVReportBuilder::WriteFooter() {}

void CCSVReportBuilder::FinishReport() {
  CCachedReportBuilder::FinishReport();
  WriteFooter();
  // WriteFileLine ignores the result of its writes, so Close is the one place where a failed write
  // is noticed.
  if (!m_file.Close()) {
    // A cut-off report is worse than none: the run reports the error and nothing half-written
    // stays behind to be delivered.
    ::unlink(m_outputPath.c_str());
    throw CTextException(TextErrorKind::Other, "Error saving " + m_outputPath);
  }
}

void CCSVReportBuilder::WriteFileLine(std::string_view text) {
  // Valid text is written as it is; a repaired copy is made just for broken text.
  if (IsValidUtf8(text)) {
    m_file.Write(text);
  } else {
    m_file.Write(MakeValidUtf8(text));
  }
  m_file.Write("\r\n");
}

std::string CCSVReportBuilder::FormatPath(const std::string& path) {
  return ShortenPath(path, 2000);
}

std::string CCSVReportBuilder::FormatReferrer(const std::string& referrer, int32_t,
                                              const std::string& displayText, int32_t) {
  return FormatReferrerForTextWriter(*this, referrer, displayText);
}

std::string CCSVReportBuilder::FormatLink(const std::string& url, bool wantTitle, bool, int32_t) {
  // The shown address is the full URL, but the page title is looked up under the URL as it was
  // passed.
  const std::string shown = GetProfile() != nullptr ? GetProfile()->MakeFullURL(url) : url;
  return ComposeLinkText(*this, shown, wantTitle ? LookUpPageTitle(url) : std::string(), true);
}

std::string CCSVReportBuilder::EscapeText(const std::string& text, bool breakFlag) {
  return EscapeForTextWriter(*this, text, breakFlag);
}

void CCSVReportBuilder::WriteSolidRow(const std::string& text, bool breakFlag) {
  AppendLine(QuoteCsvField(EscapeText(text, breakFlag)));
}

void CCSVReportBuilder::WriteRow(int32_t rowKind, std::span<const std::string> cells,
                                 std::span<const std::string>, bool breakFlag) {
  m_line.clear();
  // The visible column count fixes the number of fields. With 3 columns and the cells a and b the
  // row becomes "a,b,"; cells beyond the count are dropped, and a negative count gives an empty
  // line.
  const auto count = static_cast<std::size_t>(VisibleColumnCount < 0 ? 0 : VisibleColumnCount);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) m_line += ',';
    if (i < cells.size()) AppendCsvField(m_line, EscapeText(cells[i], breakFlag));
  }
  // Title and summary rows do not mark the item, so a table with headings alone does not count as
  // used.
  if (rowKind == kRowFirstStyle || rowKind == kRowSecondStyle || rowKind == kRowAlternating) {
    MarkItemUsed();
  }
  AppendLine(m_line);
}

void CCSVReportBuilder::WriteTableBegin(const std::string& category, const std::string& section,
                                        const std::string& title, const std::string& tableGuid,
                                        const std::string& itemKind) {
  // Registering makes this table the current item, so it must come before the first AppendLine.
  RegisterItem(category, section, MakeItemKey(tableGuid, itemKind));
  AppendLine(QuoteCsvField(TranslateAndEncode(title)));
}

void CCSVReportBuilder::WriteCategoryBegin(CachedCategory* category) {
  WriteFileLine(QuoteCsvField(TranslateAndEncode(category->key)));
  WriteFileLine("");
}

void CCSVReportBuilder::WriteCategoryEnd(CachedCategory*) { WriteFileLine(""); }

void CCSVReportBuilder::WriteItem(CachedCategory*, std::string_view line) { WriteFileLine(line); }

}  // namespace qvx
