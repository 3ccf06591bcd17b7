// CReportFormat: what kind of report a destination gets (HTML, PDF, CSV) and which of its
// settings override the program options; the effective settings after those overrides. Plain
// values; no locking.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

class COptions;

// The effective HTML settings handed to report generation.
struct HTMLReportFormat {
  int32_t style = 0;
  int32_t layout = 0;
  int32_t categoryLayout = 0;
  bool customPagesExt = false;
  bool customIndexPageName = false;
  bool CreateSiteOverlay = false;
  std::string pagesExt;
  std::string indexPageName;

  // Every field equal, texts compared exactly.
  static bool IsEqual(const HTMLReportFormat& a, const HTMLReportFormat& b);
};

// The effective PDF settings.
struct PDFReportFormat {
  int32_t pageSize = 0;
  bool embedFonts = false;
  bool showContents = false;
};

class CReportFormat {
 public:
  // Values of ReportFormat.
  static constexpr int32_t kHTML = 0;
  static constexpr int32_t kPDF = 1;
  static constexpr int32_t kCSV = 2;

  // The format's title when both title flags are set; else the options' title when their
  // CustomReportTitle is set; else empty.
  static std::string GetEffectiveTitle(const CReportFormat& format, const COptions& options);
  // ReportLanguage when CustomCommonReportFormat is set and it is not empty; else the options'.
  std::string GetEffectiveLanguage(const COptions& options) const;
  // Style, layout and category layout from the format when custom and not -1 (each on its
  // own), the pages extension and index name when custom and their own flag is set, else the
  // options'; CreateSiteOverlay always from the format; the result's two flags false.
  HTMLReportFormat GetEffectiveHTMLFormat(const COptions& options) const;
  // Page size from the format when custom and not -1, the two flags when custom, else the
  // options'.
  PDFReportFormat GetEffectivePDFFormat(const COptions& options) const;
  // True when two formats give the same report: equal effective title and language, the same
  // kind, and equal effective HTML or PDF settings for those kinds.
  static bool IsSameOutput(const COptions& options, const CReportFormat& a, const CReportFormat& b);
  // "pdf", "csv", or empty for HTML.
  std::string GetFileExtension() const;
  // "Report.pdf", "Report.csv", or empty for HTML (an HTML report is a folder of pages).
  std::string GetReportFileName() const;
  // Trims the language and title; for HTML trims the index name and pages extension, for
  // other kinds clears CustomHTMLReportFormat; for kinds other than PDF clears
  // CustomPDFReportFormat.
  void Normalize();
  // Copy every field of the format part between formats (a destination is a format too).
  void CopyFrom(const CReportFormat& other) { *this = other; }
  void CopyTo(CReportFormat& other) const { other = *this; }

  int32_t ReportFormat = kHTML;
  bool CustomCommonReportFormat = false;
  bool CustomReportTitle = false;
  std::string ReportLanguage;
  std::string ReportTitle;  // may hold "%ProfileName%"
  bool CustomHTMLReportFormat = false;
  // The values below count only while their custom flag is set; -1 means the program option.
  int32_t HTMLReportStyle = -1;
  int32_t HTMLReportLayout = -1;
  int32_t HTMLReportCategoryLayout = -1;
  bool HTMLCustomReportPagesExt = false;
  bool HTMLCustomReportIndexPageName = false;
  bool CreateSiteOverlay = false;
  std::string HTMLReportPagesExt;
  std::string HTMLReportIndexPageName;
  bool CustomPDFReportFormat = false;
  int32_t PDFPageSize = -1;
  bool PDFEmbedFonts = false;
  bool PDFShowContents = true;
};

}  // namespace qvx
