/*
 * Holds the models of the analysis pages of the options, which all move data along the same path.
 * CopyIn takes values from CProgramOptions into members, Load puts the members into the controls,
 * Save reads the controls back and CopyOut writes the members to the program. Where Save can
 * refuse, it does so before it changes a member, so a refused page keeps its earlier values.
 * CIgnoreListDlg has no link to the program: CIgnoreListsOptionsPage runs it as a sub-page and
 * takes over its entries when it is accepted.
 */
#include "settingsui/model/AnalysisPages.h"

#include <iterator>

#include "app/core/program/ProgramOptions.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

namespace {

// Ties a check box to its option through a pointer to member, so one table serves the constructor
// and all four copying steps. Row i of the table belongs to flags[i], so both must keep the same
// length and order.
struct GeneralFlag {
  int id;
  const char* label;
  bool COptions::*option;
};

// The check boxes of the General page in row order, with the option each one edits.
constexpr GeneralFlag kGeneralFlags[] = {
    {CGeneralOptionsPage::kIdTruncateReferrerAfterQuestion,
     "Truncate text after &question marks (?) in referrer URLs",
     &COptions::TruncateReferrerAfterQuestion},
    {CGeneralOptionsPage::kIdTruncateReferrerAfterSharp,
     "Truncate text after &sharps (#) in referrer URLs", &COptions::TruncateReferrerAfterSharp},
    {CGeneralOptionsPage::kId3DCharts, "Show &3D charts in reports", &COptions::Use3DCharts},
    {CGeneralOptionsPage::kIdSmoothHTMLCharts, "S&mooth charts in HTML reports (if possible)",
     &COptions::SmoothHTMLCharts},
    {CGeneralOptionsPage::kIdShowInternalReferrers,
     "Show &internal visitor referrers (referrers from the analyzed site)",
     &COptions::ShowInternalReferrers},
    {CGeneralOptionsPage::kIdIISLowerCaseUrls,
     "Convert &file names to lower case when analyzing IIS logs", &COptions::IISLowerCaseUrls},
    {CGeneralOptionsPage::kIdIISLowerCaseUserNames,
     "Convert &user names to lower case when analyzing IIS logs", &COptions::IISLowerCaseUserNames},
    {CGeneralOptionsPage::kIdTruncateFileAfterQuestion,
     "Truncate text after question marks (?) in file &names", &COptions::TruncateFileAfterQuestion},
    {CGeneralOptionsPage::kIdShowSearchEnginesInReferrers, "Show search &engines in referrers",
     &COptions::ShowSearchEnginesInReferrers},
    {CGeneralOptionsPage::kIdMultithreadedAnalysis, "Use multiple &processors (if available)",
     &COptions::MultithreadedAnalysis},
    {CGeneralOptionsPage::kIdAdaptiveSessionTimeout,
     "Use &adaptive session timeout for very high traffic sites",
     &COptions::AdaptiveSessionTimeout},
    {CGeneralOptionsPage::kIdDisableHostsReport, "&Disable host reporting to reduce memory usage",
     &COptions::DisableHostsReport},
    {CGeneralOptionsPage::kIdCountSpidersAsVisitors, "Coun&t spiders as visitors",
     &COptions::CountSpidersAsVisitors},
};
// The session timeout's row comes after the tenth check box.
constexpr std::size_t kFlagsBeforeTimeout = 10;

// Brings a typed list to the form in which the options keep it: " ZIP, Rar " becomes "zip, rar".
// Blanks inside the text stay.
std::string LowerTrimmed(std::string_view text) {
  std::string result = TrimCopy(text);
  for (char& c : result) c = ToLowerAscii(c);
  return result;
}

}  // namespace

// General

CGeneralOptionsPage::CGeneralOptionsPage(IPageHost& host)
    : CPageModel(host, "options_analysis_general.htm"), flags(std::size(kGeneralFlags), false) {
  for (std::size_t i = 0; i < std::size(kGeneralFlags); ++i) {
    // The timeout row goes in just before the check box with index 10, which puts it between
    // multiple processors and adaptive session timeout. A table of ten rows or fewer would never
    // reach this index and would lose the timeout field, and a row inserted further up shifts the
    // place.
    if (i == kFlagsBeforeTimeout) {
      AddEdit(kIdSessionTimeout, "&Visitor session timeout:", true);
      // No code here looks this label up again, so it needs no id of its own.
      AddControl(-1, ControlKind::Label).text = "minutes";
    }
    AddControl(kGeneralFlags[i].id, ControlKind::Check, kGeneralFlags[i].label);
  }
}

void CGeneralOptionsPage::CopyIn(const CProgramOptions& program) {
  // The member pointer in row i picks the field of program.options, so a new check box needs a new
  // table row and no change here.
  for (std::size_t i = 0; i < flags.size(); ++i)
    flags[i] = program.options.*kGeneralFlags[i].option;
  UserExpireMinutes = program.options.UserExpireMinutes;
}

void CGeneralOptionsPage::CopyOut(CProgramOptions& program) const {
  for (std::size_t i = 0; i < flags.size(); ++i)
    program.options.*kGeneralFlags[i].option = flags[i];
  program.options.UserExpireMinutes = UserExpireMinutes;
}

void CGeneralOptionsPage::Load() {
  for (std::size_t i = 0; i < flags.size(); ++i) SetChecked(kGeneralFlags[i].id, flags[i]);
  SetText(kIdSessionTimeout, Int64ToText(UserExpireMinutes));
}

std::optional<PageRefusal> CGeneralOptionsPage::Save(bool) {
  // Read into a local first, so a refused number leaves both the flags and UserExpireMinutes as
  // they were.
  int32_t minutes = 0;
  if (auto refusal = ReadInteger(Text(kIdSessionTimeout), 1, 100000, kIdSessionTimeout, minutes)) {
    return refusal;
  }
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = Checked(kGeneralFlags[i].id);
  UserExpireMinutes = minutes;
  return std::nullopt;
}

// Files

CFilesOptionsPage::CFilesOptionsPage(IPageHost& host)
    : CPageModel(host, "options_analysis_files.htm") {
  // A heading for the three fields below it, not a field itself.
  AddControl(-1, ControlKind::Label).text = "Extensions";
  AddEdit(kIdDownloadExts, "&Download files:");
  AddEdit(kIdImageExts, "&Image files:");
  AddEdit(kIdPageExts, "&Page files:");
}

void CFilesOptionsPage::CopyIn(const CProgramOptions& program) {
  DownloadExts = program.options.DownloadExts;
  ImageExts = program.options.ImageExts;
  PageExts = program.options.PageExts;
}

// Trimming and lower case are applied here and not in Save, so the page's own members keep the
// text as it was typed. The page shows the changed form only after another CopyIn and Load.
void CFilesOptionsPage::CopyOut(CProgramOptions& program) const {
  program.options.DownloadExts = LowerTrimmed(DownloadExts);
  program.options.ImageExts = LowerTrimmed(ImageExts);
  program.options.PageExts = LowerTrimmed(PageExts);
}

void CFilesOptionsPage::Load() {
  SetText(kIdDownloadExts, DownloadExts);
  SetText(kIdImageExts, ImageExts);
  SetText(kIdPageExts, PageExts);
}

// Any text is accepted, an empty one too, so this page never refuses.
std::optional<PageRefusal> CFilesOptionsPage::Save(bool) {
  DownloadExts = Text(kIdDownloadExts);
  ImageExts = Text(kIdImageExts);
  PageExts = Text(kIdPageExts);
  return std::nullopt;
}

// Date & Time

std::optional<PageRefusal> CheckDateFormat(const std::string& text, int focusId) {
  PageRefusal refusal;
  // Set once here, so both refusals below lead the focus to the caller's field.
  refusal.focusId = focusId;
  // A text of blanks alone counts as missing and gets the first message, not the one about a wrong
  // format.
  if (TrimCopy(text).empty()) {
    refusal.message = "Please enter date format";
    return refusal;
  }
  // Tests just that a small d, a small m and two y in a row occur somewhere. "dd/mm/yyyy" and
  // "yy-m-d" pass, "DD/MM/YYYY" fails because case counts, and "dd/mm/y" fails for want of the
  // second y. Order and separators are left free.
  if (text.find('d') == std::string::npos || text.find('m') == std::string::npos ||
      text.find("yy") == std::string::npos) {
    refusal.message = "Invalid date format";
    return refusal;
  }
  return std::nullopt;
}

CTimeDateOptionsPage::CTimeDateOptionsPage(IPageHost& host)
    : CPageModel(host, "options_analysis_dateandtime.htm") {
  // The last argument is 1 for the time zone pair and 2 for the date format pair, which keeps the
  // two choices apart. The order within a pair matches the index members: system is 0, custom is
  // 1.
  AddRadio(kIdSystemTimeZone, "Use system time &zone", 1);
  AddRadio(kIdCustomTimeOffset, "Use custom &time offset:", 1);
  // The caption is empty because the radio button before it already says what the field is for.
  AddEdit(kIdTimeOffset, "");
  AddControl(-1, ControlKind::Label).text = "hours";
  AddRadio(kIdSystemDateFormat, "Use system &date format", 2);
  AddRadio(kIdCustomDateFormat, "Use custom date &format:", 2);
  AddEdit(kIdDateFormat, "");
  // The order of the entries carries meaning: their positions 0 and 1 are the values of
  // FirstDayOfWeek.
  AddControl(kIdFirstDayOfWeek, ControlKind::DropList, "First day of &week:").entries = {"Sunday",
                                                                                        "Monday"};
}

void CTimeDateOptionsPage::CopyIn(const CProgramOptions& program) {
  const COptions& o = program.options;
  // The options keep a flag that is true for the system setting, while the page keeps a position,
  // so true becomes 0 and false becomes 1. CopyOut turns this round again.
  timeZoneIndex = o.SystemTimeZone ? 0 : 1;
  TimeOffset = o.TimeOffset;
  dateFormatIndex = o.SystemDateFormat ? 0 : 1;
  DateFormat = o.DateFormat;
  FirstDayOfWeek = o.FirstDayOfWeek ? 1 : 0;
}

void CTimeDateOptionsPage::CopyOut(CProgramOptions& program) const {
  COptions& o = program.options;
  o.SystemTimeZone = timeZoneIndex == 0;
  // Written even when the system time zone is chosen, so a custom offset is still there when the
  // user goes back to it. The date format is kept in the same way.
  o.TimeOffset = TimeOffset;
  o.SystemDateFormat = dateFormatIndex == 0;
  // CheckDateFormat trims only a copy for its test, so blanks around an accepted format last until
  // this point.
  o.DateFormat = TrimCopy(DateFormat);
  o.FirstDayOfWeek = FirstDayOfWeek == 1;
}

void CTimeDateOptionsPage::Load() {
  // Both buttons of a pair are set from the same index, so exactly one of them ends up checked
  // whatever they showed before.
  SetChecked(kIdSystemTimeZone, timeZoneIndex == 0);
  SetChecked(kIdCustomTimeOffset, timeZoneIndex != 0);
  SetText(kIdTimeOffset, ShortestDecimal(TimeOffset));
  SetChecked(kIdSystemDateFormat, dateFormatIndex == 0);
  SetChecked(kIdCustomDateFormat, dateFormatIndex != 0);
  SetText(kIdDateFormat, DateFormat);
  Control(kIdFirstDayOfWeek).selection = FirstDayOfWeek == 1 ? 1 : 0;
  // Comes last because it reads the radio buttons set above.
  ApplyEnabling();
}

std::optional<PageRefusal> CTimeDateOptionsPage::Save(bool) {
  double offset = 0;
  // The offset is a number with a fraction, so half-hour zones such as 5.5 can be entered. It
  // waits in a local until the date format has passed as well; otherwise a refused format would
  // leave a half-stored page.
  if (auto refusal = ReadNumber(Text(kIdTimeOffset), -24, 24, kIdTimeOffset, offset)) {
    return refusal;
  }
  if (auto refusal = CheckDateFormat(Text(kIdDateFormat), kIdDateFormat)) return refusal;
  timeZoneIndex = Checked(kIdCustomTimeOffset) ? 1 : 0;
  TimeOffset = offset;
  dateFormatIndex = Checked(kIdCustomDateFormat) ? 1 : 0;
  DateFormat = Text(kIdDateFormat);
  // The constructor adds this control, so Find has something to return. A selection other than 1,
  // no selection included, is stored as Sunday.
  FirstDayOfWeek = Find(kIdFirstDayOfWeek)->selection == 1 ? 1 : 0;
  return std::nullopt;
}

void CTimeDateOptionsPage::OnCommand(int id) {
  // These four are the controls whose state decides what is enabled; commands of the others change
  // nothing here.
  if (id == kIdSystemTimeZone || id == kIdCustomTimeOffset || id == kIdSystemDateFormat ||
      id == kIdCustomDateFormat) {
    ApplyEnabling();
  }
}

// Follows the radio buttons and touches no text, so a greyed field still shows its value.
void CTimeDateOptionsPage::ApplyEnabling() {
  Enable(kIdTimeOffset, Checked(kIdCustomTimeOffset));
  Enable(kIdDateFormat, Checked(kIdCustomDateFormat));
}

// Ignore list editor

CIgnoreListDlg::CIgnoreListDlg(IPageHost& host, std::string prompt,
                               std::vector<std::string> entriesIn)
    : CPageModel(host, ""), entries(std::move(entriesIn)) {
  // The editor works on the entries handed to it by value, so giving up the edit cannot change the
  // caller's list.
  AddControl(kIdPrompt, ControlKind::Label).text = std::move(prompt);
  AddControl(kIdEntries, ControlKind::MultiLine);
}

// Joins the entries with a line break between them and none at the end: {"a", "b"} becomes two
// lines, and an empty list an empty text.
void CIgnoreListDlg::Load() {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += '\n';
    text += entries[i];
  }
  SetText(kIdEntries, std::move(text));
}

// Splits the text into lines, trims each one and drops the blank ones. Order and duplicates are
// kept.
std::optional<PageRefusal> CIgnoreListDlg::Save(bool) {
  entries.clear();
  const std::string text = Text(kIdEntries);
  std::size_t start = 0;
  // Traced with "a", an empty line and " b " (6 characters): start is 0, 2 and 3, giving "a",
  // nothing and "b", then 7 ends the loop. The last line has no break after it, so its end is the
  // text's size. The <= lets start equal the size, as after a closing line break, where substr
  // gives an empty part that is dropped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string part = TrimCopy(std::string_view(text).substr(start, end - start));
    if (!part.empty()) entries.push_back(std::move(part));
    start = end + 1;
  }
  return std::nullopt;
}

// Ignore Lists

CIgnoreListsOptionsPage::CIgnoreListsOptionsPage(IPageHost& host)
    : CPageModel(host, "options_analysis_ignorelists.htm") {
  AddControl(kIdText, ControlKind::Label).text =
      "You can specify which hits (log entries) to ignore. The ignore lists work for all "
      "profiles.";
  AddControl(kIdUseHostList, ControlKind::Check, "&Ignore hits by host");
  AddControl(kIdEditHostList, ControlKind::Button, "&Edit list...");
  AddControl(kIdUseReferrerList, ControlKind::Check, "Ignore hits by &referrer");
  AddControl(kIdEditReferrerList, ControlKind::Button, "Edi&t list...");
}

void CIgnoreListsOptionsPage::CopyIn(const CProgramOptions& program) {
  UseHostIgnoreList = program.options.UseHostIgnoreList;
  UseReferrerIgnoreList = program.options.UseReferrerIgnoreList;
  // The page works on its own copies of both lists, so edits made in the sub-page reach the
  // program only through CopyOut.
  hostEntries = program.options.ignoreLists.hostEntries;
  referrerEntries = program.options.ignoreLists.referrerEntries;
}

void CIgnoreListsOptionsPage::CopyOut(CProgramOptions& program) const {
  program.options.UseHostIgnoreList = UseHostIgnoreList;
  program.options.UseReferrerIgnoreList = UseReferrerIgnoreList;
  program.options.ignoreLists.hostEntries = hostEntries;
  program.options.ignoreLists.referrerEntries = referrerEntries;
}

// The lists have no control on this page, so just the two check boxes are filled.
void CIgnoreListsOptionsPage::Load() {
  SetChecked(kIdUseHostList, UseHostIgnoreList);
  SetChecked(kIdUseReferrerList, UseReferrerIgnoreList);
  ApplyEnabling();
}

// The lists need no work here, because EditList already put accepted changes into the members.
std::optional<PageRefusal> CIgnoreListsOptionsPage::Save(bool) {
  UseHostIgnoreList = Checked(kIdUseHostList);
  UseReferrerIgnoreList = Checked(kIdUseReferrerList);
  return std::nullopt;
}

void CIgnoreListsOptionsPage::OnCommand(int id) {
  switch (id) {
    case kIdUseHostList:
    case kIdUseReferrerList:
      ApplyEnabling();
      break;
    case kIdEditHostList:
      // The list is passed by reference, so an accepted edit lands directly in this page's member.
      EditList(hostEntries, "Host Ignore List",
               "Enter one host (domain name or IP address) per line. You can use wildcards in "
               "host names.");
      break;
    case kIdEditReferrerList:
      EditList(referrerEntries, "Referrer Ignore List",
               "Enter one referrer per line. You can use wildcards in referring URLs.");
      break;
    default:
      break;
  }
}

// Unticking a box greys its button but leaves the entries in place, so ticking it again brings
// back the same list.
void CIgnoreListsOptionsPage::ApplyEnabling() {
  Enable(kIdEditHostList, Checked(kIdUseHostList));
  Enable(kIdEditReferrerList, Checked(kIdUseReferrerList));
}

void CIgnoreListsOptionsPage::EditList(std::vector<std::string>& list, const char* caption,
                                       const char* prompt) {
  // The editor gets a copy of the list and lives only until this method returns, so the host must
  // be done with it by then.
  CIgnoreListDlg editor(Host(), prompt, list);
  // The entries are moved back only when the host reports that the sub-page was accepted;
  // otherwise the list stays untouched.
  if (Host().RunSubPage(editor, caption)) list = std::move(editor.entries);
}

}  // namespace qvx
