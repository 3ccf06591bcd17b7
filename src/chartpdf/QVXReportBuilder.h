// CQVXReportBuilder: the PDF renderer. It reads the tagged report text (PDF dialect) tag by tag,
// lays it out through a report template into pages of bands (titles, tables whose columns fit
// the page, charts as vector drawings) and exports the pages as a PDF file with an outline of
// categories and sections. One builder per report, used by one thread; the chart class and
// pango's font map are process-wide, so reports must not be rendered at the same time.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chartpdf/HashTrie.h"
#include "chartpdf/Plotvane.h"
#include "chartpdf/ReportTemplate.h"

namespace qvx::chartpdf {

// Tag codes of the PDF dialect of the tagged report text.
enum TagCode : int32_t {
  kTagReportBegin = 1,
  kTagReportProfileName = 2,
  kTagReportDomainName = 3,
  kTagReportTitle = 4,
  kTagReportGenerationTime = 5,
  kTagReportTimeRange = 6,
  kTagReportBeginClose = 7,
  kTagReportEnd = 8,
  kTagTableBegin = 9,
  kTagTableTitle = 10,
  kTagTableColumnCount = 11,
  kTagTableBeginClose = 12,
  kTagTableEnd = 13,
  kTagTableSolidRow = 14,
  kTagTableWidths = 15,
  kTagTableTitleRow = 16,
  kTagTableSummaryRow = 17,
  kTagTableRow1 = 18,
  kTagTableRow2 = 19,
  kTagSectionBegin = 20,
  kTagSectionTitle = 21,
  kTagSectionBeginClose = 22,
  kTagSectionEnd = 23,
  kTagCategoryBegin = 24,
  kTagCategoryTitle = 25,
  kTagCategoryBeginClose = 26,
  kTagCategoryEnd = 27,
  kTagChartBegin = 28,
  kTagChartType = 29,
  kTagChartTitle = 30,
  kTagChart3D = 31,
  kTagChartDateFormat = 32,
  kTagChartBeginClose = 33,
  kTagChartEnd = 34,
  kTagChartOptions = 35,
  kTagChartXAxisName = 36,
  kTagChartYAxisName = 37,
  kTagChartXAxisType = 38,
  kTagChartShowLegend = 39,
  kTagChartVertXLabels = 40,
  kTagChartTruncateType = 41,
  kTagChartOptionsClose = 43,
  kTagSeries = 44,
  kTagSeriesName = 45,
  kTagSeriesColor = 46,
  kTagSeriesClose = 47,
  kTagPoint = 48,
  kTagPointX = 49,
  kTagPointY = 50,
  kTagPointText = 51,
  kTagPointColor = 52,
  kTagPointClose = 53,
  kTagChartRegSettings = 54,
  kTagChartDecimalSep = 55,
  kTagChartThousandSep = 56,
  kTagChartRegSettingsClose = 57,
  kTagPDFOptions = 58,
  kTagPDFPageSize = 59,
  kTagPDFShowContents = 60,
  kTagPDFEmbedFonts = 61,
  kTagPDFOptionsClose = 62,
};

// The marker that "&nbsp;" becomes while the text is read: a blank that is no word gap.
inline constexpr char kNbspMarker = '\x1F';

// Titles, header values and cells: more than 500 characters keep their first 497 and "..."
// (cut between UTF-8 characters); then every character below 10 becomes a blank.
std::string CleanReportText(std::string_view value);

// Row kinds of a table as the tag codes name them.
struct TableRow {
  int32_t kind = kTagTableRow1;
  std::vector<std::string> cells;
};

// Column widths for a table: given (from TableWidths, 0 = none) fitted against the natural widths
// of the rows' texts so the columns fill available exactly. charWidth is per row kind (tag code
// minus kTagTableTitleRow: title, summary, row 1, row 2); gap is added to each natural width.
std::vector<double> FitColumnWidths(const std::vector<double>& given,
                                    const std::vector<TableRow>& rows, const double charWidth[4],
                                    double gap, double available);

// One thing drawn on a page, in page coordinates (points, origin top left).
struct PageItem {
  enum class Kind { Fill, Text, Chart };
  Kind kind = Kind::Fill;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  uint32_t colour = 0;                     // Fill
  const TemplateMemo* memo = nullptr;      // Text: style, padding, borders
  std::string text;                        // Text: UTF-8
  std::shared_ptr<cairo_surface_t> chart;  // Chart: recording surface at (0, 0)
};

// An outline entry: level 1 category, 2 section.
struct OutlineMark {
  int level = 1;
  std::string title;
  double y = 0;
};

struct ReportPage {
  std::vector<PageItem> items;
  std::vector<OutlineMark> marks;
};

// The whole of one PDF report: template, text, build and export; 1 on success (a cancel
// included), 0 on any failure. Nothing is thrown.
int RenderPdfReport(const char* reportText, const char* pdfPath, const char* templatePath,
                    PlotvanePdfProgressFn callback);

class CQVXReportBuilder {
 public:
  // callback may be null.
  explicit CQVXReportBuilder(PlotvanePdfProgressFn callback);
  ~CQVXReportBuilder();
  CQVXReportBuilder(const CQVXReportBuilder&) = delete;
  CQVXReportBuilder& operator=(const CQVXReportBuilder&) = delete;

  // Throws std::runtime_error when the file cannot be read or is no valid template.
  void LoadTemplate(const std::string& path);
  void LoadTemplateText(std::string_view text);
  // The text is read in place: it must stay valid until the build is over.
  void SetReportData(std::string_view text) {
    m_text = text;
    m_pos = 0;
  }
  // Lays the whole text out into pages. Throws std::runtime_error for a template object of the
  // wrong kind.
  void BuildReport();
  // Writes the pages as a PDF at pdfPath (through a temporary file beside it, renamed when
  // complete); false when it could not be written. A cancel leaves no file and answers true.
  bool ExportPDF(const std::string& pdfPath);

  bool Cancelled() const { return m_cancelled; }
  const std::vector<ReportPage>& Pages() const { return m_pages; }
  double PageWidth() const { return m_pageWidth; }
  double PageHeight() const { return m_pageHeight; }
  bool ShowContents() const { return m_showContents; }
  bool EmbedFonts() const { return m_embedFonts; }
  // A script variable as the template's memos see it; empty when not set.
  std::string Variable(const std::string& name) const;
  double AvailableWidth() const { return m_availableWidth; }

 private:
  struct Tag {
    int32_t code = 0;
    std::string value;
  };
  struct BandInstance {
    const TemplateBand* band = nullptr;
    double height = 0;
    bool startNewPage = false;
    std::vector<PageItem> items;  // y relative to the band's top
    std::vector<OutlineMark> marks;
  };

  bool ReadLine(std::string_view& line);
  bool ParseTagLine(std::string_view line, Tag& tag) const;
  bool ReadTag(Tag& tag, bool advance = true);
  // Reads tag lines up to the closing code (or the end), the last value of each code kept.
  std::map<int32_t, std::string> ReadBlock(int32_t closeCode);

  void ManualBuild();
  void BuildTable();
  void BuildChart();
  void ReportBuildProgress(bool force);
  void ReportExportProgress(int percent, bool force);
  bool Callback(const std::string& text, int percent, bool force);

  // Band instances: the band's memos with their texts filled in, grown to fit their text.
  BandInstance MakeBand(const TemplateBand& band, const std::vector<PageItem>& extra = {});
  double TextHeight(const TemplateMemo& memo, const std::string& text, double width);
  std::string Substitute(const std::string& text) const;

  void QueueHeader(BandInstance band, int level);
  void QueueContent(BandInstance band);
  void Flush();
  void ShowNow(BandInstance band);
  void ShowFooter(const TemplateBand* band);
  void PlaceGroup(std::vector<BandInstance>& group);
  void Place(BandInstance& band);
  void NewPage();
  void FinishPage();

  PlotvanePdfProgressFn m_callback;
  CReportTemplate m_template;
  bool m_templateLoaded = false;
  CStringHashTrie m_tags{true};
  std::string_view m_text;
  std::size_t m_pos = 0;

  std::map<std::string, std::string> m_variables;
  bool m_showContents = true;
  bool m_embedFonts = false;
  bool m_categoryShown = false;
  int m_lastPercent = 0;
  bool m_cancelled = false;

  double m_pageWidth = kA4Width;
  double m_pageHeight = kA4Height;
  double m_availableWidth = 0;

  // The band chain.
  bool m_chainOpen = false;
  int m_chainLevel = 0;
  std::vector<BandInstance> m_chain;

  // Pages and the position on the last one.
  std::vector<ReportPage> m_pages;
  double m_y = 0;
  bool m_pageEmpty = true;

  PangoContext* m_pango = nullptr;
  PangoLayout* m_layout = nullptr;
  std::map<const TemplateMemo*, PangoFontDescription*> m_fonts;

  friend class CPdfPageWriter;
};

}  // namespace qvx::chartpdf
