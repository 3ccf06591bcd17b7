// CCallbackReportBuilder: the report writer of web reports made through CreateReport. It writes
// no file: every report setting, table, row and chart the processors write becomes a numbered
// event (an integer code and a text) handed to the web server's report callback, and cells that
// lead to further reports carry link markup ("<link url=\"...\" text=\"...\">", every value
// HTML-escaped). CCallbackReportChart sends a chart's calls as events the same way. Used by the
// one thread that runs the report.
//
// Events: 41 dashboard flag and 44 raw data available (BeginReport), 40 chart mode and 42 view
// style (sent by the creator); per table 35 section, 1, 2 title, 3 visible column count, 38
// identifier, the hooks 36 sort, 37 paging, 39 map, 43 inline chart layout, then 6 the column
// widths once before the first row that is not solid, rows 7 title, 8 summary, 9 first style,
// 10 second style, 5 solid, and 4; per chart 35, 11, 12 type, 13 title, 14 3-D flag, 38, 32
// date format, 33 and 34 separators, 16 to 21 options, per series 22, 23 name, 24 colour, per
// point 26, 27 x, 28 y ("%E"), 29 text, 30 colour, 31, and 15.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "WebReporting/QvxReport.h"
#include "report/api/ReportBuilder.h"

namespace qvx {

class CCallbackReportBuilder;

class CCallbackReportChart : public CChart {
 public:
  // Sends 11 (chart begins), 12 the type, 13 the title and 14 the 3-D flag.
  CCallbackReportChart(CCallbackReportBuilder& writer, int chartType, const std::string& title,
                       bool threeD);

  // 16 x-axis name, 17 y-axis name (translated), 18 x-axis type, 19 legend, 20 vertical
  // labels, 21 truncation.
  void SetOptions(const std::string& xAxisName, const std::string& yAxisName, int xAxisType,
                  bool showLegend, bool verticalXLabels, int truncateType) override;
  // 22, 23 the name (translated), 24 the colour as unsigned decimal.
  void AddSeries(const std::string& name, int color) override;
  // 26, 27 x, 28 y (both "%E"), 29 the text (translated), 30 the colour, 31.
  void AddPoint(double x, double y, const std::string& text, int color) override;
  // 32 the date format (empty for null), 33 and 34 the separators as one-character texts.
  void SetRegionalSettings(const char* dateFormat, char decimalSeparator, char thousandSeparator);
  void SendEvent(int code, const std::string& text);

 private:
  CCallbackReportBuilder& m_writer;
};

class CCallbackReportBuilder : public CReportBuilder {
 public:
  CCallbackReportBuilder();
  // Frees the current chart without an event.
  ~CCallbackReportBuilder() override;

  // Null: every event is skipped, the writer otherwise works the same.
  void SetCallback(QvxReportCallback callback) { m_callback = callback; }
  void SetRawDataAvailable(bool available) { m_rawDataAvailable = available; }
  // Hands one event to the callback (marked as a callback of the library's caller).
  void SendEvent(int code, const std::string& text);

  // The base's set-up, whether goal names link to goal reports, then 41 and 44.
  void BeginReport(const std::string& outputPath) override;
  // 40 with the mode (0 image, 1 Flash, 2 HTML5 charts), kept.
  void SendChartMode(int32_t mode);
  // 42 with the style (0 standard, 1 wide), kept.
  void SendViewStyle(int32_t style);
  bool CanSwitchActivityChart() const { return m_chartMode == 1 || m_chartMode == 2; }
  bool HasGoalLinks() const { return m_goalLinks; }

  void EndChart() override;
  CChart* CreateChart(const std::string& category, const std::string& section,
                      const std::string& title, const std::string& tableGuid,
                      const std::string& itemKind, int chartType,
                      const std::string& dateFormat) override;
  // The visible cells, with the inline chart cell (0x01 "Chart" 0x01 and the last column's
  // text, width "0%") after the inline chart column; the last column itself is not walked. An
  // inline chart column naming the last column puts the cell in that column's place.
  void AddRow(int32_t rowKind, std::span<const std::string> cells,
              std::span<const std::string> widths, bool breakFlag) override;
  void EndTable() override;

  void SetSortInfo(uint64_t sortableColumns, int32_t sortColumn) override;
  // Called with (pages, page index, item count, items per page, default items per page).
  void SetPagingInfo(int32_t pageCount, int32_t pageIndex, int32_t itemCount, int32_t itemsPerPage,
                     int32_t defaultItemsPerPage) override;
  void SetLayoutValues(int32_t column, int64_t maxChartValue) override;
  void SetMapInfo(bool mapSupported, bool chartSupported, bool showMap, bool mapFallback,
                  bool switchableDailyActivity) override;
  // "InlineTableBarCharts": "1" in the wide view style, else "0".
  std::string GetOption(const std::string& name) override;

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
  std::string PassText(const std::string& text, const std::string& filterText) override;
  // The text translated; with the flag set HTML-escaped, else with every '<', '>' and '"'
  // escaped except inside the link markup this writer made.
  std::string EscapeText(const std::string& text, bool breakFlag) override;
  // Grouped by the thousands separator, each blank as "&nbsp;".
  std::string FormatInteger(int64_t value) override;

  void WriteSolidRow(const std::string& text, bool breakFlag) override;
  void WriteRow(int32_t rowKind, std::span<const std::string> cells,
                std::span<const std::string> widths, bool breakFlag) override;
  void WriteTableBegin(const std::string& category, const std::string& section,
                       const std::string& title, const std::string& tableGuid,
                       const std::string& itemKind) override;

 private:
  // The markup of the attributes (name, value) in order, remembered as this writer's own.
  std::string MakeMarkup(std::initializer_list<std::pair<const char*, std::string>> attributes);
  std::string Remember(std::string markup);
  void DetectTrackedAndGoalTables();

  QvxReportCallback m_callback = nullptr;
  std::unique_ptr<CCallbackReportChart> m_chart;
  bool m_widthsSent = false;
  bool m_goalLinks = false;
  bool m_rawDataAvailable = false;
  int32_t m_chartMode = 2;
  int32_t m_viewStyle = 1;
  int32_t m_inlineChartColumn = -1;
  int64_t m_inlineChartMaximum = 0;
  // Every link markup this writer made, so that only these pass EscapeText unescaped.
  std::unordered_set<std::string> m_markups;
  std::vector<std::string> m_rowCells;  // AddRow's visible cells, reused
  std::vector<std::string> m_rowWidths;
};

}  // namespace qvx
