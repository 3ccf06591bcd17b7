// CCustomReportTable: one report table definition (built-in or the user's), its INI section
// form, validation and the report items it offers. Plain value; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profile/filters/Filter.h"

namespace qvx {

class CIniFile;
class CProfile;
class CReportContents;

inline constexpr char kSummaryTableId[] = "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5";
inline constexpr char kHostsTableId[] = "9C75DA2B-E31E-4E20-B2C8-14F1D11EF36C";
inline constexpr char kTrackedFileSummaryTableId[] = "1BD5CBF3-4C59-4D74-B7B6-1012CCFF0975";
inline constexpr char k404ErrorsTableId[] = "3970E5E7-C7C0-4D85-9FB5-28F0AC4D8E92";
inline constexpr char kOtherErrorsTableId[] = "ADA48442-1161-4348-B05D-74BA5B2F1490";

// Table kinds (iTableType).
inline constexpr int32_t kTableOrdinary = 0;
inline constexpr int32_t kTablePerTrackedFile = 1;
inline constexpr int32_t kTablePerGoal = 2;

// Rewriting rules for main- or group-data values: one rule per line (CR LF in memory).
struct RulesData {
  bool UseRules = false;
  bool KeepOriginalIfNoMatchingRules = false;
  bool MatchAllRules = false;
  std::string Rules;
};

// The three tables computed by dedicated processors.
struct HardcodedTableRow {
  const char* Id;
  const char* Title;
  const char* Category;
  const char* Section;
  int32_t iTableType;
  int32_t IndexInDashboardByDefault;
};
extern const HardcodedTableRow kHardcodedTableList[3];
bool IsHardcodedTableId(std::string_view id);

// A flag that a copy does not take: a copy starts false and an assigned-to object keeps its
// own value. Moves carry it, so a definition keeps its mark when a list shifts its elements.
class NotCopiedFlag {
 public:
  NotCopiedFlag() = default;
  NotCopiedFlag(const NotCopiedFlag&) {}
  NotCopiedFlag& operator=(const NotCopiedFlag&) { return *this; }
  NotCopiedFlag(NotCopiedFlag&&) noexcept = default;
  NotCopiedFlag& operator=(NotCopiedFlag&&) noexcept = default;
  NotCopiedFlag& operator=(bool value) {
    m_value = value;
    return *this;
  }
  operator bool() const { return m_value; }

 private:
  bool m_value = false;
};

// Stored form: one INI section per definition, named by its Id, with only the keys its data
// types use (flags 0/1, codes and masks as signed decimal, rule lines joined by "%NL%"):
//   [C27F4A14-1588-48A2-A8C5-402D714BDB63]
//   Enabled=1
//   VisibleByDefault=1
//   Title=Most Popular Pages
//   Category=Access Statistics
//   Section=Pages
//   iTableType=0
//   MainData=32
//   Columns=16410
//   DefaultSort=2
//   ...
//   Filters-Count=1
//   Filters-FilterType0=0
//   Filters-Filter0=1
//   Filters-Mask0=%PageFiles%
class CCustomReportTable {
 public:
  // A new definition: enabled, category "Custom", section and chart titles from the title.
  // Copies take every field but NewlyAdded (see NotCopiedFlag).
  CCustomReportTable() = default;

  // Fills this (default-constructed) definition from the section; values out of range are
  // corrected, a hardcoded error table of an older file becomes an ordinary Status code table.
  // countryCodes normalises Country filter masks (may be null). Never fails.
  void Read(const CIniFile& ini, std::string_view sectionName,
            const CountryCodeLookup* countryCodes);
  // Writes the keys the definition's data types call for into the section.
  void Write(CIniFile& ini, std::string_view sectionName) const;
  bool IsValid() const;

  // Which of the table's three items a profile's report shows: each needs the definition
  // enabled and its item visible in the profile's report contents; grouped tables have no
  // charts; an Organization table shows nothing without organisation data; the Hosts table
  // follows the profile's (or the program's) hosts-report setting. dashboardMode shows each
  // table once, as its chart or as its table, and never a daily chart.
  void GetReportItems(const CProfile& profile, bool& showTable, bool& showChart,
                      bool& showDailyChart, bool dashboardMode) const;
  // Adds the table's default report items ("Table", "Chart", "Daily Chart").
  void GetDefaultContentsItems(CReportContents& contents) const;
  // Columns the table item is sorted by under these report contents.
  uint64_t GetTableSortColumns(const CReportContents& contents) const;
  // Whether a column may be summed over the rows into a total.
  bool CanTotalColumn(uint64_t column) const;
  // "Tracked Files", "Goals" or the Category.
  std::string GetCategory() const;

  bool Hardcoded = false;
  bool Enabled = true;
  NotCopiedFlag NewlyAdded;  // set on definitions just merged in; never stored
  bool VisibleByDefault = false;
  int32_t IndexInDashboardByDefault = 0;
  bool BlockUpdates = false;
  std::string Id;  // the section name, a GUID text; compared case-sensitively
  std::string Title;
  std::string Category = "Custom";
  std::string Section = "%TableName%";
  int32_t iTableType = kTableOrdinary;
  bool bCustomAnalysisSettings = false;
  bool bExcludeFailedRequests = false;
  bool bExcludeRequestsFromSpiders = false;
  uint64_t Columns = 0;
  uint64_t DefaultSort = 0;
  uint64_t MainData = 0;
  uint64_t GroupData = 0;
  int32_t SortOrder = 0;
  bool CustomMainFieldName = false;
  std::string MainFieldName;
  bool CustomGroupFieldName = false;
  std::string GroupFieldName;
  bool GroupedInColumns = false;
  int32_t GroupedColumnItemsCount = 3;
  bool MainAlwaysShowInternalReferrers = false;
  bool MainAlwaysShowSearchEngineReferrers = false;
  bool MainShowMissingReferrers = false;
  bool MainShowBrowserVersions = false;
  bool MainShowFileNamesOnly = false;
  bool GroupAlwaysShowInternalReferrers = false;
  bool GroupAlwaysShowSearchEngineReferrers = false;
  bool GroupShowMissingReferrers = false;
  bool GroupShowBrowserVersions = false;
  bool GroupShowFileNamesOnly = false;
  bool MainShowRequestReferrerColumn = false;
  bool HideMainColumn = false;
  bool AllowActivityByDateReplacement = false;
  bool AllowActivityByDateReplacementInDynamicReports = false;
  RulesData MainRules;
  RulesData GroupRules;
  bool MainOneHitValuePerVisitor = false;
  bool MainAlwaysShowVisitorTotals = false;
  bool GroupOneHitValuePerVisitor = false;
  std::string MainParameterName;
  std::string GroupParameterName;
  std::vector<CFilter> Filters;
  bool Translate = false;
  bool HideTable = false;
  bool Chart = false;
  bool DailyChart = false;
  std::string ChartTitle = "%TableName%";
  std::string DailyChartTitle = "Daily %TableName%";
  std::string WeeklyChartTitle = "Weekly %TableName%";
  std::string MonthlyChartTitle = "Monthly %TableName%";
  std::string YearlyChartTitle = "Yearly %TableName%";
  int32_t ChartType = 0;

 private:
  // Older files stored the two error tables as hardcoded tables; true when this one was such
  // a table and has been turned into its ordinary form.
  bool ConvertLegacyErrorTable();
};

// Title marks for the report writer: a trailing 0x05 asks for translation, "text 0x05
// translation" carries both, a leading 0x06 keeps a text from translation.
std::string AppendTitleMark(std::string_view text);
std::string AppendTitleMarkAndText(std::string_view untranslated, std::string_view translated);
std::string PrependTitleMark(std::string_view text);

}  // namespace qvx
