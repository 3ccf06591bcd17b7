/*
 * Lets the user choose which files of a site are tracked, and edit landing pages and conversion
 * goals. Load copies public members into controls; Save checks the controls and writes them back.
 * Element editors work on a copy, which the caller takes over only when the host reports
 * acceptance, so a cancelled edit changes nothing. The Tracking page keeps its own copy of the
 * profile's settings and needs the order CopyIn, Load, Save, CopyOut.
 */
#include "settingsui/model/TrackingPages.h"

#include "foundation/rules/SearchEngines.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "settingsui/model/SheetModel.h"

namespace qvx {

namespace {

constexpr char kFileNameHint[] =
    "You can use wildcards and specify multiple file names separated with spaces.\nExample: ";

}  // namespace

// A name is compared with those already collected, so the first spelling and the order of the
// definitions are kept: Alpha, Beta, ALPHA gives Alpha, Beta. No definitions give an empty vector.
std::vector<std::string> SearchEngineNames(const CSearchEngines& engines) {
  std::vector<std::string> names;
  for (const CSearchEngineNode* e = engines.Head(); e != nullptr; e = e->next) {
    bool known = false;
    for (const std::string& name : names) known = known || StrICmpAscii(name, e->name) == 0;
    if (!known) names.push_back(e->name);
  }
  return names;
}

// Tracked File

CEditTrackingDlg::CEditTrackingDlg(IPageHost& host) : CPageModel(host, "") {
  AddControl(-1, ControlKind::Label).text =
      "A path such as /info/text.htm tracks that one file of the site. A mask with * such as "
      "*.zip tracks all ZIP files, and /info/* all files of that folder and its subfolders.";
  AddEdit(kIdFile, "&Tracked file:");
}

void CEditTrackingDlg::Load() { SetText(kIdFile, text); }

// Trims only to test for a blank text. What is stored keeps its outer spaces, and
// CTrackingProfilePage::EditFile trims it later.
std::optional<PageRefusal> CEditTrackingDlg::Save(bool) {
  if (TrimCopy(Text(kIdFile)).empty()) {
    PageRefusal refusal = Refuse("Please enter tracked file name", kIdFile);
    refusal.caption = "Tracking";
    return refusal;
  }
  text = Text(kIdFile);
  return std::nullopt;
}

// Landing Page

CLandingPagePage::CLandingPagePage(IPageHost& host, std::vector<std::string> engines)
    : CPageModel(host, "organic_and_paid_search_results.htm") {
  AddControl(-1, ControlKind::Label).text =
      "Landing page can be recognized by file name and/or query parameter.";
  AddControl(kIdUseFileName, ControlKind::Check, "&File name:");
  AddEdit(kIdFileName, "");
  AddControl(kIdFileNameHint, ControlKind::Label).text =
      std::string(kFileNameHint) + "/landing/*.htm";
  AddControl(kIdFileNameCase, ControlKind::Check, "Case sens&itive file name");
  AddControl(kIdUseParameter, ControlKind::Check, "&Query parameter:");
  AddEdit(kIdParameterName, "&Name:");
  AddEdit(kIdParameterValue, "V&alue:");
  AddControl(kIdParameterHint, ControlKind::Label).text =
      "You can use wildcards in parameter name and value.";
  AddControl(kIdParameterCase, ControlKind::Check, "Case sensitive query pa&rameter");
  AddControl(kIdSearchEngine, ControlKind::DropList, "&Search engine:").entries = std::move(engines);
}

void CLandingPagePage::Load() {
  // The boxes follow from which names are filled: a file name alone ticks only the first, a
  // parameter alone only the second, both tick both, and neither ticks the parameter. A name of
  // spaces counts as empty.
  const bool hasFile = !TrimCopy(page.FileName).empty();
  const bool hasParameter = !TrimCopy(page.QueryParameterName).empty();
  SetChecked(kIdUseFileName, hasFile);
  // A new landing page starts with the parameter, where the view puts the focus.
  SetChecked(kIdUseParameter, hasParameter || !hasFile);
  SetText(kIdFileName, page.FileName);
  SetChecked(kIdFileNameCase, page.FileNameCaseSensitive);
  SetText(kIdParameterName, page.QueryParameterName);
  SetText(kIdParameterValue, page.QueryParameterValue);
  SetChecked(kIdParameterCase, page.QueryParameterCaseSensitive);
  ControlState& engines = Control(kIdSearchEngine);
  // The first entry is the fallback when nothing matches the stored engine; -1 is for an empty
  // list.
  engines.selection = engines.entries.empty() ? -1 : 0;
  for (std::size_t i = 0; i < engines.entries.size(); ++i) {
    const std::string& name = engines.entries[i];
    // An entry matches when it begins with the stored name, ignoring ASCII case: a stored "alp"
    // selects "Alpha". The first match in list order wins, and an empty stored name matches the
    // first entry.
    if (name.size() >= page.SearchEngine.size() &&
        StrICmpAscii(std::string_view(name).substr(0, page.SearchEngine.size()),
                     page.SearchEngine) == 0) {
      engines.selection = static_cast<int>(i);
      break;
    }
  }
  ApplyEnabling();
}

// Works on local copies and writes to page only after the last check, so a refusal leaves the
// landing page as it was.
std::optional<PageRefusal> CLandingPagePage::Save(bool) {
  const bool useFile = Checked(kIdUseFileName);
  const bool useParameter = Checked(kIdUseParameter);
  std::string file = TrimCopy(Text(kIdFileName));
  std::string name = TrimCopy(Text(kIdParameterName));
  std::string value = TrimCopy(Text(kIdParameterValue));
  if (useFile && file.empty()) return Refuse("Please enter file name", kIdFileName);
  if (useParameter && name.empty()) {
    return Refuse("Please enter query parameter name", kIdParameterName);
  }
  // An unticked part is dropped whatever its disabled fields still hold, and the value goes with
  // the parameter name. The case flags below are stored even for an unticked part.
  if (!useFile) file.clear();
  if (!useParameter) {
    name.clear();
    value.clear();
  }
  // True only when both boxes are unticked, since a ticked part without text was refused above. No
  // single field is to blame, so no focus is given.
  if (file.empty() && name.empty()) {
    return Refuse("Please enter file name and/or query parameter name", PageRefusal::kNoFocus);
  }
  page.FileName = std::move(file);
  page.QueryParameterName = std::move(name);
  page.QueryParameterValue = std::move(value);
  page.FileNameCaseSensitive = Checked(kIdFileNameCase);
  page.QueryParameterCaseSensitive = Checked(kIdParameterCase);
  const ControlState& engines = *Find(kIdSearchEngine);
  // No selection is stored as an empty name, which Load shows as the first entry if there is one.
  page.SearchEngine = engines.selection < 0
                          ? ""
                          : TrimCopy(engines.entries[static_cast<std::size_t>(engines.selection)]);
  return std::nullopt;
}

void CLandingPagePage::OnCommand(int id) {
  if (id == kIdUseFileName || id == kIdUseParameter) ApplyEnabling();
}

// Changes only the enabled state, so text typed into a part survives unticking and is there again
// once the box is ticked.
void CLandingPagePage::ApplyEnabling() {
  for (int id : {kIdFileName, kIdFileNameHint, kIdFileNameCase}) {
    Enable(id, Checked(kIdUseFileName));
  }
  for (int id : {kIdParameterName, kIdParameterValue, kIdParameterHint, kIdParameterCase}) {
    Enable(id, Checked(kIdUseParameter));
  }
}

// Goal

CGoalPage::CGoalPage(IPageHost& host) : CPageModel(host, "goal_conversion_tracking.htm") {
  AddControl(-1, ControlKind::Label).text =
      "You can track goal conversions that occur when a file (e.g. a sign-up confirmation page) "
      "is requested.";
  AddEdit(kIdName, "Goal &name:");
  AddEdit(kIdFileMask, "&File name:");
  AddControl(-2, ControlKind::Label).text = std::string(kFileNameHint) + "/signup/success.htm";
  AddControl(kIdCaseSensitive, ControlKind::Check, "Case &sensitive");
  AddControl(kIdIncludeQuery, ControlKind::Check, "Match file names including &queries");
}

void CGoalPage::Load() {
  SetText(kIdName, goal.Name);
  SetText(kIdFileMask, goal.FileMask);
  SetChecked(kIdCaseSensitive, goal.CaseSensitive);
  SetChecked(kIdIncludeQuery, goal.IncludeQuery);
}

// The name is tested first, so with both fields blank the focus goes to the name. Nothing is
// written to goal until both tests pass.
std::optional<PageRefusal> CGoalPage::Save(bool) {
  std::string name = TrimCopy(Text(kIdName));
  std::string mask = TrimCopy(Text(kIdFileMask));
  if (name.empty()) return Refuse("Please enter goal name", kIdName);
  if (mask.empty()) return Refuse("Please enter file name", kIdFileMask);
  goal.Name = std::move(name);
  goal.FileMask = std::move(mask);
  goal.CaseSensitive = Checked(kIdCaseSensitive);
  goal.IncludeQuery = Checked(kIdIncludeQuery);
  return std::nullopt;
}

// The list pages of "Paid Search And Goals"

CLandingPagesProfilePage::CLandingPagesProfilePage(IPageHost& host,
                                                   std::vector<std::string> engines)
    : CElementListPage(
          host, kIdList,
          {"organic_and_paid_search_results.htm",
           "Special landing pages are used to distinguish between paid and organic "
           "search results.",
           "&Paid search landing pages:", "Delete the landing page?", kLandingPageCaption}),
      m_engines(std::move(engines)) {}

std::string CLandingPagesProfilePage::Describe(const CLandingPage& element) const {
  return element.GetDescription();
}

// Edits a copy and assigns it back only after acceptance; on false the element is untouched. The
// flag for adding is ignored, so new and existing landing pages take the same steps. The editor
// gets its own copy of m_engines, which stays here for the next edit.
bool CLandingPagesProfilePage::Edit(CLandingPage& element, bool) {
  CLandingPagePage editor(Host(), m_engines);
  editor.page = element;
  if (!Host().RunSubPage(editor, kLandingPageCaption)) return false;
  element = editor.page;
  return true;
}

CGoalsProfilePage::CGoalsProfilePage(IPageHost& host)
    : CElementListPage(host, kIdList,
                       {"goal_conversion_tracking.htm",
                        "You can specify files used as goals for conversion tracking. "
                        "Information on goals is shown in a separate report section.",
                        "&Goals:", "Delete the goal?", kGoalCaption}) {}

std::string CGoalsProfilePage::Describe(const CConversionGoal& element) const {
  return element.Name;
}

bool CGoalsProfilePage::Edit(CConversionGoal& element, bool) {
  CGoalPage editor(Host());
  editor.goal = element;
  if (!Host().RunSubPage(editor, kGoalCaption)) return false;
  element = editor.goal;
  return true;
}

// Tracking

CTrackingProfilePage::CTrackingProfilePage(IPageHost& host, std::vector<std::string> engines)
    : CPageModel(host, "profileproperties_tracking.htm"), m_engines(std::move(engines)) {
  AddControl(kIdText, ControlKind::Label).text =
      "Tracked files are files for which detailed information is shown. It is also possible to "
      "track paid search and goals.";
  m_list = std::make_unique<CEditableCheckList<CTrackedFile>>(
      AddControl(kIdList, ControlKind::List, "&Tracked files:"), true);
  AddControl(kIdAdd, ControlKind::Button, "&Add...");
  AddControl(kIdEdit, ControlKind::Button, "&Edit...");
  AddControl(kIdDelete, ControlKind::Button, "&Delete");
  AddControl(kIdMore, ControlKind::MenuButton, "&More").menu = CheckListMenu193();
  AddControl(kIdPaidSearchAndGoals, ControlKind::Check, "Track &paid search and goals");
  AddControl(kIdCustomize, ControlKind::Button, "C&ustomize...");
}

void CTrackingProfilePage::CopyIn(const CProfile& profile) {
  trackedFiles = profile.trackedFiles;
  PaidSearchAndGoals = profile.PaidSearchAndGoals;
  landingPages = profile.landingPages;
  goals = profile.conversionGoals;
}

// Reads the members, not the controls, so the tracked files and the check box are current only
// after Save. Landing pages and goals are current as soon as their sheet is accepted.
void CTrackingProfilePage::CopyOut(CProfile& profile) const {
  profile.trackedFiles = trackedFiles;
  profile.PaidSearchAndGoals = PaidSearchAndGoals;
  profile.landingPages = landingPages;
  profile.conversionGoals = goals;
}

void CTrackingProfilePage::Load() {
  m_list->Clear();
  for (const CTrackedFile& file : trackedFiles) m_list->Add(file.FileMask, file.Enabled, file);
  // Has to come before UpdateListButtons, which enables the buttons by whether the list has a
  // selection.
  Control(kIdList).selection = trackedFiles.empty() ? -1 : 0;
  UpdateListButtons();
  SetChecked(kIdPaidSearchAndGoals, PaidSearchAndGoals);
  Enable(kIdCustomize, PaidSearchAndGoals);
}

std::optional<PageRefusal> CTrackingProfilePage::Save(bool) {
  trackedFiles.clear();
  for (std::size_t i = 0; i < m_list->Size(); ++i) {
    // Enabled comes from the line's check mark, not from the element held with it, so the user's
    // tick is what gets stored. Only the mask is taken from the element.
    trackedFiles.push_back(CTrackedFile{m_list->IsChecked(i), m_list->At(i).FileMask});
  }
  PaidSearchAndGoals = Checked(kIdPaidSearchAndGoals);
  return std::nullopt;
}

bool CTrackingProfilePage::EditFile(CTrackedFile& file) {
  CEditTrackingDlg editor(Host());
  editor.text = file.FileMask;
  if (!Host().RunSubPage(editor, kTrackedFileCaption)) return false;
  // Sets Enabled to true whatever it was before. The trim is done here because the editor hands
  // back the text as typed: " *.zip " becomes "*.zip".
  file = CTrackedFile{true, TrimCopy(editor.text)};
  return true;
}

// Both lists are copied into the nested pages and taken back together, so cancelling the sheet
// drops the changes of either page. Accepted changes reach the profile only through CopyOut.
void CTrackingProfilePage::EditPaidSearchAndGoals() {
  CLandingPagesProfilePage landing(Host(), m_engines);
  landing.elements = landingPages;
  CGoalsProfilePage goalsPage(Host());
  goalsPage.elements = goals;
  CSheetModel sheet(kPaidSearchAndGoalsCaption, CSheetModel::Mode::Tabs, false);
  sheet.AddPage("Landing Pages", landing);
  sheet.AddPage("Goals", goalsPage);
  if (!Host().RunSheet(sheet)) return;
  landingPages = landing.elements;
  goals = goalsPage.elements;
}

void CTrackingProfilePage::UpdateListButtons() {
  for (int id : {kIdEdit, kIdDelete, kIdMore}) Enable(id, m_list->HasSelection());
}

// The shared list handling gets the command first; the page's own two ids are looked at only when
// it returns false. The buttons are refreshed afterwards in either case, because adding or
// deleting can change the selection.
void CTrackingProfilePage::OnCommand(int id) {
  auto edit = [this](CTrackedFile& file, bool) { return EditFile(file); };
  auto describe = [](const CTrackedFile& file) { return file.FileMask; };
  if (!RunElementListCommand(id, *m_list, Host(), "Tracking", "Delete the tracked file?", edit,
                             describe)) {
    if (id == kIdPaidSearchAndGoals) Enable(kIdCustomize, Checked(kIdPaidSearchAndGoals));
    // Tests the button's state itself, so a command that arrives while it is disabled does not
    // open the sheet.
    if (id == kIdCustomize && Find(kIdCustomize)->enabled) EditPaidSearchAndGoals();
  }
  UpdateListButtons();
}

void CTrackingProfilePage::OnLineSelected(int id) {
  if (id == kIdList) UpdateListButtons();
}

// Goes through OnCommand, so a double click does what the Edit button does, including the refresh
// of the buttons.
void CTrackingProfilePage::OnLineDoubleClicked(int id, int) {
  if (id == kIdList) OnCommand(kIdEdit);
}

}  // namespace qvx
