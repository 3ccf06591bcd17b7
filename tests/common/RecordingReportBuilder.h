// A report writer for tests: records every back-end call and table fact as one line of text,
// with plain text services (a small translation map, no escaping). Test thread only.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "report/api/ReportBuilder.h"

namespace qvx::test {

// Lines: "SetOptions|x|y|xType|legend|vertical|truncate", "AddSeries|name|color",
// "AddPoint|x|y|text|color" (x and y as %g).
class CRecordingChart : public CChart {
 public:
  explicit CRecordingChart(std::vector<std::string>& log) : m_log(log) {}
  void SetOptions(const std::string& xAxisName, const std::string& yAxisName, int xAxisType,
                  bool showLegend, bool verticalXLabels, int truncateType) override {
    m_log.push_back("SetOptions|" + xAxisName + "|" + yAxisName + "|" + std::to_string(xAxisType) +
                    "|" + std::to_string(showLegend) + "|" + std::to_string(verticalXLabels) + "|" +
                    std::to_string(truncateType));
  }
  void AddSeries(const std::string& name, int color) override {
    m_log.push_back("AddSeries|" + name + "|" + std::to_string(color));
  }
  void AddPoint(double x, double y, const std::string& text, int color) override {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g|%g", x, y);
    m_log.push_back(std::string("AddPoint|") + buffer + "|" + text + "|" + std::to_string(color));
    m_empty = false;
  }
  bool IsEmpty() override { return m_empty; }

 private:
  std::vector<std::string>& m_log;
  bool m_empty = true;
};

// Lines: "TableBegin|category|section|title|guid|kind", "Row|kind|cell|cell...[|widths:w|w]",
// "SolidRow|text|break", "EndTable", "Chart|category|section|title|guid|kind|type|format",
// "EndChart", "Section|title", "EndSection", "SortInfo|mask|column",
// "PagingInfo|count|index|default|perPage|items", "LayoutValues|column|max",
// "MapInfo|a|b|c|d|e".
class CRecordingReportBuilder : public CReportBuilder {
 public:
  std::vector<std::string> log;
  std::map<std::string, std::string> translations;  // "section|text" -> translation
  bool rawValues = false;
  bool charts = true;

  void BeginSection(const std::string& title) override { log.push_back("Section|" + title); }
  void EndSection() override { log.push_back("EndSection"); }
  void EndTable() override { log.push_back("EndTable"); }
  void EndChart() override {
    log.push_back("EndChart");
    m_chart.reset();
  }
  CChart* CreateChart(const std::string& category, const std::string& section,
                      const std::string& title, const std::string& tableGuid,
                      const std::string& itemKind, int chartType,
                      const std::string& dateFormat) override {
    if (!charts) return nullptr;
    log.push_back("Chart|" + category + "|" + section + "|" + title + "|" + tableGuid + "|" +
                  itemKind + "|" + std::to_string(chartType) + "|" + dateFormat);
    m_chart = std::make_unique<CRecordingChart>(log);
    return m_chart.get();
  }
  void WriteTableBegin(const std::string& category, const std::string& section,
                       const std::string& title, const std::string& tableGuid,
                       const std::string& itemKind) override {
    log.push_back("TableBegin|" + category + "|" + section + "|" + title + "|" + tableGuid + "|" +
                  itemKind);
  }
  void WriteRow(int32_t rowKind, std::span<const std::string> cells,
                std::span<const std::string> widths, bool) override {
    std::string line = "Row|" + std::to_string(ResolveRowKind(rowKind));
    for (const std::string& c : cells) line += "|" + c;
    if (!widths.empty()) {
      line += "|widths:";
      for (std::size_t i = 0; i < widths.size(); ++i) line += (i ? "|" : "") + widths[i];
    }
    log.push_back(line);
  }
  void WriteSolidRow(const std::string& text, bool breakFlag) override {
    log.push_back("SolidRow|" + text + "|" + std::to_string(breakFlag));
  }
  void SetSortInfo(uint64_t sortableColumns, int32_t sortColumn) override {
    log.push_back("SortInfo|" + std::to_string(sortableColumns) + "|" + std::to_string(sortColumn));
  }
  void SetPagingInfo(int32_t pageCount, int32_t pageIndex, int32_t defaultItemsPerPage,
                     int32_t itemsPerPage, int32_t itemCount) override {
    log.push_back("PagingInfo|" + std::to_string(pageCount) + "|" + std::to_string(pageIndex) +
                  "|" + std::to_string(defaultItemsPerPage) + "|" + std::to_string(itemsPerPage) +
                  "|" + std::to_string(itemCount));
  }
  void SetLayoutValues(int32_t column, int64_t maxChartValue) override {
    log.push_back("LayoutValues|" + std::to_string(column) + "|" + std::to_string(maxChartValue));
  }
  void SetMapInfo(bool a, bool b, bool c, bool d, bool e) override {
    log.push_back("MapInfo|" + std::to_string(a) + "|" + std::to_string(b) + "|" +
                  std::to_string(c) + "|" + std::to_string(d) + "|" + std::to_string(e));
  }
  std::string Translate(const std::string& section, const std::string& text) override {
    const auto it = translations.find(section + "|" + text);
    return it == translations.end() ? text : it->second;
  }
  std::string TranslateInSection(const std::string& section, const std::string& name,
                                 const std::string& defaultText) override {
    const auto it = translations.find(section + "|" + name);
    return it == translations.end() ? defaultText : it->second;
  }
  std::string EscapeText(const std::string& text, bool) override {
    return TranslateAndEncode(text);
  }
  bool WantsRawValues() override { return rawValues; }

 private:
  std::unique_ptr<CRecordingChart> m_chart;
};

}  // namespace qvx::test
