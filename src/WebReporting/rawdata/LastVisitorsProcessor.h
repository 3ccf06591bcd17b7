// CLastVisitorsProcessor: the live table "Last Visitors": the visits of the report period that
// began last, newest first, one row a visit with where it came from and how much it did,
// rebuilt from the stored raw data read newest day first. Used by the one thread that runs the
// report.
#pragma once

#include <cstdint>

#include "WebReporting/rawdata/LiveTables.h"
#include "engine/processors/DataProcessor.h"

namespace qvx {

// One kept visit: its record, texts pooled, and what its hits add up to.
struct LastVisitorEntry {
  StoredVisitRecord visit;
  int64_t bandwidth = 0;
  int64_t hits = 0;
  int64_t pageViews = 0;

  void PoolTexts(CLiveTextPool& texts);
};

// Pools the ten texts of a visit record.
void PoolVisitTexts(StoredVisitRecord& visit, CLiveTextPool& texts);

// Whether a hit counts as a page view: a page, and no spider's unless spiders count as
// visitors.
bool IsPageView(const StoredHitRecord& hit, bool spidersAreVisitors);

class CLastVisitorsProcessor : public CDataProcessor {
 public:
  // Its own pool; report and raw-data modes. Takes visits that are no spider's (flags 0x12).
  CLastVisitorsProcessor();

  bool GetRawReadFlag() override { return true; }
  bool IsItemLimitReached() override { return m_entries.IsFull(); }
  // A visit is counted once, from the record of the day it began (continuations are skipped).
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;
  void Configure() override;
  // 14 columns, or 13 without "Organization" when the geolocation has no organizations.
  void WriteReport(CReportBuilder& writer) override;

 private:
  CNewestEntries<LastVisitorEntry> m_entries;
  bool m_spidersAreVisitors = false;
};

}  // namespace qvx
