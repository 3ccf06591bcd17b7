// Data-type and column vocabularies of report tables: single-bit 64-bit codes with their texts,
// and the rules on which group data and columns a table may have. Stateless; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qvx {

// Data-type codes: what the rows of a table (main data) or its second level (group data) are.
inline constexpr uint64_t kDataNone = 0x0;
inline constexpr uint64_t kDataHost = 0x1;
inline constexpr uint64_t kDataCountry = 0x2;
inline constexpr uint64_t kDataState = 0x4;
inline constexpr uint64_t kDataCity = 0x8;
inline constexpr uint64_t kDataOrganization = 0x10;
inline constexpr uint64_t kDataFileName = 0x20;
inline constexpr uint64_t kDataFileNameWithQuery = 0x40;
inline constexpr uint64_t kDataQuery = 0x80;
inline constexpr uint64_t kDataUserName = 0x100;
inline constexpr uint64_t kDataBrowser = 0x200;
inline constexpr uint64_t kDataOperatingSystem = 0x400;
inline constexpr uint64_t kDataSpider = 0x800;
inline constexpr uint64_t kDataUserAgent = 0x1000;
inline constexpr uint64_t kDataVirtualDomain = 0x2000;
inline constexpr uint64_t kDataStatusCode = 0x4000;
inline constexpr uint64_t kDataFileType = 0x8000;
inline constexpr uint64_t kDataDirectory = 0x10000;
inline constexpr uint64_t kDataTopLevelDomain = 0x20000;
inline constexpr uint64_t kDataVisitorReferringUrl = 0x1000000;
inline constexpr uint64_t kDataVisitorReferringSite = 0x2000000;
inline constexpr uint64_t kDataVisitorSearchEngine = 0x4000000;
inline constexpr uint64_t kDataVisitorSearchPhrase = 0x8000000;
inline constexpr uint64_t kDataVisitorEntryPage = 0x10000000;
inline constexpr uint64_t kDataVisitorExitPage = 0x20000000;
inline constexpr uint64_t kDataPageViewsPerVisitor = 0x40000000;
inline constexpr uint64_t kDataVisitorPath = 0x80000000;
inline constexpr uint64_t kDataActivityByDate = 0x100000000;
inline constexpr uint64_t kDataActivityByHour = 0x200000000;
inline constexpr uint64_t kDataActivityByDayOfWeek = 0x400000000;
inline constexpr uint64_t kDataActivityByMonth = 0x800000000;
inline constexpr uint64_t kDataVisitorSearchKeyword = 0x1000000000;
inline constexpr uint64_t kDataReferringUrl = 0x2000000000;
inline constexpr uint64_t kDataReferringSite = 0x4000000000;
inline constexpr uint64_t kDataQueryParameterValue = 0x8000000000;
inline constexpr uint64_t kDataGoal = 0x10000000000;
inline constexpr uint64_t kDataActivityByWeek = 0x20000000000;
inline constexpr uint64_t kDataActivityByYear = 0x40000000000;
inline constexpr uint64_t kDataServer = 0x80000000000;
inline constexpr uint64_t kDataWindowsErrorCode = 0x100000000000;
inline constexpr uint64_t kDataPort = 0x200000000000;
inline constexpr uint64_t kDataDeviceType = 0x400000000000;

// Sets of data types tested with one AND (which keys a definition stores, Write/Read).
inline constexpr uint64_t kRuleDataTypes = 0x000008E0330131E1;
inline constexpr uint64_t kMatchAllDataTypes = 0x0000008000001000;
inline constexpr uint64_t kOneValueDataTypes = 0x000040F000001700;
inline constexpr uint64_t kVisitorTotalDataTypes = 0x000078F00001FFE0;
inline constexpr uint64_t kReferrerDataTypes = 0x0000006003000000;
inline constexpr uint64_t kVisitorReferrerDataTypes = 0x0000000003000000;
inline constexpr uint64_t kFileDataTypes = 0x0000000030010060;
inline constexpr uint64_t kErrorDataTypes = 0x0000100000004000;
// Names with a version after the marker "%VersionSep%": the ShowBrowserVersions flags.
inline constexpr uint64_t kVersionedNameDataTypes = kDataBrowser | kDataOperatingSystem;

// Column codes of ordinary tables.
inline constexpr uint64_t kColHits = 0x2;
inline constexpr uint64_t kColPageViews = 0x4;
inline constexpr uint64_t kColVisitors = 0x8;
inline constexpr uint64_t kColBandwidth = 0x10;
inline constexpr uint64_t kColAverageVisitLength = 0x20;
inline constexpr uint64_t kColIncompleteRequests = 0x40;
inline constexpr uint64_t kColPercentOfVisitors = 0x80;
inline constexpr uint64_t kColCountry = 0x100;
inline constexpr uint64_t kColFailedRequests = 0x200;
inline constexpr uint64_t kColBounces = 0x400;
inline constexpr uint64_t kColBounceRate = 0x800;
inline constexpr uint64_t kColTotalStayLength = 0x1000;
inline constexpr uint64_t kColTotalViewTime = 0x2000;
inline constexpr uint64_t kColAverageViewTime = 0x4000;
inline constexpr uint64_t kColTotalTimeTaken = 0x8000;
inline constexpr uint64_t kColAverageTimeTaken = 0x10000;
inline constexpr uint64_t kColConversions = 0x20000;
inline constexpr uint64_t kColConversionRate = 0x40000;
inline constexpr uint64_t kColAverageRanking = 0x200000;

struct DataTypeRow {
  uint64_t code;
  const char* name;        // as the settings dialogs list the type
  const char* fieldTitle;  // header of the key column
};

struct ColumnRow {
  uint64_t code;
  const char* name;
  const char* title;
  const char* titleWithUnit;
};

// The 42 data types (row 0 is the empty code) and the 41 columns, in their fixed order; the
// table processor numbers its value slots by a column's position in ColumnTable().
std::span<const DataTypeRow> DataTypeTable();
std::span<const ColumnRow> ColumnTable();

// Field title of the data type whose code equals code exactly; "" when none (and for 0).
std::string GetDataTypeName(uint64_t code);
// Title of one column ("Visits" for Visitors of a User name table); "" for no or several bits.
std::string GetCustomColumnTitle(uint64_t column, uint64_t mainData, bool withUnit);
// Data types that may group a table whose main data is mainData.
uint64_t GetAllowedGroupData(uint64_t mainData);
// Columns a table of this main and group data may show.
uint64_t GetAllowedColumns(uint64_t mainData, uint64_t groupData);
// Number of ColumnTable rows whose code shares a bit with mask.
int32_t CountColumns(uint64_t mask);

// By date, hour of day, day of week, month, week or year.
bool IsActivityDataType(uint64_t code);
bool IsReferrerDataType(uint64_t code);
bool IsBrowserDataType(uint64_t code);
bool IsMatchAllRulesDataType(uint64_t code);
// Country and "% of Total Visitors" alone are never a sort column.
bool IsSortableColumn(uint64_t mask);

}  // namespace qvx
