/*
 * Moves a report table definition between its fields and an INI section, checks it, and derives
 * the report items, sort columns and totals it supports. Read and Write visit the same keys under
 * the same conditions on MainData and GroupData, so a key or condition changed in one has to
 * change in the other. Both go through a small section wrapper and share helpers for rules and
 * display flags. Read narrows the stored masks step by step, and IsValid then judges whether what
 * is left forms a usable table. The remaining methods work on the fields alone, so they expect a
 * definition that has already been read or filled in.
 */
#include "tables/CustomReportTable.h"

#include "foundation/files/IniFile.h"
#include "profile/reports/ReportContents.h"
#include "tables/DataTypes.h"

namespace qvx {

// IsHardcodedTableId accepts exactly these Ids. The two error table Ids are left out, so a
// hardcoded error table passes IsValid only after ConvertLegacyErrorTable has made it ordinary.
const HardcodedTableRow kHardcodedTableList[3] = {
    {kSummaryTableId, "Summary", "General Statistics", "Summary", kTableOrdinary, 1},
    {kHostsTableId, "Hosts", "Visitors", "Hosts", kTableOrdinary, 0},
    {kTrackedFileSummaryTableId, "General Statistics for %TrackedFile%", "Tracked Files", "File",
     kTablePerTrackedFile, 0},
};

// Compares the text of the Id exactly, so a GUID in lower case does not match.
bool IsHardcodedTableId(std::string_view id) {
  for (const HardcodedTableRow& row : kHardcodedTableList) {
    if (id == row.Id) return true;
  }
  return false;
}

namespace {

// Rule texts hold CR LF in memory and "%NL%" in the file, so a rule list stays one value.
std::string RulesToIni(std::string_view rules) {
  std::string out;
  for (size_t i = 0; i < rules.size(); ++i) {
    // Only a complete CR LF pair becomes the marker; a lone CR or LF is copied as it is. The i + 1
    // test keeps a CR at the very end from reading past the view. "a\r\nb" becomes "a%NL%b".
    if (rules[i] == '\r' && i + 1 < rules.size() && rules[i + 1] == '\n') {
      out += "%NL%";
      ++i;
    } else {
      out += rules[i];
    }
  }
  return out;
}

// Reverses RulesToIni by copying the text between markers and putting CR LF where each marker
// stood. For "a%NL%b" the marker is found at 1, "a" and CR LF are appended, pos moves to 5, and
// the last pass appends "b".
std::string RulesFromIni(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t nl = text.find("%NL%", pos);
    // With no further marker the rest of the text is taken. After a marker at the very end pos
    // equals the size, which substr accepts and answers with an empty view.
    out.append(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (nl == std::string_view::npos) break;
    out += "\r\n";
    pos = nl + 4;
  }
  return out;
}

// Reads and writes one section; keys that are absent or empty take the given defaults.
class SectionIo {
 public:
  // Read passes a null output and Write a null input, so an object serves one direction only: the
  // getters need m_in and Put needs m_out. The section name is kept as a view and must outlive
  // this object.
  SectionIo(const CIniFile* in, CIniFile* out, std::string_view section)
      : m_in(in), m_out(out), m_section(section) {}

  bool Flag(std::string_view key, bool def = false) const {
    // Any positive number counts as true; zero and negative numbers count as false.
    return m_in->GetValueI(m_section, key, def ? 1 : 0) > 0;
  }
  int32_t Int(std::string_view key, int32_t def) const {
    return m_in->GetValueI(m_section, key, def);
  }
  uint64_t U64(std::string_view key) const {
    // Masks are stored as signed 64-bit numbers. This cast and the opposite one in Put keep all
    // the bits, so a mask with the top bit set survives the round trip.
    return static_cast<uint64_t>(m_in->GetValueI64(m_section, key, 0));
  }
  std::string Text(std::string_view key, std::string_view def) const {
    std::string v = m_in->GetValue(m_section, key, def);
    // A key that is present but empty also takes the default, so a ChartTitle saved as empty reads
    // back as "%TableName%".
    return v.empty() ? std::string(def) : v;
  }

  // The overload follows the type of the value. Pass text as std::string: a bare string literal
  // would convert to bool in preference to std::string and be stored as 1.
  void Put(std::string_view key, bool v) { m_out->SetValueI(m_section, key, v ? 1 : 0); }
  void Put(std::string_view key, int32_t v) { m_out->SetValueI(m_section, key, v); }
  void Put(std::string_view key, uint64_t v) {
    m_out->SetValueI64(m_section, key, static_cast<int64_t>(v));
  }
  void Put(std::string_view key, const std::string& v) { m_out->SetValue(m_section, key, v); }

 private:
  const CIniFile* m_in;
  CIniFile* m_out;
  std::string_view m_section;
};

// Key prefix of a rules block, or null when the data type keeps no rules.
const char* RulesPrefix(uint64_t data, bool main) {
  // The user agent type is tested first because its keys have a prefix of their own. Group data 0
  // has no bits set and so yields null, which makes ReadRules and WriteRules skip the block.
  if (data == kDataUserAgent) return main ? "MainUserAgentData-" : "GroupUserAgentData-";
  if ((data & kRuleDataTypes) != 0) return main ? "MainRulesData-" : "GroupRulesData-";
  return nullptr;
}

std::string K(const char* prefix, const char* name) { return std::string(prefix) + name; }

void ReadRules(const SectionIo& io, uint64_t data, bool main, RulesData& rules) {
  const char* prefix = RulesPrefix(data, main);
  if (prefix == nullptr) return;
  rules.UseRules = io.Flag(K(prefix, "UseRules"));
  // With rules switched off the other fields keep the values they had, which are the defaults in a
  // new definition. WriteRules stops at the same point, so the rule text is not written while
  // UseRules is false.
  if (!rules.UseRules) return;
  rules.Rules = RulesFromIni(io.Text(K(prefix, "Rules"), ""));
  rules.KeepOriginalIfNoMatchingRules = io.Flag(K(prefix, "KeepOriginalIfNoMatchingRules"));
  // MatchAllRules has a key only for these types; for the others it stays as it was. WriteRules
  // must use the same condition.
  if (data == kDataUserAgent || IsMatchAllRulesDataType(data)) {
    rules.MatchAllRules = io.Flag(K(prefix, "MatchAllRules"));
  }
}

void WriteRules(SectionIo& io, uint64_t data, bool main, const RulesData& rules) {
  const char* prefix = RulesPrefix(data, main);
  if (prefix == nullptr) return;
  io.Put(K(prefix, "UseRules"), rules.UseRules);
  if (!rules.UseRules) return;
  io.Put(K(prefix, "Rules"), RulesToIni(rules.Rules));
  io.Put(K(prefix, "KeepOriginalIfNoMatchingRules"), rules.KeepOriginalIfNoMatchingRules);
  if (data == kDataUserAgent || IsMatchAllRulesDataType(data)) {
    io.Put(K(prefix, "MatchAllRules"), rules.MatchAllRules);
  }
}

// Display flags kept for the main or the group data, each only where its data type uses it.
template <typename Flag>
struct DisplayFlags {
  // The pointers refer to members of the definition being read or written. Flag is bool for Read,
  // which assigns through them, and const bool for Write, which is a const method.
  Flag* alwaysShowInternalReferrers;
  Flag* alwaysShowSearchEngineReferrers;
  Flag* showMissingReferrers;
  Flag* showBrowserVersions;
  Flag* showFileNamesOnly;
};

// Read and Write both pass through here, so the key names and the conditions on the data type are
// kept in one place. fn receives the full key and a reference to the flag. With data 0 no mask
// matches and fn is not called.
template <typename Flag, typename Fn>
void ForDisplayFlags(uint64_t data, const char* prefix, const DisplayFlags<Flag>& f, Fn fn) {
  if ((data & kReferrerDataTypes) != 0)
    fn(K(prefix, "AlwaysShowInternalReferrers"), *f.alwaysShowInternalReferrers);
  if ((data & kVisitorReferrerDataTypes) != 0) {
    fn(K(prefix, "AlwaysShowSearchEngineReferrers"), *f.alwaysShowSearchEngineReferrers);
  }
  if ((data & kReferrerDataTypes) != 0)
    fn(K(prefix, "ShowMissingReferrers"), *f.showMissingReferrers);
  // Browser and operating-system names both carry versions, shown or cut by one setting.
  if ((data & kVersionedNameDataTypes) != 0) {
    fn(K(prefix, "ShowBrowserVersions"), *f.showBrowserVersions);
  }
  if ((data & kFileDataTypes) != 0) fn(K(prefix, "ShowFileNamesOnly"), *f.showFileNamesOnly);
}

// Upper bound for a stored filter count, checked before the list is allocated. A count above it is
// read as 0 rather than cut to the limit, so a saved list has to stay within it.
constexpr int32_t kMaxFilters = 10000;

}  // namespace

// Id must be set before the call: it is not read here, yet ConvertLegacyErrorTable depends on it.
// Keys skipped for the data types in use leave their fields untouched, which is why the object
// should be freshly constructed.
void CCustomReportTable::Read(const CIniFile& ini, std::string_view sectionName,
                              const CountryCodeLookup* countryCodes) {
  const SectionIo io(&ini, nullptr, sectionName);
  Hardcoded = io.Flag("Hardcoded");
  Enabled = io.Flag("Enabled");
  // A converted table is complete at this point, so the rest of the section is ignored. Enabled
  // was read before this and therefore keeps the stored choice.
  if (Hardcoded && ConvertLegacyErrorTable()) return;

  VisibleByDefault = io.Flag("VisibleByDefault");
  IndexInDashboardByDefault = io.Int("IndexInDashboardByDefault", 0);
  BlockUpdates = io.Flag("BlockUpdates");
  Title = io.Text("Title", "");
  Category = io.Text("Category", "");
  Section = io.Text("Section", "%TableName%");
  iTableType = io.Int("iTableType", -1);
  // The value -1 stands for an absent key. In that case bTrackedFileTable, which Write does not
  // produce, decides between the per-file and the ordinary kind.
  if (iTableType == -1) {
    iTableType = io.Int("bTrackedFileTable", 0) > 0 ? kTablePerTrackedFile : kTableOrdinary;
  }
  bCustomAnalysisSettings = io.Flag("bCustomAnalysisSettings");
  bExcludeFailedRequests = io.Flag("bExcludeFailedRequests");
  bExcludeRequestsFromSpiders = io.Flag("bExcludeRequestsFromSpiders");
  // The next masks depend on each other, so their order matters: the main type limits the group
  // type, both limit the columns, and the columns limit the sort. A file name table allows
  // 0x1E25E, so stored Columns 0x411A loses 0x100 (Country) and becomes 0x401A.
  MainData = io.U64("MainData");
  GroupData = io.U64("GroupData") & GetAllowedGroupData(MainData);
  Columns = io.U64("Columns") & GetAllowedColumns(MainData, GroupData);
  // A sort column that is not among the remaining columns leaves 0 here, and IsValid then rejects
  // the table.
  DefaultSort = io.U64("DefaultSort") & Columns;
  SortOrder = io.Int("SortOrder", 0);
  if (SortOrder != 0 && SortOrder != 1) SortOrder = 0;
  CustomMainFieldName = io.Flag("CustomMainFieldName");
  if (CustomMainFieldName) MainFieldName = io.Text("MainFieldName", GetDataTypeName(MainData));
  // Only goal tables with group data have these keys. In a new definition of another kind
  // GroupedInColumns stays false and GroupedColumnItemsCount stays 3.
  if (MainData == kDataGoal && GroupData != 0) {
    CustomGroupFieldName = io.Flag("CustomGroupFieldName");
    if (CustomGroupFieldName) {
      GroupFieldName = io.Text("GroupFieldName", GetDataTypeName(MainData));
    }
    GroupedInColumns = io.Flag("GroupedInColumns");
    GroupedColumnItemsCount = io.Int("GroupedColumnItemsCount", 3);
  }
  ReadRules(io, MainData, true, MainRules);
  // GroupData has already been reduced to the types allowed, so a disallowed group type that
  // became 0 reads no group rules.
  ReadRules(io, GroupData, false, GroupRules);
  if (MainData == kDataQueryParameterValue) MainParameterName = io.Text("MainParameterName", "");
  if (GroupData == kDataQueryParameterValue) {
    GroupParameterName = io.Text("GroupParameterName", "");
  }
  if ((MainData & kOneValueDataTypes) != 0) {
    MainOneHitValuePerVisitor = io.Flag("MainOneHitValuePerVisitor");
  }
  if ((MainData & kVisitorTotalDataTypes) != 0) {
    MainAlwaysShowVisitorTotals = io.Flag("MainAlwaysShowVisitorTotals");
  }
  if ((GroupData & kOneValueDataTypes) != 0) {
    GroupOneHitValuePerVisitor = io.Flag("GroupOneHitValuePerVisitor");
  }
  // The replacement settings belong to date tables without group data; Write uses the same test.
  if (MainData == kDataActivityByDate && GroupData == 0) {
    AllowActivityByDateReplacement = io.Flag("AllowActivityByDateReplacement");
    AllowActivityByDateReplacementInDynamicReports =
        io.Flag("AllowActivityByDateReplacementInDynamicReports");
  }
  // Assigns through the reference that ForDisplayFlags hands over, so the member itself changes.
  // An absent key sets the flag to false.
  auto read = [&io](const std::string& key, bool& flag) { flag = io.Flag(key); };
  ForDisplayFlags(MainData, "Main",
                  DisplayFlags<bool>{
                      &MainAlwaysShowInternalReferrers, &MainAlwaysShowSearchEngineReferrers,
                      &MainShowMissingReferrers, &MainShowBrowserVersions, &MainShowFileNamesOnly},
                  read);
  if ((MainData & kErrorDataTypes) != 0) {
    MainShowRequestReferrerColumn = io.Flag("MainShowRequestReferrerColumn");
    HideMainColumn = io.Flag("HideMainColumn");
  }
  ForDisplayFlags(
      GroupData, "Group",
      DisplayFlags<bool>{&GroupAlwaysShowInternalReferrers, &GroupAlwaysShowSearchEngineReferrers,
                         &GroupShowMissingReferrers, &GroupShowBrowserVersions,
                         &GroupShowFileNamesOnly},
      read);
  Translate = io.Flag("Translate");
  HideTable = io.Flag("HideTable");
  Chart = io.Flag("Chart");
  DailyChart = io.Flag("DailyChart");
  ChartTitle = io.Text("ChartTitle", "%TableName%");
  DailyChartTitle = io.Text("DailyChartTitle", "Daily %TableName%");
  WeeklyChartTitle = io.Text("WeeklyChartTitle", "%TableName%");
  MonthlyChartTitle = io.Text("MonthlyChartTitle", "%TableName%");
  YearlyChartTitle = io.Text("YearlyChartTitle", "%TableName%");
  ChartType = io.Int("ChartType", 0);
  if (ChartType != 0 && ChartType != 1) ChartType = 0;
  int32_t filterCount = io.Int("Filters-Count", 0);
  // A negative count would turn into a huge size_t in the cast below, so it is replaced by 0
  // together with counts that are too large.
  if (filterCount < 0 || filterCount > kMaxFilters) filterCount = 0;
  // Replaces the whole list before loading, so each filter starts from its defaults. The index
  // becomes part of the key, as in "Filters-Mask0".
  Filters.assign(static_cast<size_t>(filterCount), CFilter());
  for (size_t n = 0; n < Filters.size(); ++n) {
    Filters[n].Load(ini, sectionName, std::to_string(n), "Filters-", countryCodes);
  }
}

// Writes only the keys that Read will look for with the same MainData and GroupData. Id is not
// written as a key, because it is the section name.
void CCustomReportTable::Write(CIniFile& ini, std::string_view sectionName) const {
  SectionIo io(nullptr, &ini, sectionName);
  // Written only when true, since an absent key already reads as false.
  if (Hardcoded) io.Put("Hardcoded", true);
  io.Put("Enabled", Enabled);
  io.Put("VisibleByDefault", VisibleByDefault);
  io.Put("IndexInDashboardByDefault", IndexInDashboardByDefault);
  io.Put("BlockUpdates", BlockUpdates);
  io.Put("Title", Title);
  // The other table kinds get a fixed category from GetCategory, and IsValid does not ask them for
  // a category or section, so neither is stored.
  if (iTableType == kTableOrdinary) {
    io.Put("Category", Category);
    io.Put("Section", Section);
  }
  io.Put("iTableType", iTableType);
  io.Put("bCustomAnalysisSettings", bCustomAnalysisSettings);
  io.Put("bExcludeFailedRequests", bExcludeFailedRequests);
  io.Put("bExcludeRequestsFromSpiders", bExcludeRequestsFromSpiders);
  io.Put("MainData", MainData);
  io.Put("GroupData", GroupData);
  io.Put("Columns", Columns);
  io.Put("DefaultSort", DefaultSort);
  io.Put("SortOrder", SortOrder);
  io.Put("CustomMainFieldName", CustomMainFieldName);
  if (CustomMainFieldName) io.Put("MainFieldName", MainFieldName);
  if (MainData == kDataGoal && GroupData != 0) {
    io.Put("CustomGroupFieldName", CustomGroupFieldName);
    if (CustomGroupFieldName) io.Put("GroupFieldName", GroupFieldName);
    io.Put("GroupedInColumns", GroupedInColumns);
    io.Put("GroupedColumnItemsCount", GroupedColumnItemsCount);
  }
  WriteRules(io, MainData, true, MainRules);
  WriteRules(io, GroupData, false, GroupRules);
  if (MainData == kDataQueryParameterValue) io.Put("MainParameterName", MainParameterName);
  if (GroupData == kDataQueryParameterValue) io.Put("GroupParameterName", GroupParameterName);
  if ((MainData & kOneValueDataTypes) != 0) {
    io.Put("MainOneHitValuePerVisitor", MainOneHitValuePerVisitor);
  }
  if ((MainData & kVisitorTotalDataTypes) != 0) {
    io.Put("MainAlwaysShowVisitorTotals", MainAlwaysShowVisitorTotals);
  }
  if ((GroupData & kOneValueDataTypes) != 0) {
    io.Put("GroupOneHitValuePerVisitor", GroupOneHitValuePerVisitor);
  }
  if (MainData == kDataActivityByDate && GroupData == 0) {
    io.Put("AllowActivityByDateReplacement", AllowActivityByDateReplacement);
    io.Put("AllowActivityByDateReplacementInDynamicReports",
           AllowActivityByDateReplacementInDynamicReports);
  }
  // The flag arrives as const bool&, which selects the bool overload of Put and stores 0 or 1.
  auto put = [&io](const std::string& key, const bool& flag) { io.Put(key, flag); };
  ForDisplayFlags(MainData, "Main",
                  DisplayFlags<const bool>{
                      &MainAlwaysShowInternalReferrers, &MainAlwaysShowSearchEngineReferrers,
                      &MainShowMissingReferrers, &MainShowBrowserVersions, &MainShowFileNamesOnly},
                  put);
  if ((MainData & kErrorDataTypes) != 0) {
    io.Put("MainShowRequestReferrerColumn", MainShowRequestReferrerColumn);
    io.Put("HideMainColumn", HideMainColumn);
  }
  ForDisplayFlags(
      GroupData, "Group",
      DisplayFlags<const bool>{&GroupAlwaysShowInternalReferrers,
                               &GroupAlwaysShowSearchEngineReferrers, &GroupShowMissingReferrers,
                               &GroupShowBrowserVersions, &GroupShowFileNamesOnly},
      put);
  io.Put("Translate", Translate);
  io.Put("HideTable", HideTable);
  io.Put("Chart", Chart);
  io.Put("DailyChart", DailyChart);
  io.Put("ChartTitle", ChartTitle);
  io.Put("DailyChartTitle", DailyChartTitle);
  io.Put("WeeklyChartTitle", WeeklyChartTitle);
  io.Put("MonthlyChartTitle", MonthlyChartTitle);
  io.Put("YearlyChartTitle", YearlyChartTitle);
  io.Put("ChartType", ChartType);
  // The cast picks the 32-bit overload, matching the Int call in Read. Read loads just this many
  // filters and ignores keys with higher indexes.
  io.Put("Filters-Count", static_cast<int32_t>(Filters.size()));
  for (size_t n = 0; n < Filters.size(); ++n) {
    Filters[n].Save(ini, sectionName, std::to_string(n), "Filters-", true);
  }
}

// Recognises the table by its Id and returns false with nothing changed for any other. The fields
// not set here, such as Section and iTableType, rely on their defaults to make the result valid as
// an ordinary table.
bool CCustomReportTable::ConvertLegacyErrorTable() {
  const bool is404 = Id == k404ErrorsTableId;
  if (!is404 && Id != kOtherErrorsTableId) return false;
  // Must be cleared, because IsValid checks hardcoded tables against the built-in list, which does
  // not hold these Ids.
  Hardcoded = false;
  VisibleByDefault = true;
  Title = is404 ? "404 Errors" : "Other Errors";
  Category = "Errors";
  MainData = kDataStatusCode;
  Columns = kColHits;
  DefaultSort = kColHits;
  CustomMainFieldName = true;
  MainFieldName = "Error";
  MainShowRequestReferrerColumn = true;
  // The 404 table's one mask names a single code, so its main column would repeat the same value
  // in each row. The other table covers many codes and keeps the column.
  HideMainColumn = is404;
  Translate = true;
  CFilter filter;
  filter.Filter = kFilterStatusCode;
  if (is404) {
    filter.Mask = "404";
    Filters.push_back(filter);
  } else {
    filter.Mask = "4* 5*";
    Filters.push_back(filter);
    // push_back stored a copy, so the object can be reused: the second filter keeps the status
    // code field and differs from the first only in type and mask.
    filter.FilterType = 1;
    filter.Mask = "404";
    Filters.push_back(filter);
  }
  return true;
}

bool CCustomReportTable::IsValid() const {
  // Hardcoded tables are judged by Id alone; their titles and columns need not be filled in.
  if (Hardcoded) return IsHardcodedTableId(Id);
  if (Id.empty() || Title.empty()) return false;
  if (iTableType == kTableOrdinary && (Category.empty() || Section.empty())) return false;
  // DefaultSort has to share a bit with Columns. With Columns 0x401A, a sort of 0x2 passes, while
  // 0x100 fails because that column is not shown.
  return Columns != 0 && (DefaultSort & Columns) != 0 && IsSortableColumn(DefaultSort) &&
         MainData != 0;
}

void CCustomReportTable::GetDefaultContentsItems(CReportContents& contents) const {
  // A definition just merged in is shown even when it is not visible by default. NewlyAdded is
  // lost on copying, so this must be called on the marked object and not on a copy.
  const bool show = NewlyAdded || VisibleByDefault;
  if (Hardcoded) {
    if (Id == kSummaryTableId) {
      // The arguments after the kind are columns, sortable columns, sort column and visibility.
      // 0x1FFFFC00000 covers every column from Total Hits (0x400000) up to Average Bandwidth per
      // Visitor (0x10000000000).
      contents.AddItem(Id, "Table", 5, 0x1FFFFC00000, 0, 0, true);
    } else if (Id == kHostsTableId) {
      // 0x11A is Country, Bandwidth, Visitors and Hits. The sortable mask 0x1A is the same set
      // without Country, and 0x8 sorts by Visitors.
      contents.AddItem(Id, "Table", 0, 0x11A, 0x1A, 0x8, true);
    } else if (Id == k404ErrorsTableId || Id == kOtherErrorsTableId) {
      // Reached only by an error table still marked as hardcoded; Read converts those, and they
      // then take the ordinary path below.
      contents.AddItem(Id, "Table", 0, 0, 0, 0, true);
    } else if (Id == kTrackedFileSummaryTableId) {
      // This mask selects Total Hits, Average Hits per Day and per Visitor, Total Visitors,
      // Average Visitors per Day, Total Bandwidth, Average Bandwidth per Day and Incomplete
      // Requests.
      contents.AddItem(Id, "Table", 5, 0x24B06400000, 0, 0, true);
    }
    return;
  }
  // A table with a single column offers no choice, so it passes 0 for both masks.
  // GetTableSortColumns handles the same case by returning DefaultSort.
  const uint64_t all = CountColumns(Columns) == 1 ? 0 : Columns;
  const uint64_t sortable = all & ~(kColCountry | kColPercentOfVisitors);
  // HideTable counts only for tables without group data. Grouped tables get no charts below, so
  // hiding the table would leave them with no item at all.
  if (!HideTable || GroupData != 0) {
    int32_t kind = 0;
    const bool goalInColumns = MainData == kDataGoal && GroupedInColumns;
    if (GroupData != 0 && !goalInColumns) {
      // The date type decides the kind: grouping by date gives 12, a date table grouped by
      // something else gives 13, and other pairs give 11.
      kind = GroupData == kDataActivityByDate ? 12 : MainData == kDataActivityByDate ? 13 : 11;
    } else {
      // When goals are laid out as columns the group data takes the place of the main data. A goal
      // table grouped by date therefore gets kind 2 with GroupedInColumns set, and 12 without it.
      const uint64_t type = goalInColumns ? GroupData : MainData;
      if (type == kDataActivityByDate) {
        kind = 2;
      } else if (type == kDataActivityByMonth || type == kDataActivityByWeek ||
                 type == kDataActivityByYear) {
        kind = 1;
      }
    }
    contents.AddItem(Id, "Table", kind, all, sortable, DefaultSort, show);
  }
  if (GroupData == 0 && Chart) {
    int32_t kind = ChartType == 1 ? 8 : 9;
    // ChartType matters only for tables that are not about activity. Hour and day of week are
    // tested before the general activity check so that they get 7 instead of 6.
    if (MainData == kDataActivityByHour || MainData == kDataActivityByDayOfWeek) {
      kind = 7;
    } else if (IsActivityDataType(MainData)) {
      kind = 6;
    }
    contents.AddItem(Id, "Chart", kind, 0, 0, 0, show);
  }
  // Activity tables already have time as their rows, so they get no daily chart.
  if (GroupData == 0 && !IsActivityDataType(MainData) && DailyChart) {
    contents.AddItem(Id, "Daily Chart", 10, 0, 0, 0, show);
  }
}

uint64_t CCustomReportTable::GetTableSortColumns(const CReportContents& contents) const {
  // GetDefaultContentsItems records no columns for such a table, so its sort column comes from the
  // definition and not from the report contents.
  if (CountColumns(Columns) == 1) return DefaultSort;
  return contents.GetSortColumns(Id, "Table");
}

bool CCustomReportTable::CanTotalColumn(uint64_t column) const {
  // Comes first because match-all rules rule out a total for every column, including those the
  // next test would accept.
  if ((MainData & kRuleDataTypes) != 0 && MainRules.UseRules && IsMatchAllRulesDataType(MainData) &&
      MainRules.MatchAllRules) {
    return false;  // one hit can count under several rule names
  }
  // Hits, Page Views, Bandwidth, Incomplete and Failed Requests and the four time taken and view
  // time columns, accepted whatever the main data is. 0x2 matches the mask; 0x8 (Visitors) does
  // not and goes on to the tests below.
  if ((column & 0x1E256) != 0) return true;
  if (column == kColCountry || column == kColAverageRanking) return false;
  const bool visitorColumn = (column & (kColVisitors | kColPercentOfVisitors)) != 0;
  // Accepts every column still in question, so Country and Average Ranking have to be refused
  // before this line.
  if (IsActivityDataType(MainData)) return true;
  switch (MainData) {
    case kDataHost:
    case kDataCountry:
    case kDataState:
    case kDataCity:
    case kDataOrganization:
    case kDataTopLevelDomain:
    case kDataVisitorReferringUrl:
    case kDataVisitorReferringSite:
    case kDataVisitorSearchEngine:
    case kDataVisitorSearchPhrase:
    case kDataVisitorEntryPage:
    case kDataVisitorExitPage:
    case kDataPageViewsPerVisitor:
    case kDataVisitorPath:
    case kDataGoal:
      return true;  // each visitor falls under one row
    case kDataUserName:
    case kDataBrowser:
    case kDataOperatingSystem:
    case kDataUserAgent:
    case kDataVisitorSearchKeyword:
    case kDataReferringUrl:
    case kDataReferringSite:
    case kDataQueryParameterValue:
    case kDataDeviceType:
      // Here a visitor can appear in several rows, so the visitor columns are totalled only when
      // one of the two settings asks for it. Other columns that reach this point, such as Bounces,
      // get no total.
      return visitorColumn && (MainAlwaysShowVisitorTotals || MainOneHitValuePerVisitor);
    case kDataFileName:
    case kDataFileNameWithQuery:
    case kDataQuery:
    case kDataSpider:
    case kDataVirtualDomain:
    case kDataStatusCode:
    case kDataFileType:
    case kDataDirectory:
    case kDataServer:
    case kDataWindowsErrorCode:
    case kDataPort:
      // As above, except that MainOneHitValuePerVisitor is not consulted for these types.
      return visitorColumn && MainAlwaysShowVisitorTotals;
    default:
      return false;
  }
}

// A table kind other than these two uses the stored Category, which Write saves only for ordinary
// tables.
std::string CCustomReportTable::GetCategory() const {
  if (iTableType == kTablePerTrackedFile) return "Tracked Files";
  if (iTableType == kTablePerGoal) return "Goals";
  return Category;
}

std::string AppendTitleMark(std::string_view text) { return std::string(text) + '\x05'; }

// An empty translation gives the same result as AppendTitleMark.
std::string AppendTitleMarkAndText(std::string_view untranslated, std::string_view translated) {
  return std::string(untranslated) + '\x05' + std::string(translated);
}

std::string PrependTitleMark(std::string_view text) { return '\x06' + std::string(text); }

}  // namespace qvx
