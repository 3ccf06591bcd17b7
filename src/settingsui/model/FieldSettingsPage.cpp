/*
 * Works out which option groups a table's main or group field has, carries those options between a
 * definition and FieldOptions, and lets the user edit them on a page. One bit mask of groups
 * steers all of it: FieldGroupsShown builds it from the data types, the page shows and checks
 * controls by it, and CopyFieldOptions moves only the members it names. Members outside the mask
 * therefore survive both an edit and a write to the definition. The page changes its options
 * member only at the end of a successful Save.
 */
#include "settingsui/model/FieldSettingsPage.h"

#include <utility>
#include <vector>

#include "foundation/rules/AgentTable.h"
#include "foundation/text/TextUtils.h"
#include "tables/DataTypes.h"

namespace qvx {

namespace {

// True when every bit of type is in set. With set 6, type 4 passes, while 8 and 12 fail, 12
// because only part of it is covered. Zero is ruled out first, since it would otherwise be found
// in any set.
bool In(uint64_t type, uint64_t set) { return type != 0 && (type & set) == type; }

// Rule lines as a definition holds them: each line ended by CR LF (an edit may give bare LF,
// which the table file could not keep inside one value).
std::string RuleLines(std::string_view text) {
  // Converts the breaks that are there and adds none at the end: "a\nb\rc" becomes "a\r\nb\r\nc".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Steps over the LF of a CR LF pair, which would otherwise give a second break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

uint32_t FieldGroupsShown(bool groupField, uint64_t mainData, uint64_t groupData) {
  const uint64_t type = groupField ? groupData : mainData;
  uint32_t groups = 0;
  // Stands before the return for type 0, so a main field with no data chosen still has its name
  // group. A group field gets it only beside goal main data.
  if (!groupField || mainData == kDataGoal) groups |= kFieldCustomName;
  if (type == 0) return groups;
  if (!groupField && mainData == kDataGoal && groupData != 0) groups |= kFieldGroupedColumns;
  if (type == kDataQueryParameterValue) groups |= kFieldParameter;
  if (In(type, kRuleDataTypes)) {
    groups |= kFieldRules;
    // Nested in the rules test, so match-all is never offered without the rules themselves.
    if (In(type, kMatchAllDataTypes)) groups |= kFieldMatchAll;
  }
  if (In(type, kOneValueDataTypes)) groups |= kFieldOneHit;
  if (!groupField && In(type, kVisitorTotalDataTypes)) groups |= kFieldVisitorTotals;
  // Needs exactly this main type and no group data. Choosing a group removes the replacement
  // options.
  if (!groupField && mainData == kDataActivityByDate && groupData == 0) {
    groups |= kFieldActivityReplacement;
  }
  if (In(type, kReferrerDataTypes)) groups |= kFieldMissingReferrers | kFieldInternalReferrers;
  if (In(type, kVisitorReferrerDataTypes)) groups |= kFieldSearchEngineReferrers;
  if (type == kDataBrowser) groups |= kFieldBrowserVersions;
  if (In(type, kFileDataTypes)) groups |= kFieldFileNamesOnly;
  if (!groupField && In(type, kErrorDataTypes)) groups |= kFieldRequestReferrer;
  return groups;
}

// The group field has no members for grouped columns, visitor totals, activity replacement, the
// request referrer column or hiding the main column, so those keep the defaults of FieldOptions. A
// new option has to be added here as well as in WriteFieldOptions, which reads through this
// function and then writes every member back. If it were missing here, each write would replace
// the stored value with the default.
FieldOptions ReadFieldOptions(const CCustomReportTable& t, bool groupField) {
  FieldOptions o;
  if (groupField) {
    o.customName = t.CustomGroupFieldName;
    o.name = t.GroupFieldName;
    o.parameterName = t.GroupParameterName;
    o.rules = t.GroupRules;
    o.oneHitPerVisitor = t.GroupOneHitValuePerVisitor;
    o.missingReferrers = t.GroupShowMissingReferrers;
    o.internalReferrers = t.GroupAlwaysShowInternalReferrers;
    o.searchEngineReferrers = t.GroupAlwaysShowSearchEngineReferrers;
    o.browserVersions = t.GroupShowBrowserVersions;
    o.fileNamesOnly = t.GroupShowFileNamesOnly;
    return o;
  }
  o.customName = t.CustomMainFieldName;
  o.name = t.MainFieldName;
  o.groupedInColumns = t.GroupedInColumns;
  o.columnCount = t.GroupedColumnItemsCount;
  o.parameterName = t.MainParameterName;
  o.rules = t.MainRules;
  o.oneHitPerVisitor = t.MainOneHitValuePerVisitor;
  o.alwaysShowTotals = t.MainAlwaysShowVisitorTotals;
  o.activityReplacement = t.AllowActivityByDateReplacement;
  o.activityReplacementDynamic = t.AllowActivityByDateReplacementInDynamicReports;
  o.missingReferrers = t.MainShowMissingReferrers;
  o.internalReferrers = t.MainAlwaysShowInternalReferrers;
  o.searchEngineReferrers = t.MainAlwaysShowSearchEngineReferrers;
  o.browserVersions = t.MainShowBrowserVersions;
  o.fileNamesOnly = t.MainShowFileNamesOnly;
  o.requestReferrerColumn = t.MainShowRequestReferrerColumn;
  o.hideMainColumn = t.HideMainColumn;
  return o;
}

// Copies the members of the groups set in the mask and leaves the rest of to as it was. A mask of
// 0 changes nothing.
void CopyFieldOptions(const FieldOptions& from, FieldOptions& to, uint32_t groups) {
  if (groups & kFieldCustomName) {
    to.customName = from.customName;
    to.name = from.name;
  }
  if (groups & kFieldGroupedColumns) {
    to.groupedInColumns = from.groupedInColumns;
    to.columnCount = from.columnCount;
  }
  if (groups & kFieldParameter) to.parameterName = from.parameterName;
  if (groups & kFieldRules) {
    // The rule members are copied one by one because MatchAllRules belongs to a group of its own.
    // Assigning the whole struct would overwrite it even when kFieldMatchAll isn't in the mask.
    to.rules.UseRules = from.rules.UseRules;
    to.rules.Rules = from.rules.Rules;
    to.rules.KeepOriginalIfNoMatchingRules = from.rules.KeepOriginalIfNoMatchingRules;
  }
  if (groups & kFieldMatchAll) to.rules.MatchAllRules = from.rules.MatchAllRules;
  if (groups & kFieldOneHit) to.oneHitPerVisitor = from.oneHitPerVisitor;
  if (groups & kFieldVisitorTotals) to.alwaysShowTotals = from.alwaysShowTotals;
  if (groups & kFieldActivityReplacement) {
    to.activityReplacement = from.activityReplacement;
    to.activityReplacementDynamic = from.activityReplacementDynamic;
  }
  if (groups & kFieldMissingReferrers) to.missingReferrers = from.missingReferrers;
  if (groups & kFieldInternalReferrers) to.internalReferrers = from.internalReferrers;
  if (groups & kFieldSearchEngineReferrers) to.searchEngineReferrers = from.searchEngineReferrers;
  if (groups & kFieldBrowserVersions) to.browserVersions = from.browserVersions;
  if (groups & kFieldFileNamesOnly) to.fileNamesOnly = from.fileNamesOnly;
  if (groups & kFieldRequestReferrer) {
    to.requestReferrerColumn = from.requestReferrerColumn;
    to.hideMainColumn = from.hideMainColumn;
  }
}

void WriteFieldOptions(const FieldOptions& options, CCustomReportTable& t, bool groupField,
                       uint32_t groups) {
  // Read the definition's field, lay the chosen groups on and write every member back, so
  // the groups not chosen keep what the definition holds.
  FieldOptions o = ReadFieldOptions(t, groupField);
  // With only kFieldOneHit in groups, for example, o differs from the definition in that one flag
  // at most, and the assignments below put all else back unchanged.
  CopyFieldOptions(options, o, groups);
  // Group bits that only a main field has, such as kFieldVisitorTotals, have no effect in this
  // branch, as no group member takes their values.
  if (groupField) {
    t.CustomGroupFieldName = o.customName;
    t.GroupFieldName = o.name;
    t.GroupParameterName = o.parameterName;
    t.GroupRules = o.rules;
    t.GroupOneHitValuePerVisitor = o.oneHitPerVisitor;
    t.GroupShowMissingReferrers = o.missingReferrers;
    t.GroupAlwaysShowInternalReferrers = o.internalReferrers;
    t.GroupAlwaysShowSearchEngineReferrers = o.searchEngineReferrers;
    t.GroupShowBrowserVersions = o.browserVersions;
    t.GroupShowFileNamesOnly = o.fileNamesOnly;
    return;
  }
  t.CustomMainFieldName = o.customName;
  t.MainFieldName = o.name;
  t.GroupedInColumns = o.groupedInColumns;
  t.GroupedColumnItemsCount = o.columnCount;
  t.MainParameterName = o.parameterName;
  t.MainRules = o.rules;
  t.MainOneHitValuePerVisitor = o.oneHitPerVisitor;
  t.MainAlwaysShowVisitorTotals = o.alwaysShowTotals;
  t.AllowActivityByDateReplacement = o.activityReplacement;
  t.AllowActivityByDateReplacementInDynamicReports = o.activityReplacementDynamic;
  t.MainShowMissingReferrers = o.missingReferrers;
  t.MainAlwaysShowInternalReferrers = o.internalReferrers;
  t.MainAlwaysShowSearchEngineReferrers = o.searchEngineReferrers;
  t.MainShowBrowserVersions = o.browserVersions;
  t.MainShowFileNamesOnly = o.fileNamesOnly;
  t.MainShowRequestReferrerColumn = o.requestReferrerColumn;
  t.HideMainColumn = o.hideMainColumn;
}

// Every control is created whatever the groups are, and those of absent groups are then hidden.
// Load, ApplyEnabling and Save can thus address any id without asking whether it exists. The field
// type serves to find the default name, and the help topic depends on whether rules are offered.
CFieldCustomTablePage::CFieldCustomTablePage(IPageHost& host, uint32_t groups, uint64_t fieldType,
                                             FieldOptions values)
    : CPageModel(host, (groups & kFieldRules) ? "modification_rules.htm"
                                              : "custom_tables_and_charts.htm#data"),
      options(std::move(values)),
      m_groups(groups),
      m_fieldType(fieldType) {
  AddControl(kIdCustomName, ControlKind::Check, "Custom field name:");
  AddEdit(kIdName, "");
  AddControl(kIdGroupedColumns, ControlKind::Check, "Show grouped data in up to");
  AddEdit(kIdColumnCount, "", true);
  AddControl(kIdColumnsLabel, ControlKind::Label).text = "columns";
  AddEdit(kIdParameterName, "Parameter name:");
  AddControl(kIdUseRules, ControlKind::Check, "Use modification rules:");
  AddControl(kIdRules, ControlKind::MultiLine);
  AddControl(kIdKeepUnmatched, ControlKind::Check, "Keep original value if no rules match it");
  AddControl(kIdMatchAll, ControlKind::Check, "Match all rules");
  AddControl(kIdOneHit, ControlKind::Check, "Count one hit value per visitor");
  AddControl(kIdVisitorTotals, ControlKind::Check, "Always show totals for visitors");
  AddControl(kIdActivityReplacement, ControlKind::Check,
             "Show weekly/monthly/yearly activity if necessary");
  AddControl(kIdActivityReplacementDynamic, ControlKind::Check,
             "Show weekly/monthly/yearly activity in dynamic reports");
  AddControl(kIdMissingReferrers, ControlKind::Check, "Show \"No Referrer\" entries");
  AddControl(kIdInternalReferrers, ControlKind::Check, "Always show internal referrers");
  AddControl(kIdSearchEngineReferrers, ControlKind::Check, "Always show search engine referrers");
  AddControl(kIdBrowserVersions, ControlKind::Check, "Show browser versions");
  AddControl(kIdFileNamesOnly, ControlKind::Check, "Show file names instead of full URLs");
  AddControl(kIdRequestReferrer, ControlKind::Check, "Show the \"Request / Referrer\" column");
  AddControl(kIdHideMainColumn, ControlKind::Check, "Hide main column");

  // Vectors, not initializer lists: a list held in a pair outlives its values' array.
  const std::pair<uint32_t, std::vector<int>> layout[] = {
      {kFieldCustomName, {kIdCustomName, kIdName}},
      {kFieldGroupedColumns, {kIdGroupedColumns, kIdColumnCount, kIdColumnsLabel}},
      {kFieldParameter, {kIdParameterName}},
      {kFieldRules, {kIdUseRules, kIdRules, kIdKeepUnmatched}},
      {kFieldMatchAll, {kIdMatchAll}},
      {kFieldOneHit, {kIdOneHit}},
      {kFieldVisitorTotals, {kIdVisitorTotals}},
      {kFieldActivityReplacement, {kIdActivityReplacement, kIdActivityReplacementDynamic}},
      {kFieldMissingReferrers, {kIdMissingReferrers}},
      {kFieldInternalReferrers, {kIdInternalReferrers}},
      {kFieldSearchEngineReferrers, {kIdSearchEngineReferrers}},
      {kFieldBrowserVersions, {kIdBrowserVersions}},
      {kFieldFileNamesOnly, {kIdFileNamesOnly}},
      {kFieldRequestReferrer, {kIdRequestReferrer, kIdHideMainColumn}},
  };
  // A control is shown exactly when its group's bit is set, so a new control needs an entry in the
  // layout to follow the mask.
  for (const auto& [group, ids] : layout) {
    for (int id : ids) Show(id, (m_groups & group) != 0);
  }
}

// Fills hidden controls too, because Save later reads most of the checks without looking at the
// groups.
void CFieldCustomTablePage::Load() {
  const FieldOptions& o = options;
  SetChecked(kIdCustomName, o.customName);
  // Without a custom name the box shows the data type's own name, and o.name is not used.
  SetText(kIdName, o.customName ? o.name : GetDataTypeName(m_fieldType));
  SetChecked(kIdGroupedColumns, o.groupedInColumns);
  SetText(kIdColumnCount, Int64ToText(o.columnCount));
  SetText(kIdParameterName, o.parameterName);
  SetChecked(kIdUseRules, o.rules.UseRules);
  SetText(kIdRules, o.rules.Rules);
  SetChecked(kIdKeepUnmatched, o.rules.KeepOriginalIfNoMatchingRules);
  SetChecked(kIdMatchAll, o.rules.MatchAllRules);
  SetChecked(kIdOneHit, o.oneHitPerVisitor);
  SetChecked(kIdVisitorTotals, o.alwaysShowTotals);
  SetChecked(kIdActivityReplacement, o.activityReplacement);
  SetChecked(kIdActivityReplacementDynamic, o.activityReplacementDynamic);
  SetChecked(kIdMissingReferrers, o.missingReferrers);
  SetChecked(kIdInternalReferrers, o.internalReferrers);
  SetChecked(kIdSearchEngineReferrers, o.searchEngineReferrers);
  SetChecked(kIdBrowserVersions, o.browserVersions);
  SetChecked(kIdFileNamesOnly, o.fileNamesOnly);
  SetChecked(kIdRequestReferrer, o.requestReferrerColumn);
  SetChecked(kIdHideMainColumn, o.hideMainColumn);
  // Has to come last, as enabling is worked out from the checks set above.
  ApplyEnabling();
}

// Derives the enabled state from the current checks alone, so it can be called after any change
// and in any order.
void CFieldCustomTablePage::ApplyEnabling() {
  Enable(kIdName, Checked(kIdCustomName));
  const bool rules = Checked(kIdUseRules);
  Enable(kIdRules, rules);
  Enable(kIdKeepUnmatched, rules);
  Enable(kIdMatchAll, rules);
  Enable(kIdColumnCount, Checked(kIdGroupedColumns));
  Enable(kIdColumnsLabel, Checked(kIdGroupedColumns));
  Enable(kIdHideMainColumn, Checked(kIdRequestReferrer));
  // Totals for visitors cannot be counted when one value may carry the names of several rules.
  const bool matchAll =
      (m_groups & kFieldRules) && rules && (m_groups & kFieldMatchAll) && Checked(kIdMatchAll);
  // The match-all check may be hidden or disabled and still be ticked from the loaded options, so
  // it counts only when both groups are present and the rules are in use. With match-all ticked
  // but the rules switched off, totals stay available.
  Enable(kIdVisitorTotals, !matchAll);
}

void CFieldCustomTablePage::OnCommand(int id) {
  // Clearing the check replaces a typed name with the data type's name. Ticking it again leaves
  // that text in the box as the starting point for a new name.
  if (id == kIdCustomName && !Checked(kIdCustomName)) {
    SetText(kIdName, GetDataTypeName(m_fieldType));
  }
  ApplyEnabling();
}

std::optional<PageRefusal> CFieldCustomTablePage::Save(bool) {
  // Entries are gathered in a copy, so a refusal at any step leaves options as it was. The checks
  // run in a fixed order and the first failure is the one reported.
  FieldOptions o = options;
  if (m_groups & kFieldCustomName) {
    o.customName = Checked(kIdCustomName);
    // An unticked name is stored as empty, and Load then shows the data type's name in its place.
    o.name = o.customName ? TrimCopy(Text(kIdName)) : std::string();
    if (o.customName && o.name.empty()) return Refuse("Please enter field name", kIdName);
  }
  if (m_groups & kFieldGroupedColumns) {
    o.groupedInColumns = Checked(kIdGroupedColumns);
    // The count goes into the copy with 2 and 10 as its limits, and a refusal is passed on before
    // anything is stored.
    if (auto refusal = ReadInteger(Text(kIdColumnCount), 2, 10, kIdColumnCount, o.columnCount)) {
      return refusal;
    }
  }
  if (m_groups & kFieldParameter) {
    o.parameterName = TrimCopy(Text(kIdParameterName));
    if (o.parameterName.empty()) return Refuse("Please enter parameter name", kIdParameterName);
  }
  if (m_groups & kFieldRules) {
    o.rules.UseRules = Checked(kIdUseRules);
    // The text is kept even when the rules are switched off, so it is there again when they are
    // turned back on. It is checked only while they are in use.
    o.rules.Rules = RuleLines(Text(kIdRules));
    o.rules.KeepOriginalIfNoMatchingRules = Checked(kIdKeepUnmatched);
    if (o.rules.UseRules) {
      // Trimming serves this test only; the stored rules keep their spaces and breaks.
      if (TrimCopy(o.rules.Rules).empty()) {
        return Refuse("Please specify modification rules", kIdRules);
      }
      // The parsed table is dropped after the check, because the options hold the rules as text.
      CAgentTable parsed;
      if (!parsed.ParseText(o.rules.Rules)) {
        return Refuse("Please specify valid modification rules", kIdRules);
      }
    }
  }
  // These checks cannot fail and are read whatever the groups are. The masked copy below discards
  // those whose group the field doesn't have.
  o.rules.MatchAllRules = Checked(kIdMatchAll);
  o.oneHitPerVisitor = Checked(kIdOneHit);
  o.alwaysShowTotals = Checked(kIdVisitorTotals);
  o.activityReplacement = Checked(kIdActivityReplacement);
  o.activityReplacementDynamic = Checked(kIdActivityReplacementDynamic);
  o.missingReferrers = Checked(kIdMissingReferrers);
  o.internalReferrers = Checked(kIdInternalReferrers);
  o.searchEngineReferrers = Checked(kIdSearchEngineReferrers);
  o.browserVersions = Checked(kIdBrowserVersions);
  o.fileNamesOnly = Checked(kIdFileNamesOnly);
  o.requestReferrerColumn = Checked(kIdRequestReferrer);
  o.hideMainColumn = Checked(kIdHideMainColumn);
  // The only place where Save changes options. With a mask lacking kFieldBrowserVersions, for
  // example, browserVersions keeps the value the page was constructed with.
  CopyFieldOptions(o, options, m_groups);
  return std::nullopt;
}

}  // namespace qvx
