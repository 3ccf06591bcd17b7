/*
 * Drives the report page of a profile and the sub-dialogs opened from it: format, FTP, mail,
 * dashboard, contents and access rights. CopyIn takes the settings from a profile, Load puts them
 * into the controls, Save reads the controls back and checks them, and CopyOut returns them to the
 * profile, so the calls belong in that order. Sub-dialogs work on copies, and their results reach
 * the destination member as soon as they are accepted, before the page itself is saved. The page
 * also runs a second instance of itself to edit one destination of its list, and Kind and Format
 * decide which rows are visible.
 */
#include "settingsui/model/ReportProfilePage.h"

#include <algorithm>

#include "app/core/program/ProgramOptions.h"
#include "app/core/web/PublishedProfiles.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "settingsui/model/DashboardPages.h"
#include "settingsui/model/NetworkPages.h"
#include "settingsui/model/ReportContentsPage.h"
#include "settingsui/model/ReportOptionsPages.h"

namespace qvx {

namespace {

// Used as entry 0 of the lists it appears in; DefaultedSelection and DefaultedValue depend on that
// position.
constexpr char kDefault[] = "Default";

// Accepts both slash styles, so a Windows path ending in a backslash does not get a second
// separator.
bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// An empty path becomes "/", so callers that want a relative result must test for empty first, as
// ChangeFormat does for the local path.
std::string WithSeparator(std::string path) {
  if (!EndsWithSeparator(path)) path += '/';
  return path;
}

// Any format other than PDF gets the CSV name, so callers must rule out HTML beforehand; an HTML
// report is located by a folder.
std::string ReportFileName(int32_t format) {
  return format == CReportFormat::kPDF ? "Report.pdf" : "Report.csv";
}

std::string Extension(int32_t format) { return format == CReportFormat::kPDF ? "pdf" : "csv"; }

// "ftp://" + server + "/" + path (no '/' added before a path that starts with one) while both
// are set; it never shows the user or the password.
std::string FTPText(const CReportDest& dest) {
  // The empty result doubles as the "not configured" signal: CReportProfilePage::Save refuses an
  // FTP destination when this text is empty.
  if (dest.FTPServer.empty() || dest.FTPPath.empty()) return {};
  std::string text = "ftp://" + dest.FTPServer;
  if (dest.FTPPath[0] != '/') text += '/';
  return text + dest.FTPPath;
}

// A "Default" list entry and the stored value: entry index - 1; a value without an entry shows
// "Default".
int DefaultedSelection(int32_t value, const ControlState& list) {
  // With the three entries "Default", "Letter", "A4", a stored 1 selects index 2, -1 selects index
  // 0, and 5 fails the size test and also falls back to 0.
  return value >= -1 && value + 1 < static_cast<int32_t>(list.entries.size()) ? value + 1 : 0;
}

// Inverse of DefaultedSelection: index 2 gives 1, while index 0 and "nothing selected" (-1) both
// give -1.
int32_t DefaultedValue(const ControlState& list) {
  return list.selection > 0 ? list.selection - 1 : -1;
}

using Page = CReportProfilePage;

// The rows of the profile-wide settings, which the "Report Destination" dialog leaves out.
constexpr int kProfileRowIds[] = {Page::kIdCustomContents, Page::kIdContents, Page::kIdReplaceCharts,
                                  Page::kIdReplacement, Page::kIdReplacementLabel,
                                  Page::kIdShowReport};
// Rows that ApplyLayout shows only while the kind is the web server.
constexpr int kServerIds[] = {Page::kIdManageUsers, Page::kIdUsersText, Page::kIdCustomDashboard,
                              Page::kIdDashboard, Page::kIdSaveRawData};
// The destination list and its buttons, which ApplyLayout shows only for the several-destinations
// kind.
constexpr int kListIds[] = {Page::kIdDestinations, Page::kIdAdd, Page::kIdEdit, Page::kIdDelete,
                            Page::kIdMore};

}  // namespace

// Takes copies, so the result does not follow later changes to the program options. The pages keep
// only a reference to it, so the caller has to hold the returned object while they exist.
ReportPageDefaults ReportPageDefaultsOf(const CProgramOptions& program) {
  const COptions& o = program.options;
  ReportPageDefaults defaults;
  defaults.ReportEmailSubject = o.ReportEmailSubject;
  defaults.ReportEmailBody = o.ReportEmailBody;
  defaults.ReportEmailArchiveName = o.ReportEmailArchiveName;
  defaults.dashboard = program.dashboardItems;
  defaults.tables = program.tableDefinitions.tables;
  defaults.ReportTitle = o.ReportTitle;
  defaults.HTMLReportPagesExt = o.HTMLReportPagesExt;
  defaults.HTMLReportIndexPageName = o.HTMLReportIndexPageName;
  defaults.PDFShowContents = o.PDFShowContents;
  defaults.PDFEmbedFonts = o.PDFEmbedFonts;
  return defaults;
}

// Overwrites whatever mail texts or dashboard the destination holds while the matching custom flag
// is off. EditDestination calls it before opening its dialog, so a user who then ticks a custom
// box starts from the program's current values rather than stale ones.
void ApplyReportDestDefaults(CReportDest& dest, const ReportPageDefaults& defaults) {
  if (!dest.CustomMailContents) {
    dest.EmailSubject = defaults.ReportEmailSubject;
    dest.EmailBody = defaults.ReportEmailBody;
    dest.EmailArchiveName = defaults.ReportEmailArchiveName;
    dest.EmailDoNotSendArchive = false;
  }
  if (!dest.CustomDashboardSettings) dest.dashboard = defaults.dashboard;
}

// Report Format

CReportFormatPage::CReportFormatPage(IPageHost& host, const ReportPageDefaults& defaults)
    : CPageModel(host, "report_format.htm"), m_defaults(defaults) {
  // The order of the entries in the format lists is part of the stored data, because a setting is
  // saved as its index minus one: "Wide" at index 2 is stored as 1. Inserting or reordering
  // entries would change the meaning of saved profiles.
  AddControl(kIdCustomGeneral, ControlKind::Check, "Custom &General Format");
  AddControl(kIdLanguage, ControlKind::DropList, "&Language:");
  AddControl(kIdCustomTitle, ControlKind::Check, "Custom report &title:");
  AddEdit(kIdTitle, "");
  AddControl(kIdCustomHTML, ControlKind::Check, "Custom HT&ML Format");
  AddControl(kIdStyle, ControlKind::DropList, "&Style:").entries = {kDefault, "Standard", "Wide"};
  AddControl(kIdLayout, ControlKind::DropList, "La&yout:").entries = {kDefault, "Multi-page",
                                                                      "Single-page"};
  AddControl(kIdCategoryLayout, ControlKind::DropList, "Category l&ayout:").entries = {
      kDefault, "Multi-page", "Single-page"};
  AddControl(kIdCustomPagesExt, ControlKind::Check, "Custom page e&xtension:");
  AddEdit(kIdPagesExt, "");
  AddControl(kIdCustomIndexPage, ControlKind::Check, "Custom &index page:");
  AddEdit(kIdIndexPage, "");
  AddControl(kIdIndexHint, ControlKind::Label).text =
      "Enter report index page name without extension.";
  AddControl(kIdCustomPDF, ControlKind::Check, "Custom &PDF Format");
  AddControl(kIdPageSize, ControlKind::DropList, "Page si&ze:").entries = {kDefault, "Letter",
                                                                           "A4"};
  AddControl(kIdShowContents, ControlKind::Check, "Show report co&ntents");
  AddControl(kIdEmbedFonts, ControlKind::Check, "&Embedded fonts");
}

// Fills the controls from format. A group whose custom check is off shows the program's defaults
// instead of the values stored in format, so the user sees what will apply.
void CReportFormatPage::Load() {
  const CReportFormat& f = format;
  SetChecked(kIdCustomGeneral, f.CustomCommonReportFormat);
  ControlState& languages = Control(kIdLanguage);
  // Filled once; a repeated Load keeps the existing entries and only sets the selection again.
  if (languages.entries.empty()) languages.entries = ReportLanguageEntries({kDefault, "English"});
  languages.selection = f.CustomCommonReportFormat && !f.ReportLanguage.empty()
                            ? FindReportLanguage(languages.entries, f.ReportLanguage, 1)
                            : 0;
  // The title flag counts only inside the general group: with the group off, the check is cleared
  // and the program's title is shown, even if format still holds a title of its own.
  const bool customTitle = f.CustomCommonReportFormat && f.CustomReportTitle;
  SetChecked(kIdCustomTitle, customTitle);
  SetText(kIdTitle, customTitle ? f.ReportTitle : m_defaults.ReportTitle);

  const bool html = f.CustomHTMLReportFormat;
  SetChecked(kIdCustomHTML, html);
  for (auto [id, value] : {std::pair{kIdStyle, f.HTMLReportStyle},
                           std::pair{kIdLayout, f.HTMLReportLayout},
                           std::pair{kIdCategoryLayout, f.HTMLReportCategoryLayout}}) {
    Control(id).selection = html ? DefaultedSelection(value, Control(id)) : 0;
  }
  // The extension and the index page follow the same nesting as the title: their own flag counts
  // only while the HTML group is on.
  const bool ext = html && f.HTMLCustomReportPagesExt;
  SetChecked(kIdCustomPagesExt, ext);
  SetText(kIdPagesExt, ext ? f.HTMLReportPagesExt : m_defaults.HTMLReportPagesExt);
  const bool index = html && f.HTMLCustomReportIndexPageName;
  SetChecked(kIdCustomIndexPage, index);
  SetText(kIdIndexPage, index ? f.HTMLReportIndexPageName : m_defaults.HTMLReportIndexPageName);

  const bool pdf = f.CustomPDFReportFormat;
  SetChecked(kIdCustomPDF, pdf);
  Control(kIdPageSize).selection = pdf ? DefaultedSelection(f.PDFPageSize, Control(kIdPageSize)) : 0;
  SetChecked(kIdShowContents, pdf ? f.PDFShowContents : m_defaults.PDFShowContents);
  SetChecked(kIdEmbedFonts, pdf ? f.PDFEmbedFonts : m_defaults.PDFEmbedFonts);

  // The groups of the format: HTML or PDF; a CSV report has only the general settings.
  const bool isHTML = f.ReportFormat == CReportFormat::kHTML;
  const bool isPDF = f.ReportFormat == CReportFormat::kPDF;
  for (int id : {kIdCustomHTML, kIdStyle, kIdLayout, kIdCategoryLayout, kIdCustomPagesExt,
                 kIdPagesExt, kIdCustomIndexPage, kIdIndexPage, kIdIndexHint}) {
    Show(id, isHTML);
  }
  for (int id : {kIdCustomPDF, kIdPageSize, kIdShowContents, kIdEmbedFonts}) Show(id, isPDF);
  // Has to come after the checks are set, since enabling is worked out from the controls and not
  // from format.
  ApplyEnabling();
}

// Writes into format as it goes, so a refusal leaves it partly updated. That stays inside the
// dialog, because EditFormat copies format back only after the dialog is accepted. The argument is
// ignored, so the checks also run when going back.
std::optional<PageRefusal> CReportFormatPage::Save(bool) {
  CReportFormat& f = format;
  f.CustomCommonReportFormat = Checked(kIdCustomGeneral);
  const ControlState& languages = Control(kIdLanguage);
  // Entry 0 is stored as an empty string, which Load turns back into selection 0; other languages
  // are stored by the text of their entry, not by index.
  f.ReportLanguage = languages.selection > 0
                         ? languages.entries[static_cast<std::size_t>(languages.selection)]
                         : std::string();
  f.CustomReportTitle = Checked(kIdCustomTitle);
  f.ReportTitle = Text(kIdTitle);
  // Trimming is for the test only: a title of blanks is refused, while an accepted title keeps the
  // blanks around it.
  if (f.CustomCommonReportFormat && f.CustomReportTitle && TrimCopy(f.ReportTitle).empty()) {
    return Refuse("Please enter report title", kIdTitle);
  }
  if (f.ReportFormat == CReportFormat::kHTML) {
    // Without its own HTML settings a destination follows the program's: nothing of the group
    // is kept.
    f.CustomHTMLReportFormat = Checked(kIdCustomHTML);
    const bool html = f.CustomHTMLReportFormat;
    f.HTMLReportStyle = html ? DefaultedValue(Control(kIdStyle)) : -1;
    f.HTMLReportLayout = html ? DefaultedValue(Control(kIdLayout)) : -1;
    f.HTMLReportCategoryLayout = html ? DefaultedValue(Control(kIdCategoryLayout)) : -1;
    f.HTMLCustomReportPagesExt = html && Checked(kIdCustomPagesExt);
    // The text is stored whatever the check says, but it is validated only when the flag is set,
    // so an unused field cannot block the dialog.
    f.HTMLReportPagesExt = Text(kIdPagesExt);
    if (f.HTMLCustomReportPagesExt && !IsValidReportFileNamePart(f.HTMLReportPagesExt)) {
      return Refuse("Please enter valid page extension", kIdPagesExt);
    }
    f.HTMLCustomReportIndexPageName = html && Checked(kIdCustomIndexPage);
    f.HTMLReportIndexPageName = Text(kIdIndexPage);
    if (f.HTMLCustomReportIndexPageName && !IsValidReportFileNamePart(f.HTMLReportIndexPageName)) {
      return Refuse("Please enter valid index page name without extension", kIdIndexPage);
    }
  }
  // Unlike the HTML branch, the page size and the two flags are stored even with the PDF check
  // off; Load disregards them in that state and shows the defaults.
  if (f.ReportFormat == CReportFormat::kPDF) {
    f.CustomPDFReportFormat = Checked(kIdCustomPDF);
    f.PDFPageSize = DefaultedValue(Control(kIdPageSize));
    f.PDFShowContents = Checked(kIdShowContents);
    f.PDFEmbedFonts = Checked(kIdEmbedFonts);
  }
  return std::nullopt;
}

// The id does not matter: any command recomputes the enabling of all groups, which is cheap and
// leaves no dependency out.
void CReportFormatPage::OnCommand(int) { ApplyEnabling(); }

// A text field is enabled only when both its group check and its own check are on. The function
// reads nothing but control states, so it can be called at any time and repeatedly.
void CReportFormatPage::ApplyEnabling() {
  const bool general = Checked(kIdCustomGeneral);
  Enable(kIdLanguage, general);
  Enable(kIdCustomTitle, general);
  Enable(kIdTitle, general && Checked(kIdCustomTitle));
  const bool html = Checked(kIdCustomHTML);
  for (int id : {kIdStyle, kIdLayout, kIdCategoryLayout, kIdCustomPagesExt, kIdCustomIndexPage,
                 kIdIndexHint}) {
    Enable(id, html);
  }
  Enable(kIdPagesExt, html && Checked(kIdCustomPagesExt));
  Enable(kIdIndexPage, html && Checked(kIdCustomIndexPage));
  const bool pdf = Checked(kIdCustomPDF);
  for (int id : {kIdPageSize, kIdShowContents, kIdEmbedFonts}) Enable(id, pdf);
}

// Report FTP Settings

CReportFTPDlg::CReportFTPDlg(IPageHost& host, bool folderMode)
    : CPageModel(host, "ftp_settings.htm"), m_folderMode(folderMode) {
  AddEdit(kIdPath, "&Path:");
  AddControl(kIdHint, ControlKind::Label).text =
      folderMode ? "You can specify relative or absolute output folder path and use macros."
                 : "You can specify relative or absolute output file path and use macros.";
  AddEdit(kIdServer, "FTP &server:");
  AddEdit(kIdPort, "Po&rt:", true);
  AddEdit(kIdUserName, "&Username:");
  AddControl(kIdPassword, ControlKind::Password, "Pass&word:");
  AddControl(kIdPassive, ControlKind::Check, "P&assive FTP mode");
}

void CReportFTPDlg::Load() {
  SetText(kIdPath, path);
  SetText(kIdServer, server);
  SetText(kIdPort, Int64ToText(port));
  SetText(kIdUserName, userName);
  SetText(kIdPassword, password);
  SetChecked(kIdPassive, passive);
}

std::optional<PageRefusal> CReportFTPDlg::Save(bool) {
  // The port is read into a local, so the member keeps its old value if one of the later checks
  // refuses.
  int32_t number = 0;
  if (auto refusal = ReadInteger(Text(kIdPort), 1, 65535, kIdPort, number)) return refusal;
  const std::string typedPath = TrimCopy(Text(kIdPath));
  if (typedPath.empty()) {
    return Refuse(m_folderMode ? "Please enter report folder path" : "Please enter report file path",
                  kIdPath);
  }
  // Only a single-file report needs a name at the end of the path; in folder mode a path ending in
  // a separator is accepted.
  if (!m_folderMode && GetFileNamePart(typedPath).empty()) {
    return Refuse("Please enter report path including file name", kIdPath);
  }
  if (TrimCopy(Text(kIdServer)).empty()) return Refuse("Please enter FTP server", kIdServer);
  // The members change only after every check has passed. They receive the text as typed; EditFTP
  // trims the path, server and user name afterwards.
  path = Text(kIdPath);
  server = Text(kIdServer);
  port = number;
  userName = Text(kIdUserName);
  password = Text(kIdPassword);
  passive = Checked(kIdPassive);
  return std::nullopt;
}

// Profile Access Rights

CProfileAccessRightsPage::CProfileAccessRightsPage(IPageHost& host,
                                                   const WebServerSettings& settings)
    : CPageModel(host, kWebServerHelpTopic), m_settings(settings) {
  AddControl(kIdUsers, ControlKind::List, "&Users that can view the profile:");
}

// Builds m_entries and the list lines in the same order, so that a line number is also an index
// into m_entries. Save and OnLineToggled depend on this, so neither may be sorted or filtered
// alone.
void CProfileAccessRightsPage::Load() {
  m_entries = ProfileUserEntries(m_settings, userList);
  ControlState& list = Control(kIdUsers);
  list.lines.clear();
  for (const ProfileUserEntry& entry : m_entries) {
    list.lines.push_back(ControlLine{entry.text, entry.ticked ? 1 : 0});
  }
  list.selection = m_entries.empty() ? -1 : 0;
}

// Takes the checks back by index and rebuilds userList from the entries. Load must have run first,
// otherwise m_entries is empty and the previous list is not reflected in the result.
std::optional<PageRefusal> CProfileAccessRightsPage::Save(bool) {
  const ControlState& list = Control(kIdUsers);
  for (std::size_t i = 0; i < m_entries.size(); ++i) m_entries[i].ticked = list.lines[i].check == 1;
  userList = ProfileUserList(m_settings, m_entries);
  return std::nullopt;
}

// Uses line as an index without a range check, so it must be a valid line of the users list.
// Setting the check back to 1 means Save still sees the user as ticked.
void CProfileAccessRightsPage::OnLineToggled(int id, int line) {
  // A user with access to every profile stays ticked.
  if (id == kIdUsers && !m_entries[static_cast<std::size_t>(line)].enabled) {
    Control(kIdUsers).lines[static_cast<std::size_t>(line)].check = 1;
  }
}

// Report

CReportProfilePage::CReportProfilePage(IPageHost& host, const ReportPageDefaults& defaults,
                                       bool singleDestination, bool webServerOffered)
    : CPageModel(host, "profileproperties_report.htm"),
      m_defaults(defaults),
      m_singleDestination(singleDestination),
      m_webServerOffered(webServerOffered) {
  ControlState& kinds = AddControl(kIdKind, ControlKind::DropList, "&Destination:");
  kinds.entries = {"Local drive", "FTP", "E-mail"};
  // m_kinds runs parallel to the entries of the kind list, and each optional entry is pushed to
  // both. The position of a kind therefore varies: "Multiple" is index 4 when the web server is
  // offered and 3 when it is not, so code must go through Kind() and not compare indices.
  m_kinds = {CReportDest::kFolder, CReportDest::kFTP, CReportDest::kEmail};
  if (webServerOffered) {
    kinds.entries.push_back("Web server");
    m_kinds.push_back(CReportDest::kWebServer);
  }
  if (!singleDestination) {
    kinds.entries.push_back("Multiple");
    m_kinds.push_back(CReportDest::kSeveral);
  }
  // The entry order has to match the values of CReportFormat, because Format() returns the
  // selected index directly as the format.
  AddControl(kIdFormat, ControlKind::DropList, "For&mat:").entries = {"HTML", "PDF", "CSV"};
  AddControl(kIdCustomFormat, ControlKind::Button, "C&ustom...");

  AddControl(kIdFolderLabel, ControlKind::Label).text = "Folder:";
  AddControl(kIdFileLabel, ControlKind::Label).text = "File:";
  AddEdit(kIdPath, "");
  AddControl(kIdBrowse, ControlKind::Button, "Bro&wse...");
  // Read-only because the text is composed by FTPText; the parts behind it are changed through the
  // Edit button.
  AddEdit(kIdFTPText, "").readOnly = true;
  AddControl(kIdFTPEdit, ControlKind::Button, "&Edit...");
  AddEdit(kIdEmailTo, "&To:");
  AddControl(kIdDeleteOld, ControlKind::Check,
             "&Remove old report files from the specified folder");
  AddControl(kIdSiteOverlay, ControlKind::Check, "Create click o&verlay report");
  AddControl(kIdCustomMail, ControlKind::Check, "Custom mai&l contents");
  AddControl(kIdMailContents, ControlKind::Button, "Cu&stomize...");

  // The count of users, with the button that changes them beside it.
  AddControl(kIdUsersText, ControlKind::Label);
  AddControl(kIdManageUsers, ControlKind::Button, "M&anage...");
  AddControl(kIdCustomDashboard, ControlKind::Check, "Custom dashboard &settings");
  AddControl(kIdDashboard, ControlKind::Button, "Custo&mize...");
  AddControl(kIdSaveRawData, ControlKind::Check,
             "&Include detailed log data (not recommended for very large logs)");

  // The wrapper is built on the list control itself, so the lines, their checks and the
  // CReportDest attached to each line are handled through m_list.
  m_list = std::make_unique<CEditableCheckList<CReportDest>>(
      AddControl(kIdDestinations, ControlKind::List), false);
  AddControl(kIdAdd, ControlKind::Button, "&Add...");
  AddControl(kIdEdit, ControlKind::Button, "&Edit...");
  AddControl(kIdDelete, ControlKind::Button, "De&lete");
  AddControl(kIdMore, ControlKind::MenuButton, "Mo&re").menu = CheckListMenu194();

  AddControl(kIdCustomContents, ControlKind::Check, "Custom re&port contents");
  AddControl(kIdContents, ControlKind::Button, "Customi&ze...");
  AddControl(kIdReplaceCharts, ControlKind::Check, "Create");
  AddControl(kIdReplacement, ControlKind::DropList).entries = {"weekly", "monthly", "yearly"};
  AddControl(kIdReplacementLabel, ControlKind::Label).text = "charts instead of daily ones";
  AddControl(kIdShowReport, ControlKind::Check, "Show &generated report");
  // Hiding once here is enough for the rows that ApplyLayout leaves alone. It does touch the three
  // chart rows, and there it tests m_singleDestination so that they stay hidden.
  if (singleDestination) {
    for (int id : kProfileRowIds) Show(id, false);
  }
}

CReportProfilePage::~CReportProfilePage() = default;

void CReportProfilePage::CopyIn(const CProfile& profile) {
  destination = profile.mainReportDest;
  // The profile's list is taken only when the several-destinations kind is in use; for any other
  // kind the page starts with an empty list.
  destinations = destination.Dest == CReportDest::kSeveral ? profile.reportDests
                                                           : std::vector<CReportDest>{};
  reportContents = profile.reportContents;
  customReportContents = profile.CustomReportContents;
  showReport = profile.ShowReport;
  replaceDailyChart = profile.ReplaceDailyChart;
  replacementType = profile.DailyChartReplacementType;
}

void CReportProfilePage::CopyOut(CProfile& profile) const {
  profile.mainReportDest = destination;
  // The same condition as in CopyIn: for a single destination the profile's own list is left as it
  // was, and is not overwritten with the page's list.
  if (destination.Dest == CReportDest::kSeveral) profile.reportDests = destinations;
  profile.reportContents.Assign(reportContents);
  profile.CustomReportContents = customReportContents;
  profile.ShowReport = showReport;
  profile.ReplaceDailyChart = replaceDailyChart;
  profile.DailyChartReplacementType = replacementType;
}

// The kind as currently selected, which may differ from destination.Dest until Save. With nothing
// selected, which happens when the stored kind is not offered, the stored value is returned, so
// saving does not change it.
int CReportProfilePage::Kind() const {
  const int selection = Find(kIdKind)->selection;
  return selection < 0 ? destination.Dest : m_kinds[static_cast<std::size_t>(selection)];
}

// Works like Kind(): the selected index is the format itself, and an out-of-range stored format
// survives because Load then leaves nothing selected.
int CReportProfilePage::Format() const {
  const int selection = Find(kIdFormat)->selection;
  return selection < 0 ? destination.ReportFormat : selection;
}

// Sets all controls from the members. The kind and format selections must be in place before
// ApplyLayout, which reads them through Kind() and Format().
void CReportProfilePage::Load() {
  const CReportDest& d = destination;
  SetChecked(kIdDeleteOld, d.DeleteOldReport);
  SetChecked(kIdSiteOverlay, d.CreateSiteOverlay);
  SetChecked(kIdCustomMail, d.CustomMailContents);
  SetChecked(kIdCustomDashboard, d.CustomDashboardSettings);
  SetChecked(kIdSaveRawData, d.SaveRawData);
  SetChecked(kIdCustomContents, customReportContents);
  SetChecked(kIdReplaceCharts, replaceDailyChart);
  SetChecked(kIdShowReport, showReport);
  SetText(kIdPath, d.DirPath);
  SetText(kIdEmailTo, d.EmailTo);
  Enable(kIdContents, customReportContents);
  Enable(kIdDashboard, d.CustomDashboardSettings);
  Enable(kIdMailContents, d.CustomMailContents);
  Enable(kIdReplacement, replaceDailyChart);

  // A stored kind missing from m_kinds gives selection -1, which Kind() resolves back to the
  // stored value.
  const auto kind = std::find(m_kinds.begin(), m_kinds.end(), d.Dest);
  Control(kIdKind).selection = kind == m_kinds.end() ? -1 : static_cast<int>(kind - m_kinds.begin());
  Control(kIdFormat).selection =
      d.ReportFormat >= CReportFormat::kHTML && d.ReportFormat <= CReportFormat::kCSV
          ? d.ReportFormat
          : -1;

  // Cleared first, so that a second Load does not append the destinations again.
  m_list->Clear();
  for (const CReportDest& dest : destinations) {
    m_list->Add(dest.GetDescription(), dest.DestEnabled, dest);
  }
  Control(kIdDestinations).selection = destinations.empty() ? -1 : 0;
  UpdateListButtons();

  // Stored 2, 3 and 4 map to entries 0, 1 and 2; any other value shows "weekly".
  Control(kIdReplacement).selection =
      replacementType >= 2 && replacementType <= 4 ? replacementType - 2 : 0;
  ApplyLayout();
  ShowFTPText();
}

// Works in two stages: first every control is copied into the members, then the chosen kind is
// validated. A refusal therefore leaves the members holding what was typed. Only fields of the
// selected kind are checked, so leftovers in hidden rows cannot block the page.
std::optional<PageRefusal> CReportProfilePage::Save(bool goingBack) {
  CReportDest& d = destination;
  d.DeleteOldReport = Checked(kIdDeleteOld);
  d.CreateSiteOverlay = Checked(kIdSiteOverlay);
  d.CustomMailContents = Checked(kIdCustomMail);
  d.CustomDashboardSettings = Checked(kIdCustomDashboard);
  d.SaveRawData = Checked(kIdSaveRawData);
  customReportContents = Checked(kIdCustomContents);
  replaceDailyChart = Checked(kIdReplaceCharts);
  showReport = Checked(kIdShowReport);
  d.DirPath = Text(kIdPath);
  d.EmailTo = Text(kIdEmailTo);
  d.Dest = Kind();
  d.ReportFormat = Format();
  // The list with its checks, so that a page left by Back keeps them too.
  destinations.clear();
  int enabled = 0;
  for (std::size_t i = 0; i < m_list->Size(); ++i) {
    CReportDest dest = m_list->At(i);
    dest.DestEnabled = m_list->IsChecked(i);
    enabled += dest.DestEnabled ? 1 : 0;
    destinations.push_back(std::move(dest));
  }
  // The reverse of the mapping in Load: entry 1 gives 3. A missing selection (-1) is raised to 0
  // and stored as 2.
  replacementType = std::max(Control(kIdReplacement).selection, 0) + 2;
  if (goingBack) return std::nullopt;

  const bool html = d.ReportFormat == CReportFormat::kHTML;
  switch (d.Dest) {
    case CReportDest::kFolder: {
      const std::string path = TrimCopy(d.DirPath);
      if (path.empty()) {
        return Refuse(html ? "Please enter report folder" : "Please enter report file name",
                      kIdPath);
      }
      // For PDF and CSV the path must end in a file name; for HTML any non-blank path is accepted
      // as the folder.
      if (!html && GetFileNamePart(path).empty()) {
        return Refuse("Please enter report path including file name", kIdPath);
      }
      break;
    }
    case CReportDest::kFTP:
      if (FTPText(d).empty()) {
        return Refuse("Please specify FTP settings (click Edit to do it)", kIdFTPText);
      }
      break;
    case CReportDest::kEmail: {
      const std::string address = TrimCopy(d.EmailTo);
      if (address.empty()) return Refuse("Please enter e-mail address", kIdEmailTo);
      // The only format test is the presence of an "@".
      if (address.find('@') == std::string::npos) {
        return Refuse("Please enter valid e-mail address", kIdEmailTo);
      }
      break;
    }
    case CReportDest::kSeveral:
      // Listed destinations are not enough: at least one must be ticked, and the count comes from
      // the loop that rebuilt the list above.
      if (enabled == 0) {
        return Refuse("Please specify at least one report destination", kIdDestinations);
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Derives the visibility of every kind-dependent row from the current kind and format, so it must
// run after either changes. For FTP with PDF, for example, it shows the FTP text, its Edit button
// and the "File:" label, and hides the folder label, the removal of old files and the overlay
// check.
void CReportProfilePage::ApplyLayout() {
  const int kind = Kind();
  const bool html = Format() == CReportFormat::kHTML;
  // Located kinds have a path and so need a label for it; e-mail has a format but no path, which
  // is why the two conditions are kept apart.
  const bool located = kind == CReportDest::kFolder || kind == CReportDest::kFTP;
  const bool formatted = located || kind == CReportDest::kEmail;
  Show(kIdPath, kind == CReportDest::kFolder);
  Show(kIdBrowse, kind == CReportDest::kFolder);
  Show(kIdFTPText, kind == CReportDest::kFTP);
  Show(kIdFTPEdit, kind == CReportDest::kFTP);
  for (int id : {kIdEmailTo, kIdCustomMail, kIdMailContents}) Show(id, kind == CReportDest::kEmail);
  Show(kIdFolderLabel, located && html);
  Show(kIdFileLabel, located && !html);
  Show(kIdDeleteOld, located && html);
  Show(kIdSiteOverlay, formatted && html);
  for (int id : kServerIds) Show(id, kind == CReportDest::kWebServer);
  for (int id : {kIdFormat, kIdCustomFormat}) Show(id, formatted);
  for (int id : {kIdReplaceCharts, kIdReplacement, kIdReplacementLabel}) {
    Show(id, kind != CReportDest::kWebServer && !m_singleDestination);
  }
  for (int id : kListIds) Show(id, kind == CReportDest::kSeveral);
  // The users are counted only for the web server kind, so that the server settings are not loaded
  // for profiles that do not publish there.
  if (kind == CReportDest::kWebServer) {
    SetText(kIdUsersText, "Users that can access this profile: " +
                              Int64ToText(CountProfileUsers(ServerSettings(), destination.ServerUsers)));
  }
}

// Loads the settings on the first call and then returns the same object for the life of the page,
// so the user count and the access rights dialog work from the same data.
WebServerSettings& CReportProfilePage::ServerSettings() {
  if (!m_webServer) {
    // A missing or unreadable WebServer.cfg leaves the defaults: no users.
    m_webServer = std::make_unique<WebServerSettings>();
    LoadWebServerSettings(*m_webServer);
  }
  return *m_webServer;
}

void CReportProfilePage::ShowFTPText() { SetText(kIdFTPText, FTPText(destination)); }

// Add is left out because it needs no selected line. Call this after anything that may change the
// selection or the number of lines.
void CReportProfilePage::UpdateListButtons() {
  for (int id : {kIdEdit, kIdDelete, kIdMore}) Enable(id, m_list->HasSelection());
}

void CReportProfilePage::OnEntryChosen(int id) {
  if (id == kIdKind) {
    // A default path is put only into a blank field, so a typed path survives switching between
    // kinds.
    if (Kind() == CReportDest::kFolder && TrimCopy(Text(kIdPath)).empty()) {
      std::string path = GetDataPath("Report");
      if (Format() != CReportFormat::kHTML) path += ReportFileName(Format());
      SetText(kIdPath, path);
    }
    ApplyLayout();
  } else if (id == kIdFormat) {
    ChangeFormat(Format());
  }
}

// Converts the local and the FTP path between folder and file form. destination.ReportFormat still
// holds the previous format on entry and is updated only at the end; setting it earlier would make
// this return without converting anything.
void CReportProfilePage::ChangeFormat(int32_t to) {
  const int32_t from = destination.ReportFormat;
  if (to == from) return;
  std::string path = Text(kIdPath);
  std::string& ftpPath = destination.FTPPath;
  if (from == CReportFormat::kHTML) {
    // Folder to file: "C:/Out" becomes "C:/Out/Report.pdf". An empty local path gives the relative
    // "Report.pdf", while an empty FTP path gives "/Report.pdf".
    if (!path.empty()) path = WithSeparator(path);
    path += ReportFileName(to);
    ftpPath = WithSeparator(ftpPath) + ReportFileName(to);
  } else if (to == CReportFormat::kHTML) {
    // File to folder: the file name is dropped from both paths.
    path = GetFolderPart(path);
    ftpPath = GetFolderPart(ftpPath);
  } else {
    // File to file: the folder is kept but the name is replaced by the standard one, so
    // "C:/Out/Sales.pdf" becomes "C:/Out/Report.csv".
    path = GetFolderPart(path);
    if (!path.empty()) path = WithSeparator(path);
    path += ReportFileName(to);
    ftpPath = WithSeparator(GetFolderPart(ftpPath)) + ReportFileName(to);
  }
  SetText(kIdPath, path);
  destination.ReportFormat = to;
  ShowFTPText();
  ApplyLayout();
}

// Offers a folder chooser for HTML and a save dialog for the single-file formats. A cancelled
// chooser leaves the path field untouched.
void CReportProfilePage::Browse() {
  const std::string current = Text(kIdPath);
  if (Format() == CReportFormat::kHTML) {
    if (auto folder = Host().Choose(ChooserKind::Folder, "Select report folder", current, "")) {
      SetText(kIdPath, WithSeparator(*folder));
    }
    return;
  }
  const std::string ext = Extension(Format());
  std::string upper = ext;
  // Plain arithmetic that is valid only for the letters a to z, which is all that Extension
  // returns.
  for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
  // For PDF this builds "PDF Files (*.pdf)|*.pdf|All Files (*)|*".
  const std::string filter =
      upper + " Files (*." + ext + ")|*." + ext + "|All Files (*)|*";
  const std::string folder = GetFolderPart(current);
  // The dialog starts in the folder of the current path only if that folder exists; otherwise the
  // start is passed as empty.
  const std::string start = !folder.empty() && FolderExists(folder) ? folder : std::string();
  if (auto file = Host().Choose(ChooserKind::Save, "Report File", start, filter)) {
    std::string path = *file;
    // The extension is added only when the name has no dot at all: "Sales" becomes "Sales.pdf",
    // while "Sales.old" is kept as chosen.
    if (GetFileNamePart(path).find('.') == std::string::npos) path += "." + ext;
    SetText(kIdPath, path);
  }
}

// Runs the dialog on copies of the FTP fields; folder mode follows the format currently selected
// on the page. Cancelling returns before anything is copied back.
void CReportProfilePage::EditFTP() {
  CReportFTPDlg dialog(Host(), Format() == CReportFormat::kHTML);
  CReportDest& d = destination;
  dialog.path = d.FTPPath;
  dialog.server = d.FTPServer;
  dialog.port = d.FTPPort;
  dialog.userName = d.FTPUserName;
  dialog.password = d.FTPPassword;
  dialog.passive = d.FTPPassiveMode;
  if (!Host().RunSubPage(dialog, kReportFTPSettingsCaption)) return;
  // Blanks around the path, server and user name are dropped, but the password is taken exactly as
  // typed, since blanks can be part of it.
  d.FTPPath = TrimCopy(dialog.path);
  d.FTPServer = TrimCopy(dialog.server);
  d.FTPPort = dialog.port;
  d.FTPUserName = TrimCopy(dialog.userName);
  d.FTPPassword = dialog.password;
  d.FTPPassiveMode = dialog.passive;
  ShowFTPText();
}

void CReportProfilePage::EditFormat() {
  CReportFormatPage page(Host(), m_defaults);
  // Copies only the CReportFormat part of the destination. The format selected on the page is then
  // set explicitly, because it decides which group the dialog shows and saves.
  page.format = destination;
  page.format.ReportFormat = Format();
  if (!Host().RunSubPage(page, kReportFormatCaption)) return;
  page.format.Normalize();
  // The cast limits the assignment to the CReportFormat base, so the delivery fields such as
  // paths, addresses and the FTP login keep their values.
  static_cast<CReportFormat&>(destination) = page.format;
}

// Edits the mail fields of the destination through a page of their own. The subject and attachment
// name are trimmed on return; the message body is kept as typed, including its blank lines.
void CReportProfilePage::EditMail() {
  CMailContentsPage page(Host());
  CReportDest& d = destination;
  page.subject = d.EmailSubject;
  page.message = d.EmailBody;
  page.attachmentName = d.EmailArchiveName;
  page.doNotAttach = d.EmailDoNotSendArchive;
  page.showDoNotAttach = true;
  if (!Host().RunSubPage(page, kMailContentsCaption)) return;
  d.EmailSubject = TrimCopy(page.subject);
  d.EmailBody = page.message;
  d.EmailArchiveName = TrimCopy(page.attachmentName);
  d.EmailDoNotSendArchive = page.doNotAttach;
}

void CReportProfilePage::EditDashboard() {
  CDashboardSettingsPage page(Host(), m_defaults.tables);
  page.dashboard = destination.dashboard;
  if (Host().RunSubPage(page, kDashboardSettingsCaption)) destination.dashboard = page.dashboard;
}

// The page edits a local copy, and reportContents is assigned only after acceptance, so cancelling
// discards the changes.
void CReportProfilePage::EditContents() {
  CReportContents contents = reportContents;
  CReportContentsPage page(Host(), contents, m_defaults.tables, nullptr);
  if (Host().RunSubPage(page, kReportContentsCaption)) reportContents.Assign(contents);
}

void CReportProfilePage::ManageUsers() {
  CProfileAccessRightsPage page(Host(), ServerSettings());
  page.userList = destination.ServerUsers;
  if (!Host().RunSubPage(page, kProfileAccessRightsCaption)) return;
  destination.ServerUsers = page.userList;
  // Rebuilds the text with the number of users, which depends on the ServerUsers just stored.
  ApplyLayout();
}

// Opens a second page in single-destination form. That form does not offer "Multiple", so
// destinations cannot be nested. The defaults are applied to dest even if the dialog is then
// cancelled, which is why callers pass a local object and store it only on true.
bool CReportProfilePage::EditDestination(CReportDest& dest, bool webServerOffered) {
  ApplyReportDestDefaults(dest, m_defaults);
  CReportProfilePage dialog(Host(), m_defaults, true, webServerOffered);
  // Handed on so that the nested page also applies the sample-profile rule to the overlay check.
  dialog.sampleDomain = sampleDomain;
  dialog.destination = dest;
  if (!Host().RunSubPage(dialog, kReportDestinationCaption)) return false;
  dest = dialog.destination;
  dest.Normalize();
  return true;
}

void CReportProfilePage::OnLineSelected(int id) {
  if (id == kIdDestinations) UpdateListButtons();
}

void CReportProfilePage::OnLineDoubleClicked(int id, int) {
  if (id == kIdDestinations) OnCommand(kIdEdit);
}

// Handles buttons and checks. The menu of the destination list gets the first chance, and an id it
// handles does not reach the switch. Both ways out refresh the list buttons, since a command may
// have changed the selection.
void CReportProfilePage::OnCommand(int id) {
  if (m_list->RunMenuCommand(id)) {
    UpdateListButtons();
    return;
  }
  switch (id) {
    case kIdCustomContents:
      Enable(kIdContents, Checked(kIdCustomContents));
      break;
    case kIdCustomDashboard:
      Enable(kIdDashboard, Checked(kIdCustomDashboard));
      break;
    case kIdCustomMail:
      Enable(kIdMailContents, Checked(kIdCustomMail));
      break;
    case kIdReplaceCharts:
      Enable(kIdReplacement, Checked(kIdReplaceCharts));
      break;
    case kIdSiteOverlay:
      // The flag is read through the pointer at each click, so a change made on the other page
      // counts at once. The check is cleared before the message appears.
      if (sampleDomain != nullptr && *sampleDomain && Checked(kIdSiteOverlay)) {
        SetChecked(kIdSiteOverlay, false);
        Host().ShowMessage(kProgramCaption,
                           "Click overlay report cannot be created for the sample profile",
                           MessageIcon::Warning);
      }
      break;
    case kIdBrowse:
      Browse();
      break;
    case kIdFTPEdit:
      EditFTP();
      break;
    case kIdCustomFormat:
      EditFormat();
      break;
    case kIdMailContents:
      EditMail();
      break;
    case kIdDashboard:
      EditDashboard();
      break;
    case kIdContents:
      EditContents();
      break;
    case kIdManageUsers:
      ManageUsers();
      break;
    case kIdAdd: {
      // One web-server destination per profile: Add offers the kind only while none is listed.
      const auto& list = m_list->Elements();
      const bool serverListed = std::any_of(list.begin(), list.end(), [](const CReportDest& d) {
        return d.Dest == CReportDest::kWebServer;
      });
      CReportDest dest;
      if (!EditDestination(dest, !serverListed)) break;
      dest.DestEnabled = true;
      // The text is taken into a local first: the order in which arguments are evaluated is not
      // fixed, so calling GetDescription beside std::move(dest) could read an object already moved
      // from.
      std::string text = dest.GetDescription();
      m_list->Add(std::move(text), true, std::move(dest));
      break;
    }
    case kIdEdit:
      if (m_list->HasSelection()) {
        // Works on a copy, so cancelling leaves the listed destination as it was.
        CReportDest dest = m_list->At(static_cast<std::size_t>(m_list->Selection()));
        // The web server is offered here without looking at the list, because the destination
        // being edited may itself be the web server one.
        if (EditDestination(dest, true)) {
          std::string text = dest.GetDescription();
          m_list->ReplaceSelected(std::move(text), std::move(dest));
        }
      }
      break;
    case kIdDelete:
      if (m_list->HasSelection() &&
          Host().AskYesNo("Report", "Delete the report destination?", false)) {
        m_list->DeleteSelected();
      }
      break;
    default:
      break;
  }
  UpdateListButtons();
}

}  // namespace qvx
