// CCustomTableProcessor's storage side: the day records it saves, the one- or two-pass loading
// of a report period, the report step, and the rows a page shows.
//
// Day records (every record carries the day's start): tag 1 begins the day's items (or a grouped
// item's children), tag 3 is one item (its key text and the stored columns, 8 bytes each), tag 2
// ends the children or the day. Ungrouped day: 1, 3..., 2. Grouped day: 1, then per item a 3
// followed by 1, its children's 3s and 2, then a final 2. The stored columns are the layout's
// present columns in ascending number without the derived ones; % of Total Visitors is written
// as 0 and Country as its two characters in 16 bits (the first in the low byte).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/database/AnalysisDatabase.h"
#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/lists/CustomTableNode.h"
#include "foundation/lists/DayTable.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"
#include "report/api/ReportBuilder.h"
#include "report/api/TableTitles.h"
#include "tableengine/CustomTableProcessor.h"
#include "tableengine/CustomTableRows.h"
#include "tableengine/CustomTableText.h"
#include "tableengine/ItemKey.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

constexpr char kTrackedFilesFolder[] = "388881C0-DDC1-4711-8B24-31896C3E03C2";
constexpr char kGoalsFolder[] = "B5BC5257-4128-453F-90DD-E9ABED8F14BA";
constexpr int32_t kMemoryTestInterval = 10000;
// Heap bytes a row of a whole-period list holds beside its pool memory: its share of the list's
// hash slots and ordered index.
constexpr uint64_t kListIndexBytesPerRow = 32;
constexpr int32_t kTagBegin = 1;
constexpr int32_t kTagEnd = 2;
constexpr int32_t kTagItem = 3;

// The stored column numbers of a layout, in record order.
std::vector<int32_t> StoredColumns(const ValueLayout& layout) {
  std::vector<int32_t> columns;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    if (layout[slot].present && !IsDerivedSlot(slot)) columns.push_back(slot);
  }
  return columns;
}

// The numerator and denominator columns of a derived sort column; false for others.
bool RatioParts(int32_t slot, int32_t& numerator, int32_t& denominator) {
  static constexpr int32_t kParts[][3] = {
      {kSlotAverageTimeTaken, kSlotTotalTimeTaken, kSlotHits},
      {kSlotAverageViewTime, kSlotTotalViewTime, kSlotPageViews},
      {kSlotAverageVisitLength, kSlotTotalStayLength, kSlotVisitors},
      {kSlotBounceRate, kSlotBounces, kSlotVisitors},
      {kSlotConversionRate, kSlotConversions, kSlotVisitors},
      {kSlotAverageRanking, kSlotRankingSum, kSlotRankingCount}};
  for (const auto& parts : kParts) {
    if (parts[0] != slot) continue;
    numerator = parts[1];
    denominator = parts[2];
    return true;
  }
  return false;
}

// The key length of a period data type's sortable keys.
int32_t PeriodKeyLength(uint64_t dataType) {
  switch (dataType) {
    case kDataActivityByMonth:
    case kDataActivityByYear:
      return 3;
    case kDataActivityByHour:
    case kDataActivityByDayOfWeek:
      return 1;
    default:
      return 5;
  }
}

int32_t PeriodKindOf(uint64_t dataType) {
  switch (dataType) {
    case kDataActivityByWeek:
      return kPeriodWeek;
    case kDataActivityByMonth:
      return kPeriodMonth;
    case kDataActivityByYear:
      return kPeriodYear;
    default:
      return kPeriodDay;
  }
}

// The bytes of rows one table's load may hold: a sixteenth of the memory limit (64 MiB of the
// analyzer's). A larger period of a table that can be merged in bounded passes is merged so,
// holding only the rows its report items show: one table of many long keys (visitor paths, say)
// would otherwise make the report hold more than the whole analysis did.
uint64_t LoadBudget(uint64_t memoryLimit) { return memoryLimit / 16; }

// Whether the node is a plain row, the usual kind, told by its exact type: far cheaper than the
// cross-casts below, which walk the type's bases for every row saved.
bool IsPlainRow(const CAnalyzerStrNode& node) { return typeid(node) == typeid(CCustomTableNode); }

}  // namespace

int64_t* NodeValues(CAnalyzerStrNode* node) {
  if (node != nullptr && IsPlainRow(*node)) return static_cast<CCustomTableNode*>(node)->values;
  auto* data = dynamic_cast<CCustomDataNode*>(node);
  return data != nullptr ? data->values : nullptr;
}

CAnalyzerStrNode* CPeriodCursor::NodeFor(int64_t period) {
  while (m_at < m_sorter.GetSize()) {
    CAnalyzerStrNode* node = m_sorter[m_at];
    const int64_t key = DecodeSortableNumber(node->text != nullptr ? node->text : "");
    if (key > period) return nullptr;
    ++m_at;
    if (key == period) return node;
  }
  return nullptr;
}

RowWindow ComputeRowWindow(CCustomTableProcessor& processor, const CAnalyzerStrListSorter& sorter,
                           uint64_t dataType, int32_t rowLimit, int32_t& page, bool children) {
  const int64_t n = std::max(rowLimit, 1);
  if (page < 1) page = 1;
  RowWindow w;
  if (dataType == kDataActivityByHour || dataType == kDataActivityByDayOfWeek) {
    const int64_t top = dataType == kDataActivityByHour ? 23 : 6;
    w.periodic = true;
    w.start = 0;
    w.end = top;
    w.count = top + 1;
    w.first = n * (page - 1);
    if (w.first > top) {
      w.first = 0;
      page = 1;
    }
    w.last = std::min(top, w.first + n - 1);
    w.pages = static_cast<int32_t>((n + top) / n);
    return w;
  }
  if (IsActivityDataType(dataType)) {
    CItemKeyBuilder& keys = processor.Counter().Keys();
    const int32_t kind = PeriodKindOf(dataType);
    const int64_t s = keys.GetPeriodIndex(processor.GetPeriodStart(), kind);
    const int64_t e = keys.GetPeriodIndex(processor.GetPeriodEnd(), kind);
    w.periodic = w.calendar = true;
    w.start = s;
    w.end = e;
    w.last = e - n * (page - 1);
    if (w.last < s) {
      w.last = e;
      page = 1;
    }
    w.first = std::max(s, w.last - n + 1);
    w.count = e - s + 1;
    w.pages = static_cast<int32_t>(std::max<int64_t>(0, (e - s + n) / n));
    return w;
  }
  const int64_t count = processor.IsBounded() && !children ? processor.BoundedCount()
                                                           : static_cast<int64_t>(sorter.GetSize());
  w.start = 0;
  w.end = count - 1;
  w.count = count;
  w.first = n * (page - 1);
  if (w.first > count - 1) {
    w.first = 0;
    page = 1;
  }
  w.last = std::min(count - 1, w.first + n - 1);
  w.pages = static_cast<int32_t>((count + n - 1) / n);
  return w;
}

bool CCustomTableProcessor::IsGoalGroupedInColumns() const {
  return m_pTable != nullptr && m_pTable->MainData == kDataGoal && m_pTable->GroupData != 0 &&
         m_pTable->GroupedInColumns;
}

namespace {

LogicalPath FolderOf(const CCustomReportTable& table, const std::string& item) {
  if (table.iTableType == kTablePerTrackedFile) return {kTrackedFilesFolder, item, table.Id};
  if (table.iTableType == kTablePerGoal) return {kGoalsFolder, item, table.Id};
  return {table.Id};
}

// A title for a message: the text before a translation mark, without a leading no-translation
// mark.
std::string EncodeTitle(std::string text) {
  if (!text.empty() && text[0] == kNoTranslateMark) text.erase(0, 1);
  const std::size_t mark = text.find(kTranslateMark);
  if (mark != std::string::npos) text.resize(mark);
  return text;
}

bool IsPageDataType(uint64_t dataType) {
  return dataType == kDataFileName || dataType == kDataVisitorEntryPage ||
         dataType == kDataVisitorExitPage || dataType == kDataVisitorPath;
}

// The page of the table's view-state entry (1 without one).
int32_t ViewStatePage(const CCustomTableProcessor& p) {
  const TableViewSettingsMap* view = p.GetViewStateTable();
  if (view == nullptr) return 1;
  return std::max(GetStrStatsValue1(*view, p.GetTable()->Id), 1);
}

// Fills the derived values, visitor shares and (interactive mode) sort keys of the whole-period
// list and sorts it: period rows by key text, others by sort key.
CAnalyzerStrListSorter SortItems(CCustomTableProcessor& p, bool rowsArePeriods) {
  CAnalyzerStrList& items = p.Counter().TotalList();
  p.ComputeSortValues(items);
  p.ComputeVisitorShares(items);
  bool ascending = false;
  const int32_t sortSlot = p.GetSortColumn(ascending);
  if (p.IsInteractiveMode()) p.SetSortKeysFromColumn(items, sortSlot);
  return p.SortRows(rowsArePeriods, rowsArePeriods || !ascending);
}

// The keys of the grouped items the table's page shows.
void SelectTableRowItems(CCustomTableProcessor& p, std::set<std::string>& chosen) {
  const CCustomReportTable& table = *p.GetTable();
  const CAnalyzerStrListSorter sorter = SortItems(p, p.Counter().IsGroupByTime());
  int32_t page = ViewStatePage(p);
  const RowWindow w = ComputeRowWindow(p, sorter, table.GroupData,
                                       p.GetReportItemCount(table.Id, kItemTable), page);
  if (!w.periodic) {
    for (int64_t k = w.first; k <= w.last; ++k) chosen.insert(sorter[k]->text);
    return;
  }
  CPeriodCursor cursor(sorter);
  for (int64_t k = w.first; k <= w.last; ++k) {
    if (CAnalyzerStrNode* node = cursor.NodeFor(k)) chosen.insert(node->text);
  }
}

// The keys of the items the daily chart shows: the top items whose display text is not empty.
void SelectDailyChartItems(CCustomTableProcessor& p, std::set<std::string>& chosen) {
  const CCustomReportTable& table = *p.GetTable();
  const CAnalyzerStrListSorter sorter = SortItems(p, false);
  CReportBuilder plainBuilder;
  std::size_t limit = std::min<std::size_t>(
      sorter.GetSize(), std::max(p.GetReportItemCount(table.Id, kItemDailyChart), 0));
  for (std::size_t i = 0; i < sorter.GetSize() && i < limit; ++i) {
    bool plain = false;
    if (FormatItemText(plain, plainBuilder, p, table.MainData, sorter[i]->text, false, true, 0,
                       false)
            .empty()) {
      ++limit;
      continue;
    }
    chosen.insert(sorter[i]->text);
  }
}

}  // namespace

bool CCustomTableProcessor::SaveData(CAnalysisDatabase& db) {
  if (m_pTable == nullptr || m_counter == nullptr) return true;
  const LogicalPath folder = FolderOf(*m_pTable, m_strItem);
  const ValueLayout& layout = m_counter->GetLayout();
  const std::vector<int32_t> stored = StoredColumns(layout);
  const auto count = static_cast<int32_t>(stored.size());
  std::vector<int64_t> record(stored.size());
  auto writeItem = [&](CAnalyzerStrNode* node, int32_t day) {
    const int64_t* values = NodeValues(node);
    for (std::size_t i = 0; i < stored.size(); ++i) {
      record[i] = stored[i] == kSlotPercentOfVisitors || values == nullptr
                      ? 0
                      : values[layout[stored[i]].index];
    }
    return WriteRecord(db, kTagItem, node->text != nullptr ? node->text : "", record.data(), count,
                       day);
  };
  for (const auto& [day, list] : m_counter->GetDayLists()) {
    if (!db.OpenDayWriteStream(folder, day)) return false;
    bool ok = WriteRecord(db, kTagBegin, nullptr, nullptr, 0, day);
    for (CAnalyzerStrNode* node = list->Head(); ok && node != nullptr; node = node->next) {
      ok = writeItem(node, day);
      auto* grouped = IsPlainRow(*node) ? nullptr : dynamic_cast<CCustomTableGroupedNode*>(node);
      if (!ok || grouped == nullptr) continue;
      ok = WriteRecord(db, kTagBegin, nullptr, nullptr, 0, day);
      for (CAnalyzerStrNode* c = grouped->children.Head(); ok && c != nullptr; c = c->next) {
        ok = writeItem(c, day);
      }
      ok = ok && WriteRecord(db, kTagEnd, nullptr, nullptr, 0, day);
    }
    ok = ok && WriteRecord(db, kTagEnd, nullptr, nullptr, 0, day);
    const bool closed = db.CloseWriteStream();
    if (!ok || !closed || !db.CloseStreams()) return false;
  }
  return true;
}

bool CCustomTableProcessor::LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                                     bool& damaged, std::string& message) {
  SetPeriod(periodStart, periodEnd);
  if (m_loaded) return true;
  m_loaded = true;
  return LoadDataPass(db, damaged, message, false, nullptr, false);
}

namespace {

// A whole-period node of the list for a key, created with the node type the list holds.
template <typename Node>
Node* FindOrAdd(CAnalyzerStrList& list, const char* key, CAnalyzerMemoryManager& pool,
                const ValueLayout& layout) {
  if (CAnalyzerStrNode* found = list.Find(key)) return static_cast<Node*>(found);
  Node* node = Node::Init(pool, static_cast<uint32_t>(ValueCount(layout)), layout.data());
  node->SetText(key, pool);
  list.Insert(node);
  return node;
}

// Adds an item's stored values of one day to a whole-period node: the column totals (the sort
// column's also to the node's value) and, on a daily chart's node, the day's period value of the
// sort column or of a ratio's two parts. valueAt(i) is the value of stored column i.
class CDayValueAdder {
 public:
  CDayValueAdder(const ValueLayout& layout, const std::vector<int32_t>& stored, int32_t sortSlot,
                 bool daily, bool ratioSort, CItemKeyBuilder& keys, int32_t periodKind)
      : m_layout(layout),
        m_stored(stored),
        m_sortSlot(sortSlot),
        m_daily(daily),
        m_keys(keys),
        m_periodKind(periodKind) {
    m_ratioDaily = daily && ratioSort && RatioParts(sortSlot, m_numerator, m_denominator);
  }

  template <typename ValueAt>
  void Add(CAnalyzerStrNode* node, const ValueAt& valueAt, int32_t day, bool totals,
           bool periods) const {
    const auto expected = static_cast<int32_t>(m_stored.size());
    if (totals) {
      int64_t* target = NodeValues(node);
      for (int32_t i = 0; i < expected; ++i) {
        const int32_t slot = m_stored[i];
        const int64_t v = valueAt(i);
        int64_t& cell = target[m_layout[slot].index];
        cell = slot == kSlotCountry ? v : AddSaturated(cell, v);
        if (slot == m_sortSlot) node->value = AddSaturated(node->value, v);
      }
    }
    if (!periods || !m_daily) return;
    const auto period = static_cast<uint32_t>(m_keys.GetPeriodIndex(day, m_periodKind));
    for (int32_t i = 0; i < expected; ++i) {
      const int32_t slot = m_stored[i];
      if (m_ratioDaily) {
        auto* r = static_cast<CCustomTableRatioDailyNode*>(node);
        if (slot == m_numerator) r->AddDayValue(period, valueAt(i), 0);
        if (slot == m_denominator) r->AddDayValue(period, valueAt(i), 1);
      } else if (slot == m_sortSlot) {
        static_cast<CCustomTableDailyNode*>(node)->AddDayValue(period, valueAt(i));
      }
    }
  }

  // The whole-period node of an ungrouped item, of the kind the daily chart needs.
  CAnalyzerStrNode* ItemNode(CAnalyzerStrList& items, const char* key,
                             CAnalyzerMemoryManager& pool) const {
    if (m_ratioDaily) return FindOrAdd<CCustomTableRatioDailyNode>(items, key, pool, m_layout);
    if (m_daily) return FindOrAdd<CCustomTableDailyNode>(items, key, pool, m_layout);
    return FindOrAdd<CCustomTableNode>(items, key, pool, m_layout);
  }

 private:
  const ValueLayout& m_layout;
  const std::vector<int32_t>& m_stored;
  int32_t m_sortSlot;
  bool m_daily;
  bool m_ratioDaily = false;
  int32_t m_numerator = -1;
  int32_t m_denominator = -1;
  CItemKeyBuilder& m_keys;
  int32_t m_periodKind;
};

}  // namespace

bool CCustomTableProcessor::LoadDataPass(CAnalysisDatabase& db, bool& damaged, std::string& message,
                                         bool twoPass, const std::set<std::string>* restriction,
                                         bool secondPass) {
  if (m_pTable == nullptr || m_counter == nullptr) return true;
  const CCustomReportTable& table = *m_pTable;
  const bool grouped = m_counter->IsGrouped();
  const bool daily = !grouped && m_bShowDailyChart;
  const bool loadAll = !twoPass || IsGoalGroupedInColumns() || (!grouped && !m_bShowDailyChart);
  const LogicalPath folder = FolderOf(table, m_strItem);
  std::vector<std::string> streams;
  db.ListStreams(folder, streams, m_periodStart, m_periodEnd);
  if (streams.empty()) return true;

  const ValueLayout& layout = m_counter->GetLayout();
  const std::vector<int32_t> stored = StoredColumns(layout);
  const auto expected = static_cast<int32_t>(stored.size());
  CAnalyzerStrList& items = m_counter->TotalList();
  CAnalyzerMemoryManager& pool = *m_memoryManager;
  CItemKeyBuilder& keys = m_counter->Keys();
  const CDayValueAdder adder(layout, stored, m_sortSlot, daily, m_bRatioSort, keys, m_periodKind);
  const bool convertDays = m_bNotDaily && IsTimeDataType(table.MainData);
  // A first pass over the limit goes on in bounded passes; a restricted pass of a bounded load
  // only adds to the rows it holds.
  const bool boundable = restriction == nullptr && CanLoadBounded();
  // An ungrouped table of periods, countries or states holds a row per period or region at
  // most: its load never stops for the memory limit.
  const bool fewRows = !grouped && (m_counter->IsMainByTime() || m_bItemActivity || convertDays ||
                                    IsTimeDataType(table.MainData) ||
                                    table.MainData == kDataCountry || table.MainData == kDataState);
  bool overLimit = false;
  bool timedOut = false;
  int32_t counter = 0;
  const uint64_t budget =
      LoadBudget(m_context != nullptr ? m_context->limits.memoryLimit : kAnalyzerMemoryLimit);
  // Whether a load that can go on in bounded passes holds more than its budget (in a pool of its
  // own; a shared pool holds other tables' rows too).
  bool budgetOnly = false;  // the budget, not the memory limit, stopped the load
  auto overBudget = [&] {
    return boundable && OwnsMemoryManager() && !m_loadBudgetOff &&
           pool.GetBytesHandedOut() + static_cast<uint64_t>(items.count) * kListIndexBytesPerRow >
               budget;
  };

  // True when the memory limit (or the load's budget) is reached, or (timedOut set) the run's
  // time limit has passed.
  auto memoryFull = [&]() {
    if (m_bounded.active || fewRows || ++counter <= kMemoryTestInterval) return false;
    const bool limitReached = IsMemoryLimitExceeded();
    if (limitReached || overBudget()) {
      budgetOnly = !limitReached;
      damaged = false;
      message = "Too much memory is required to load report table \"" +
                EncodeTitle(table.GetCategory()) + " > " +
                EncodeTitle(FormatTitle(table, nullptr, m_strItem, false, false, false)) + " > " +
                EncodeTitle(GetTableTitle(table, m_strItem, nullptr, false)) +
                "\".\n\nYou can disable this table and associated charts in Options > Report > "
                "Contents or in\nProfile Properties > Report > Custom report contents.";
      return true;
    }
    if (IsTimeLimitExceeded()) {
      damaged = false;
      message = kTimeoutText;
      timedOut = true;
      return true;
    }
    counter = 0;
    return false;
  };
  // Adds the record's values to a node: totals, and for a daily node its per-period values.
  auto addValues = [&](CAnalyzerStrNode* node, const uint8_t* values, int32_t day, bool totals,
                       bool periods) {
    adder.Add(
        node, [values](int32_t i) { return StorageValue(values, i); }, day, totals, periods);
  };
  auto badItem = [&](const char* key, int32_t count) {
    return count < expected || key == nullptr || *key == '\0';
  };

  CItemKey periodKey;
  for (const std::string& stream : streams) {
    if (IsCancelled()) break;
    if (!db.OpenReadStream(stream, false)) {
      damaged = true;
      return false;
    }
    // The returns inside the read loop (memory limit, a bad item) close the stream too, so the
    // next table can open its own from the same database.
    struct StreamCloser {
      CAnalysisDatabase& db;
      bool open = true;
      ~StreamCloser() {
        if (open) db.CloseStreams();
      }
    } closer{db};
    int32_t tag = 0;
    int32_t count = 0;
    int32_t day = 0;
    const char* key = nullptr;
    const uint8_t* values = nullptr;
    while (ReadRecord(db, tag, key, values, count, &day)) {
      if (tag != kTagItem) continue;
      if (badItem(key, count)) {
        damaged = true;
        return false;
      }
      if (grouped) {
        // A bounded load's restricted pass adds only the children of the groups it holds.
        auto* top = m_bounded.active ? static_cast<CCustomTableGroupedNode*>(items.Find(key))
                                     : FindOrAdd<CCustomTableGroupedNode>(items, key, pool, layout);
        const bool children =
            top != nullptr && (loadAll || (restriction != nullptr && restriction->count(key) != 0));
        if (top != nullptr) {
          addValues(top, values, day, !m_bounded.active && (loadAll || restriction == nullptr),
                    false);
        }
        if (memoryFull()) {
          if (!boundable || timedOut) return false;
          overLimit = true;
          break;
        }
        bool ended = false;
        while (!ended && ReadRecord(db, tag, key, values, count, &day)) {
          if (tag == kTagEnd) {
            ended = true;
          } else if (tag == kTagItem && children) {
            if (badItem(key, count)) {
              damaged = true;
              return false;
            }
            addValues(FindOrAdd<CCustomTableNode>(top->children, key, pool, layout), values, day,
                      true, false);
            if (memoryFull()) {
              if (!boundable || timedOut) return false;
              overLimit = true;
              break;
            }
          }
        }
        if (overLimit) break;
        continue;
      }
      const char* itemKey = key;
      if (m_bItemActivity) {
        if (m_strItem != key) {
          if (memoryFull()) return false;
          continue;
        }
        periodKey.Clear();
        EncodeSortableNumber(CAnalysisDatabase::DayOf(day) / 86400, 5, periodKey);
        itemKey = periodKey.CStr();
      }
      if (convertDays) {
        const int64_t dayNumber = DecodeSortableNumber(itemKey);
        const int32_t period = keys.GetPeriodIndex(dayNumber * 86400, m_periodKind);
        periodKey.Clear();
        EncodeSortableNumber(period, PeriodKeyLength(table.MainData), periodKey);
        itemKey = periodKey.CStr();
      }
      if (m_bounded.active) {
        if (!daily || restriction == nullptr || restriction->count(itemKey) == 0) continue;
        if (CAnalyzerStrNode* node = items.Find(itemKey)) addValues(node, values, day, false, true);
        continue;
      }
      if (daily) {
        addValues(adder.ItemNode(items, itemKey, pool), values, day,
                  loadAll || restriction == nullptr,
                  loadAll || (restriction != nullptr && restriction->count(itemKey) != 0));
      } else {
        addValues(FindOrAdd<CCustomTableNode>(items, itemKey, pool, layout), values, day, true,
                  false);
      }
      if (memoryFull()) {
        if (!boundable || timedOut) return false;
        overLimit = true;
        break;
      }
    }
    if (overLimit) break;
    // A stream cut or changed inside a record, or a record too short for its own framing.
    const bool stopped = !IsCancelled() && (db.ReadMetDamage() || [&] {
      uint32_t length = 0;
      return db.ReadRecord(length) != nullptr;
    }());
    const bool closed = db.CloseStreams();
    closer.open = false;
    if (stopped || !closed) {
      damaged = true;
      return false;
    }
  }
  if (overLimit) {
    // The period's rows do not fit: drop the partial list (and its pool when it is this
    // processor's own) and merge the period again in bounded passes.
    const std::string refusal = message;
    message.clear();
    m_counter->ClearTotalList();
    if (OwnsMemoryManager()) m_memoryManager->FreeAll();
    if (!LoadBounded(db, streams, damaged, message, refusal)) {
      if (damaged || !budgetOnly || IsCancelled()) return false;
      // Only the budget asked for the bounded passes, and they failed (no temporary file for
      // their spill, say): the period loads whole, as the memory limit allows.
      message.clear();
      m_counter->ClearTotalList();
      if (OwnsMemoryManager()) m_memoryManager->FreeAll();
      m_loadBudgetOff = true;
      return LoadDataPass(db, damaged, message, twoPass, restriction, secondPass);
    }
    if (!(grouped || daily) || IsCancelled() || !(loadAll || secondPass)) return true;
    // The held groups' children, or the daily chart items' days, in a pass restricted to them.
    std::set<std::string> chosen;
    if (grouped) {
      SelectTableRowItems(*this, chosen);
    } else {
      SelectDailyChartItems(*this, chosen);
    }
    return LoadDataPass(db, damaged, message, true, &chosen, false);
  }
  if (twoPass && !loadAll && restriction == nullptr && secondPass) {
    std::set<std::string> chosen;
    if (grouped) {
      SelectTableRowItems(*this, chosen);
    } else if (m_bShowDailyChart) {
      SelectDailyChartItems(*this, chosen);
    }
    return LoadDataPass(db, damaged, message, true, &chosen, false);
  }
  return true;
}

void CCustomTableProcessor::MergeCountedDays() {
  if (m_counter == nullptr || m_daysMerged) return;
  m_daysMerged = true;
  const bool grouped = m_counter->IsGrouped();
  const ValueLayout& layout = m_counter->GetLayout();
  const std::vector<int32_t> stored = StoredColumns(layout);
  const CDayValueAdder adder(layout, stored, m_sortSlot, !grouped && m_bShowDailyChart,
                             m_bRatioSort, m_counter->Keys(), m_periodKind);
  CAnalyzerStrList& items = m_counter->TotalList();
  CAnalyzerMemoryManager& pool = *m_memoryManager;
  // What SaveData would store of a counted node: the stored columns, no visitor share.
  auto add = [&](CAnalyzerStrNode* target, CAnalyzerStrNode* counted, int32_t day, bool periods) {
    const int64_t* values = NodeValues(counted);
    adder.Add(
        target,
        [&](int32_t i) {
          return stored[i] == kSlotPercentOfVisitors || values == nullptr
                     ? int64_t{0}
                     : values[layout[stored[i]].index];
        },
        day, true, periods);
  };
  for (const auto& [day, list] : m_counter->GetDayLists()) {
    for (CAnalyzerStrNode* node = list->Head(); node != nullptr; node = node->next) {
      if (node->text == nullptr || *node->text == '\0') continue;
      if (!grouped) {
        add(adder.ItemNode(items, node->text, pool), node, day, true);
        continue;
      }
      auto* group = dynamic_cast<CCustomTableGroupedNode*>(node);
      auto* top = FindOrAdd<CCustomTableGroupedNode>(items, node->text, pool, layout);
      add(top, node, day, false);
      if (group == nullptr) continue;
      for (CAnalyzerStrNode* c = group->children.Head(); c != nullptr; c = c->next) {
        if (c->text == nullptr || *c->text == '\0') continue;
        add(FindOrAdd<CCustomTableNode>(top->children, c->text, pool, layout), c, day, false);
      }
    }
  }
}

CAnalyzerStrListSorter CCustomTableProcessor::SortRows(bool byText, bool naturalOrder) {
  if (m_bounded.active && !byText) {
    return CAnalyzerStrListSorter(m_bounded.rows, false, naturalOrder, true);
  }
  return CAnalyzerStrListSorter(m_counter->TotalList(), byText, naturalOrder, true);
}

bool CCustomTableProcessor::CanLoadBounded() const {
  if (m_pTable == nullptr || m_counter == nullptr || IsGoalGroupedInColumns()) return false;
  // Rows of periods and map regions are few; a grouped table is bounded by its groups.
  const uint64_t rows = m_counter->IsGrouped() ? m_pTable->GroupData : m_pTable->MainData;
  if (m_counter->IsGrouped() ? m_counter->IsGroupByTime() : m_counter->IsMainByTime()) return false;
  if (m_bItemActivity || IsTimeDataType(rows) || m_pTable->MainData == kDataCountry ||
      m_pTable->MainData == kDataState) {
    return false;
  }
  // Interactive sort keys of the visitor share would need every row's share first.
  if (m_interactiveMode && m_sortSlot == kSlotPercentOfVisitors) return false;
  return m_viewState == nullptr || GetStrStatsValue3(*m_viewState, m_pTable->Id) == 0;
}

namespace {

// Heap bytes of one row held by a bounded pass besides its values and a text too long for the
// string itself: the map node, the key string, the value vector and the allocator's shares.
constexpr std::size_t kBoundedRowBytes = 48 + sizeof(std::string) + 16 + 24 + 16;
// A pass may always hold this many rows, so the passes get on when other pools take the memory.
constexpr std::size_t kMinPassRows = 1024;

struct MergedRow {
  int64_t value = 0;
  std::vector<int64_t> values;
};

// A merged row in the spill file: the text's length, the text, the sort value, the values.
bool WriteSpilledRow(std::FILE* file, const std::string& text, int64_t value, const int64_t* values,
                     std::size_t count) {
  const auto length = static_cast<uint32_t>(text.size());
  return std::fwrite(&length, sizeof length, 1, file) == 1 &&
         (length == 0 || std::fwrite(text.data(), length, 1, file) == 1) &&
         std::fwrite(&value, sizeof value, 1, file) == 1 &&
         (count == 0 || std::fwrite(values, sizeof(int64_t), count, file) == count);
}

bool ReadSpilledRow(std::FILE* file, std::string& text, int64_t& value,
                    std::vector<int64_t>& values) {
  uint32_t length = 0;
  if (std::fread(&length, sizeof length, 1, file) != 1) return false;
  text.resize(length);
  return (length == 0 || std::fread(text.data(), length, 1, file) == 1) &&
         std::fread(&value, sizeof value, 1, file) == 1 &&
         (values.empty() ||
          std::fread(values.data(), sizeof(int64_t), values.size(), file) == values.size());
}

}  // namespace

bool CCustomTableProcessor::LoadBounded(CAnalysisDatabase& db,
                                        const std::vector<std::string>& streams, bool& damaged,
                                        std::string& message, const std::string& refusal) {
  auto refuse = [&] {
    damaged = false;
    message = refusal;
    return false;
  };
  const CCustomReportTable& table = *m_pTable;
  const ValueLayout& layout = m_counter->GetLayout();
  const std::vector<int32_t> stored = StoredColumns(layout);
  const auto expected = static_cast<int32_t>(stored.size());
  const auto valueCount = static_cast<std::size_t>(ValueCount(layout));
  const bool grouped = m_counter->IsGrouped();
  const bool daily = !grouped && m_bShowDailyChart;
  int32_t numerator = -1;
  int32_t denominator = -1;
  const bool ratioDaily = daily && m_bRatioSort && RatioParts(m_sortSlot, numerator, denominator);
  // A pass holds the rows of a table's load budget.
  const uint64_t budget = std::max<uint64_t>(
      LoadBudget(m_context != nullptr ? m_context->limits.memoryLimit : kAnalyzerMemoryLimit),
      kMinPassRows * kBoundedRowBytes);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> spill(std::tmpfile(), &std::fclose);
  if (!spill) return refuse();
  try {
    // One row of a small pool of its own gives each merged row its derived values and sort key
    // exactly as a row of the whole-period list gets them.
    CAnalyzerMemoryManager scratchPool(4096);
    CAnalyzerStrList scratchList;
    auto* scratch =
        CCustomTableNode::Init(scratchPool, static_cast<uint32_t>(valueCount), layout.data());
    scratch->SetText("", scratchPool);
    scratchList.Insert(scratch);

    // The sort values of the rows in text order, and the rows' places in that order to be
    // sorted by them: 12 bytes a row, the one part of the merge that grows with the rows.
    std::vector<int64_t> sortValues;
    std::vector<uint32_t> ranked;
    BoundedRows bounded;
    std::map<std::string, MergedRow> rows;
    std::string rowKey;
    std::vector<int64_t> decoded(stored.size());
    std::string low;  // a pass takes texts after low (after the previous pass's range)
    bool first = true;
    for (;;) {
      rows.clear();
      uint64_t held = 0;
      std::string high;  // once set, texts after high are left to later passes
      bool cut = false;
      bool bad = false;
      auto bytesOf = [&](const std::string& text) {
        return kBoundedRowBytes + valueCount * sizeof(int64_t) +
               (text.size() > 15 ? text.size() + 1 : 0);
      };
      for (const std::string& stream : streams) {
        if (IsCancelled()) return true;
        if (!db.OpenReadStream(stream, false)) {
          damaged = true;
          return false;
        }
        int32_t tag = 0;
        int32_t count = 0;
        int32_t day = 0;
        const char* key = nullptr;
        const uint8_t* values = nullptr;
        while (ReadRecord(db, tag, key, values, count, &day)) {
          if (tag != kTagItem) continue;
          if (count < expected || key == nullptr || *key == '\0') {
            bad = true;
            break;
          }
          const bool taken = (first || std::strcmp(key, low.c_str()) > 0) &&
                             (!cut || std::strcmp(key, high.c_str()) <= 0);
          if (taken) {
            rowKey.assign(key);
            for (int32_t i = 0; i < expected; ++i) decoded[i] = StorageValue(values, i);
          }
          // A grouped item's children count only in the restricted pass of the rows held.
          bool ended = !grouped;
          while (!ended && ReadRecord(db, tag, key, values, count, &day)) ended = tag == kTagEnd;
          if (!taken) continue;
          auto [at, inserted] = rows.try_emplace(rowKey);
          MergedRow& row = at->second;
          if (inserted) {
            row.values.assign(valueCount, 0);
            held += bytesOf(at->first);
          }
          for (int32_t i = 0; i < expected; ++i) {
            const int32_t slot = stored[i];
            const int64_t v = decoded[i];
            int64_t& cell = row.values[layout[slot].index];
            cell = slot == kSlotCountry ? v : AddSaturated(cell, v);
            if (slot == m_sortSlot) row.value = AddSaturated(row.value, v);
          }
          if (held > budget && rows.size() > 1) {
            // Keep the lower three quarters of the texts; the rest wait for a later pass.
            auto from = std::next(rows.begin(), static_cast<std::ptrdiff_t>(std::max<std::size_t>(
                                                    1, rows.size() - rows.size() / 4)));
            for (auto it = from; it != rows.end(); ++it) held -= bytesOf(it->first);
            rows.erase(from, rows.end());
            high = rows.rbegin()->first;
            cut = true;
          }
        }
        const bool stopped = bad || (!IsCancelled() && (db.ReadMetDamage() || [&] {
                               uint32_t length = 0;
                               return db.ReadRecord(length) != nullptr;
                             }()));
        const bool closed = db.CloseStreams();
        if (stopped || !closed) {
          damaged = true;
          return false;
        }
      }
      for (auto& [text, row] : rows) {
        if (sortValues.size() >= UINT32_MAX) return refuse();
        std::copy(row.values.begin(), row.values.end(), scratch->values);
        scratch->value = row.value;
        ComputeSortValues(scratchList);
        if (m_interactiveMode) SetSortKeysFromColumn(scratchList, m_sortSlot);
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
          if (!layout[slot].present) continue;
          AddToTotal(bounded.totals[slot], scratch->values[layout[slot].index]);
        }
        if (layout[kSlotVisitors].present) {
          bounded.visitors =
              AddSaturated(bounded.visitors, scratch->values[layout[kSlotVisitors].index]);
        }
        bounded.largest = std::max(bounded.largest, scratch->value);
        ranked.push_back(static_cast<uint32_t>(sortValues.size()));
        sortValues.push_back(scratch->value);
        if (!WriteSpilledRow(spill.get(), text, scratch->value, scratch->values, valueCount)) {
          return refuse();
        }
      }
      if (!cut) break;
      low = high;
      first = false;
    }
    rows.clear();
    bounded.count = static_cast<int64_t>(sortValues.size());

    // The rows the report items can show: the table's page (the dashboard's first twelve), the
    // chart's items and one more (a pie's last slice or Others), the daily chart's items, and
    // one more for each row among them whose text is shown as nothing.
    const int64_t rowLimit = std::max(GetReportItemCount(table.Id, kItemTable), 1);
    int64_t page = std::max(ViewStatePage(*this), 1);
    if (rowLimit * (page - 1) > bounded.count - 1) page = 1;
    const int64_t wanted =
        std::max<int64_t>({std::min(bounded.count - 1, rowLimit * page - 1) + 1, 12,
                           int64_t{GetReportItemCount(table.Id, kItemChart)} + 1,
                           int64_t{GetReportItemCount(table.Id, kItemDailyChart)}});
    const bool pie = m_bShowChart && table.ChartType != 0 && !m_bRatioSort;
    const bool natural = !m_bSortFlag;
    auto value = [&sortValues](uint32_t ordinal) { return sortValues[ordinal]; };
    // Reads the chosen rows (ordinals in output order) back from the spill file and calls
    // take(text, value, values, place in output order) for each.
    std::vector<int64_t> values(valueCount);
    auto readChosen = [&](const std::vector<uint32_t>& chosen, const auto& take) {
      std::vector<std::pair<uint32_t, std::size_t>> wantedRows;  // (ordinal, place)
      for (std::size_t place = 0; place < chosen.size(); ++place) {
        wantedRows.emplace_back(chosen[place], place);
      }
      std::sort(wantedRows.begin(), wantedRows.end());
      if (std::fseek(spill.get(), 0, SEEK_SET) != 0) return false;
      std::size_t next = 0;
      int64_t rowValue = 0;
      for (uint32_t ordinal = 0; next < wantedRows.size(); ++ordinal) {
        if (!ReadSpilledRow(spill.get(), rowKey, rowValue, values)) return false;
        if (wantedRows[next].first != ordinal) continue;
        take(rowKey, rowValue, values, wantedRows[next++].second);
      }
      return true;
    };
    CReportBuilder plainBuilder;
    std::size_t need = static_cast<std::size_t>(std::min(wanted, bounded.count));
    std::vector<uint32_t> chosen;
    for (;;) {
      std::sort(ranked.begin(), ranked.end());
      SortPrefixByValue(ranked, pie ? ranked.size() : need, natural, value);
      chosen.assign(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(need));
      std::size_t blank = 0;
      const bool read =
          readChosen(chosen, [&](const std::string& key, int64_t, auto&, std::size_t) {
            bool plain = false;
            if (FormatItemText(plain, plainBuilder, *this, table.MainData, key.c_str(), false, true,
                               0, false)
                    .empty()) {
              ++blank;
            }
          });
      if (!read) return refuse();
      const auto more = static_cast<std::size_t>(std::min<int64_t>(wanted + blank, bounded.count));
      if (more <= need) break;
      need = more;
    }
    if (pie) {
      for (std::size_t i = need; i < ranked.size(); ++i)
        bounded.tail.push_back(sortValues[ranked[i]]);
    }
    ranked = {};
    sortValues = {};
    bounded.rows.assign(chosen.size(), nullptr);
    CAnalyzerStrList& items = m_counter->TotalList();
    CAnalyzerMemoryManager& pool = *m_memoryManager;
    const bool read = readChosen(chosen, [&](const std::string& key, int64_t rowValue,
                                             const std::vector<int64_t>& rowValues,
                                             std::size_t place) {
      CCustomDataNode* data = nullptr;
      CAnalyzerStrNode* node = nullptr;
      if (grouped) {
        auto* n =
            CCustomTableGroupedNode::Init(pool, static_cast<uint32_t>(valueCount), layout.data());
        data = n;
        node = n;
      } else if (ratioDaily) {
        auto* n = CCustomTableRatioDailyNode::Init(pool, static_cast<uint32_t>(valueCount),
                                                   layout.data());
        data = n;
        node = n;
      } else if (daily) {
        auto* n =
            CCustomTableDailyNode::Init(pool, static_cast<uint32_t>(valueCount), layout.data());
        data = n;
        node = n;
      } else {
        auto* n = CCustomTableNode::Init(pool, static_cast<uint32_t>(valueCount), layout.data());
        data = n;
        node = n;
      }
      node->SetText(key.c_str(), pool);
      node->value = rowValue;
      std::copy(rowValues.begin(), rowValues.end(), data->values);
      items.Insert(node);
      bounded.rows[place] = node;
    });
    if (!read) return refuse();
    bounded.active = true;
    m_bounded = std::move(bounded);
    return true;
  } catch (const std::bad_alloc&) {
    return refuse();
  }
}

bool CCustomTableProcessor::PrepareReport(CAnalysisDatabase& db, int32_t periodStart,
                                          int32_t periodEnd, StringMap& items, bool& damaged,
                                          std::string& message) {
  SetPeriod(periodStart, periodEnd);
  if (m_pTable == nullptr || !m_bShowTable) return true;
  if (!IsPageDataType(m_pTable->MainData) && !IsPageDataType(m_pTable->GroupData)) return true;
  if (!LoadDataPass(db, damaged, message, true, nullptr, false)) return false;
  CollectItems(items);
  return true;
}

bool CCustomTableProcessor::BuildReport(CAnalysisDatabase& db, int32_t periodStart,
                                        int32_t periodEnd, CReportBuilder& builder, bool& damaged,
                                        std::string& message) {
  SetPeriod(periodStart, periodEnd);
  const int32_t kind = builder.ActivityChartMode;
  m_periodKind = kind >= kPeriodDay && kind <= kPeriodYear ? kind : kPeriodDay;
  if (m_counter != nullptr) m_counter->Keys().SetPeriodKind(m_periodKind);
  ApplyActivityReplacement(m_periodKind);
  if (builder.WantsRawValues() != GetReportKind()) return true;
  if (!m_loaded) {
    m_loaded = true;
    if (!LoadDataPass(db, damaged, message, true, nullptr, !builder.IsDashboard())) return false;
  }
  WriteReport(builder);
  return true;
}

void CCustomTableProcessor::CollectItems(StringMap& items) {
  if (m_pTable == nullptr || m_counter == nullptr || !m_bShowTable) return;
  const CCustomReportTable& table = *m_pTable;
  if (!IsPageDataType(table.MainData) && !IsPageDataType(table.GroupData)) return;
  // A page key's full address, when the key names a page and carries no scheme of its own.
  auto addPage = [&](std::string_view page) {
    if (page.empty() || m_context == nullptr || !m_context->IsPageOrFileOfKind(page)) return;
    bool absolute = false;
    const std::string full =
        m_profile != nullptr ? m_profile->MakeFullURL(page, &absolute) : std::string(page);
    if (!absolute) items.emplace(full, "0");
  };
  auto addKey = [&](uint64_t dataType, bool mainSide, const char* key) {
    if (key == nullptr) return;
    const std::string_view text(key);
    if (dataType == kDataVisitorPath) {
      std::size_t start = 0;
      while (start < text.size()) {
        std::size_t end = text.find_first_of("\x01\n", start);
        if (end == std::string_view::npos) end = text.size();
        addPage(text.substr(start, end - start));
        start = end + 1;
      }
      return;
    }
    if (!IsPageDataType(dataType)) return;
    if (mainSide ? table.MainShowFileNamesOnly : table.GroupShowFileNamesOnly) return;
    addPage(text);
  };
  const bool grouped = m_counter->IsGrouped();
  const uint64_t rowType = grouped ? table.GroupData : table.MainData;
  const CAnalyzerStrListSorter sorter =
      SortItems(*this, grouped ? m_counter->IsGroupByTime() : m_counter->IsMainByTime());
  int32_t page = ViewStatePage(*this);
  const RowWindow w =
      ComputeRowWindow(*this, sorter, rowType, GetReportItemCount(table.Id, kItemTable), page);
  CPeriodCursor cursor(sorter);
  for (int64_t k = w.first; k <= w.last; ++k) {
    CAnalyzerStrNode* node = w.periodic ? cursor.NodeFor(k) : sorter[k];
    if (node == nullptr) continue;
    addKey(rowType, !grouped, node->text);
    auto* top = dynamic_cast<CCustomTableGroupedNode*>(node);
    if (top == nullptr) continue;
    const bool byText = IsActivityDataType(table.MainData);
    const CAnalyzerStrListSorter children(top->children, byText, byText || !m_bSortFlag, true);
    int32_t childPage = 1;
    const RowWindow cw =
        ComputeRowWindow(*this, children, table.MainData,
                         GetContentsItemCount2(table.Id, kItemTable), childPage, true);
    CPeriodCursor childCursor(children);
    for (int64_t c = cw.first; c <= cw.last; ++c) {
      CAnalyzerStrNode* child = cw.periodic ? childCursor.NodeFor(c) : children[c];
      if (child != nullptr) addKey(table.MainData, true, child->text);
    }
  }
}

}  // namespace qvx
