// The models of the Options dialog's Report pages Format (with its "HTML Report Format" and
// "PDF Report Format" pages), Items, Web Server and Browser. Each holds copies of the program
// options it edits: CopyIn before the dialog opens, CopyOut after OK, texts trimmed. UI thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profile/reports/ReportContents.h"
#include "settingsui/model/PageModel.h"
#include "tables/TableDefinitions.h"

namespace qvx {

class CProgramOptions;

inline constexpr char kHTMLReportFormatCaption[] = "HTML Report Format";
inline constexpr char kPDFReportFormatCaption[] = "PDF Report Format";
inline constexpr char kDashboardSettingsCaption[] = "Dashboard Settings";

// The entries of a report language list: first, then every language file of the data root's
// "Languages" folder (sorted) that first does not hold exactly. A missing folder adds nothing.
std::vector<std::string> ReportLanguageEntries(std::vector<std::string> first);
// The first entry from index from on that begins with stored, ASCII case ignored; 0 when none
// does.
int FindReportLanguage(const std::vector<std::string>& entries, const std::string& stored,
                       std::size_t from = 0);

// Whether a page extension or an index page name (a file name without extension) is usable:
// not blank after trimming, and without any of / \ . ? * :
bool IsValidReportFileNamePart(const std::string& text);

// The program's HTML and PDF report settings, as the two format pages edit them.
struct HTMLFormatOptionValues {
  int32_t HTMLReportStyle = 0;
  int32_t HTMLReportLayout = 0;
  int32_t HTMLReportCategoryLayout = 1;
  std::string HTMLReportPagesExt = "htm";
  std::string HTMLReportIndexPageName = "index";
};
struct PDFFormatOptionValues {
  int32_t PDFPageSize = 0;
  bool PDFShowContents = true;
  bool PDFEmbedFonts = false;
};

class CReportHTMLFormatOptionsPage : public CPageModel {
 public:
  static constexpr int kIdStyle = 1420;
  static constexpr int kIdLayout = 1237;
  static constexpr int kIdCategoryLayout = 1375;
  static constexpr int kIdPagesExt = 1241;
  static constexpr int kIdIndexPageName = 1242;

  explicit CReportHTMLFormatOptionsPage(IPageHost& host);
  void Load() override;
  // "Please enter valid page extension", then "Please enter valid index page name without
  // extension"; the texts are taken back trimmed.
  std::optional<PageRefusal> Save(bool goingBack) override;

  HTMLFormatOptionValues values;
};

class CReportPDFFormatOptionsPage : public CPageModel {
 public:
  static constexpr int kIdPageSize = 1255;
  static constexpr int kIdShowContents = 1256;
  static constexpr int kIdEmbedFonts = 1257;

  explicit CReportPDFFormatOptionsPage(IPageHost& host);
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  PDFFormatOptionValues values;
};

class CReportFormatOptionsPage : public CPageModel {
 public:
  static constexpr int kIdLanguage = 1238;
  static constexpr int kIdCustomTitle = 1239;
  static constexpr int kIdTitle = 1240;
  static constexpr int kIdHTMLFormat = 1401;
  static constexpr int kIdPDFFormat = 1157;

  explicit CReportFormatOptionsPage(IPageHost& host);
  void CopyIn(const CProgramOptions& program);
  void CopyOut(CProgramOptions& program) const;
  // The language list is filled on the first load.
  void Load() override;
  // With "Custom report title:" ticked a blank title is refused: "Please enter report title".
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string ReportLanguage = "English";
  bool CustomReportTitle = false;
  std::string ReportTitle;
  // The copies the two format pages edit.
  HTMLFormatOptionValues html;
  PDFFormatOptionValues pdf;

 protected:
  void OnCommand(int id) override;
};

class CMaxItemsOptionsPage : public CPageModel {
 public:
  static constexpr int kIdMaxReportItems = 1012;
  static constexpr int kIdMaxDailyItems = 1026;
  static constexpr int kIdMaxLinesCount = 1013;
  static constexpr int kIdMaxHorizBarCount = 1014;
  static constexpr int kIdMaxPieSectorsCount = 1015;

  explicit CMaxItemsOptionsPage(IPageHost& host);
  void CopyIn(const CProgramOptions& program);
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  // The five numbers checked in the order 1026, 1012, 1014, 1013, 1015.
  std::optional<PageRefusal> Save(bool goingBack) override;

  int32_t MaxReportItems = 50;
  int32_t MaxDailyItems = 50;
  int32_t MaxLinesCount = 6;
  int32_t MaxHorizBarCount = 10;
  int32_t MaxPieSectorsCount = 6;
};

class CWebServerOptionsPage : public CPageModel {
 public:
  static constexpr int kIdDateRange = 1404;
  static constexpr int kIdLanguage = 1238;
  static constexpr int kIdStyle = 1420;
  static constexpr int kIdChartMode = 1421;
  static constexpr int kIdDashboard = 1403;
  // Chart modes: the image mode and the HTML5 one. The older Flash mode (1) is not offered (no
  // current browser plays Flash): a stored 1 shows as HTML5 and is stored as 2.
  static constexpr int32_t kChartImage = 0;
  static constexpr int32_t kChartFlash = 1;
  static constexpr int32_t kChartHTML5 = 2;

  // tables: the table list in force (the Options dialog's working list), which must outlive the
  // page.
  CWebServerOptionsPage(IPageHost& host, const TableDefinitionList& tables);
  void CopyIn(const CProgramOptions& program);
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  int32_t DynamicReportDefaultDateRange = 1;
  std::string DynamicReportLanguage;  // empty: "Default"
  int32_t DynamicReportViewStyle = 1;
  int32_t DynamicReportChartMode = kChartHTML5;
  DashboardItemList dashboard;

 protected:
  void OnCommand(int id) override;

 private:
  const TableDefinitionList& m_tables;
};

class CBrowserOptionsPage : public CPageModel {
 public:
  static constexpr int kIdDefaultBrowser = 1236;
  static constexpr int kIdCustomBrowser = 1069;
  static constexpr int kIdNewWindow = 1233;
  static constexpr int kIdPath = 1235;
  static constexpr int kIdBrowse = 1084;
  // Internet Explorer's zone box has no meaning without that browser: it stays hidden and the
  // stored value goes back unchanged.
  static constexpr int kIdInternetZone = 1246;

  explicit CBrowserOptionsPage(IPageHost& host);
  void CopyIn(const CProgramOptions& program);
  void CopyOut(CProgramOptions& program) const;
  void Load() override;
  // With "Use custom browser:" chosen a blank path is refused: "Please enter browser path".
  std::optional<PageRefusal> Save(bool goingBack) override;

  bool CustomReportBrowser = false;
  bool OpenReportInNewWindow = true;
  std::string ReportBrowserPath;
  bool ShowReportInIEInternetZone = false;

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();
};

}  // namespace qvx
