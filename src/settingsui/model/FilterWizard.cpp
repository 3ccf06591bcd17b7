/*
 * Moves a filter between a CFilter and the controls of a two-page wizard. FillFrom copies the
 * filter into the pages' public members, Load puts those members into the controls, Save reads the
 * controls back, and Build makes a fresh CFilter from the members once the sheet has been
 * accepted. The value page is given a pointer to the first page, which tells it the chosen field
 * and include state. In the two multiple modes the type page edits each criterion by running the
 * second wizard, nested, on the same host.
 */
#include "settingsui/model/FilterWizard.h"

#include <utility>

#include "foundation/text/TextUtils.h"
#include "settingsui/model/ElementListPage.h"

namespace qvx {

namespace {

constexpr char kHelpTopic[] = "creating_filters.htm";
constexpr char kHitHeading[] = "The following criteria allow filtering hits (log entries):";
constexpr char kFiltersCaption[] = "Filters";

// A criterion's line: its description without the include or exclude prefix.
std::string Describe(const CFilter& criterion) { return criterion.GetDescription(false); }

// The sheet of a two-page filter or criterion wizard; the first page sets its own buttons.
void AddWizardPages(CSheetModel& sheet, CFilterFieldPage& first, const char* firstTitle,
                    CFilterPage& value) {
  // The page reaches its sheet through this pointer alone; while it is null, SetWizardButtons does
  // nothing.
  first.SetSheet(&sheet);
  sheet.AddPage(firstTitle, first, CSheetModel::kNext);
  sheet.AddPage("Filter", value, CSheetModel::kBack | CSheetModel::kFinish);
}

// The value page's members from a single filter or criterion.
void FillValuePage(CFilterPage& page, const CFilter& filter) {
  // The value page has a fieldType of its own, apart from the first page's, so loading a filter
  // has to set both.
  page.fieldType = filter.Filter;
  page.value = filter.Mask;
  page.caseSensitive = filter.CaseSensitive;
  page.includeQuery = filter.IncludeQuery;
  page.includeVersion = filter.IncludeVersion;
  page.searchType = filter.SearchResultType;
}

// A single test from the value page's members.
void TakeValuePage(const CFilterPage& page, CFilter& filter) {
  // Only the outer blanks go: " /a b.htm " becomes "/a b.htm". The filter's type is not taken
  // here; both Build methods set it from the first page.
  filter.Mask = TrimCopy(page.value);
  filter.CaseSensitive = page.caseSensitive;
  filter.IncludeQuery = page.includeQuery;
  filter.IncludeVersion = page.includeVersion;
  filter.SearchResultType = page.searchType;
}

}  // namespace

// Field radios

CFilterFieldPage::CFilterFieldPage(IPageHost& host) : CPageModel(host, kHelpTopic) {}

void CFilterFieldPage::AddFieldRadios(const char* visitorHeading) {
  AddControl(kIdHitHeading, ControlKind::Label).text = kHitHeading;
  // Two passes over the same table put the hit rows before the visitor rows whatever the table's
  // order, with the visitor heading between them.
  for (bool visitors : {false, true}) {
    if (visitors) AddControl(kIdVisitorHeading, ControlKind::Label).text = visitorHeading;
    for (const FilterFieldRow& row : FilterFieldRows()) {
      if (IsVisitorLevelFilterType(row.type) == visitors) {
        AddRadio(row.radioId, row.label, kRadioGroup);
      }
    }
  }
}

void CFilterFieldPage::ShowFieldRadios(bool hits, bool visitors) {
  Show(kIdHitHeading, hits);
  Show(kIdVisitorHeading, visitors);
  for (const FilterFieldRow& row : FilterFieldRows()) {
    Show(row.radioId, IsVisitorLevelFilterType(row.type) ? visitors : hits);
    // Hidden radios are checked too. In a multiple mode no row is shown, yet the radio of
    // fieldType stays checked, so the CheckedFieldType call in Save still finds the field.
    SetChecked(row.radioId, row.type == fieldType);
  }
}

int32_t CFilterFieldPage::CheckedFieldType() const {
  for (const FilterFieldRow& row : FilterFieldRows()) {
    if (Checked(row.radioId)) return row.type;
  }
  return -1;
}

void CFilterFieldPage::SetWizardButtons(int buttons) {
  if (m_sheet != nullptr) m_sheet->SetWizardButtons(*this, buttons);
}

int CFilterFieldPage::FieldButtons() const {
  return CheckedFieldType() >= 0 ? CSheetModel::kNext : 0;
}

// CFilterTypePage overrides this without calling it and gets the same effect from its own
// UpdateButtons.
void CFilterFieldPage::OnCommand(int id) {
  if (FindFilterFieldByRadio(id) != nullptr) SetWizardButtons(FieldButtons());
}

// Filter Type

CFilterTypePage::CFilterTypePage(IPageHost& host, const FilterValueLists& lists)
    : CFilterFieldPage(host), m_lists(lists) {
  // Include and exclude use group 1 and the fields use kRadioGroup, which is 2, so the two choices
  // stay independent.
  AddRadio(kIdInclude, "Include filter", 1);
  AddRadio(kIdExclude, "Exclude filter", 1);
  // The order of the entries must match the mode constants: Load uses mode as the selection, and
  // OnEntryChosen takes the selection as the mode.
  AddControl(kIdMode, ControlKind::DropList).entries = {"Single", "Multiple (Hits)",
                                                        "Multiple (Visitors)"};
  AddFieldRadios("You can also filter visitors for deep research: ");
  AddControl(kIdListLabel, ControlKind::Label);
  // UpdateButtons and FillList use m_list without a null check, so it must exist before Load or an
  // event handler runs.
  m_list = std::make_unique<CEditableCheckList<CFilter>>(AddControl(kIdList, ControlKind::List),
                                                         true);
  AddControl(kIdAdd, ControlKind::Button, "Add...");
  AddControl(kIdEdit, ControlKind::Button, "Edit...");
  AddControl(kIdDelete, ControlKind::Button, "Delete");
  AddControl(kIdMore, ControlKind::MenuButton, "More").menu = CheckListMenu193();
  AddControl(kIdDescriptionOn, ControlKind::Check, "Filter description:");
  AddEdit(kIdDescription, "");
}

CFilterTypePage::~CFilterTypePage() = default;

// Single mode also yields hitCriteria, so callers test for a multiple mode first.
std::vector<CFilter>& CFilterTypePage::ModeCriteria() {
  return mode == kFilterVisitGroup ? visitorCriteria : hitCriteria;
}

void CFilterTypePage::Load() {
  SetChecked(kIdInclude, include == 0);
  SetChecked(kIdExclude, include == 1);
  // FillFrom copies the mode unchecked, so a value outside the three modes is turned into single
  // here, before it is used as a selection or by ApplyMode.
  if (mode < kFilterSingle || mode > kFilterVisitGroup) mode = kFilterSingle;
  Control(kIdMode).selection = mode;
  SetText(kIdDescription, description);
  SetChecked(kIdDescriptionOn, descriptionOn);
  ApplyMode();
  if (mode != kFilterSingle) FillList();
  Enable(kIdDescription, descriptionOn);
}

void CFilterTypePage::ApplyMode() {
  const bool single = mode == kFilterSingle;
  ShowFieldRadios(single, single);
  for (int id : {kIdListLabel, kIdList, kIdAdd, kIdEdit, kIdDelete, kIdMore, kIdDescriptionOn,
                 kIdDescription}) {
    Show(id, !single);
  }
  if (!single) {
    SetText(kIdListLabel, std::string("You can specify multiple ") +
                              (mode == kFilterHitGroup ? "hit" : "visitor") +
                              " filter criteria:");
  }
  UpdateButtons();
}

void CFilterTypePage::FillList() {
  m_list->Clear();
  for (const CFilter& criterion : ModeCriteria()) {
    m_list->Add(criterion.GetDescription(false), criterion.Enabled, criterion);
  }
  // Takes the criteria back from the list, so that the member follows the order in which the list
  // holds them.
  ModeCriteria() = m_list->Elements();
  Control(kIdList).selection = m_list->Size() > 0 ? 0 : -1;
  UpdateButtons();
}

// A tick lives in the list line, not in the element, so it is copied into Enabled here. The target
// vector depends on mode, which therefore must still be the mode the list was filled for.
void CFilterTypePage::StoreChecks() {
  std::vector<CFilter> criteria = m_list->Elements();
  for (std::size_t i = 0; i < criteria.size(); ++i) criteria[i].Enabled = m_list->IsChecked(i);
  ModeCriteria() = std::move(criteria);
}

void CFilterTypePage::UpdateButtons() {
  for (int id : {kIdEdit, kIdDelete, kIdMore}) Enable(id, m_list->HasSelection());
  // In a multiple mode this page is the last one, as the value page's members are not used, so
  // Finish takes the place of Next.
  SetWizardButtons(mode == kFilterSingle ? FieldButtons() : CSheetModel::kFinish);
}

std::optional<PageRefusal> CFilterTypePage::Save(bool) {
  if (mode != kFilterSingle) {
    // The ticks must be stored first because the test below reads Enabled. With three criteria and
    // no tick, all three become disabled and the page refuses to close.
    StoreChecks();
    bool anyChecked = false;
    for (const CFilter& criterion : ModeCriteria()) anyChecked = anyChecked || criterion.Enabled;
    if (!anyChecked) return Refuse("Please specify at least one filter criteria", kIdList);
    if (Checked(kIdDescriptionOn) && TrimCopy(Text(kIdDescription)).empty()) {
      return Refuse("Please enter filter description", kIdDescription);
    }
  }
  descriptionOn = Checked(kIdDescriptionOn);
  description = Text(kIdDescription);
  include = Checked(kIdExclude) ? 1 : 0;
  fieldType = CheckedFieldType();
  return std::nullopt;
}

// The criterion is replaced only after the sheet is accepted, so cancelling leaves it as it was.
// Its Enabled need not survive the rebuild, since StoreChecks sets it from the line's tick.
bool CFilterTypePage::EditCriterion(CFilter& criterion, bool adding) {
  CFilterCriteriaWizard wizard(Host(), m_lists, adding ? kNewCriteriaCaption : kEditCriteriaCaption,
                               mode);
  if (!adding) wizard.FillFrom(criterion);
  if (!Host().RunSheet(wizard.Sheet())) return false;
  criterion = wizard.Build();
  return true;
}

void CFilterTypePage::OnCommand(int id) {
  if (id == kIdDescriptionOn) Enable(kIdDescription, Checked(kIdDescriptionOn));
  if (mode != kFilterSingle) {
    RunElementListCommand(
        id, *m_list, Host(), kFiltersCaption, "Delete the criteria?",
        [this](CFilter& criterion, bool adding) { return EditCriterion(criterion, adding); },
        Describe);
  }
  // Runs last, because a list command can change the selection and a field radio decides whether
  // Next is offered.
  UpdateButtons();
}

void CFilterTypePage::OnEntryChosen(int id) {
  if (id != kIdMode) return;
  const int chosen = Find(kIdMode)->selection;
  if (chosen == mode || chosen < kFilterSingle || chosen > kFilterVisitGroup) return;
  // Must come before mode changes. Going from 1 to 2 with hit criteria A and B listed saves them
  // to hitCriteria, then refills the list from visitorCriteria; the other order would overwrite
  // the visitor criteria with A and B.
  if (mode != kFilterSingle) StoreChecks();
  mode = chosen;
  ApplyMode();
  if (mode != kFilterSingle) FillList();
}

void CFilterTypePage::OnLineSelected(int id) {
  if (id == kIdList) UpdateButtons();
}

void CFilterTypePage::OnLineDoubleClicked(int id, int) {
  if (id == kIdList) OnCommand(kIdEdit);
}

// Filter Criteria

CFilterCriteriaPage::CFilterCriteriaPage(IPageHost& host) : CFilterFieldPage(host) {
  AddFieldRadios("The following criteria allow filtering visitors:");
}

void CFilterCriteriaPage::Load() {
  // A new criterion starts as kFilterFile, whose radio is hidden for visitors. Moving to the first
  // visitor field before the radios are set keeps the checked one visible.
  if (mode == kFilterVisitGroup && fieldType < kFilterVisitorFile) fieldType = kFilterVisitorFile;
  ShowFieldRadios(mode != kFilterVisitGroup, mode == kFilterVisitGroup);
  SetWizardButtons(FieldButtons());
}

std::optional<PageRefusal> CFilterCriteriaPage::Save(bool) {
  fieldType = CheckedFieldType();
  return std::nullopt;
}

// The wizards

CFilterWizard::CFilterWizard(IPageHost& host, const FilterValueLists& lists, std::string caption)
    : m_type(host, lists),
      m_value(host, lists, &m_type),
      m_sheet(std::move(caption), CSheetModel::Mode::Wizard, true) {
  // Both members start at -1, with which Load would check no radio. FillFrom replaces these values
  // for an existing filter.
  m_type.fieldType = kFilterFile;
  m_type.include = 0;
  AddWizardPages(m_sheet, m_type, "Filter Type", m_value);
}

void CFilterWizard::FillFrom(const CFilter& filter) {
  m_type.fieldType = filter.Filter;
  m_type.include = filter.FilterType == 0 ? 0 : 1;
  m_type.mode = filter.FilterCriteria;
  m_type.descriptionOn = !filter.FilterName.empty();
  m_type.description = filter.FilterName;
  // Only the list of the filter's own mode is filled; switching to the other multiple mode in the
  // wizard starts with an empty list.
  if (filter.FilterCriteria == kFilterHitGroup) m_type.hitCriteria = filter.Criteria;
  if (filter.FilterCriteria == kFilterVisitGroup) m_type.visitorCriteria = filter.Criteria;
  FillValuePage(m_value, filter);
}

CFilter CFilterWizard::Build() const {
  CFilter filter;
  if (m_type.fieldType >= 0) filter.Filter = m_type.fieldType;
  filter.FilterType = m_type.include == 1 ? 1 : 0;
  filter.FilterCriteria = m_type.mode;
  if (m_type.mode == kFilterSingle) {
    TakeValuePage(m_value, filter);
  } else {
    // Only the chosen mode's list is kept: with two hit and three visitor criteria entered and
    // mode 2 chosen, the filter gets the three.
    filter.Criteria = m_type.mode == kFilterHitGroup ? m_type.hitCriteria : m_type.visitorCriteria;
    if (m_type.descriptionOn) filter.FilterName = TrimCopy(m_type.description);
  }
  return filter;
}

CFilterCriteriaWizard::CFilterCriteriaWizard(IPageHost& host, const FilterValueLists& lists,
                                             std::string caption, int32_t mode)
    : m_criteria(host),
      m_value(host, lists, &m_criteria),
      m_sheet(std::move(caption), CSheetModel::Mode::Wizard, true) {
  m_criteria.mode = mode;
  m_criteria.fieldType = kFilterFile;
  AddWizardPages(m_sheet, m_criteria, "Filter Criteria", m_value);
}

void CFilterCriteriaWizard::FillFrom(const CFilter& criterion) {
  m_criteria.fieldType = criterion.Filter;
  FillValuePage(m_value, criterion);
}

CFilter CFilterCriteriaWizard::Build() const {
  // Neither FilterType nor FilterCriteria is set below, so a single include criterion depends on
  // the defaults of CFilter.
  CFilter criterion;
  if (m_criteria.fieldType >= 0) criterion.Filter = m_criteria.fieldType;
  TakeValuePage(m_value, criterion);
  return criterion;
}

}  // namespace qvx
