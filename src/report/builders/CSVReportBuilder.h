// CCSVReportBuilder: writes a whole report as one comma-separated file (UTF-8, no byte-order
// mark, lines ended by CR LF): the header, then every table in report order. Charts are not
// written. Used by the one thread that writes the report.
//
//   Report for Shop
//   Generated on Wed Jan 01, 2025 - 12:00:00
//   Time range: 01/01/2025 00:00:00 - 01/31/2025 23:59:59
//   <empty>
//   General                      <- category, then an empty line
//   <empty>
//   Top pages                    <- table title
//   Page,Hits,Size               <- rows: one field per column, quoted when needed
//   /index.html,1234,12.00 KB      <- counts ungrouped, so spreadsheets read them as numbers
//   <empty>                      <- end of the table
//   <empty>                      <- end of the category
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/OutputFile.h"
#include "report/text/CachedReportBuilder.h"

namespace qvx {

class CCSVReportBuilder : public CCachedReportBuilder {
 public:
  CCSVReportBuilder();
  ~CCSVReportBuilder() override;

  void EndChart() override;
  // A chart that takes every call and stays empty: CSV reports hold no charts.
  CChart* CreateChart(const std::string& category, const std::string& section,
                      const std::string& title, const std::string& tableGuid,
                      const std::string& itemKind, int chartType,
                      const std::string& dateFormat) override;
  void EndTable() override;
  // Writes the tables in report order and closes the file. Throws "Error saving " + path when
  // any write failed; the cut-off file is removed then.
  void FinishReport() override;
  // Creates a missing output folder ("Cannot create folder " + folder), the file ("Cannot
  // create file " + path) and writes the header.
  void BeginReport(const std::string& outputPath) override;
  std::string FormatPath(const std::string& path) override;
  std::string FormatReferrer(const std::string& referrer, int32_t itemLink,
                             const std::string& displayText, int32_t flag) override;
  // The full URL; with a page title "title (URL)".
  std::string FormatLink(const std::string& url, bool wantTitle, bool option2,
                         int32_t itemLink) override;
  std::string EscapeText(const std::string& text, bool breakFlag) override;
  bool IsPlainText() override { return true; }
  void WriteSolidRow(const std::string& text, bool breakFlag) override;
  void WriteRow(int32_t rowKind, std::span<const std::string> cells,
                std::span<const std::string> widths, bool breakFlag) override;
  void WriteTableBegin(const std::string& category, const std::string& section,
                       const std::string& title, const std::string& tableGuid,
                       const std::string& itemKind) override;
  void WriteCategoryBegin(CachedCategory* category) override;
  void WriteCategoryEnd(CachedCategory* category) override;
  void WriteSectionBegin(CachedSection*) override {}
  void WriteSectionEnd(CachedSection*) override {}
  void WriteItem(CachedCategory* category, std::string_view line) override;

  // Header lines: title, generation time, time range, an empty line.
  virtual void WriteHeader();
  // Called once before the file is closed; writes nothing.
  virtual void WriteFooter();

 private:
  // Writes text and CR LF; bytes that are not UTF-8 become U+FFFD.
  void WriteFileLine(std::string_view text);

  platform::COutputFile m_file;
  std::string m_outputPath;
  std::unique_ptr<CChart> m_chart;
  std::string m_line;  // reused for every row
};

}  // namespace qvx
