// CSummaryProcessor: the built-in "Summary" table. Counts hits, spider hits, failed and cached
// requests, page views, visits and bytes per day during analysis, stores one record group per
// day, adds up the stored days of a report period and writes the two-column Summary table with
// its averages and the Hosts processor's "Unique IPs". Driven by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/processors/DataProcessor.h"
#include "engine/processors/DayCounters.h"

namespace qvx {

// The counts of one day, in their stored order.
struct SummaryStats {
  static constexpr int32_t kHits = 0, kSpiderHits = 1, kFailedRequests = 2, kCachedRequests = 3,
                           kPageViews = 4, kVisits = 5, kBytes = 6, kSpiderBytes = 7, kCount = 8;
};
using SummaryCounts = DayCounts<SummaryStats::kCount>;

// The data folder of the Summary's day records (its table id).
inline constexpr char kSummaryFolder[] = "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5";
inline constexpr char kUniqueIPsName[] = "Unique IPs";

class CSummaryProcessor : public CDataProcessor {
 public:
  CSummaryProcessor(CAnalyzerMemoryManager* pool, bool reportMode);
  ~CSummaryProcessor() override = default;

  bool SaveData(CAnalysisDatabase& db) override;
  bool LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd, bool& damaged,
                std::string& message) override;
  int32_t GetWriteWeight() override;
  void ProcessVisit(const VisitRecord& visit) override;
  void ProcessHit(const PackedHit& hit) override;
  // Skips the continuation copies of a visit (stored for its later days).
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;
  void ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) override;
  void DeclareNeededValues(StringMap& names) override;
  // Reads the effective switches (hosts report, spiders as visitors) of the run.
  void Configure() override;
  void WriteReport(CReportBuilder& builder) override;

  // The counts of the report period (report mode) or of nothing (analysis).
  const SummaryCounts& GetTotals() const { return m_totals; }
  const CDayCountsMap<SummaryStats::kCount>& GetDays() const { return m_days; }

 private:
  SummaryCounts* GetDayStats(int32_t time);
  void CountHit(SummaryCounts& stats, int32_t status, int32_t fileKind, int64_t bytes,
                bool spider) const;
  void WriteSummaryTable(CReportBuilder& builder);
  bool IsRowShown(uint64_t mask) const;

  SummaryCounts m_totals;
  CDayCountsMap<SummaryStats::kCount> m_days;
  bool m_hostsReportOff = false;
  bool m_spidersAreVisitors = false;
};

}  // namespace qvx
