// CTrackedFileSummaryProcessor: the per-tracked-file table "General Statistics for
// %TrackedFile%": hits, incomplete (206) requests, visits and bytes of one tracked file per day,
// stored under a folder of its own named by the file's path, added up for a report period and
// written as a two-column table with averages. Its tracking node feeds it. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/processors/DataProcessor.h"
#include "engine/processors/DayCounters.h"

namespace qvx {

struct TrackedFileStats {
  static constexpr int32_t kHits = 0, kIncompleteRequests = 1, kVisits = 2, kBytes = 3, kCount = 4;
};
using TrackedFileCounts = DayCounts<TrackedFileStats::kCount>;

// The folder of the tracked files' data; each file's records lie in <this>/<path>/<table id>.
inline constexpr char kTrackedFilesFolder[] = "388881C0-DDC1-4711-8B24-31896C3E03C2";

class CTrackedFileSummaryProcessor : public CDataProcessor {
 public:
  // trackedFile: the path of the tracked file (the folder name of its records).
  CTrackedFileSummaryProcessor(CAnalyzerMemoryManager* pool, bool reportMode,
                               std::string trackedFile);
  ~CTrackedFileSummaryProcessor() override = default;

  bool SaveData(CAnalysisDatabase& db) override;
  bool LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd, bool& damaged,
                std::string& message) override;
  int32_t GetWriteWeight() override;
  void ProcessVisit(const VisitRecord& visit) override;
  void ProcessHit(const PackedHit& hit) override;
  // Skips the continuation copies of a visit, so a visit over midnight counts once.
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;
  void ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) override;
  void WriteReport(CReportBuilder& builder) override;

  const std::string& GetTrackedFile() const { return m_trackedFile; }
  const TrackedFileCounts& GetTotals() const { return m_totals; }
  const CDayCountsMap<TrackedFileStats::kCount>& GetDays() const { return m_days; }
  // The folder path of this file's day records.
  LogicalPath GetFolder() const;

 private:
  TrackedFileCounts* GetDayStats(int32_t time);
  static void CountHit(TrackedFileCounts& stats, int32_t status, int64_t bytes);

  std::string m_trackedFile;
  TrackedFileCounts m_totals;
  CDayCountsMap<TrackedFileStats::kCount> m_days;
};

}  // namespace qvx
