// The models of the Report page of the Profile Properties sheet, which also serves as the "Report
// Destination" dialog that adds or edits one destination of the "Multiple" list, and of the
// dialogs it opens: "Report Format" (a destination's own format settings), "Report FTP
// Settings" and "Profile Access Rights" (the web users who may view the published profile).
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/web/ServerDialogRules.h"
#include "app/core/web/WebServerConfig.h"
#include "profile/reports/ReportContents.h"
#include "profile/reports/ReportDest.h"
#include "settingsui/model/PageModel.h"
#include "tables/TableDefinitions.h"

namespace qvx {

class CProfile;
class CProgramOptions;

inline constexpr char kReportDestinationCaption[] = "Report Destination";
inline constexpr char kReportFormatCaption[] = "Report Format";
inline constexpr char kReportFTPSettingsCaption[] = "Report FTP Settings";
inline constexpr char kReportContentsCaption[] = "Report Contents";
inline constexpr char kMailContentsCaption[] = "Mail Contents";
inline constexpr char kProfileAccessRightsCaption[] = "Profile Access Rights";

// The program's values a report destination starts from when it has none of its own: the mail
// contents, the dashboard, the format defaults and the table list the dashboard chooses from.
struct ReportPageDefaults {
  std::string ReportEmailSubject;
  std::string ReportEmailBody;
  std::string ReportEmailArchiveName;
  DashboardItemList dashboard;
  TableDefinitionList tables;
  std::string ReportTitle;
  std::string HTMLReportPagesExt;
  std::string HTMLReportIndexPageName;
  bool PDFShowContents = true;
  bool PDFEmbedFonts = false;
};
ReportPageDefaults ReportPageDefaultsOf(const CProgramOptions& program);

// A destination's own mail contents and dashboard where it has none: the program's (the mail
// sent with its report attached).
void ApplyReportDestDefaults(CReportDest& dest, const ReportPageDefaults& defaults);

// "Report Format": a destination's own language and title, and for HTML or PDF its own format
// settings; the groups shown follow the destination's format (CSV shows the general one only).
class CReportFormatPage : public CPageModel {
 public:
  static constexpr int kIdCustomGeneral = 1251;
  static constexpr int kIdLanguage = 1238;
  static constexpr int kIdCustomTitle = 1239;
  static constexpr int kIdTitle = 1240;
  static constexpr int kIdCustomHTML = 1252;
  static constexpr int kIdStyle = 1420;
  static constexpr int kIdLayout = 1237;
  static constexpr int kIdCategoryLayout = 1375;
  static constexpr int kIdCustomPagesExt = 1243;
  static constexpr int kIdPagesExt = 1241;
  static constexpr int kIdCustomIndexPage = 1244;
  static constexpr int kIdIndexPage = 1242;
  static constexpr int kIdIndexHint = 1256;
  static constexpr int kIdCustomPDF = 1257;
  static constexpr int kIdPageSize = 1258;
  static constexpr int kIdShowContents = 1259;
  static constexpr int kIdEmbedFonts = 1260;

  // defaults must outlive the page.
  CReportFormatPage(IPageHost& host, const ReportPageDefaults& defaults);
  void Load() override;
  // The general group, then the group of the format; drop lists store index - 1 ("Default" is
  // -1), the language "Default" as empty.
  std::optional<PageRefusal> Save(bool goingBack) override;

  CReportFormat format;

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();

  const ReportPageDefaults& m_defaults;
};

// "Report FTP Settings": where on which server the report is uploaded; the path is a folder for
// an HTML report (folder mode) and a file otherwise.
class CReportFTPDlg : public CPageModel {
 public:
  static constexpr int kIdPath = 1128;
  static constexpr int kIdHint = 1249;
  static constexpr int kIdServer = 1131;
  static constexpr int kIdPort = 1136;
  static constexpr int kIdUserName = 1133;
  static constexpr int kIdPassword = 1135;
  static constexpr int kIdPassive = 1138;

  CReportFTPDlg(IPageHost& host, bool folderMode);
  void Load() override;
  // The port (1 to 65535) first, then the path, then the server.
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string path;
  std::string server;
  int32_t port = 21;
  std::string userName;
  std::string password;
  bool passive = false;

 private:
  bool m_folderMode;
};

// "Profile Access Rights": every web user with a check; users with access to every profile are
// ticked for good.
class CProfileAccessRightsPage : public CPageModel {
 public:
  static constexpr int kIdUsers = 1389;

  // settings must outlive the page.
  CProfileAccessRightsPage(IPageHost& host, const WebServerSettings& settings);
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string userList;  // the names of the ticked users, blank-separated

 protected:
  void OnLineToggled(int id, int line) override;

 private:
  const WebServerSettings& m_settings;
  std::vector<ProfileUserEntry> m_entries;
};

class CReportProfilePage : public CPageModel {
 public:
  static constexpr int kIdKind = 1148;
  static constexpr int kIdFormat = 1152;
  static constexpr int kIdCustomFormat = 1101;
  static constexpr int kIdFolderLabel = 1149;
  static constexpr int kIdFileLabel = 1153;
  static constexpr int kIdPath = 1083;
  static constexpr int kIdBrowse = 1084;
  static constexpr int kIdFTPText = 1128;
  static constexpr int kIdFTPEdit = 1086;
  static constexpr int kIdEmailTo = 1087;
  static constexpr int kIdDeleteOld = 1088;
  static constexpr int kIdSiteOverlay = 1089;
  static constexpr int kIdCustomMail = 1100;
  static constexpr int kIdMailContents = 1156;
  static constexpr int kIdManageUsers = 1387;
  static constexpr int kIdUsersText = 1388;
  static constexpr int kIdCustomDashboard = 1099;
  static constexpr int kIdDashboard = 1403;
  static constexpr int kIdSaveRawData = 1102;
  static constexpr int kIdDestinations = 1170;
  static constexpr int kIdAdd = 1029;
  static constexpr int kIdEdit = 1030;
  static constexpr int kIdDelete = 1031;
  static constexpr int kIdMore = 1032;
  static constexpr int kIdCustomContents = 1097;
  static constexpr int kIdContents = 1098;
  static constexpr int kIdReplaceCharts = 1351;
  static constexpr int kIdReplacement = 1353;
  static constexpr int kIdReplacementLabel = 1352;
  static constexpr int kIdShowReport = 1171;

  // defaults must outlive the page. singleDestination: the "Report Destination" dialog, without
  // "Multiple" and the profile-wide rows; webServerOffered: whether "Web server" is a kind.
  CReportProfilePage(IPageHost& host, const ReportPageDefaults& defaults,
                     bool singleDestination = false, bool webServerOffered = true);
  ~CReportProfilePage() override;
  // The main destination, the list for the several-destinations kind, the report contents and
  // the four report settings of the profile.
  void CopyIn(const CProfile& profile);
  void CopyOut(CProfile& profile) const;
  void Load() override;
  // The entries into the members; going back stops there, without checks.
  std::optional<PageRefusal> Save(bool goingBack) override;

  CReportDest destination;
  std::vector<CReportDest> destinations;
  CReportContents reportContents;
  bool customReportContents = false;
  bool showReport = true;
  bool replaceDailyChart = false;
  int32_t replacementType = 2;  // 2 weekly, 3 monthly, 4 yearly
  // The General page's sample-domain flag (not owned; null: no sample domain).
  const bool* sampleDomain = nullptr;

 protected:
  void OnCommand(int id) override;
  void OnEntryChosen(int id) override;
  void OnLineSelected(int id) override;
  void OnLineDoubleClicked(int id, int line) override;

 private:
  int Kind() const;
  int Format() const;
  void ApplyLayout();
  void ShowFTPText();
  void UpdateListButtons();
  void ChangeFormat(int32_t to);
  void Browse();
  void EditFTP();
  void EditFormat();
  void EditMail();
  void EditDashboard();
  void EditContents();
  void ManageUsers();
  // Runs the "Report Destination" dialog on dest; true after OK, dest normalised.
  bool EditDestination(CReportDest& dest, bool webServerOffered);
  WebServerSettings& ServerSettings();

  const ReportPageDefaults& m_defaults;
  bool m_singleDestination;
  bool m_webServerOffered;
  std::vector<int32_t> m_kinds;  // the kind of each entry of the kind list
  std::unique_ptr<WebServerSettings> m_webServer;  // loaded on first need
  std::unique_ptr<CEditableCheckList<CReportDest>> m_list;
};

}  // namespace qvx
