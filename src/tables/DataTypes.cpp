/*
 * Names the data types and report columns and decides which of them may be combined in one table.
 * Each type and column has its own bit, so a mask can carry a set of them; name lookups compare
 * whole codes, while the permission functions return masks for the caller to apply with &. The
 * group mask comes first, since the permitted columns of an activity table depend on the group
 * type that remains. Everything is computed from constant tables, with no state kept between
 * calls.
 */
#include "tables/DataTypes.h"

#include <array>

namespace qvx {
namespace {

// The array size must grow with each new row. A type that may serve as group data also needs its
// bit in kAllButGoal, whose 40 set bits correspond to the 40 rows other than None and Goal.
constexpr std::array<DataTypeRow, 42> kDataTypes = {{
    {kDataNone, "None", ""},
    {kDataHost, "Host", "Host"},
    {kDataCountry, "Country", "Country"},
    {kDataState, "State", "State"},
    {kDataCity, "City", "City"},
    {kDataOrganization, "Organization", "Organization"},
    {kDataFileName, "File name", "File"},
    {kDataFileNameWithQuery, "File name with query", "File"},
    {kDataQuery, "Query", "Query"},
    {kDataUserName, "User name", "User Name"},
    {kDataBrowser, "Browser", "Browser"},
    {kDataOperatingSystem, "Operating system", "Operating System"},
    {kDataSpider, "Spider", "Spider"},
    {kDataUserAgent, "User agent", "User Agent"},
    {kDataVirtualDomain, "Virtual domain", "Virtual Domain"},
    {kDataStatusCode, "Status code", "Code"},
    {kDataFileType, "File type", "File Type"},
    {kDataDirectory, "Directory", "Directory"},
    {kDataTopLevelDomain, "Top-level domain", "Domain"},
    {kDataVisitorReferringUrl, "Visitor referring URL", "URL"},
    {kDataVisitorSearchEngine, "Visitor search engine", "Search Engine"},
    {kDataVisitorSearchPhrase, "Visitor search phrase", "Phrase"},
    {kDataVisitorEntryPage, "Visitor entry page", "Page"},
    {kDataVisitorExitPage, "Visitor exit page", "Page"},
    {kDataPageViewsPerVisitor, "Page views per visitor", "Page Views per Visitor"},
    {kDataVisitorPath, "Visitor path", "Path"},
    {kDataVisitorReferringSite, "Visitor referring site", "Site"},
    {kDataActivityByDate, "Activity by date", "Date"},
    {kDataActivityByHour, "Activity by hour of day", "Hour"},
    {kDataActivityByDayOfWeek, "Activity by day of week", "Day"},
    {kDataActivityByMonth, "Activity by month", "Month"},
    {kDataVisitorSearchKeyword, "Visitor search keyword", "Keyword"},
    {kDataReferringUrl, "Referring URL", "URL"},
    {kDataReferringSite, "Referring site", "Site"},
    {kDataQueryParameterValue, "Query parameter value", "Value"},
    {kDataGoal, "Goal", "Goal"},
    {kDataActivityByWeek, "Activity by week", "Week"},
    {kDataActivityByYear, "Activity by year", "Year"},
    {kDataServer, "Server", "Server"},
    {kDataWindowsErrorCode, "Windows error code", "Error"},
    {kDataPort, "Port", "Port"},
    {kDataDeviceType, "Device type", "Device Type"},
}};

// Rows do not follow numeric order, and some titles occur twice: Failed Requests is both 0x200 and
// 0x10000000. Look a column up by its code, not by its title. The two rows with empty titles have
// codes that no mask in ColumnsOfMainType contains.
constexpr std::array<ColumnRow, 41> kColumns = {{
    {0x100, "Country", "Country", "Country"},
    {0x2, "Hits", "Hits", "Hits"},
    {0x40, "Incomplete Requests", "Incomplete Requests", "Incomplete Requests"},
    {0x200, "Failed Requests", "Failed Requests", "Failed Requests"},
    {0x4, "Page Views", "Page Views", "Page Views"},
    {0x8000, "Total Time Taken", "Total Time Taken", "Total Time Taken (s)"},
    {0x10000, "Average Time Taken", "Average Time Taken (ms)", "Average Time Taken (ms)"},
    {0x2000, "Total View Time", "Total View Time", "Total View Time (s)"},
    {0x4000, "Average View Time", "Average View Time", "Average View Time (s)"},
    {0x8, "Visitors", "Visitors", "Visitors"},
    {0x80, "% of Total Visitors", "% of Total Visitors", "% of Total Visitors"},
    {0x1000, "Total Stay Length", "Total Stay Length", "Total Stay Length (s)"},
    {0x20, "Average Visit Length", "Average Visit Length", "Average Visit Length (s)"},
    {0x400, "Bounces", "Bounces", "Bounces"},
    {0x800, "Bounce Rate", "Bounce Rate", "Bounce Rate (%)"},
    {0x20000, "Conversions", "Conversions", "Conversions"},
    {0x40000, "Conversion Rate", "Conversion Rate", "Conversion Rate (%)"},
    {0x80000, "", "", ""},
    {0x100000, "", "", ""},
    {0x200000, "Average Ranking", "Average Ranking", "Average Ranking"},
    {0x10, "Bandwidth", "Bandwidth (KB)", "Bandwidth (KB)"},
    {0x400000, "Total Hits", "Total Hits", "Total Hits"},
    {0x800000, "Visitor Hits", "Visitor Hits", "Visitor Hits"},
    {0x1000000, "Spider Hits", "Spider Hits", "Spider Hits"},
    {0x2000000, "Average Hits per Day", "Average Hits per Day", "Average Hits per Day"},
    {0x4000000, "Average Hits per Visitor", "Average Hits per Visitor", "Average Hits per Visitor"},
    {0x8000000, "Cached Requests", "Cached Requests", "Cached Requests"},
    {0x10000000, "Failed Requests", "Failed Requests", "Failed Requests"},
    {0x20000000000, "Incomplete Requests", "Incomplete Requests", "Incomplete Requests"},
    {0x20000000, "Total Page Views", "Total Page Views", "Total Page Views"},
    {0x40000000, "Average Page Views per Day", "Average Page Views per Day",
     "Average Page Views per Day"},
    {0x80000000, "Average Page Views per Visitor", "Average Page Views per Visitor",
     "Average Page Views per Visitor"},
    {0x100000000, "Total Visitors", "Total Visitors", "Total Visitors"},
    {0x200000000, "Average Visitors per Day", "Average Visitors per Day",
     "Average Visitors per Day"},
    {0x400000000, "Total Unique IPs", "Total Unique IPs", "Total Unique IPs"},
    {0x800000000, "Total Bandwidth", "Total Bandwidth", "Total Bandwidth"},
    {0x1000000000, "Visitor Bandwidth", "Visitor Bandwidth", "Visitor Bandwidth"},
    {0x2000000000, "Spider Bandwidth", "Spider Bandwidth", "Spider Bandwidth"},
    {0x4000000000, "Average Bandwidth per Day", "Average Bandwidth per Day",
     "Average Bandwidth per Day"},
    {0x8000000000, "Average Bandwidth per Hit", "Average Bandwidth per Hit",
     "Average Bandwidth per Hit"},
    {0x10000000000, "Average Bandwidth per Visitor", "Average Bandwidth per Visitor",
     "Average Bandwidth per Visitor"},
}};

// Every data type of the table except Goal.
constexpr uint64_t kAllButGoal = 0x7EFFFF03FFFF;

// Columns of a table whose rows are mainData (group data aside).
uint64_t ColumnsOfMainType(uint64_t mainData) {
  // 0x61E7E holds Hits, Page Views, Visitors, Bandwidth, Incomplete and Failed Requests, visit and
  // stay length, bounces and conversions. It has no Country, percentage or time taken columns.
  if (IsActivityDataType(mainData)) return 0x61E7E;
  switch (mainData) {
    case kDataHost:
    case kDataOrganization:
      // The activity mask plus 0x100, the Country column.
      return 0x61F7E;
    case kDataCountry:
    case kDataTopLevelDomain:
      // The activity mask plus 0x80, the percentage of visitors, and without Country.
      return 0x61EFE;
    case kDataState:
    case kDataCity:
      return 0x61E7E;
    case kDataFileName:
    case kDataFileNameWithQuery:
    case kDataQuery:
      // The default mask 0x25E plus 0x1E000, which adds the total and average of both time taken
      // and view time.
      return 0x1E25E;
    case kDataBrowser:
    case kDataOperatingSystem:
    case kDataUserAgent:
    case kDataQueryParameterValue:
    case kDataDeviceType:
      // The default mask plus 0x80, the percentage of visitors.
      return 0x2DE;
    case kDataVisitorReferringUrl:
    case kDataVisitorSearchEngine:
    case kDataVisitorReferringSite:
    case kDataVisitorSearchKeyword:
      // Visitor-based columns only: Visitors, Average Visit Length, Total Stay Length, bounces and
      // conversions. Hits, Page Views and Bandwidth are not allowed for these types.
      return 0x61C28;
    case kDataVisitorSearchPhrase:
      // The same visitor columns plus 0x200000, Average Ranking, which no other type allows.
      return 0x261C28;
    case kDataVisitorEntryPage:
    case kDataVisitorExitPage:
    case kDataPageViewsPerVisitor:
    case kDataVisitorPath:
      // The visitor columns plus 0x80, the percentage of visitors.
      return 0x61CA8;
    case kDataGoal:
      // Visitors (0x8), Conversions (0x20000) and Conversion Rate (0x40000).
      return 0x60008;
    default:
      // Types not listed get Hits, Page Views, Visitors, Bandwidth, Incomplete and Failed
      // Requests.
      return 0x25E;
  }
}

}  // namespace

// Both spans view constant arrays with static lifetime, so callers may keep them.
std::span<const DataTypeRow> DataTypeTable() { return kDataTypes; }
std::span<const ColumnRow> ColumnTable() { return kColumns; }

// Returns the column heading of a type, not its longer name: "Visitor entry page" gives "Page".
// Zero, an unknown code or a mask of several types gives an empty string.
std::string GetDataTypeName(uint64_t code) {
  if (code == 0) return {};
  for (const DataTypeRow& row : kDataTypes) {
    if (row.code == code) return row.fieldTitle;
  }
  return {};
}

std::string GetCustomColumnTitle(uint64_t column, uint64_t mainData, bool withUnit) {
  // Tested before the lookup, so a user name table gets "Visits" with or without the unit.
  // Otherwise 0x8000 gives "Total Time Taken (s)" with the unit and "Total Time Taken" without it.
  if (mainData == kDataUserName && column == kColVisitors) return "Visits";
  for (const ColumnRow& row : kColumns) {
    if (row.code == column) return withUnit ? row.titleWithUnit : row.title;
  }
  return {};
}

uint64_t GetAllowedGroupData(uint64_t mainData) {
  // Activity tables can be grouped by any type but their own, and they are the only ones that
  // accept Goal as group data.
  if (IsActivityDataType(mainData)) return (kAllButGoal | kDataGoal) & ~mainData;
  // A type is normally not allowed to group itself. Browser, user agent and query parameter value
  // are exceptions and get their own bit back below.
  uint64_t allowed = kAllButGoal & ~mainData;
  switch (mainData) {
    case kDataFileName:
    case kDataQuery:
      allowed &= ~kDataFileNameWithQuery;
      break;
    case kDataBrowser:
      // Browser tables may be grouped by browser again but not by spider. The Spider case excludes
      // browser, operating system and device type in turn, so these pairs are barred in both
      // directions.
      allowed = (allowed & ~kDataSpider) | kDataBrowser;
      break;
    case kDataOperatingSystem:
    case kDataDeviceType:
      allowed &= ~kDataSpider;
      break;
    case kDataSpider:
      allowed &= ~(kDataBrowser | kDataOperatingSystem | kDataDeviceType);
      break;
    case kDataUserAgent:
    case kDataQueryParameterValue:
      allowed |= mainData;
      break;
    case kDataFileType:
    case kDataDirectory:
      allowed &= ~(kDataFileName | kDataFileNameWithQuery);
      break;
    case kDataVisitorReferringSite:
      allowed &= ~kDataVisitorReferringUrl;
      break;
    case kDataReferringSite:
      allowed &= ~kDataReferringUrl;
      break;
    default:
      break;
  }
  return allowed;
}

uint64_t GetAllowedColumns(uint64_t mainData, uint64_t groupData) {
  // A grouped activity table takes the columns of its group type: dates grouped by country allow
  // 0x61EFE instead of 0x61E7E. Pass the group data already reduced by GetAllowedGroupData,
  // because a type that is later dropped would give the wrong mask.
  if (IsActivityDataType(mainData) && groupData != 0) return ColumnsOfMainType(groupData);
  return ColumnsOfMainType(mainData);
}

int32_t CountColumns(uint64_t mask) {
  int32_t count = 0;
  // Counts rows of the column table, so a bit without a row adds nothing. 0x11A gives 4.
  for (const ColumnRow& row : kColumns) {
    if ((row.code & mask) != 0) ++count;
  }
  return count;
}

bool IsActivityDataType(uint64_t code) {
  // Expects a single code, since a range comparison says little about a mask of several types.
  // Week and year are tested separately from the range from date to month. Zero gives false.
  return (code >= kDataActivityByDate && code <= kDataActivityByMonth) ||
         (code & (kDataActivityByWeek | kDataActivityByYear)) != 0;
}

// This and the next two tests are true as soon as one bit matches, so they also accept a mask of
// several types.
bool IsReferrerDataType(uint64_t code) { return (code & kReferrerDataTypes) != 0; }
bool IsBrowserDataType(uint64_t code) { return (code & kDataBrowser) != 0; }
bool IsMatchAllRulesDataType(uint64_t code) { return (code & kMatchAllDataTypes) != 0; }
bool IsSortableColumn(uint64_t mask) {
  // Compares the whole mask, so it refuses only a lone Country or percentage column. Zero passes,
  // which is why IsValid also checks that DefaultSort overlaps Columns.
  return mask != kColCountry && mask != kColPercentOfVisitors;
}

}  // namespace qvx
