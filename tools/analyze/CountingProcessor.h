// CCountingProcessor: the processor list of tools/analyze until the engine builds its own: hits,
// visits and bytes per day, stored through WriteRecord. Driven by one thread at a time (its
// worker, or the analysis thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcessor.h"

namespace qvx::tools {

struct DayCounts {
  int64_t hits = 0;
  int64_t visits = 0;
  int64_t bytes = 0;
  bool operator==(const DayCounts&) const = default;
};
using DayCountMap = std::map<int32_t, DayCounts>;

class CCountingProcessor : public CDataProcessor {
 public:
  // Dispatch flags 0x13: every hit, and the visits not marked as spider. index names the
  // database folder; hits and visits (must outlive the processor) add up what it receives.
  CCountingProcessor(int index, std::atomic<int64_t>& hits, std::atomic<int64_t>& visits);

  void ProcessHit(const PackedHit& hit) override;
  void ProcessVisit(const VisitRecord& visit) override;
  // Appends one record a day to the day streams of the folder: tag 3, empty key, then hits,
  // visits and bytes, e.g. for 2024-03-27 with 5 hits, 2 visits, 900 bytes:
  //   80 61 03 66 | 03 00 00 00 | 00 | 05 00.. | 02 00.. | 84 03 00..
  bool SaveData(CAnalysisDatabase& db) override;

  // The database folder of processor index: "AnalyzeCounts" / index.
  static LogicalPath Folder(int index);
  // Sums every stored record of processor index by day. False when a stream is damaged.
  static bool LoadTotals(CAnalysisDatabase& db, int index, DayCountMap& days);

 private:
  int m_index;
  std::atomic<int64_t>& m_hits;
  std::atomic<int64_t>& m_visits;
  DayCountMap m_days;
};

}  // namespace qvx::tools
