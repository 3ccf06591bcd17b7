// CLastHitsProcessor: the live table "Last Hits": the newest hits of the report period, newest
// first, one row a hit, rebuilt from the stored raw data read newest day first. Keeps at most
// the table's rows; used by the one thread that runs the report.
#pragma once

#include <cstdint>

#include "WebReporting/rawdata/LiveTables.h"
#include "engine/processors/DataProcessor.h"

namespace qvx {

// One kept hit: its record and its visit's host and location, texts pooled; the visitor ID of
// its visit, -1 for a spider's visit.
struct LastHitEntry {
  StoredHitRecord hit;
  const char* host = nullptr;
  const char* country = nullptr;
  const char* city = nullptr;
  const char* region = nullptr;
  const char* organization = nullptr;
  int64_t visitorId = 0;

  void PoolTexts(CLiveTextPool& texts);
};

class CLastHitsProcessor : public CDataProcessor {
 public:
  // Its own pool; report and raw-data modes. Takes every hit (dispatch flags 1).
  CLastHitsProcessor();

  bool GetRawReadFlag() override { return true; }
  bool IsItemLimitReached() override { return m_entries.IsFull(); }
  void ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) override;
  // The row limit: the view state's rows per page of the table, else "MaxReportItems".
  void Configure() override;
  void WriteReport(CReportBuilder& writer) override;

 private:
  CNewestEntries<LastHitEntry> m_entries;
};

}  // namespace qvx
