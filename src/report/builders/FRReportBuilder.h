// CFRReportBuilder: turns the report into lines of the tagged report text in its PDF dialect,
// kept in memory: the frame lines (header, categories, sections, end) in its own list, table and
// chart lines per item in the cache until the report is finished. The PDF writer derives from
// it; it is not used alone. Used by the one thread that writes the report.
//
//   [ReportBegin] ... [/ReportBegin]
//   [CategoryBegin] [CategoryTitle]General [/CategoryBegin]
//   [SectionBegin] [SectionTitle]Pages [/SectionBegin]
//   [TableBegin] [TableTitle]Top pages [TableColumnCount]2 [/TableBegin]
//   [TableWidths]60%<TAB>40%
//   [TableTitleRow]Page<TAB>Hits
//   [TableRow1]/index.html<TAB>1,234
//   [TableEnd]
//   [SectionEnd] [CategoryEnd]
//   [ReportEnd]
// (one tag per line). A value never breaks its line: CR and LF inside values become blanks.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/text/CachedReportBuilder.h"
#include "report/charts/FRReportChart.h"

namespace qvx {

class CFRReportBuilder : public CCachedReportBuilder {
 public:
  CFRReportBuilder();
  ~CFRReportBuilder() override;

  // When the chart has points: marks the item used and moves its lines, with ChartEnd, into
  // the item. A chart without points leaves no line.
  void EndChart() override;
  // A chart writing its lines for the current item; the writer owns it until EndChart.
  CChart* CreateChart(const std::string& category, const std::string& section,
                      const std::string& title, const std::string& tableGuid,
                      const std::string& itemKind, int chartType,
                      const std::string& dateFormat) override;
  void EndTable() override;
  // Emits the cached items in report order, then Complete.
  void FinishReport() override;
  void BeginReport(const std::string& outputPath) override;
  bool IsOutputLarge() override { return false; }
  // "InlineTableBarCharts" is "0": PDF tables have no inline bars.
  std::string GetOption(const std::string& name) override;
  std::string FormatPath(const std::string& path) override;
  std::string FormatReferrer(const std::string& referrer, int32_t itemLink,
                             const std::string& displayText, int32_t flag) override;
  // The full URL; with a page title "title (URL)" when parenthesised, else "title<br>URL".
  std::string FormatLink(const std::string& url, bool wantTitle, bool parenthesised,
                         int32_t itemLink) override;
  std::string EscapeText(const std::string& text, bool breakFlag) override;
  // Grouped by threes with the thousand separator; a blank separator as "&nbsp;".
  std::string FormatInteger(int64_t value) override;
  void WriteSolidRow(const std::string& text, bool breakFlag) override;
  void WriteRow(int32_t rowKind, std::span<const std::string> cells,
                std::span<const std::string> widths, bool breakFlag) override;
  void WriteTableBegin(const std::string& category, const std::string& section,
                       const std::string& title, const std::string& tableGuid,
                       const std::string& itemKind) override;
  void WriteCategoryBegin(CachedCategory* category) override;
  void WriteCategoryEnd(CachedCategory* category) override;
  void WriteSectionBegin(CachedSection* section) override;
  void WriteSectionEnd(CachedSection* section) override;
  void WriteItem(CachedCategory* category, std::string_view line) override;

  // A table line into the current item, counted against the table-line limit.
  virtual void WriteTagCounted(const std::string& tag, const std::string& value);
  // A finished line at the end of the frame list.
  virtual void AppendRawLine(std::string_view line);
  // A frame line (not counted).
  virtual void WriteTag(const std::string& tag, const std::string& value);
  // The ReportBegin block.
  virtual void WriteReportBegin();
  // The ReportEnd line; the output folder must exist or be created ("Cannot create folder " +
  // folder is thrown otherwise).
  virtual void Complete();

  int64_t GetCountedLines() const { return m_countedLines; }
  const std::vector<std::string>& GetLines() const { return m_lines; }

 protected:
  std::vector<std::string> m_lines;
  std::string m_outputPath;

 private:
  std::unique_ptr<CFRReportChart> m_chart;
  bool m_widthsWritten = false;
  int64_t m_countedLines = 0;
};

}  // namespace qvx
