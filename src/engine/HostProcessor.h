// CHostProcessor: the built-in "Hosts" table. Counts hits, visits, bytes and the country of every
// client host per day during analysis, stores one record group per day, adds up the stored days
// of a report period into one list, publishes the number of hosts as "Unique IPs" and writes the
// "Top Hosts" table (or its dashboard form). Driven by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/DataProcessor.h"
#include "foundation/AnalyzerStrList.h"
#include "foundation/GeoIPLookup.h"
#include "foundation/StrListMap.h"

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

class CHostProcessor : public CDataProcessor {
 public:
  CHostProcessor(CAnalyzerMemoryManager* pool, bool reportMode);
  ~CHostProcessor() override;

  bool SaveData(CAnalysisDatabase& db) override;
  bool LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd, bool& damaged,
                std::string& message) override;
  int32_t GetWriteWeight() override;
  void ProcessVisit(const VisitRecord& visit) override;
  void ProcessHit(const PackedHit& hit) override;
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;
  void ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) override;
  std::string GetNamedValue(const std::string& name) override;
  void PublishNamedValues() override;
  void Configure() override;
  void WriteReport(CReportBuilder& builder) override;

  // The sort column from the report contents, or from the view-state table's sort position;
  // ascending as its side result.
  uint64_t GetSortColumn(bool& ascending) const;
  bool IsHostsReportOn() const { return m_hostsReportOn; }
  const CAnalyzerStrList& GetTotals() const { return m_totals; }
  const CStrListMap& GetDayLists() const { return m_dayLists; }

 private:
  CHostNode* GetHostNode(int32_t time, const char* host);
  void SetCountry(CHostNode& node, uint32_t address);
  void CountStoredCountry(CHostNode& node, const char* country, bool lower);
  void UpdateSortValue(CHostNode& node, uint64_t column);
  void WriteTopHostsTable(CReportBuilder& builder);
  void WriteDashboardTable(CReportBuilder& builder);
  // The visible value columns (Hits, Visitors, Bandwidth) in order, positions 4, 5, 6.
  int32_t VisiblePositionOf(uint64_t column) const;

  CAnalyzerStrList m_totals{true};
  CStrListMap m_dayLists{true};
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
