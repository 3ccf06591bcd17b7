// CHTMLReportBuilder: the HTML report writer. It collects every table and chart as rendered
// HTML lines (from the sections of the report template Report.tpl), plans which of them share a
// page, and at FinishReport writes the pages, the PNG charts, the contents tree script Menu.js,
// the contents and index pages (multi-page layout) or one single page. Several time ranges of
// one report are written by one writer each, in turn, sharing a page plan. Used by the one
// thread that writes the report.
//
// Every text from outside (log data, page titles, profile names, table titles) reaches a page
// HTML-escaped; only http, https and ftp addresses become links.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/OutputFile.h"
#include "report/text/CachedReportBuilder.h"
#include "report/charts/ChartPass.h"

namespace qvx {

// One page of a multi-period report as planned by its first time range.
struct HTMLPlannedPage {
  std::string categoryKey;               // the page's group: name form 0x05 display form
  std::vector<std::string> sectionKeys;  // its sections with data, in page order
};
using PagePlan = std::vector<HTMLPlannedPage>;

// The report template: one text per section, and four numbers.
struct HTMLTemplate {
  // Section numbers, 1 to 26, in the order of kTemplateSectionNames.
  enum Section {
    kFiles = 1,
    kHeader,
    kFooter,
    kTableHeader,
    kTableSolidRow,
    kTableTitleRow,
    kTableRow1,
    kTableRow2,
    kTableCell,
    kTableFooter,
    kTableSummaryRow,
    kChart,
    kSectionHeader,
    kSectionFooter,
    kChartFont,
    kIndexFile,
    kContentsFile,
    kSinglePageCategoryHeader,
    kSinglePageCategoryFooter,
    kSinglePageFiles,
    kInformation,
    kTableChartBarCell,
    kChartWidth,
    kChartHeight,
    kWideChartWidth,
    kTableChartBarWidth,
    kSectionCount = kTableChartBarWidth
  };
  std::array<std::string, kSectionCount + 1> text;  // index 0 unused
  int32_t chartWidth = 600;
  int32_t chartHeight = 300;
  int32_t wideChartWidth = 900;
  int32_t tableChartBarWidth = 200;
};

// The section names of the template, index 0 for section 1.
extern const char* const kTemplateSectionNames[HTMLTemplate::kSectionCount];

// The part of a text before, and after, its first 0x01; without one the whole text and "".
std::string TextBeforeSeparator(std::string_view text);
std::string TextAfterSeparator(std::string_view text);

// Blanks inserted into long words so a table cell can wrap them, always between two (UTF-8)
// characters: after one of "/#?=&)\<>,.;" once more than 50 characters stand since the last
// blank and at least 20 follow, else after any character once more than 80 stand there and at
// least 10 follow. A text holding "&nbsp;" is returned unchanged.
std::string InsertSoftBreaks(std::string_view text);

// Deletes the pages (files ending in the page extension), PNG pictures and "*-Menu.js" scripts
// directly in the folder. The page extension is "." followed by letters and digits only; any
// other extension ("", ".", ".*", "./x") deletes nothing at all.
void DeleteOldReportFiles(const std::string& folder, const std::string& pageExtension);

// Text that already is HTML (break flag clear) passes only the markup the writer makes itself:
// <br>, <wbr>, </a>, <a href="URL" target="_blank" rel="nofollow"> with an http, https or ftp URL
// free of double quotes and angle brackets (an apostrophe or backquote in it is written as a
// character reference), and character references (&amp; &#123; ...). Every other '<', '>', '"'
// and '&' is escaped.
std::string KeepWriterMarkup(std::string_view html);

class CHTMLReportBuilder : public CCachedReportBuilder {
 public:
  CHTMLReportBuilder();
  ~CHTMLReportBuilder() override;

  // --- Set-up by the report run ---
  void ApplyReportFormat(const CReportFormat* format) override;
  // Loads the template, creates the report folder ("Cannot create report folder " + path) and
  // its _files folder ("Cannot create folder " + path), deletes old files when asked, copies
  // the template files, and opens the single page ("Cannot create file " + path).
  void BeginReport(const std::string& outputFolder) override;
  // Writes the collected pages, then Menu.js, the contents page and (first time range) the
  // index page; or ends the single page; then waits for the chart pictures. Throws "Cannot
  // create file " + path or "Error saving " + path.
  void FinishReport() override;
  // A later time range: its files carry the identifier of periodSuffix as prefix.
  void BeginPeriodReport(const std::string& outputFolder, const std::string& periodSuffix);
  void SavePagePlan(PagePlan& plan);
  void ReplayPagePlan(const PagePlan& plan);
  void SetPeriodId(const std::string& periodSuffix);
  // The identifier + "-", or "" for the first time range.
  std::string GetPeriodPrefix() const;

  bool DeleteOldFiles = false;
  // Threads that draw and save the chart pictures while the report goes on (0: each picture is
  // drawn where its chart ends). The pictures are the same either way.
  int ChartWorkers = CChartPass::DefaultWorkers();
  bool MultiPeriod = false;
  bool LaterPeriod = false;
  int32_t PeriodIndex = 0;
  const std::vector<std::string>* PeriodList = nullptr;  // display name 0x01 suffix

  // Format values (ApplyReportFormat sets them; tests may too).
  int32_t Style = 0;           // 0 Standard, 1 Wide
  int32_t Layout = 0;          // 0 multi-page, 1 single-page
  int32_t CategoryLayout = 0;  // 0 multi-page, 1 single-page
  bool CreateSiteOverlay = false;
  std::string PageExtension = ".htm";
  std::string IndexPageName = "index";

  // --- Template ---
  // The folder Report.tpl and its files come from; GetDataPath("Template") unless set.
  void SetTemplateFolder(const std::string& folder) { m_templateFolder = folder; }
  // Reads Report.tpl; throws "Cannot open HTML template file".
  void LoadTemplate();
  // Reads a template from its text.
  void LoadTemplateText(std::string_view text);
  void ClearTemplateSection(int section);
  const HTMLTemplate& GetTemplate() const { return m_template; }
  void CopyTemplateFiles();
  void RegisterOutputFile(const std::string& path);

  // --- Tables, rows, charts ---
  void WriteTableBegin(const std::string& category, const std::string& section,
                       const std::string& title, const std::string& tableGuid,
                       const std::string& itemKind) override;
  void SetLayoutValues(int32_t column, int64_t maxChartValue) override;
  void AddRow(int32_t rowKind, std::span<const std::string> cells,
              std::span<const std::string> widths, bool breakFlag) override;
  void WriteRow(int32_t rowKind, std::span<const std::string> cells,
                std::span<const std::string> widths, bool breakFlag) override;
  void WriteSolidRow(const std::string& text, bool breakFlag) override;
  void EndTable() override;
  CChart* CreateChart(const std::string& category, const std::string& section,
                      const std::string& title, const std::string& tableGuid,
                      const std::string& itemKind, int chartType,
                      const std::string& dateFormat) override;
  void EndChart() override;
  std::string GetOption(const std::string& name) override;
  std::string EscapeText(const std::string& text, bool breakFlag) override;
  std::string FormatLink(const std::string& url, bool withTitle, bool titleInline,
                         int32_t itemLink) override;
  std::string FormatReferrer(const std::string& referrer, int32_t itemLink,
                             const std::string& displayText, int32_t flag) override;
  std::string FormatPath(const std::string& path) override;
  std::string FormatInteger(int64_t value) override;

  // --- Pages ---
  void RegisterItem(const std::string& category, const std::string& section,
                    const std::string& key) override;
  void WriteCategoryBegin(CachedCategory* category) override;
  void WriteCategoryEnd(CachedCategory* category) override;
  void WriteSectionBegin(CachedSection* section) override;
  void WriteSectionEnd(CachedSection* section) override;
  void WriteItem(CachedCategory* category, std::string_view line) override;
  void WriteSinglePageHeader();
  void WriteSinglePageFooter();
  void WriteMenuScript();
  void WriteContentsPage();
  void WriteIndexPage();
  void WriteClickOverlayPage(const std::string& path);
  std::string BuildDatePicker(const std::string& pageFileName);

 private:
  // The "Header" section filled for a page.
  std::string FillHeader(const std::string& titleSeparator, const std::string& categoryTitle,
                         const std::string& datePicker, bool withTimeRange);
  // %ProfileName%, %DomainName%, %ReportTitle% and %Charset% of the index and contents pages.
  std::string FillReportNames(const std::string& text);
  void OpenPage(const std::string& path);
  void WritePage(std::string_view text);
  void ClosePage();
  // "Cannot create file " + path, after writing text to a new file.
  void WriteWholeFile(const std::string& path, std::string_view text);
  std::string InformationBlock(const std::string& text);
  std::string ViewerLink();

  HTMLTemplate m_template;
  std::string m_templateFolder;
  std::string m_periodId;
  std::string m_reportFolder;
  std::string m_outputPrefix;
  std::string m_pageItemPath;
  std::unordered_set<std::string> m_outputFiles;  // lower-cased paths
  platform::COutputFile m_page;                   // the open page (multi-page) or the single page
  std::string m_pagePath;
  std::unique_ptr<CRecordedChart> m_chart;
  // Draws the charts' pictures; made at the first chart, finished at FinishReport and ended
  // (waiting for its pictures) with the writer.
  std::unique_ptr<CChartPass> m_chartPass;
  std::string m_chartPath;
  int32_t m_chartWidth = 0;
  int32_t m_chartHeight = 0;
  int32_t m_barColumn = -1;
  int64_t m_maxBarValue = 0;
  bool m_headerRowWritten = false;
  std::vector<std::string> m_rowCells;  // AddRow's visible cells, reused
  std::vector<std::string> m_rowWidths;
  std::string m_line;  // the row being rendered, reused
  std::string m_cells;
};

}  // namespace qvx
