// CCustomTableProcessor: the data processor that computes any report table from its definition
// (every table but Summary, Hosts and a tracked file's summary). Configure reduces the
// definition, the profile and the options to flags, a column layout and rule tables; visits (live
// or read back from stored raw data) are counted into per-day item lists by its
// CCustomTableCounter; the storage side saves and loads those lists, and the output side writes
// the table, its charts and its map data. One processor is driven by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "engine/processors/DataProcessor.h"
#include "tableengine/CustomTableCounter.h"
#include "tables/CustomReportTable.h"

namespace qvx {

class CAnalyzerStrListSorter;
class CAnalyzerStrList;

class CCustomTableProcessor : public CDataProcessor {
 public:
  // memoryManager: the pool to share, or null for one of its own. reportMode: items go into one
  // whole-period list (and an item name turns on item-activity mode); interactiveMode: the
  // activity replacement runs at configuration and sort keys are copied from the sort column.
  // Receives whole visits only (dispatch flags 2).
  CCustomTableProcessor(CAnalyzerMemoryManager* memoryManager, bool reportMode,
                        bool interactiveMode);
  ~CCustomTableProcessor() override;

  // Set by the creator before Configure: the definition (must outlive the processor) and the
  // item (tracked file, goal, or the item of an item-activity table).
  void SetTable(const CCustomReportTable* table) { m_pTable = table; }
  void SetItem(std::string item) { m_strItem = std::move(item); }
  // The definition in use: the creator's, or the processor's own rewritten copy.
  const CCustomReportTable* GetTable() const { return m_pTable; }
  const std::string& GetItem() const { return m_strItem; }

  // Draws the working state from the definition, the profile and the options. Called once,
  // after SetTable, SetItem and the base fields, before the first visit, load or write.
  void Configure() override;

  // Count a finished visit, or one read back from stored raw data. A pool that cannot grow takes
  // the memory-limit path (HandleOutOfMemory) and the processor counts nothing more.
  void ProcessVisit(const VisitRecord& visit) override;
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;
  // Counts a visit whose key values were made once for several tables (CCustomTableGroup).
  // Inline: the group calls it for every table and visit.
  void ProcessKeyVisit(const KeyVisit& visit) {
    Guarded([&] { m_counter->ProcessKeyVisit(visit); });
  }
  // Custom tables count whole visits only.
  void ProcessHit(const PackedHit&) override {}

  // The number of the table's report items shown (Table, Chart, Daily Chart).
  int32_t GetWriteWeight() override;
  // The column's title for the table's main data type.
  std::string GetColumnTitle(uint64_t code, bool withUnit) override;

  // Rewrites the processor's own copy of the definition into the daily activity table of its
  // item and works on the copy from then on.
  void ConvertToItemActivityTable();
  // For an Activity by date table that allows it, in report mode: works on a copy of the
  // definition whose main data is the activity of the period kind (2 week, 3 month, 4 year; 1
  // keeps the date), titled by that period's chart title. Keys read back are then converted from
  // days to periods (IsNotDaily) unless the kind is 1.
  void ApplyActivityReplacement(int32_t periodKind);

  // The sort column (-1 for none) and its order: the report contents' or the definition's
  // choice, or the view-state table's position for the table.
  int32_t GetSortColumn(bool& ascending) const {
    ascending = m_bSortFlag;
    return m_sortSlot;
  }
  // Fills the derived columns of every item of the list (and of grouped children); when the sort
  // column is derived the item's sort key becomes its value, and a ratio daily item's per-period
  // averages are computed.
  void ComputeSortValues(CAnalyzerStrList& list) const;
  // Fills % of Total Visitors (see CCustomTableCounter::ComputeVisitorShares); the rows of a
  // bounded load take their share of all the period's visitors.
  void ComputeVisitorShares(CAnalyzerStrList& list) const {
    const bool all = m_bounded.active && &list == &m_counter->GetTotalList();
    m_counter->ComputeVisitorShares(list, all ? &m_bounded.visitors : nullptr);
  }
  // Copies the column's value into every item's sort key (grouped children too); no column
  // (-1) leaves the keys alone.
  void SetSortKeysFromColumn(CAnalyzerStrList& list, int32_t slot) const;

  // The working state.
  // The hit texts its counter keeps keys under (see CCustomTableCounter::NumberedTexts).
  uint32_t NumberedTexts() const { return m_counter ? m_counter->NumberedTexts() : 0; }
  CCustomTableCounter& Counter() { return *m_counter; }
  const CCustomTableCounter& Counter() const { return *m_counter; }
  const ValueLayout& GetLayout() const { return m_counter->GetLayout(); }
  bool ShowsTable() const { return m_bShowTable; }
  bool ShowsChart() const { return m_bShowChart; }
  bool ShowsDailyChart() const { return m_bShowDailyChart; }
  bool HasItemLinks() const { return m_bItemLinks; }
  bool IsItemActivity() const { return m_bItemActivity; }
  bool IsCompanion() const { return m_bCompanion; }
  void SetCompanion(bool companion) { m_bCompanion = companion; }
  bool IsRatioSort() const { return m_bRatioSort; }
  bool IsNotDaily() const { return m_bNotDaily; }
  bool IsPeriodReplaced() const { return m_bPeriodReplaced; }
  int32_t GetPeriodKind() const { return m_periodKind; }
  uint64_t GetSavedMainData() const { return m_savedMainData; }
  // True once the processor's pool could not grow while counting.
  bool IsOutOfMemory() const { return m_outOfMemory; }

  // ---------------------------------------------------------------------------------------
  // Storage and output. These are implemented in the table storage and output source files
  // (CustomTableStorage*.cpp, CustomTableOutput*.cpp); until then CustomTablePendingOps.cpp
  // gives them the base behaviour, and is deleted when they are written.
  // ---------------------------------------------------------------------------------------
  bool PrepareReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                     StringMap& items, bool& damaged, std::string& message) override;
  void CollectItems(StringMap& items) override;
  bool SaveData(CAnalysisDatabase& db) override;
  bool LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd, bool& damaged,
                std::string& message) override;
  bool BuildReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                   CReportBuilder& builder, bool& damaged, std::string& message) override;
  void WriteReport(CReportBuilder& builder) override;
  // Loads the report period's days into the whole-period list, in one pass or two (the second
  // restricted to the key texts of restriction).
  bool LoadDataPass(CAnalysisDatabase& db, bool& damaged, std::string& message, bool twoPass,
                    const std::set<std::string>* restriction, bool secondPass);
  // Merges the days counted from stored raw data (a web report through filters) into the
  // whole-period list as loading the same days from the database would (once).
  void MergeCountedDays();
  // Whether the period was loaded in bounded passes: the whole-period list then holds only the
  // rows the report items can show, and the row count and column totals are of all rows.
  bool IsBounded() const { return m_bounded.active; }
  int64_t BoundedCount() const { return m_bounded.count; }
  const std::array<uint64_t, kSlotCount>& BoundedTotals() const { return m_bounded.totals; }
  // The sort values of the rows after the held ones, in output order (for a pie's Others).
  const std::vector<int64_t>& BoundedTail() const { return m_bounded.tail; }
  // The largest sort value of all rows (0 at least).
  int64_t BoundedLargest() const { return m_bounded.largest; }
  // The whole-period list's rows in output order: by value (natural order from the largest),
  // or by text; a bounded load's held rows in the order of all rows.
  CAnalyzerStrListSorter SortRows(bool byText, bool naturalOrder);
  // MainData is Goal, the table is grouped and GroupedInColumns is set.
  bool IsGoalGroupedInColumns() const;
  // Adds one day's stored-column values to the whole-period item of the day (item activity).
  void AddValuesForDay(const int64_t* values, int32_t time, int32_t count);
  void WriteTable(const CAnalyzerStrListSorter& sorter, CReportBuilder& builder, bool inlineBars);
  void WriteItemActivity(CReportBuilder& builder);
  void WriteRatioTable(const CAnalyzerStrListSorter& sorter, CReportBuilder& builder);
  void GetGroupColumnItems(std::vector<std::string>& goals);
  void WriteBarChart(CReportBuilder& builder, const CAnalyzerStrListSorter& sorter, bool mapTable,
                     bool& mapWritten);
  void WritePieChart(CReportBuilder& builder, const CAnalyzerStrListSorter& sorter, bool mapTable,
                     bool& mapWritten);
  void WriteHourOrWeekdayChart(CReportBuilder& builder, const CAnalyzerStrListSorter& sorter,
                               bool mapTable, bool& mapWritten);
  void WriteTimelineChart(CReportBuilder& builder, const CAnalyzerStrListSorter& sorter,
                          bool mapTable, bool& mapWritten);
  void WriteDailyChart(CReportBuilder& builder, const CAnalyzerStrListSorter& sorter);
  void WriteMapData(CReportBuilder& builder, const CAnalyzerStrListSorter& sorter);
  // ---------------------------------------------------------------------------------------

 protected:
  // Runs work; a pool that cannot grow turns into the memory-limit path.
  template <typename F>
  void Guarded(F&& work) {
    if (m_outOfMemory || m_counter == nullptr) return;
    try {
      work();
    } catch (const std::bad_alloc&) {
      m_outOfMemory = true;
      HandleOutOfMemory();
    }
  }
  // The view-state table's sort position for the table, applied to m_sortSlot and m_bSortFlag.
  void ApplyViewStateSort();
  // Whether a period too large for the memory limit, or for a table load's budget, can be merged
  // in bounded passes: tables of any rows but periods and map regions, sorted as loaded.
  bool CanLoadBounded() const;
  // Merges the period's streams in passes over ranges of key texts that each fit a table load's
  // budget, spills the merged rows in text order and keeps their sort values, then loads into the
  // whole-period list only the rows the report items can show. refusal: the message when even
  // that fails.
  bool LoadBounded(CAnalysisDatabase& db, const std::vector<std::string>& streams, bool& damaged,
                   std::string& message, const std::string& refusal);

  struct BoundedRows {
    bool active = false;
    int64_t count = 0;                          // rows of the whole period
    int64_t visitors = 0;                       // their Visitors
    int64_t largest = 0;                        // see BoundedLargest
    std::array<uint64_t, kSlotCount> totals{};  // their column sums
    std::vector<CAnalyzerStrNode*> rows;        // the held rows in output order
    std::vector<int64_t> tail;                  // see BoundedTail
  };
  BoundedRows m_bounded;
  // Set when bounded passes that only a load's budget asked for failed: loads go whole.
  bool m_loadBudgetOff = false;
  bool m_daysMerged = false;

  const CCustomReportTable* m_pTable = nullptr;
  std::string m_strItem;
  CCustomReportTable m_tableCopy;
  std::unique_ptr<CCustomTableCounter> m_counter;
  int32_t m_sortSlot = -1;
  bool m_bSortFlag = false;
  int32_t m_periodKind = 1;
  bool m_bCompanion = false;
  bool m_bRatioSort = false;
  bool m_bNotDaily = false;
  bool m_bPeriodReplaced = false;
  bool m_bShowTable = false;
  bool m_bShowChart = false;
  bool m_bShowDailyChart = false;
  bool m_bItemLinks = false;
  bool m_bItemActivity = false;
  uint64_t m_savedMainData = 0;
  bool m_outOfMemory = false;
};

}  // namespace qvx
