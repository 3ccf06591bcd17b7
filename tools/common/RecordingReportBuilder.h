// CRecordingReportBuilder and CRecordingChart: a report writer that records what a processor
// writes instead of rendering it, for the developer tools to print and the tests to compare.
// Every call is kept twice: as a "Name|arg|arg" line in `log` (the tests' form) and as one
// tab-separated line in `dump` (the tools' print form, see DumpLine). Its text services are
// plain and exact: integers in decimal, sizes in bytes, numbers with '.', dates YYYY-MM-DD (UTC),
// title marks resolved; EscapeText and every Format* operation escape for the chosen mode.
// Used by one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/DumpField.h"
#include "report/api/ReportBuilder.h"

namespace qvx::tools {

// How the writer escapes texts: tsv keeps them as they are (the dump line escapes control
// characters when printed), html replaces '&', '"', '<' and '>' by entities.
enum class EscapeMode { kTsv, kHtml };

// "tsv" or "html"; false for any other text.
bool ParseEscapeMode(std::string_view text, EscapeMode& mode);

// log lines: "SetOptions|x|y|xType|legend|vertical|truncate", "AddSeries|name|color",
// "AddPoint|x|y|text|color" (x and y as %g). dump lines: "series<TAB>name",
// "point<TAB>x<TAB>y<TAB>label" (x and y exact, up to 15 significant digits).
class CRecordingChart : public CChart {
 public:
  // In html mode the dump's series names and point labels are escaped as an html writer must
  // escape them where it shows them (image maps, tool tips).
  CRecordingChart(std::vector<std::string>& log, std::vector<std::string>& dump,
                  EscapeMode mode = EscapeMode::kTsv)
      : m_log(log), m_dump(dump), m_mode(mode) {}
  void SetOptions(const std::string& xAxisName, const std::string& yAxisName, int xAxisType,
                  bool showLegend, bool verticalXLabels, int truncateType) override;
  void AddSeries(const std::string& name, int color) override;
  void AddPoint(double x, double y, const std::string& text, int color) override;
  bool IsEmpty() override { return m_empty; }

 private:
  std::vector<std::string>& m_log;
  std::vector<std::string>& m_dump;
  EscapeMode m_mode;
  bool m_empty = true;
};

// log lines: "TableBegin|category|section|title|guid|kind", "Row|kind|cell|cell...[|widths:w|w]",
// "SolidRow|text|break", "EndTable", "Chart|category|section|title|guid|kind|type|format",
// "EndChart", "Section|title", "EndSection", "SortInfo|mask|column",
// "PagingInfo|count|index|default|perPage|items", "LayoutValues|column|max",
// "MapInfo|a|b|c|d|e".
// dump lines (texts with their title marks resolved to the untranslated text):
//   table<TAB>id<TAB>item kind<TAB>category<TAB>section<TAB>title
//   head|row|sum<TAB>cell...        (row kinds 1, alternating, 2)
//   solid<TAB>text
//   sort<TAB>mask<TAB>position
//   paging<TAB>pages<TAB>page<TAB>items<TAB>rows<TAB>default rows   (arguments in call order)
//   chart<TAB>id<TAB>item kind<TAB>chart kind<TAB>title
//   series<TAB>name / point<TAB>x<TAB>y<TAB>label
//   end                              (end of a table or chart)
class CRecordingReportBuilder : public CReportBuilder {
 public:
  explicit CRecordingReportBuilder(EscapeMode mode = EscapeMode::kTsv) : m_mode(mode) {}

  std::vector<std::string> log;
  std::vector<std::string> dump;
  std::map<std::string, std::string> translations;  // "section|text" -> translation
  std::map<std::string, std::string> options;       // GetOption answers
  bool rawValues = false;
  bool charts = true;
  bool maps = false;

  EscapeMode Mode() const { return m_mode; }

  void BeginSection(const std::string& title) override;
  void EndSection() override;
  void EndTable() override;
  void EndChart() override;
  CChart* CreateChart(const std::string& category, const std::string& section,
                      const std::string& title, const std::string& tableGuid,
                      const std::string& itemKind, int chartType,
                      const std::string& dateFormat) override;
  void WriteTableBegin(const std::string& category, const std::string& section,
                       const std::string& title, const std::string& tableGuid,
                       const std::string& itemKind) override;
  void WriteRow(int32_t rowKind, std::span<const std::string> cells,
                std::span<const std::string> widths, bool breakFlag) override;
  void WriteSolidRow(const std::string& text, bool breakFlag) override;
  void SetSortInfo(uint64_t sortableColumns, int32_t sortColumn) override;
  void SetPagingInfo(int32_t pageCount, int32_t pageIndex, int32_t defaultItemsPerPage,
                     int32_t itemsPerPage, int32_t itemCount) override;
  void SetLayoutValues(int32_t column, int64_t maxChartValue) override;
  void SetMapInfo(bool a, bool b, bool c, bool d, bool e) override;
  std::string GetOption(const std::string& name) override;
  std::string Translate(const std::string& section, const std::string& text) override;
  std::string TranslateInSection(const std::string& section, const std::string& name,
                                 const std::string& defaultText) override;
  bool WantsRawValues() override { return rawValues; }
  bool SupportsMaps() override { return maps; }

  // Plain, exact text services that escape for the mode.
  std::string EscapeText(const std::string& text, bool breakFlag) override;
  std::string FormatDate(int64_t time, const std::string& format) override;
  std::string FormatDateAlt(int64_t time, const std::string& format) override;
  std::string FormatDateTime(int64_t time, bool withTime) override;
  std::string FormatPath(const std::string& path) override;
  std::string FormatReferrer(const std::string& referrer, int32_t itemLink,
                             const std::string& displayText, int32_t flag) override;
  std::string FormatLink(const std::string& url, bool option1, bool option2,
                         int32_t itemLink) override;
  std::string FormatText(const std::string& text) override;
  std::string FormatLinkText(const std::string& text) override;
  std::string FormatValueText(const std::string& item, const std::string& displayText) override;
  std::string FormatVisitorText(const std::string& visitor,
                                const std::string& displayText) override;
  std::string FormatSize(uint64_t bytes) override;
  std::string FormatInteger(int64_t value) override;
  std::string FormatNumber(double value, int32_t decimals) override;

 private:
  // The text for the dump: title marks resolved to the untranslated text (html-escaped in html
  // mode, as an html writer shows titles).
  std::string Plain(const std::string& text);

  EscapeMode m_mode;
  std::unique_ptr<CRecordingChart> m_chart;
};

}  // namespace qvx::tools
