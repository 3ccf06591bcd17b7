/*
 * Lets the user edit analysis settings on three pages shown as tabs of one sheet.
 * EditProfileAnalysisSettings copies the settings into the pages' public members, runs the sheet
 * and copies them back only after OK. In each page, Load moves the members to the controls and
 * Save moves the entries back, after any checks. Drop-list and radio positions are the stored
 * values, so the order of entries and radios must not change.
 */
#include "settingsui/model/ProfileAnalysisPages.h"

#include <algorithm>

#include "foundation/text/TextUtils.h"
#include "settingsui/model/AnalysisPages.h"
#include "settingsui/model/SheetModel.h"

namespace qvx {

namespace {

// SetCheck clears radios by group number, so with one shared number a date format choice would
// clear the time zone choice.
constexpr int kRadioZone = 1;
constexpr int kRadioFormat = 2;

// A stored index as a drop-list selection: values outside the list show its first entry.
int Selection(int32_t index, const ControlState& list) {
  // With three entries, 2 stays 2, while 3 and -1 both give 0.
  return index >= 0 && index < static_cast<int32_t>(list.entries.size()) ? index : 0;
}

// The index of the chosen radio among ids, 0 when none is chosen.
template <std::size_t N>
int32_t ChosenRadio(const CPageModel& page, const int (&ids)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (page.Find(ids[i])->check) return static_cast<int32_t>(i);
  }
  return 0;
}

// A radio's position here is its iTimeZone value: Load compares that value with the loop index and
// ChosenRadio returns the index. Reordering would change what stored settings mean.
constexpr int kZoneRadios[] = {CTimeDateProfileAnalysisPage::kIdZoneDefault,
                               CTimeDateProfileAnalysisPage::kIdZoneSystem,
                               CTimeDateProfileAnalysisPage::kIdZoneCustom};
constexpr int kFormatRadios[] = {CTimeDateProfileAnalysisPage::kIdFormatDefault,
                                 CTimeDateProfileAnalysisPage::kIdFormatSystem,
                                 CTimeDateProfileAnalysisPage::kIdFormatCustom};

}  // namespace

// Files

CFileProfileAnalysisPage::CFileProfileAnalysisPage(IPageHost& host)
    : CPageModel(host, kAnalysisSettingsHelp) {
  // Captions take negative ids that nothing looks up later; they still differ within a page,
  // because the id is the map key.
  AddControl(-1, ControlKind::Label).text = "Query Parameters";
  // Save and ApplyEnabling name positions 2 and 4, the two "specified" modes, by number, so
  // inserting an entry before them means changing both methods.
  AddControl(kIdQueryMode, ControlKind::DropList, "&Query parameters in file names:").entries = {
      "Default", "Include all", "Include specified", "Exclude all", "Exclude specified"};
  AddControl(kIdParametersLabel, ControlKind::Label).text = "Parameters to include:";
  AddEdit(kIdParameters, "");
  AddControl(kIdParametersHint, ControlKind::Label).text = "Separate parameters with spaces.";
  AddControl(-2, ControlKind::Label).text = "Case Conversion";
  AddControl(kIdNamesCase, ControlKind::DropList, "Case of file &names:").entries = {
      "Default", "Keep unchanged", "Convert to lower case"};
  AddControl(kIdLowerCaseQueries, ControlKind::Check, "Convert queries to &lower case");
}

void CFileProfileAnalysisPage::Load() {
  ControlState& mode = Control(kIdQueryMode);
  mode.selection = Selection(iShowFileQueryParameters, mode);
  SetText(kIdParameters, stFileQueryParameters);
  ControlState& names = Control(kIdNamesCase);
  names.selection = Selection(iFileNamesCase, names);
  SetChecked(kIdLowerCaseQueries, bConvertFileQueriesToLowerCase);
  // Must follow the selection set above, which it reads; setting a selection directly does not run
  // OnEntryChosen.
  ApplyEnabling();
}

std::optional<PageRefusal> CFileProfileAnalysisPage::Save(bool) {
  const int mode = Find(kIdQueryMode)->selection;
  // Checked before any member is written, so a refusal leaves the page's members as they were. The
  // other modes accept an empty text.
  if ((mode == 2 || mode == 4) && TrimCopy(Text(kIdParameters)).empty()) {
    return Refuse("Please enter parameters", kIdParameters);
  }
  // A list with no selection holds -1 and is saved as 0, "Default".
  iShowFileQueryParameters = std::max(mode, 0);
  // Stored as typed and in every mode, so the parameters survive a switch to "Include all".
  stFileQueryParameters = Text(kIdParameters);
  iFileNamesCase = std::max(Find(kIdNamesCase)->selection, 0);
  bConvertFileQueriesToLowerCase = Checked(kIdLowerCaseQueries);
  return std::nullopt;
}

void CFileProfileAnalysisPage::OnEntryChosen(int id) {
  if (id == kIdQueryMode) ApplyEnabling();
}

// The label follows the mode even while greyed: mode 3, "Exclude all", shows "Parameters to
// exclude:" disabled, while modes 0 and 1 show the include text disabled.
void CFileProfileAnalysisPage::ApplyEnabling() {
  const int mode = Find(kIdQueryMode)->selection;
  const bool listed = mode == 2 || mode == 4;
  for (int id : {kIdParameters, kIdParametersLabel, kIdParametersHint}) Enable(id, listed);
  SetText(kIdParametersLabel,
          mode == 3 || mode == 4 ? "Parameters to exclude:" : "Parameters to include:");
}

// Processing

CProcessingProfileAnalysisPage::CProcessingProfileAnalysisPage(IPageHost& host)
    : CPageModel(host, kAnalysisSettingsHelp) {
  AddControl(kIdCountSpiders, ControlKind::DropList, "Count &spiders as visitors:").entries = {
      "Default", "Yes", "No"};
  AddControl(kIdHostsReport, ControlKind::DropList, "Host &reporting:").entries = {
      "Default", "Enabled", "Disabled (reduces memory usage)"};
}

void CProcessingProfileAnalysisPage::Load() {
  ControlState& spiders = Control(kIdCountSpiders);
  spiders.selection = Selection(iCountSpidersAsVisitors, spiders);
  ControlState& hosts = Control(kIdHostsReport);
  hosts.selection = Selection(iHostsReport, hosts);
}

std::optional<PageRefusal> CProcessingProfileAnalysisPage::Save(bool) {
  iCountSpidersAsVisitors = std::max(Find(kIdCountSpiders)->selection, 0);
  iHostsReport = std::max(Find(kIdHostsReport)->selection, 0);
  return std::nullopt;
}

// Date & Time

CTimeDateProfileAnalysisPage::CTimeDateProfileAnalysisPage(IPageHost& host)
    : CPageModel(host, kAnalysisSettingsHelp) {
  AddControl(-1, ControlKind::Label).text = "Time Zone";
  AddRadio(kIdZoneDefault, "&Default", kRadioZone);
  AddRadio(kIdZoneSystem, "Use system time &zone", kRadioZone);
  AddRadio(kIdZoneCustom, "Use custom &time offset:", kRadioZone);
  AddEdit(kIdTimeOffset, "");
  AddControl(-2, ControlKind::Label).text = "hours";
  AddControl(-3, ControlKind::Label).text = "Date Format";
  AddRadio(kIdFormatDefault, "Def&ault", kRadioFormat);
  AddRadio(kIdFormatSystem, "Use &system date format", kRadioFormat);
  AddRadio(kIdFormatCustom, "Use custom date &format:", kRadioFormat);
  AddEdit(kIdDateFormat, "");
  AddControl(kIdFirstDayOfWeek, ControlKind::DropList, "First day of &week:").entries = {
      "Default", "Sunday", "Monday"};
}

void CTimeDateProfileAnalysisPage::Load() {
  // Modes above the last radio choose it, as the analysis reads them.
  const int32_t zone = std::clamp<int32_t>(iTimeZone, 0, 2);
  const int32_t format = std::clamp<int32_t>(iDateFormat, 0, 2);
  // SetChecked does not clear the rest of a group, so each radio is set to true or false. A stored
  // zone of 5 was clamped to 2 and chooses the custom offset; -1 chooses the default.
  for (int i = 0; i < 3; ++i) {
    SetChecked(kZoneRadios[i], i == zone);
    SetChecked(kFormatRadios[i], i == format);
  }
  SetText(kIdTimeOffset, ShortestDecimal(fTimeOffset));
  SetText(kIdDateFormat, stDateFormat);
  ControlState& day = Control(kIdFirstDayOfWeek);
  // Unlike the two modes above, a value past the end falls back to "Default": 5 gives 0, not 2.
  day.selection = Selection(iFirstDayOfWeek, day);
  ApplyEnabling();
}

std::optional<PageRefusal> CTimeDateProfileAnalysisPage::Save(bool) {
  double offset = 0;
  // The bounds themselves pass, so -24 and 24 are accepted. The offset waits in a local until the
  // date format is accepted too, so a refusal of either edit changes no member.
  if (auto refusal = ReadNumber(Text(kIdTimeOffset), -24, 24, kIdTimeOffset, offset)) {
    return refusal;
  }
  if (auto refusal = CheckDateFormat(Text(kIdDateFormat), kIdDateFormat)) return refusal;
  fTimeOffset = offset;
  iTimeZone = ChosenRadio(*this, kZoneRadios);
  iDateFormat = ChosenRadio(*this, kFormatRadios);
  stDateFormat = Text(kIdDateFormat);
  iFirstDayOfWeek = std::max(Find(kIdFirstDayOfWeek)->selection, 0);
  return std::nullopt;
}

// SetCheck has already updated the whole group when it calls this, so ApplyEnabling reads the new
// choice.
void CTimeDateProfileAnalysisPage::OnCommand(int id) {
  for (int radio : kZoneRadios) {
    if (id == radio) ApplyEnabling();
  }
  for (int radio : kFormatRadios) {
    if (id == radio) ApplyEnabling();
  }
}

void CTimeDateProfileAnalysisPage::ApplyEnabling() {
  Enable(kIdTimeOffset, Checked(kIdZoneCustom));
  Enable(kIdDateFormat, Checked(kIdFormatCustom));
}

// The pages hold working copies, so a cancelled sheet leaves settings untouched whatever was
// typed. A field added to a page needs a line in both copy blocks, or its edits are lost.
bool EditProfileAnalysisSettings(IPageHost& host, AnalysisSettings& settings) {
  CFileProfileAnalysisPage files(host);
  files.iShowFileQueryParameters = settings.iShowFileQueryParameters;
  files.stFileQueryParameters = settings.stFileQueryParameters;
  files.iFileNamesCase = settings.iFileNamesCase;
  files.bConvertFileQueriesToLowerCase = settings.bConvertFileQueriesToLowerCase;
  CProcessingProfileAnalysisPage processing(host);
  processing.iCountSpidersAsVisitors = settings.iCountSpidersAsVisitors;
  processing.iHostsReport = settings.iHostsReport;
  CTimeDateProfileAnalysisPage timeDate(host);
  timeDate.fTimeOffset = settings.fTimeOffset;
  timeDate.iTimeZone = settings.iTimeZone;
  timeDate.iDateFormat = settings.iDateFormat;
  timeDate.stDateFormat = settings.stDateFormat;
  timeDate.iFirstDayOfWeek = settings.iFirstDayOfWeek;

  CSheetModel sheet(kAnalysisSettingsCaption, CSheetModel::Mode::Tabs, false);
  sheet.AddPage("Files", files);
  sheet.AddPage("Processing", processing);
  sheet.AddPage("Date & Time", timeDate);
  if (!host.RunSheet(sheet)) return false;

  settings.iShowFileQueryParameters = files.iShowFileQueryParameters;
  // The one value altered on the way back: " id page " is stored as "id page". Save refuses blank
  // text in modes 2 and 4, so the result is not empty there.
  settings.stFileQueryParameters = TrimCopy(files.stFileQueryParameters);
  settings.iFileNamesCase = files.iFileNamesCase;
  settings.bConvertFileQueriesToLowerCase = files.bConvertFileQueriesToLowerCase;
  settings.iCountSpidersAsVisitors = processing.iCountSpidersAsVisitors;
  settings.iHostsReport = processing.iHostsReport;
  settings.fTimeOffset = timeDate.fTimeOffset;
  settings.iTimeZone = timeDate.iTimeZone;
  settings.iDateFormat = timeDate.iDateFormat;
  settings.stDateFormat = timeDate.stDateFormat;
  settings.iFirstDayOfWeek = timeDate.iFirstDayOfWeek;
  return true;
}

}  // namespace qvx
