// CHostProcessor: the built-in "Hosts" table. Counts hits, visits, bytes and the country of every
// client host per day during analysis, stores one record group per day, adds up the stored days
// of a report period into one list (or, when that list passes the memory limit, in bounded passes
// that keep only the shown rows), publishes the number of hosts as "Unique IPs" and writes the
// "Top Hosts" table (or its dashboard form). Driven by one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/processors/DataProcessor.h"
#include "foundation/lists/AnalyzerStrList.h"
#include "foundation/lists/StrListMap.h"
#include "foundation/options/GeoIPLookup.h"

namespace qvx {

// The data folder of the Hosts' day records (its table id).
inline constexpr char kHostsFolder[] = "9C75DA2B-E31E-4E20-B2C8-14F1D11EF36C";

// The memory-limit message of loading the hosts.
inline constexpr char kHostsMemoryMessage[] =
    "Too much memory is required to load the Hosts report.\n\nYou can disable host reporting in "
    "Program Options > Analysis > General or in\nProfile Properties > General > Custom analysis "
    "settings > Processing.";

// One host. The node's value is its sort value; -1 marks a host seen only in spider visits that
// do not count (kept for "Unique IPs", never listed).
class CHostNode : public CAnalyzerStrNode {
 public:
  uint64_t nHits = 0;
  uint64_t nVisits = 0;
  uint64_t nBytes = 0;
  char szCountry[2] = {0, 0};  // lower case; a first NUL means unknown
};

// The listed hosts of a report period in table order, as far as the tables show them, with the
// number and sums of all listed hosts.
struct HostRanking {
  std::vector<const CHostNode*> rows;  // the first rows of the sorted order, no -1 hosts
  int64_t listed = 0;
  uint64_t hits = 0;
  uint64_t visits = 0;
  uint64_t bytes = 0;
};

class CHostProcessor : public CDataProcessor {
 public:
  CHostProcessor(CAnalyzerMemoryManager* pool, bool reportMode);
  ~CHostProcessor() override;

  bool SaveData(CAnalysisDatabase& db) override;
  bool LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd, bool& damaged,
                std::string& message) override;
  int32_t GetWriteWeight() override;
  // Counts the visit's hits (those its flags take) and then the visit under the visit's host:
  // in analysis the processor takes no single hits (dispatch flags 0x0A; 0x0B in report mode,
  // for the stored hits).
  void ProcessVisit(const VisitRecord& visit) override;
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;
  void ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) override;
  std::string GetNamedValue(const std::string& name) override;
  // True when the last load did not fit in memory and merged the period in bounded passes: the
  // totals list is then empty and the tables come from the kept top rows.
  bool IsBoundedLoad() const { return m_bounded.active; }
  void PublishNamedValues() override;
  void Configure() override;
  void WriteReport(CReportBuilder& builder) override;

  // The sort column from the report contents, or from the view-state table's sort position;
  // ascending as its side result.
  uint64_t GetSortColumn(bool& ascending) const;
  bool IsHostsReportOn() const { return m_hostsReportOn; }
  const CAnalyzerStrList& GetTotals() const { return m_totals; }
  // The per-day host lists of the analysis (hosts met since the last call are filed first).
  const CStrListMap& GetDayLists() {
    FileNewHosts();
    return m_dayLists;
  }

 private:
  // The whole-period node of host (report mode).
  CHostNode* GetHostNode(int32_t time, const char* host);
  // The analysis node of host on the day of time (null for time 0). The host of the last call
  // answers without a lookup, so the hits of one visit look their host up once.
  CHostNode* GetDayHostNode(int32_t time, const char* host) {
    const int32_t day = time / 86400 * 86400;
    if (m_lastNode != nullptr && day == m_lastDay && std::strcmp(m_lastNode->text, host) == 0) {
      return m_lastNode;
    }
    return LookUpDayHost(day, host);
  }
  CHostNode* LookUpDayHost(int32_t day, const char* host);
  // Puts the hosts met since the last filing into their day lists in text order (an ordered
  // insert per new host would cost far more while counting).
  void FileNewHosts();
  void SetCountry(CHostNode& node, uint32_t address);
  // SetCountry, without its call when it would change nothing: the node has its country, or it
  // is the last node found without one at the address last located.
  void UpdateCountry(CHostNode& node, uint32_t address) {
    if (node.szCountry[0] != '\0') return;
    if (&node == m_noCountryNode && address == m_noCountryAddress && address == m_lastAddress) {
      return;
    }
    SetCountry(node, address);
  }
  void CountStoredCountry(CHostNode& node, const char* country, bool lower);
  // Adds one stored day record of a host (its five values) to the host's period node.
  void AddStoredRecord(CHostNode& node, const uint8_t* values);
  void UpdateSortValue(CHostNode& node, uint64_t column);
  // Merges the period's stored hosts in passes over ascending ranges of host text, each pass
  // holding only the hosts of its range, and keeps the counts, sums and top rows of the tables.
  bool LoadBounded(CAnalysisDatabase& db, const std::vector<std::string>& streams, bool& damaged,
                   std::string& message);
  // The rows the Top Hosts table shows of listed hosts: first and last index, page and rows per
  // page of the view-state table (or the report contents), as the table writes them.
  void PageRows(int64_t listed, int64_t& firstRow, int64_t& lastRow, int32_t& page,
                int32_t& rowsPerPage) const;
  // The ranking of the tables: from the totals list, or the kept one of a bounded load.
  HostRanking RankHosts() const;
  void WriteTopHostsTable(CReportBuilder& builder);
  void WriteDashboardTable(CReportBuilder& builder);
  // The visible value columns (Hits, Visitors, Bandwidth) in order, positions 4, 5, 6.
  int32_t VisiblePositionOf(uint64_t column) const;

  CAnalyzerStrList m_totals{true};
  // A bounded load's results.
  struct BoundedHosts {
    bool active = false;
    int64_t count = 0;  // all hosts, spider-only ones too
    HostRanking ranking;
  };
  BoundedHosts m_bounded;
  CStrListMap m_dayLists{true};
  // The analysis nodes of one day by host text: open addressing, at most half full, each slot
  // 32 bits of the text's hash, its length and its node.
  struct HostSlot {
    uint32_t hash = 0;
    uint32_t length = 0;
    CHostNode* node = nullptr;  // null: a free slot
  };
  struct DayHosts {
    std::vector<HostSlot> slots;
    std::size_t count = 0;
  };
  std::unordered_map<int32_t, DayHosts> m_dayHosts;
  DayHosts* m_currentDay = nullptr;  // the table of m_currentDayKey
  int32_t m_currentDayKey = 0;
  std::vector<std::pair<int32_t, CHostNode*>> m_newHosts;  // (day, node) not yet filed
  CHostNode* m_lastNode = nullptr;
  int32_t m_lastDay = 0;
  uint32_t m_lastAddress = 0;
  IPGeoInfo m_geo{};
  const CHostNode* m_noCountryNode = nullptr;  // the last host found without a country
  uint32_t m_noCountryAddress = 0;             // and its address
  bool m_hostsReportOn = true;
  bool m_spidersAreVisitors = false;
  uint64_t m_sortColumn = 0;
  bool m_ascending = false;
};

}  // namespace qvx
