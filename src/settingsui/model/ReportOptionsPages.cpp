/*
 * Builds the controls of the report pages, fills them and reads them back, while the edits stay in
 * each page's own members. On the pages with CopyIn and CopyOut, values run from the program
 * options through CopyIn to the members and through Load to the controls, then back through Save
 * and CopyOut, so CopyIn has to come before Load. A Save that can refuse makes its checks before
 * it changes a member, so a refusal leaves the members as they were. Pages opened from a button
 * work on a copy, which is taken back when RunSubPage returns true.
 */
#include "settingsui/model/ReportOptionsPages.h"

#include <algorithm>

#include "app/core/program/ProgramOptions.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/options/ReportLanguages.h"
#include "foundation/text/TextUtils.h"
#include "settingsui/model/DashboardPages.h"

namespace qvx {

namespace {

// Offered in both language lists even when no language file is found, so neither list is ever
// empty.
constexpr char kEnglish[] = "English";
// Heads the Web Server language list and stands for an empty stored language; the word itself is
// not stored from there.
constexpr char kDefault[] = "Default";
constexpr char kAllFilesFilter[] = "All Files (*)|*";

// A stored index as a drop-list selection; one the list does not hold selects nothing (and the
// stored value stays until an entry is chosen).
int IndexSelection(int32_t value, const ControlState& list) {
  // The list must be filled before this is called. With the two entries of a Style list, 0 and 1
  // come back unchanged, while 2 and -1 both give -1.
  return value >= 0 && value < static_cast<int32_t>(list.entries.size()) ? value : -1;
}

// Counterpart of IndexSelection: a selection of -1 leaves the value alone. A stored 7 in a
// two-entry list thus shows no selection and is still 7 after Save.
void TakeIndex(const ControlState& list, int32_t& value) {
  if (list.selection >= 0) value = list.selection;
}

// The date ranges of the dynamic reports with their stored values.
struct DateRangeEntry {
  // What the options store. It is kept apart from the entry's position, so the two need not be
  // equal.
  int32_t value;
  const char* text;
};
// The drop-list is filled in this order and Save indexes this array with the selection, so list
// and array must keep the same order and length.
constexpr DateRangeEntry kDateRanges[] = {{0, "Last day of report"},
                                          {1, "Last 7 days of report"},
                                          {2, "Last week of report"},
                                          {3, "Last 30 days of report"},
                                          {4, "Last month of report"}};

}  // namespace

// Takes the leading entries by value and extends that copy, so they keep their places at the top
// and index 0 stays the caller's first entry.
std::vector<std::string> ReportLanguageEntries(std::vector<std::string> first) {
  std::vector<std::string> names;
  ListReportLanguages(GetDataPath("Languages"), names);
  for (std::string& name : names) {
    // The comparison is exact, so a file named "english" would be listed beside "English". The
    // search covers the growing list, so a name that occurs twice among the files is added once.
    if (std::find(first.begin(), first.end(), name) == first.end()) {
      first.push_back(std::move(name));
    }
  }
  return first;
}

// A result of 0 means either a match on entry 0 or no match, and the caller cannot tell which. An
// empty stored text matches the entry at from, since every text begins with it.
int FindReportLanguage(const std::vector<std::string>& entries, const std::string& stored,
                       std::size_t from) {
  for (std::size_t i = from; i < entries.size(); ++i) {
    const std::string_view entry = entries[i];
    // The entry is cut to the length of stored before comparing: "eng" finds "English", but a
    // stored "English (US)" does not, because the entry is shorter.
    if (entry.size() >= stored.size() && StrICmpAscii(entry.substr(0, stored.size()), stored) == 0) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

bool IsValidReportFileNamePart(const std::string& text) {
  const std::string trimmed = TrimCopy(text);
  // The dot is among the refused characters, so "htm" passes and ".htm" or "index.htm" does not.
  // Blanks at the ends are ignored here, so callers have to trim the text themselves before they
  // store it.
  return !trimmed.empty() && trimmed.find_first_of("/\\.?*:") == std::string::npos;
}

// HTML Report Format

CReportHTMLFormatOptionsPage::CReportHTMLFormatOptionsPage(IPageHost& host)
    : CPageModel(host, "options_report_format.htm#html") {
  AddControl(-1, ControlKind::Label).text = kHTMLReportFormatCaption;
  // The position of an entry is the stored number: 0 for Standard, 1 for Wide. Reordering these
  // lists would change the meaning of options already stored.
  AddControl(kIdStyle, ControlKind::DropList, "&Style:").entries = {"Standard", "Wide"};
  AddControl(kIdLayout, ControlKind::DropList, "&Layout:").entries = {"Multi-page", "Single-page"};
  AddControl(kIdCategoryLayout, ControlKind::DropList, "C&ategory layout:").entries = {
      "Multi-page", "Single-page"};
  AddEdit(kIdPagesExt, "&Page extension:");
  AddEdit(kIdIndexPageName, "&Index page:");
  AddControl(-2, ControlKind::Label).text = "Enter report index page name without extension.";
}

void CReportHTMLFormatOptionsPage::Load() {
  Control(kIdStyle).selection = IndexSelection(values.HTMLReportStyle, Control(kIdStyle));
  Control(kIdLayout).selection = IndexSelection(values.HTMLReportLayout, Control(kIdLayout));
  Control(kIdCategoryLayout).selection =
      IndexSelection(values.HTMLReportCategoryLayout, Control(kIdCategoryLayout));
  SetText(kIdPagesExt, values.HTMLReportPagesExt);
  SetText(kIdIndexPageName, values.HTMLReportIndexPageName);
}

// The argument is ignored, so the checks run whichever way the page is left. The extension is
// checked first, and one refusal is reported at a time.
std::optional<PageRefusal> CReportHTMLFormatOptionsPage::Save(bool) {
  if (!IsValidReportFileNamePart(Text(kIdPagesExt))) {
    return Refuse("Please enter valid page extension", kIdPagesExt);
  }
  if (!IsValidReportFileNamePart(Text(kIdIndexPageName))) {
    return Refuse("Please enter valid index page name without extension", kIdIndexPageName);
  }
  TakeIndex(Control(kIdStyle), values.HTMLReportStyle);
  TakeIndex(Control(kIdLayout), values.HTMLReportLayout);
  TakeIndex(Control(kIdCategoryLayout), values.HTMLReportCategoryLayout);
  // Trimmed in the same way as in the check, so what is stored is exactly the text that passed.
  values.HTMLReportPagesExt = TrimCopy(Text(kIdPagesExt));
  values.HTMLReportIndexPageName = TrimCopy(Text(kIdIndexPageName));
  return std::nullopt;
}

// PDF Report Format

CReportPDFFormatOptionsPage::CReportPDFFormatOptionsPage(IPageHost& host)
    : CPageModel(host, "options_report_format.htm#pdf") {
  AddControl(-1, ControlKind::Label).text = kPDFReportFormatCaption;
  AddControl(kIdPageSize, ControlKind::DropList, "&Page size:").entries = {"Letter", "A4"};
  AddControl(kIdShowContents, ControlKind::Check, "&Show report contents");
  AddControl(kIdEmbedFonts, ControlKind::Check, "&Embedded fonts");
}

void CReportPDFFormatOptionsPage::Load() {
  Control(kIdPageSize).selection = IndexSelection(values.PDFPageSize, Control(kIdPageSize));
  SetChecked(kIdShowContents, values.PDFShowContents);
  SetChecked(kIdEmbedFonts, values.PDFEmbedFonts);
}

// Nothing here can be refused: the page has no free text, and an unselected page size keeps its
// stored value.
std::optional<PageRefusal> CReportPDFFormatOptionsPage::Save(bool) {
  TakeIndex(Control(kIdPageSize), values.PDFPageSize);
  values.PDFShowContents = Checked(kIdShowContents);
  values.PDFEmbedFonts = Checked(kIdEmbedFonts);
  return std::nullopt;
}

// Format

CReportFormatOptionsPage::CReportFormatOptionsPage(IPageHost& host)
    : CPageModel(host, "options_report_format.htm") {
  AddControl(kIdLanguage, ControlKind::DropList, "&Language:");
  AddControl(kIdCustomTitle, ControlKind::Check, "Custom report &title:");
  // Has no caption of its own because the check box before it serves as one.
  AddEdit(kIdTitle, "");
  // The two format buttons open dialogs of their own: a row apart from the title.
  AddControl(kIdHTMLFormat, ControlKind::Button, "HT&ML Report Format...").ownRow = true;
  AddControl(kIdPDFFormat, ControlKind::Button, "&PDF Report Format...");
}

void CReportFormatOptionsPage::CopyIn(const CProgramOptions& program) {
  const COptions& o = program.options;
  ReportLanguage = o.ReportLanguage;
  CustomReportTitle = o.CustomReportTitle;
  ReportTitle = o.ReportTitle;
  // Filled by position, so the order must follow the fields of HTMLFormatOptionValues. The three
  // leading numbers share a type, and swapping two of them would still compile.
  html = {o.HTMLReportStyle, o.HTMLReportLayout, o.HTMLReportCategoryLayout, o.HTMLReportPagesExt,
          o.HTMLReportIndexPageName};
  // Also by position: page size, contents, fonts. The two flags could be swapped without a compile
  // error.
  pdf = {o.PDFPageSize, o.PDFShowContents, o.PDFEmbedFonts};
}

// Works from the members, not the controls. If Save has not run, the values from CopyIn go back
// with just their texts trimmed.
void CReportFormatOptionsPage::CopyOut(CProgramOptions& program) const {
  COptions& o = program.options;
  o.ReportLanguage = TrimCopy(ReportLanguage);
  o.CustomReportTitle = CustomReportTitle;
  o.ReportTitle = TrimCopy(ReportTitle);
  o.HTMLReportStyle = html.HTMLReportStyle;
  o.HTMLReportLayout = html.HTMLReportLayout;
  o.HTMLReportCategoryLayout = html.HTMLReportCategoryLayout;
  o.HTMLReportPagesExt = TrimCopy(html.HTMLReportPagesExt);
  o.HTMLReportIndexPageName = TrimCopy(html.HTMLReportIndexPageName);
  o.PDFPageSize = pdf.PDFPageSize;
  o.PDFShowContents = pdf.PDFShowContents;
  o.PDFEmbedFonts = pdf.PDFEmbedFonts;
}

void CReportFormatOptionsPage::Load() {
  ControlState& languages = Control(kIdLanguage);
  if (languages.entries.empty()) languages.entries = ReportLanguageEntries({kEnglish});
  // Unlike an unknown index, an unknown language selects entry 0, English, and the next Save
  // stores that. A stored beginning such as "eng" is likewise replaced by the full entry name.
  languages.selection = FindReportLanguage(languages.entries, ReportLanguage);
  SetChecked(kIdCustomTitle, CustomReportTitle);
  SetText(kIdTitle, ReportTitle);
  // The same rule as in OnCommand, applied here so that the title field matches the stored flag
  // from the start.
  Enable(kIdTitle, CustomReportTitle);
}

std::optional<PageRefusal> CReportFormatOptionsPage::Save(bool) {
  // A blank title is refused just while the box is ticked; otherwise it may stay empty.
  if (Checked(kIdCustomTitle) && TrimCopy(Text(kIdTitle)).empty()) {
    return Refuse("Please enter report title", kIdTitle);
  }
  const ControlState& languages = Control(kIdLanguage);
  if (languages.selection >= 0) {
    ReportLanguage = languages.entries[static_cast<std::size_t>(languages.selection)];
  }
  CustomReportTitle = Checked(kIdCustomTitle);
  // Stored even with the box clear, so a title typed earlier is still there when the box is ticked
  // again.
  ReportTitle = TrimCopy(Text(kIdTitle));
  return std::nullopt;
}

void CReportFormatOptionsPage::OnCommand(int id) {
  switch (id) {
    case kIdCustomTitle:
      Enable(kIdTitle, Checked(kIdCustomTitle));
      break;
    case kIdHTMLFormat: {
      CReportHTMLFormatOptionsPage page(Host());
      page.values = html;
      // The accepted values go straight into html, not through this page's Save, which does not
      // touch html or pdf. They reach the program options in CopyOut.
      if (Host().RunSubPage(page, kHTMLReportFormatCaption)) html = page.values;
      break;
    }
    case kIdPDFFormat: {
      CReportPDFFormatOptionsPage page(Host());
      page.values = pdf;
      if (Host().RunSubPage(page, kPDFReportFormatCaption)) pdf = page.values;
      break;
    }
    default:
      break;
  }
}

// Items

CMaxItemsOptionsPage::CMaxItemsOptionsPage(IPageHost& host)
    : CPageModel(host, "options_report_items.htm") {
  AddControl(-1, ControlKind::Label).text = "Table Items";
  AddEdit(kIdMaxReportItems, "&Truncate tables at", true);
  AddControl(-2, ControlKind::Label).text = "items";
  AddEdit(kIdMaxDailyItems, "&Show last", true);
  AddControl(-3, ControlKind::Label).text = "days in tables";
  AddControl(-4, ControlKind::Label).text = "Maximum Number of Items in Charts";
  AddEdit(kIdMaxLinesCount, "&Daily line charts:", true);
  AddEdit(kIdMaxHorizBarCount, "Horizontal &bar charts:", true);
  AddEdit(kIdMaxPieSectorsCount, "&Pie charts:", true);
}

void CMaxItemsOptionsPage::CopyIn(const CProgramOptions& program) {
  const COptions& o = program.options;
  MaxReportItems = o.MaxReportItems;
  MaxDailyItems = o.MaxDailyItems;
  MaxLinesCount = o.MaxLinesCount;
  MaxHorizBarCount = o.MaxHorizBarCount;
  MaxPieSectorsCount = o.MaxPieSectorsCount;
}

void CMaxItemsOptionsPage::CopyOut(CProgramOptions& program) const {
  COptions& o = program.options;
  o.MaxReportItems = MaxReportItems;
  o.MaxDailyItems = MaxDailyItems;
  o.MaxLinesCount = MaxLinesCount;
  o.MaxHorizBarCount = MaxHorizBarCount;
  o.MaxPieSectorsCount = MaxPieSectorsCount;
}

// The numbers are shown as stored, without a range check; the limits apply in Save.
void CMaxItemsOptionsPage::Load() {
  SetText(kIdMaxReportItems, Int64ToText(MaxReportItems));
  SetText(kIdMaxDailyItems, Int64ToText(MaxDailyItems));
  SetText(kIdMaxLinesCount, Int64ToText(MaxLinesCount));
  SetText(kIdMaxHorizBarCount, Int64ToText(MaxHorizBarCount));
  SetText(kIdMaxPieSectorsCount, Int64ToText(MaxPieSectorsCount));
}

std::optional<PageRefusal> CMaxItemsOptionsPage::Save(bool) {
  // One number to check: its edit control, the inclusive limits and the local variable that
  // receives it.
  struct Range {
    int id;
    int32_t min;
    int32_t max;
    int32_t* value;
  };
  // The numbers are read into locals first. If the fourth one is refused, the three already read
  // have not reached the members.
  int32_t daily = 0;
  int32_t report = 0;
  int32_t bars = 0;
  int32_t lines = 0;
  int32_t pie = 0;
  // The order decides which field is reported when several are wrong. Pie charts need at least 2
  // sectors, whereas the other limits start at 1.
  const Range ranges[] = {{kIdMaxDailyItems, 1, 10000, &daily},
                          {kIdMaxReportItems, 1, 10000, &report},
                          {kIdMaxHorizBarCount, 1, 10, &bars},
                          {kIdMaxLinesCount, 1, 10, &lines},
                          {kIdMaxPieSectorsCount, 2, 10, &pie}};
  for (const Range& range : ranges) {
    if (auto refusal = ReadInteger(Text(range.id), range.min, range.max, range.id, *range.value)) {
      return refusal;
    }
  }
  // Reached when all five numbers have passed, so the members change together or not at all.
  MaxDailyItems = daily;
  MaxReportItems = report;
  MaxHorizBarCount = bars;
  MaxLinesCount = lines;
  MaxPieSectorsCount = pie;
  return std::nullopt;
}

// Web Server

CWebServerOptionsPage::CWebServerOptionsPage(IPageHost& host, const TableDefinitionList& tables)
    : CPageModel(host, "options_report_webserver.htm"), m_tables(tables) {
  AddControl(-1, ControlKind::Label).text = "Dynamic HTML Reports";
  ControlState& ranges = AddControl(kIdDateRange, ControlKind::DropList, "Default &date range:");
  for (const DateRangeEntry& entry : kDateRanges) ranges.entries.push_back(entry.text);
  AddControl(kIdLanguage, ControlKind::DropList, "&Language:");
  AddControl(kIdStyle, ControlKind::DropList, "&Style:").entries = {"Standard", "Wide"};
  // Here the positions are not the stored values: HTML5 is entry 1 but is stored as 2. Load and
  // Save therefore translate the mode instead of using IndexSelection and TakeIndex.
  AddControl(kIdChartMode, ControlKind::DropList, "Chart &mode:").entries = {"Image", "HTML5"};
  AddControl(kIdDashboard, ControlKind::Button, "Dash&board Settings...").ownRow = true;
}

void CWebServerOptionsPage::CopyIn(const CProgramOptions& program) {
  const COptions& o = program.options;
  DynamicReportDefaultDateRange = o.DynamicReportDefaultDateRange;
  DynamicReportLanguage = o.DynamicReportLanguage;
  DynamicReportViewStyle = o.DynamicReportViewStyle;
  DynamicReportChartMode = o.DynamicReportChartMode;
  dashboard = program.dashboardItems;
}

void CWebServerOptionsPage::CopyOut(CProgramOptions& program) const {
  COptions& o = program.options;
  o.DynamicReportDefaultDateRange = DynamicReportDefaultDateRange;
  o.DynamicReportLanguage = TrimCopy(DynamicReportLanguage);
  o.DynamicReportViewStyle = DynamicReportViewStyle;
  o.DynamicReportChartMode = DynamicReportChartMode;
  program.dashboardItems = dashboard;
}

void CWebServerOptionsPage::Load() {
  ControlState& ranges = Control(kIdDateRange);
  // Entry 0 is the fallback for a stored value that is not in kDateRanges. Save then writes that
  // entry's value, so a stored 9 becomes 0 even if the user changes nothing.
  ranges.selection = 0;
  for (std::size_t i = 0; i < std::size(kDateRanges); ++i) {
    if (kDateRanges[i].value == DynamicReportDefaultDateRange) ranges.selection = static_cast<int>(i);
  }
  ControlState& languages = Control(kIdLanguage);
  if (languages.entries.empty()) languages.entries = ReportLanguageEntries({kDefault, kEnglish});
  // A language that no entry begins with also ends at 0, "Default", and Save then turns it into an
  // empty text.
  languages.selection =
      DynamicReportLanguage.empty() ? 0 : FindReportLanguage(languages.entries, DynamicReportLanguage);
  Control(kIdStyle).selection = IndexSelection(DynamicReportViewStyle, Control(kIdStyle));
  ControlState& modes = Control(kIdChartMode);
  // Stored 0 selects Image, and 1 or 2 selects HTML5. Another number, such as 3, selects nothing,
  // and Save leaves it unchanged.
  modes.selection = DynamicReportChartMode == kChartImage                                    ? 0
                    : DynamicReportChartMode == kChartFlash || DynamicReportChartMode == kChartHTML5 ? 1
                                                                                              : -1;
}

std::optional<PageRefusal> CWebServerOptionsPage::Save(bool) {
  const ControlState& ranges = Control(kIdDateRange);
  if (ranges.selection >= 0) {
    DynamicReportDefaultDateRange = kDateRanges[static_cast<std::size_t>(ranges.selection)].value;
  }
  const ControlState& languages = Control(kIdLanguage);
  if (languages.selection >= 0) {
    // Entry 0 is recognised by its position and stored as an empty text, which Load maps back to
    // entry 0.
    DynamicReportLanguage =
        languages.selection == 0 ? std::string()
                                 : languages.entries[static_cast<std::size_t>(languages.selection)];
  }
  TakeIndex(Control(kIdStyle), DynamicReportViewStyle);
  const int mode = Control(kIdChartMode).selection;
  if (mode >= 0) DynamicReportChartMode = mode == 0 ? kChartImage : kChartHTML5;
  return std::nullopt;
}

void CWebServerOptionsPage::OnCommand(int id) {
  if (id != kIdDashboard) return;
  CDashboardSettingsPage page(Host(), m_tables);
  page.dashboard = dashboard;
  // The dashboard list is replaced as a whole on acceptance and kept as it was otherwise. Save
  // does not touch it; CopyOut hands it to the program.
  if (Host().RunSubPage(page, kDashboardSettingsCaption)) dashboard = page.dashboard;
}

// Browser

CBrowserOptionsPage::CBrowserOptionsPage(IPageHost& host)
    : CPageModel(host, "options_report_browser.htm") {
  AddControl(-1, ControlKind::Label).text = "Browser to Show Reports";
  AddRadio(kIdDefaultBrowser, "Use &default browser", 1);
  AddControl(kIdNewWindow, ControlKind::Check, "Open reports in &new browser window (if possible)");
  AddRadio(kIdCustomBrowser, "Use c&ustom browser:", 1);
  AddEdit(kIdPath, "");
  AddControl(kIdBrowse, ControlKind::Button, "&Browse...");
  AddControl(kIdInternetZone, ControlKind::Check,
             "Show reports in the Internet zone when using Internet Explorer");
  Show(kIdInternetZone, false);
}

void CBrowserOptionsPage::CopyIn(const CProgramOptions& program) {
  const COptions& o = program.options;
  CustomReportBrowser = o.CustomReportBrowser;
  OpenReportInNewWindow = o.OpenReportInNewWindow;
  ReportBrowserPath = o.ReportBrowserPath;
  ShowReportInIEInternetZone = o.ShowReportInIEInternetZone;
}

void CBrowserOptionsPage::CopyOut(CProgramOptions& program) const {
  COptions& o = program.options;
  o.CustomReportBrowser = CustomReportBrowser;
  o.OpenReportInNewWindow = OpenReportInNewWindow;
  o.ReportBrowserPath = TrimCopy(ReportBrowserPath);
  o.ShowReportInIEInternetZone = ShowReportInIEInternetZone;
}

void CBrowserOptionsPage::Load() {
  SetChecked(kIdDefaultBrowser, !CustomReportBrowser);
  SetChecked(kIdCustomBrowser, CustomReportBrowser);
  SetChecked(kIdNewWindow, OpenReportInNewWindow);
  SetText(kIdPath, ReportBrowserPath);
  SetChecked(kIdInternetZone, ShowReportInIEInternetZone);
  // Has to follow the radio buttons' SetChecked calls, because ApplyEnabling reads their state and
  // not the members.
  ApplyEnabling();
}

std::optional<PageRefusal> CBrowserOptionsPage::Save(bool) {
  // The path is required for the custom browser alone. That the file exists is not checked here.
  if (Checked(kIdCustomBrowser) && TrimCopy(Text(kIdPath)).empty()) {
    return Refuse("Please enter browser path", kIdPath);
  }
  CustomReportBrowser = Checked(kIdCustomBrowser);
  // Read even while the box is disabled, so choosing a custom browser does not lose this setting.
  // The path below is likewise kept while the default browser is chosen.
  OpenReportInNewWindow = Checked(kIdNewWindow);
  ReportBrowserPath = TrimCopy(Text(kIdPath));
  return std::nullopt;
}

void CBrowserOptionsPage::OnCommand(int id) {
  if (id == kIdBrowse) {
    // Programs on Linux carry no extension to filter on: the chooser lists every file.
    if (auto path = Host().Choose(ChooserKind::Open, "Open", Text(kIdPath), kAllFilesFilter)) {
      // Without a chosen path the edit keeps its text. A chosen one goes into the control and
      // reaches ReportBrowserPath in Save.
      SetText(kIdPath, *path);
    }
    return;
  }
  // Either radio button can change the choice, so both lead to the same update.
  if (id == kIdDefaultBrowser || id == kIdCustomBrowser) ApplyEnabling();
}

// The new-window box belongs to the default browser, the path and its Browse button to the custom
// one, so one of the two groups is enabled at a time.
void CBrowserOptionsPage::ApplyEnabling() {
  const bool custom = Checked(kIdCustomBrowser);
  Enable(kIdNewWindow, !custom);
  Enable(kIdPath, custom);
  Enable(kIdBrowse, custom);
}

}  // namespace qvx
