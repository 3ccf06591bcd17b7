// Small helpers of the analysis code: ASCII upper-casing, the summary day record and the
// per-table view settings of an interactive report. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qvx {

// Upper-cases the letters a to z of a C string in place; every other byte stays.
void MakeUpperAscii(char* text);

// Counters of one day of the summary tables, in stored order.
struct StatStruct {
  uint64_t nHits = 0;
  uint64_t nSpiderHits = 0;
  uint64_t nFailedRequests = 0;
  uint64_t nCachedRequests = 0;
  uint64_t nPageViews = 0;
  uint64_t nVisits = 0;
  uint64_t nBytes = 0;
  uint64_t nSpiderBytes = 0;

  void Clear() { *this = StatStruct{}; }
};

// How an interactive report shows one table.
struct TableViewSettings {
  int32_t Page = 0;
  int32_t ItemsPerPage = 0;
  int32_t SortColumn = 0;
  int32_t ShowMap = 1;            // a flag in the low byte
  int32_t ActivityChartMode = 1;  // 1 daily, 2 weekly, 3 monthly, 4 yearly
};

// View settings by table GUID (compared as text).
using TableViewSettingsMap = std::map<std::string, TableViewSettings, std::less<>>;

// The fields of a table's view settings, or the defaults when the GUID is absent: page 0, items
// per page 0, sort column 0, show map true, chart mode 1 (daily).
int32_t GetStrStatsValue1(const TableViewSettingsMap& map, std::string_view tableGuid);
int32_t GetStrStatsValue2(const TableViewSettingsMap& map, std::string_view tableGuid);
int32_t GetStrStatsValue3(const TableViewSettingsMap& map, std::string_view tableGuid);
bool GetStrStatsFlag(const TableViewSettingsMap& map, std::string_view tableGuid);
int32_t GetStrStatsValue5(const TableViewSettingsMap& map, std::string_view tableGuid);

}  // namespace qvx
