/*
 * Edits one custom report table through a four-page sheet, working on copies so that the table
 * changes only when CopyOut runs. The sheet's constructor copies the table into the page members;
 * a page's Load moves its members into controls, and Save checks the controls before moving them
 * back. Sub-pages opened from buttons edit a further copy, taken over when RunSubPage returns
 * true. On the Data page each list depends on the one before it, from main data through group and
 * columns to base column, and its Save recomputes the flags that decide which charts may be made.
 */
#include "settingsui/model/CustomTablePages.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/TextUtils.h"
#include "tables/DataTypes.h"

namespace qvx {

namespace {

constexpr char kGeneralHelp[] = "custom_tables_and_charts.htm#general";
constexpr char kChartsHelp[] = "custom_tables_and_charts.htm#charts";

// Group data whose field has options of its own ("Custom..." beside "Group by:").
constexpr uint64_t kGroupFieldOptionTypes = kVisitorTotalDataTypes | kVisitorReferrerDataTypes;

// The data types of set (every type for all bits), sorted by name in byte order.
std::vector<const DataTypeRow*> TypesByName(uint64_t set) {
  std::vector<const DataTypeRow*> rows;
  for (const DataTypeRow& row : DataTypeTable()) {
    // A row qualifies only if all the bits of its code are in set; sharing some of them is not
    // enough. Code 0 would pass that test for any set, so it is excluded by hand.
    if (row.code != 0 && (row.code & set) == row.code) rows.push_back(&row);
  }
  // strcmp orders by byte value, so upper-case letters come before lower-case ones: "Z" sorts
  // ahead of "a".
  std::sort(rows.begin(), rows.end(), [](const DataTypeRow* a, const DataTypeRow* b) {
    return std::strcmp(a->name, b->name) < 0;
  });
  return rows;
}

// Position of code in a list that runs parallel to a control's entries, or -1, which the controls
// use for "nothing selected".
int IndexOf(const std::vector<uint64_t>& codes, uint64_t code) {
  const auto it = std::find(codes.begin(), codes.end(), code);
  return it == codes.end() ? -1 : static_cast<int>(it - codes.begin());
}

}  // namespace

// Works out which charts a table may have. Any grouping clears all three flags. Replacement also
// needs activity by date and at least one of the field's two replacement options; without them an
// ungrouped table is still allowed charts, but replacement stays false.
ChartFlags ChartFlagsOf(uint64_t mainData, uint64_t groupData, const FieldOptions& mainField) {
  ChartFlags flags;
  flags.allowed = groupData == 0;
  flags.activity = groupData == 0 && IsActivityDataType(mainData);
  flags.replacement = groupData == 0 && mainData == kDataActivityByDate &&
                      (mainField.activityReplacement || mainField.activityReplacementDynamic);
  return flags;
}

// General

CGeneralCustomTablePage::CGeneralCustomTablePage(IPageHost& host, const TableDefinitionList& tables)
    : CPageModel(host, kGeneralHelp) {
  AddEdit(kIdTitle, "Table name:");
  ControlState& category = AddEdit(kIdCategory, "Category:");
  // The category is a combo: the entries are offered, any text may be typed.
  category.entries.push_back("Custom");
  for (const CCustomReportTable& table : tables) {
    // Only ordinary tables contribute categories; Save demands none from a special table, so its
    // category may be empty.
    if (table.iTableType != kTableOrdinary) continue;
    const bool known = std::any_of(
        category.entries.begin(), category.entries.end(),
        [&](const std::string& entry) { return StrICmpAscii(entry, table.Category) == 0; });
    // The comparison ignores ASCII case and the first spelling wins: after "Custom", a table filed
    // under "custom" adds no entry.
    if (!known) category.entries.push_back(table.Category);
  }
  AddEdit(kIdSection, "Section:");
  AddControl(kIdNote, ControlKind::Label).text =
      "Category and section are shown in the report contents.";
  AddControl(kIdSpecialType, ControlKind::Check, "Special table type:");
  // The order is tied to iTableType, which is the entry's index plus 1: "Tracked files" is 1 and
  // "Goals" is 2. Reordering the entries would change the meaning of stored tables.
  AddControl(kIdTypeList, ControlKind::DropList).entries = {"Tracked files", "Goals"};
  AddControl(kIdCustomAnalysis, ControlKind::Check, "Custom analysis settings");
  AddControl(kIdCustomize, ControlKind::Button, "Customize...");
  AddControl(kIdTranslate, ControlKind::Check, "Translate table and charts (if required)");
  AddControl(kIdBlockUpdates, ControlKind::Check, "Block table updates");
  AddControl(kIdVisibleByDefault, ControlKind::Check, "Visible by default");
  Show(kIdVisibleByDefault, false);
}

void CGeneralCustomTablePage::Load() {
  SetText(kIdTitle, Title);
  SetText(kIdCategory, Category);
  SetText(kIdSection, Section);
  SetChecked(kIdSpecialType, iTableType != kTableOrdinary);
  // Type 2 selects entry 1. An ordinary table gets entry 0, so that a choice is already there if
  // the user ticks the special type box.
  Control(kIdTypeList).selection = iTableType != kTableOrdinary ? iTableType - 1 : 0;
  SetChecked(kIdCustomAnalysis, bCustomAnalysisSettings);
  SetChecked(kIdTranslate, Translate);
  SetChecked(kIdBlockUpdates, BlockUpdates);
  ApplyEnabling();
}

// Derives the enabled state from the check boxes alone, so it can be run again after any change. A
// special table has its category, section and analysis check box greyed.
void CGeneralCustomTablePage::ApplyEnabling() {
  const bool special = Checked(kIdSpecialType);
  Enable(kIdTypeList, special);
  for (int id : {kIdCategory, kIdSection, kIdNote, kIdCustomAnalysis}) Enable(id, !special);
  Enable(kIdCustomize, Checked(kIdCustomAnalysis));
}

void CGeneralCustomTablePage::OnEntryChosen(int) { ApplyEnabling(); }

void CGeneralCustomTablePage::OnCommand(int id) {
  if (id == kIdCustomize) {
    // The sub-page works on its own two flags, so cancelling it leaves this page's values alone.
    // Accepted values go straight into the members and do not wait for this page's Save.
    CAnalysisCustomTablePage page(Host());
    page.bExcludeFailedRequests = bExcludeFailedRequests;
    page.bExcludeRequestsFromSpiders = bExcludeRequestsFromSpiders;
    if (Host().RunSubPage(page, "Analysis Settings")) {
      bExcludeFailedRequests = page.bExcludeFailedRequests;
      bExcludeRequestsFromSpiders = page.bExcludeRequestsFromSpiders;
    }
  }
  ApplyEnabling();
}

// Makes all its checks before the first assignment, so a refusal leaves the members as they were.
std::optional<PageRefusal> CGeneralCustomTablePage::Save(bool) {
  const std::string title = TrimCopy(Text(kIdTitle));
  const std::string category = TrimCopy(Text(kIdCategory));
  const std::string section = TrimCopy(Text(kIdSection));
  const bool special = Checked(kIdSpecialType);
  if (title.empty()) return Refuse("Please enter table title", kIdTitle);
  // Category and section are disabled for a special table, so the user could not fill them in and
  // blanks must be accepted.
  if (!special) {
    if (category.empty()) return Refuse("Please enter table category", kIdCategory);
    if (section.empty()) return Refuse("Please enter table section", kIdSection);
  }
  Title = title;
  Category = category;
  Section = section;
  // Selection 1 with the box ticked gives type 2. A selection of -1 counts as 0 and gives type 1,
  // so a ticked box can't end up stored as -1 + 1 = 0.
  iTableType = special ? 1 + std::max(0, Control(kIdTypeList).selection) : kTableOrdinary;
  bCustomAnalysisSettings = Checked(kIdCustomAnalysis);
  Translate = Checked(kIdTranslate);
  BlockUpdates = Checked(kIdBlockUpdates);
  return std::nullopt;
}

// Analysis Settings

CAnalysisCustomTablePage::CAnalysisCustomTablePage(IPageHost& host)
    : CPageModel(host, kGeneralHelp) {
  AddControl(kIdExcludeFailed, ControlKind::Check, "Exclude failed requests");
  AddControl(kIdExcludeSpiders, ControlKind::Check,
             "Exclude requests from spiders (if not counted as visitors)");
}

void CAnalysisCustomTablePage::Load() {
  SetChecked(kIdExcludeFailed, bExcludeFailedRequests);
  SetChecked(kIdExcludeSpiders, bExcludeRequestsFromSpiders);
}

std::optional<PageRefusal> CAnalysisCustomTablePage::Save(bool) {
  bExcludeFailedRequests = Checked(kIdExcludeFailed);
  bExcludeRequestsFromSpiders = Checked(kIdExcludeSpiders);
  return std::nullopt;
}

// Data

CDataCustomTablePage::CDataCustomTablePage(IPageHost& host)
    : CPageModel(host, "custom_tables_and_charts.htm#data") {
  AddControl(kIdMainData, ControlKind::DropList, "Main data:");
  AddControl(kIdMainCustom, ControlKind::Button, "Custom...");
  AddControl(kIdGroupData, ControlKind::DropList, "Group by:");
  AddControl(kIdGroupCustom, ControlKind::Button, "Custom...");
  AddControl(kIdColumns, ControlKind::List, "Columns:");
  AddControl(kIdBaseColumn, ControlKind::DropList, "Base column:");
  AddControl(kIdSortOrder, ControlKind::DropList, "Sort order:").entries = {"Descending",
                                                                            "Ascending"};
}

// Code of the selected main data, or 0 when nothing is selected. Indexing is valid only while
// m_mainCodes runs parallel to the control's entries, so the two must be filled together.
uint64_t CDataCustomTablePage::ChosenMain() const {
  const int at = Find(kIdMainData)->selection;
  return at < 0 ? 0 : m_mainCodes[static_cast<std::size_t>(at)];
}

// Returns 0 both for no selection and for "None", whose code in m_groupCodes is 0.
uint64_t CDataCustomTablePage::ChosenGroup() const {
  const int at = Find(kIdGroupData)->selection;
  return at < 0 ? 0 : m_groupCodes[static_cast<std::size_t>(at)];
}

// Combines the codes of the ticked lines into one mask. Line i belongs to m_columnCodes[i], a
// pairing FillColumns sets up.
uint64_t CDataCustomTablePage::CheckedColumns() const {
  uint64_t mask = 0;
  const ControlState& list = *Find(kIdColumns);
  for (std::size_t i = 0; i < list.lines.size(); ++i) {
    if (list.lines[i].check == 1) mask |= m_columnCodes[i];
  }
  return mask;
}

// The order of the fills matters: groups are filtered by the chosen main data, columns by main
// data and group, and base columns by the ticked columns.
void CDataCustomTablePage::Load() {
  ControlState& main = Control(kIdMainData);
  main.entries.clear();
  m_mainCodes.clear();
  for (const DataTypeRow* row : TypesByName(~uint64_t{0})) {
    main.entries.push_back(row->name);
    m_mainCodes.push_back(row->code);
  }
  // A stored code that has no row leaves the selection at -1, and Save then refuses until a type
  // is chosen.
  main.selection = IndexOf(m_mainCodes, MainData);
  FillGroups(GroupData);
  FillColumns(Columns);
  FillBaseColumns(DefaultSort);
  Control(kIdSortOrder).selection = SortOrder == 1 ? 1 : 0;
  ApplyEnabling();
}

// Rebuilds the group list for the chosen main data and reselects keep if it is still allowed. With
// no main data chosen, every type is offered.
void CDataCustomTablePage::FillGroups(uint64_t keep) {
  const uint64_t main = ChosenMain();
  const uint64_t allowed = main != 0 ? GetAllowedGroupData(main) : ~uint64_t{0};
  ControlState& group = Control(kIdGroupData);
  group.entries = {"None"};
  m_groupCodes = {0};
  for (const DataTypeRow* row : TypesByName(allowed)) {
    group.entries.push_back(row->name);
    m_groupCodes.push_back(row->code);
  }
  // "None" sits at index 0, so a keep that is no longer offered turns from -1 into 0, meaning no
  // grouping.
  group.selection = std::max(0, IndexOf(m_groupCodes, keep));
}

// Rebuilds the column list for the chosen main data and group, ticking the offered columns found
// in checked. Ticks for columns no longer offered are lost. The offered mask is remembered so that
// GroupChanged can tell whether a rebuild is needed.
void CDataCustomTablePage::FillColumns(uint64_t checked) {
  m_offered = GetAllowedColumns(ChosenMain(), ChosenGroup());
  ControlState& list = Control(kIdColumns);
  list.lines.clear();
  list.selection = -1;
  m_columnCodes.clear();
  for (const ColumnRow& row : ColumnTable()) {
    if (row.code == 0 || (row.code & m_offered) != row.code) continue;
    list.lines.push_back(ControlLine{row.name, (row.code & checked) != 0 ? 1 : 0});
    m_columnCodes.push_back(row.code);
  }
}

// Offers the ticked columns as base column, so it must run after every change to the columns or
// their ticks.
void CDataCustomTablePage::FillBaseColumns(uint64_t keep) {
  ControlState& base = Control(kIdBaseColumn);
  base.entries.clear();
  m_baseCodes.clear();
  const ControlState& list = *Find(kIdColumns);
  for (std::size_t i = 0; i < list.lines.size(); ++i) {
    const uint64_t code = m_columnCodes[i];
    // These two columns can be shown in the table but not chosen as its base.
    if (list.lines[i].check != 1 || code == kColCountry || code == kColPercentOfVisitors) continue;
    base.entries.push_back(list.lines[i].text);
    m_baseCodes.push_back(code);
  }
  // If keep was just unticked it is not found and the selection becomes -1; Save then asks for a
  // base column instead of silently picking another.
  base.selection = IndexOf(m_baseCodes, keep);
}

static uint64_t BaseColumnOf(const ControlState& base, const std::vector<uint64_t>& codes) {
  return base.selection < 0 ? 0 : codes[static_cast<std::size_t>(base.selection)];
}

// Refreshes what depends on main data and group. If the offered columns are the same as before,
// the lists are left untouched; otherwise ticks and base column are carried over as far as the new
// set contains them.
void CDataCustomTablePage::GroupChanged() {
  if (GetAllowedColumns(ChosenMain(), ChosenGroup()) != m_offered) {
    const uint64_t base = BaseColumnOf(*Find(kIdBaseColumn), m_baseCodes);
    // CheckedColumns is evaluated before FillColumns clears the lines, so the old ticks are read
    // in time.
    FillColumns(CheckedColumns());
    FillBaseColumns(base);
  }
  ApplyEnabling();
}

void CDataCustomTablePage::ApplyEnabling() {
  const uint64_t main = ChosenMain();
  const uint64_t group = ChosenGroup();
  // The button needs a group whose bits all lie within kGroupFieldOptionTypes, or goals as main
  // data with any group at all.
  Enable(kIdGroupCustom, (group != 0 && (group & kGroupFieldOptionTypes) == group) ||
                             (main == kDataGoal && group != 0));
  // The sort order is fixed for activity data that is ungrouped or grouped by another activity
  // type.
  Enable(kIdSortOrder, !(IsActivityDataType(main) && (group == 0 || IsActivityDataType(group))));
}

void CDataCustomTablePage::OnEntryChosen(int id) {
  if (id == kIdMainData) {
    // New main data may rule out the chosen group. GroupChanged must run even when the group
    // survives, because the offered columns depend on main data too.
    FillGroups(ChosenGroup());
    GroupChanged();
  } else if (id == kIdGroupData) {
    GroupChanged();
  }
}

void CDataCustomTablePage::OnLineToggled(int id, int) {
  // The current base is read as an argument before the list is refilled, so it stays selected
  // unless its own column was unticked.
  if (id == kIdColumns) FillBaseColumns(BaseColumnOf(*Find(kIdBaseColumn), m_baseCodes));
}

void CDataCustomTablePage::OnCommand(int id) {
  if (id == kIdMainCustom) EditField(false);
  if (id == kIdGroupCustom) EditField(true);
}

// Opens the options of the main or the group field. The choices come from the controls, not from
// MainData and GroupData, which hold the old values until Save.
void CDataCustomTablePage::EditField(bool groupField) {
  const uint64_t main = ChosenMain();
  const uint64_t group = ChosenGroup();
  const uint32_t groups = FieldGroupsShown(groupField, main, group);
  FieldOptions& target = groupField ? groupOptions : mainOptions;
  FieldOptions values;
  CopyFieldOptions(target, values, groups);
  CFieldCustomTablePage page(Host(), groups, groupField ? group : main, values);
  // Only the option groups shown are copied back, so options the sub-page did not offer keep their
  // values in target.
  if (Host().RunSubPage(page, kFieldSettingsCaption))
    CopyFieldOptions(page.options, target, groups);
}

// Refuses in the order main data, columns, base column, and assigns nothing until all three are
// there.
std::optional<PageRefusal> CDataCustomTablePage::Save(bool) {
  const uint64_t main = ChosenMain();
  const uint64_t columns = CheckedColumns();
  const uint64_t base = BaseColumnOf(*Find(kIdBaseColumn), m_baseCodes);
  if (main == 0) return Refuse("Please choose table data", kIdMainData);
  if (columns == 0) return Refuse("Please select at least one column", kIdColumns);
  if (base == 0) return Refuse("Please choose base column", kIdBaseColumn);
  MainData = main;
  GroupData = ChosenGroup();
  Columns = columns;
  DefaultSort = base;
  SortOrder = std::max(0, Find(kIdSortOrder)->selection);
  // Must follow the assignments above, since it reads the new MainData and GroupData, along with
  // any replacement option set through "Custom...".
  chartFlags = ChartFlagsOf(MainData, GroupData, mainOptions);
  return std::nullopt;
}

// Chart Names

CChartTitlesCustomTablePage::CChartTitlesCustomTablePage(IPageHost& host)
    : CPageModel(host, kChartsHelp) {
  AddControl(-1, ControlKind::Label).text =
      "You can specify names of weekly/monthly/yearly charts:";
  AddEdit(kIdWeekly, "Weekly:");
  AddEdit(kIdMonthly, "Monthly:");
  AddEdit(kIdYearly, "Yearly:");
}

void CChartTitlesCustomTablePage::Load() {
  SetText(kIdWeekly, WeeklyChartTitle);
  SetText(kIdMonthly, MonthlyChartTitle);
  SetText(kIdYearly, YearlyChartTitle);
}

std::optional<PageRefusal> CChartTitlesCustomTablePage::Save(bool) {
  const std::string weekly = TrimCopy(Text(kIdWeekly));
  const std::string monthly = TrimCopy(Text(kIdMonthly));
  const std::string yearly = TrimCopy(Text(kIdYearly));
  // All three names are required, and they are checked before any member changes.
  if (weekly.empty()) return Refuse("Please enter weekly table name", kIdWeekly);
  if (monthly.empty()) return Refuse("Please enter monthly table name", kIdMonthly);
  if (yearly.empty()) return Refuse("Please enter yearly table name", kIdYearly);
  WeeklyChartTitle = weekly;
  MonthlyChartTitle = monthly;
  YearlyChartTitle = yearly;
  return std::nullopt;
}

// Charts

CChartsCustomTablePage::CChartsCustomTablePage(IPageHost& host, const ChartFlags& flags)
    : CPageModel(host, kChartsHelp), m_flags(flags) {
  AddControl(kIdNote, ControlKind::Label);
  AddControl(kIdChart, ControlKind::Check, "Chart");
  AddEdit(kIdChartName, "Name:");
  AddControl(kIdChartType, ControlKind::DropList, "Type:").entries = {"Bar", "Pie"};
  AddControl(kIdDailyChart, ControlKind::Check, "Daily Chart");
  AddEdit(kIdDailyChartName, "Name:");
  AddControl(kIdMore, ControlKind::Button, "More...");
  AddControl(kIdHideTable, ControlKind::Check, "Show charts only (hide table)");
}

void CChartsCustomTablePage::Load() {
  const ChartFlags& f = m_flags;
  // Save makes the opposite move, storing the daily check box back into Chart. The two must be
  // changed together, or a table's chart would be lost on a round trip.
  if (f.allowed && f.replacement) {
    // Such a table has one chart, edited as its daily chart.
    SetChecked(kIdDailyChart, Chart);
    SetChecked(kIdChart, false);
  } else {
    SetChecked(kIdChart, Chart);
    SetChecked(kIdDailyChart, DailyChart);
  }
  SetText(kIdChartName, ChartTitle);
  // Any stored type other than 1 is shown as entry 0, "Bar".
  Control(kIdChartType).selection = ChartType == 1 ? 1 : 0;
  SetText(kIdDailyChartName, DailyChartTitle);
  SetChecked(kIdHideTable, HideTable);
  SetText(kIdNote, !f.allowed ? "Charts cannot be created as data grouping is used."
                   : f.activity && !f.replacement
                       ? "Daily chart cannot be created as activity data is selected."
                       : "You can create charts based on data from the table.");
  ApplyEnabling();
}

// Grouped data disables everything here. Ungrouped activity data offers the chart with its type
// locked and no daily chart; with replacement it is the reverse, only the daily chart being
// offered.
void CChartsCustomTablePage::ApplyEnabling() {
  const ChartFlags& f = m_flags;
  const bool chartOffered = f.allowed && !f.replacement;
  const bool dailyOffered = f.allowed && (!f.activity || f.replacement);
  Enable(kIdChart, chartOffered);
  Enable(kIdChartName, chartOffered && Checked(kIdChart));
  Enable(kIdChartType, chartOffered && Checked(kIdChart) && !f.activity);
  Enable(kIdDailyChart, dailyOffered);
  Enable(kIdDailyChartName, dailyOffered && Checked(kIdDailyChart));
  Enable(kIdMore, dailyOffered && Checked(kIdDailyChart));
  Enable(kIdHideTable, f.allowed);
}

void CChartsCustomTablePage::OnCommand(int id) {
  if (id == kIdMore) {
    // The weekly, monthly and yearly names live in this page's members with no controls here, so
    // Save does not touch them; they change only through this sub-page.
    CChartTitlesCustomTablePage page(Host());
    page.WeeklyChartTitle = WeeklyChartTitle;
    page.MonthlyChartTitle = MonthlyChartTitle;
    page.YearlyChartTitle = YearlyChartTitle;
    if (Host().RunSubPage(page, "Chart Names")) {
      WeeklyChartTitle = page.WeeklyChartTitle;
      MonthlyChartTitle = page.MonthlyChartTitle;
      YearlyChartTitle = page.YearlyChartTitle;
    }
  }
  ApplyEnabling();
}

std::optional<PageRefusal> CChartsCustomTablePage::Save(bool) {
  const ChartFlags& f = m_flags;
  bool chart = Checked(kIdChart);
  bool daily = Checked(kIdDailyChart);
  bool hide = Checked(kIdHideTable);
  const std::string chartTitle = Text(kIdChartName);
  const std::string dailyTitle = Text(kIdDailyChartName);
  // Activity data has at most one chart. With replacement the daily box stands for it and is moved
  // into chart; otherwise a leftover daily tick is dropped.
  if (f.replacement) {
    chart = daily;
    daily = false;
  } else if (f.activity) {
    daily = false;
  }
  if (f.allowed) {
    if (chart && TrimCopy(chartTitle).empty()) {
      return Refuse("Please enter chart name", kIdChartName);
    }
    if (daily && TrimCopy(dailyTitle).empty()) {
      return Refuse("Please enter daily chart name", kIdDailyChartName);
    }
    // Hiding the table with no chart ticked would leave nothing to show.
    if (!chart && !daily && hide) {
      return Refuse("Please check at least one chart or disable the table hiding",
                    PageRefusal::kNoFocus);
    }
  } else {
    // Grouped data can't have charts, so leftover ticks are cleared instead of refused. The names
    // are still stored below.
    chart = daily = hide = false;
  }
  Chart = chart;
  DailyChart = daily;
  HideTable = hide;
  // Stored as typed, although the checks above use trimmed text; the sheet's CopyOut does the
  // trimming.
  ChartTitle = chartTitle;
  DailyChartTitle = dailyTitle;
  ChartType = std::max(0, Find(kIdChartType)->selection);
  return std::nullopt;
}

// The sheet

CTablePropertiesSheet::CTablePropertiesSheet(IPageHost& host, const CCustomReportTable& table,
                                             const TableDefinitionList& tables,
                                             const COptions& options, CSheetModel::Mode mode)
    : m_general(host, tables),
      m_data(host),
      m_filters(host, options, true),
      m_charts(host, m_data.chartFlags),
      m_sheet(kTablePropertiesCaption, mode, false) {
  m_general.Title = table.Title;
  m_general.Category = table.Category;
  m_general.Section = table.Section;
  m_general.iTableType = table.iTableType;
  m_general.bCustomAnalysisSettings = table.bCustomAnalysisSettings;
  m_general.bExcludeFailedRequests = table.bExcludeFailedRequests;
  m_general.bExcludeRequestsFromSpiders = table.bExcludeRequestsFromSpiders;
  m_general.Translate = table.Translate;
  m_general.BlockUpdates = table.BlockUpdates;

  m_data.MainData = table.MainData;
  m_data.GroupData = table.GroupData;
  m_data.Columns = table.Columns;
  m_data.DefaultSort = table.DefaultSort;
  m_data.SortOrder = table.SortOrder;
  m_data.mainOptions = ReadFieldOptions(table, false);
  m_data.groupOptions = ReadFieldOptions(table, true);
  // Computed here from the stored table, so that the flags match it before the Data page's Save
  // has run for the first time.
  m_data.chartFlags = ChartFlagsOf(table.MainData, table.GroupData, m_data.mainOptions);

  m_filters.elements = table.Filters;

  m_charts.Chart = table.Chart;
  m_charts.ChartTitle = table.ChartTitle;
  m_charts.ChartType = table.ChartType;
  m_charts.DailyChart = table.DailyChart;
  m_charts.DailyChartTitle = table.DailyChartTitle;
  m_charts.WeeklyChartTitle = table.WeeklyChartTitle;
  m_charts.MonthlyChartTitle = table.MonthlyChartTitle;
  m_charts.YearlyChartTitle = table.YearlyChartTitle;
  m_charts.HideTable = table.HideTable;

  // The order matters beyond the buttons: Data comes before Charts because its Save updates the
  // chart flags. The first page has no Back, and only the last has Finish.
  m_sheet.AddPage("General", m_general, CSheetModel::kNext);
  m_sheet.AddPage("Data", m_data, CSheetModel::kBack | CSheetModel::kNext);
  m_sheet.AddPage("Filters", m_filters, CSheetModel::kBack | CSheetModel::kNext);
  m_sheet.AddPage("Charts", m_charts, CSheetModel::kBack | CSheetModel::kFinish);
}

CTablePropertiesSheet::~CTablePropertiesSheet() = default;

void CTablePropertiesSheet::CopyOut(CCustomReportTable& table) const {
  // Reads the page members, not the controls, so edits count only once a page's Save has accepted
  // them. A page never saved still holds the table's own text, hence the trimming here as well.
  table.Title = TrimCopy(m_general.Title);
  table.Category = TrimCopy(m_general.Category);
  table.Section = TrimCopy(m_general.Section);
  table.iTableType = m_general.iTableType;
  table.bCustomAnalysisSettings = m_general.bCustomAnalysisSettings;
  table.bExcludeFailedRequests = m_general.bExcludeFailedRequests;
  table.bExcludeRequestsFromSpiders = m_general.bExcludeRequestsFromSpiders;
  table.Translate = m_general.Translate;
  table.BlockUpdates = m_general.BlockUpdates;

  const uint64_t main = m_data.MainData;
  const uint64_t group = m_data.GroupData;
  table.MainData = main;
  table.GroupData = group;
  table.Columns = m_data.Columns;
  table.DefaultSort = m_data.DefaultSort;
  table.SortOrder = m_data.SortOrder;
  // The masks come from the final main data and group, so the groups passed on are those that
  // apply to the chosen types, not to the ones the table had before.
  WriteFieldOptions(m_data.mainOptions, table, false, FieldGroupsShown(false, main, group));
  WriteFieldOptions(m_data.groupOptions, table, true, FieldGroupsShown(true, main, group));

  table.Filters = m_filters.elements;

  table.Chart = m_charts.Chart;
  table.ChartTitle = TrimCopy(m_charts.ChartTitle);
  table.ChartType = m_charts.ChartType;
  table.DailyChart = m_charts.DailyChart;
  table.DailyChartTitle = TrimCopy(m_charts.DailyChartTitle);
  table.WeeklyChartTitle = TrimCopy(m_charts.WeeklyChartTitle);
  table.MonthlyChartTitle = TrimCopy(m_charts.MonthlyChartTitle);
  table.YearlyChartTitle = TrimCopy(m_charts.YearlyChartTitle);
  table.HideTable = m_charts.HideTable;
}

}  // namespace qvx
