// CVisitorDetailsProcessor: one visitor of the stored raw data, found by its visitor ID in the
// replay of the day the ID names: a summary table of the visit ("Visitor <id>") and one page of
// its hits ("Hits of Visitor <id>"). Used by the one thread that runs the report.
#pragma once

#include <cstdint>
#include <vector>

#include "WebReporting/rawdata/LiveTables.h"
#include "engine/processors/DataProcessor.h"

namespace qvx {

inline constexpr char kVisitorSummaryTableId[] = "B248A43A-2A6B-4FB5-9FF0-FA86F890C3A4";
inline constexpr char kVisitorHitsTableId[] = "551B72AF-4950-4071-8E8F-DCC72443D745";

class CVisitorDetailsProcessor : public CDataProcessor {
 public:
  // Its own pool; report and raw-data modes. Takes visits that are no spider's (flags 0x12),
  // in stored order.
  explicit CVisitorDetailsProcessor(int64_t visitorId);

  // Keeps the first visit (not a continuation) with the requested ID and its hits.
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;
  // Both tables when the visit was found, else nothing.
  void WriteReport(CReportBuilder& writer) override;

  bool Found() const { return m_found; }

 private:
  void WriteSummary(CReportBuilder& writer, const std::string& visitorTitle);
  void WriteHits(CReportBuilder& writer, const std::string& visitorTitle);

  int64_t m_visitorId;
  int64_t m_hits = 0;
  int64_t m_incomplete = 0;
  int64_t m_failed = 0;
  int64_t m_pageViews = 0;
  int64_t m_bandwidth = 0;
  bool m_found = false;
  StoredVisitRecord m_visit;
  std::vector<StoredHitRecord, PoolAllocator<StoredHitRecord>> m_visitHits;
  CLiveTextPool m_texts;
};

}  // namespace qvx
