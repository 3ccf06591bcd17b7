// CCustomTableProcessor's table output: which report items are written and in which order, the
// ordinary and grouped table with its columns, sort and paging facts, rows, Subtotal and Total,
// and the activity table of one item.

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/lists/AnalysisUtils.h"
#include "foundation/lists/CustomTableNode.h"
#include "foundation/lists/DayTable.h"
#include "foundation/text/TextUtils.h"
#include "profile/reports/ReportDest.h"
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

// Room for the leading columns (one to three), the value columns and the inline bar column
// together; the per-column arrays of WriteTable share this size.
constexpr std::size_t kMaxColumns = 25;

// True when WriteTable must show an item in two cells: it then adds a leading column and formats
// the same key with part 0 and part 1. Hiding the main column turns this off.
bool IsRequestReferrerTable(const CCustomReportTable& table) {
  return (table.MainData == kDataStatusCode || table.MainData == kDataWindowsErrorCode) &&
         table.MainShowRequestReferrerColumn && !table.HideMainColumn;
}

}  // namespace

// Text of a value cell for a period that has no node: hours and weekdays show a zero count, other
// row types a dash.
const char* EmptyPeriodCell(uint64_t dataType) {
  return dataType == kDataActivityByHour || dataType == kDataActivityByDayOfWeek ? "0" : "-";
}

std::string SpacesToNbsp(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ') {
      out += "&nbsp;";
    } else {
      out += c;
    }
  }
  return out;
}

// Prepares the counted items in a fixed order before anything is written: merge, sort values,
// visitor shares, sort keys, then one sorter that the charts and the table share. An item's
// activity in interactive mode takes another path and is written by a companion processor.
void CCustomTableProcessor::WriteReport(CReportBuilder& builder) {
  if (m_pTable == nullptr || m_counter == nullptr) return;
  if (m_bItemActivity && m_interactiveMode) {
    WriteItemActivity(builder);
    return;
  }
  // Has to run before TotalList is read, because the sort values, shares and rows below are worked
  // out from that list.
  if (m_reportMode && m_interactiveMode) MergeCountedDays();
  const CCustomReportTable& table = *m_pTable;
  const bool dashboard = builder.IsDashboard();
  bool showTable = false;
  bool showChart = false;
  bool showDaily = false;
  if (m_profile != nullptr) {
    table.GetReportItems(*m_profile, showTable, showChart, showDaily, dashboard);
  }
  CAnalyzerStrList& items = m_counter->TotalList();
  ComputeSortValues(items);
  ComputeVisitorShares(items);
  if (m_interactiveMode) SetSortKeysFromColumn(items, m_sortSlot);
  // Decided by the outer level of rows: the groups of a grouped table, the main items otherwise.
  const bool periods =
      m_counter->IsGrouped() ? m_counter->IsGroupByTime() : m_counter->IsMainByTime();
  // Period rows ignore m_bSortFlag: the second argument is true for them whatever the flag says.
  const auto sorter =
      std::make_unique<CAnalyzerStrListSorter>(SortRows(periods, periods || !m_bSortFlag));
  if (m_bShowDailyChart && showDaily) WriteDailyChart(builder, *sorter);
  bool inlineBars = false;
  if (m_bShowChart && showChart) {
    const bool mapTable =
        builder.SupportsMaps() && (table.MainData == kDataCountry || table.MainData == kDataState);
    bool mapWritten = false;
    // Without a view state the map data is written; with one, both the general "*" flag and the
    // table's own flag must be set.
    if (mapTable && (m_viewState == nullptr || (GetStrStatsFlag(*m_viewState, "*") &&
                                                GetStrStatsFlag(*m_viewState, table.Id)))) {
      WriteMapData(builder, *sorter);
      mapWritten = true;
    }
    const uint64_t main = table.MainData;
    // The first matching case wins, so an activity table gets its hour, weekday or timeline chart
    // even when ChartType is set, and a ratio sort rules out the pie.
    if (main == kDataActivityByHour || main == kDataActivityByDayOfWeek) {
      WriteHourOrWeekdayChart(builder, *sorter, mapTable, mapWritten);
    } else if (main == kDataActivityByDate || main == kDataActivityByMonth ||
               main == kDataActivityByWeek || main == kDataActivityByYear) {
      WriteTimelineChart(builder, *sorter, mapTable, mapWritten);
    } else if (table.ChartType != 0 && !m_bRatioSort) {
      WritePieChart(builder, *sorter, mapTable, mapWritten);
    } else if (builder.GetOption("InlineTableBarCharts") == "1") {
      // Nothing is drawn here: the flag makes WriteTable add a bar column, so these bars appear
      // only if the ordinary table is written below.
      inlineBars = true;
    } else {
      WriteBarChart(builder, *sorter, mapTable, mapWritten);
    }
  }
  if (m_bShowTable && showTable) {
    if (IsGoalGroupedInColumns()) {
      WriteRatioTable(*sorter, builder);
    } else {
      WriteTable(*sorter, builder, inlineBars);
    }
  }
}

// Works in passes that depend on each other: columns first, then sort position and sorter, the bar
// column, widths, head, row window, rows and at last the sums. codes and slots describe column c
// for all later passes, so a column must be entered in both.
void CCustomTableProcessor::WriteTable(const CAnalyzerStrListSorter& callerSorter,
                                       CReportBuilder& builder, bool inlineBars) {
  const CCustomReportTable& table = *m_pTable;
  const ValueLayout& layout = m_counter->GetLayout();
  const bool dashboard = builder.IsDashboard();
  const bool grouped = m_counter->IsGrouped();
  const bool mainByTime = m_counter->IsMainByTime();
  const bool periods = grouped ? m_counter->IsGroupByTime() : mainByTime;
  const bool requestReferrer = IsRequestReferrerTable(table);
  std::size_t leading = IsActivityDataType(table.MainData) ? 1 : 2;
  if (requestReferrer) ++leading;

  CheckedCells<std::string, kMaxColumns> titles;
  CheckedCells<std::string, kMaxColumns> widths;
  CheckedCells<std::string, kMaxColumns> cells;
  CheckedCells<uint64_t, kMaxColumns> codes;
  CheckedCells<int32_t, kMaxColumns> slots;
  std::size_t columns = leading;
  // Leading columns show no counted value, hence no slot.
  for (std::size_t i = 0; i < leading; ++i) slots[i] = -1;
  // With three leading columns the item goes to column 1 and its second part to column 2; with two
  // it goes to column 1, after the row number.
  const std::size_t itemColumn = requestReferrer ? leading - 2 : leading - 1;
  titles[itemColumn] = MarkTranslatable(*this, GetMainFieldTitle(*this));
  if (requestReferrer) titles[leading - 1] = MarkTranslatable(*this, "Request / Referrer");
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    if (!layout[slot].present || (table.Columns & layout[slot].code) == 0) continue;
    // A dashboard table keeps just the sort column, except that visitors and percent of visitors
    // bring each other along.
    if (dashboard && slot != m_sortSlot &&
        !(m_sortSlot == kSlotVisitors && slot == kSlotPercentOfVisitors) &&
        !(m_sortSlot == kSlotPercentOfVisitors && slot == kSlotVisitors)) {
      continue;
    }
    titles[columns] =
        MarkTranslatable(*this, SpacesToNbsp(GetColumnTitle(layout[slot].code, false)));
    codes[columns] = layout[slot].code;
    slots[columns] = slot;
    ++columns;
  }

  // Sort position and sortable columns; a view-state position may re-sort the rows.
  uint64_t sortable = 0;
  // Positions count from 1 over the columns that are not hidden, and a negative one means
  // ascending. With two leading columns, the first visible value column is 3, so a wanted position
  // of -3 sorts by it upwards.
  int32_t sortPosition = 0;
  int32_t sortSlot = m_sortSlot;
  bool ascending = m_bSortFlag;
  // Owns the replacement sorter until the function returns; the plain pointer below may refer to
  // it while rows are written.
  std::unique_ptr<CAnalyzerStrListSorter> resorted;
  const CAnalyzerStrListSorter* sorter = &callerSorter;
  if (!periods) {
    const uint64_t hidden =
        m_profile != nullptr ? m_profile->reportContents.GetHiddenColumns(table.Id, kItemTable) : 0;
    const int32_t wanted = m_viewState != nullptr ? GetStrStatsValue3(*m_viewState, table.Id) : 0;
    int32_t position = static_cast<int32_t>(leading) + 1;
    int32_t viewSlot = -1;
    for (std::size_t c = leading; c < columns; ++c) {
      // A hidden column takes no position, so the ones after it move up. A country column does
      // take one, though it can't be sorted by.
      if ((codes[c] & hidden) != 0) continue;
      // The bound keeps the shift within the 64 bits of the mask.
      if (codes[c] != kColCountry && position < 64) sortable |= uint64_t{1} << position;
      if (slots[c] == m_sortSlot && wanted == 0) {
        sortPosition = m_bSortFlag ? -position : position;
      }
      if (wanted != 0 && position == (wanted < 0 ? -wanted : wanted) && codes[c] != kColCountry) {
        // Percent of visitors is visitors over one common total, so sorting by visitors gives the
        // same order.
        viewSlot = slots[c] == kSlotPercentOfVisitors ? kSlotVisitors : slots[c];
        sortPosition = wanted;
      }
      ++position;
    }
    if (viewSlot >= 0) {
      sortSlot = viewSlot;
      ascending = wanted < 0;
    }
    // Changes the sort keys of the counter's own nodes, so it is done only if the view state asks
    // for another column or direction. Rows must then come from the new sorter, not from the
    // caller's.
    if (sortSlot != m_sortSlot || ascending != m_bSortFlag) {
      SetSortKeysFromColumn(m_counter->TotalList(), sortSlot);
      resorted =
          std::make_unique<CAnalyzerStrListSorter>(m_counter->TotalList(), false, !ascending, true);
      sorter = resorted.get();
    }
  }

  // Inline bar column: the sort column's raw values, with the largest of them.
  std::size_t barSource = 0;
  int64_t largest = 0;
  if (inlineBars) {
    // Zero can stand for "not found" because value columns start at leading, which is at least 1.
    for (std::size_t c = leading; c < columns && barSource == 0; ++c) {
      if (slots[c] == sortSlot) barSource = c;
    }
    if (barSource == 0) {
      // The sort column may be absent from the table; there is then nothing to draw bars from.
      inlineBars = false;
    } else {
      // The bar column repeats the code and slot of its source, so the row code can look up its
      // value like that of any other column.
      titles[columns] = "";
      codes[columns] = codes[barSource];
      slots[columns] = slots[barSource];
      ++columns;
      for (CAnalyzerStrNode* node : sorter->Nodes()) largest = std::max(largest, node->value);
      // The sorter of a bounded load holds just the shown rows, and bars must be scaled against
      // the largest value of the whole table.
      if (IsBounded()) largest = std::max(largest, BoundedLargest());
    }
  }

  // Widths.
  for (std::size_t c = 0; c < columns; ++c) widths[c] = c == leading - 1 ? "100%" : "0%";
  if (requestReferrer) widths[itemColumn] = "0%";
  // Equal shares by whole-number division: 7 columns get 14% each, which adds up to 98%.
  if (periods && !grouped && columns > 2) {
    for (std::size_t c = 0; c < columns; ++c) widths[c] = std::to_string(100 / columns) + "%";
  }
  if (requestReferrer && table.MainData == kDataWindowsErrorCode) {
    widths[leading - 2] = widths[leading - 1] = "50%";
  }

  // Head.
  const std::string itemTitle = GetItemTitle(*this, builder);
  const bool drill = m_bItemActivity || m_bCompanion;
  builder.BeginTableEx(MarkTranslatable(*this, table.GetCategory()),
                       FormatTitle(table, &builder, itemTitle, true, true, drill),
                       GetTableTitle(table, itemTitle, &builder, true), table.Id, kItemTable,
                       static_cast<int32_t>(columns), codes.First(columns));
  if (!dashboard) builder.SetSortInfo(sortable, sortPosition);
  // The bar column was added last, so its index is columns - 1.
  if (inlineBars) builder.SetLayoutValues(static_cast<int32_t>(columns - 1), largest);
  builder.AddRow(kRowTitle, titles.First(columns), widths.First(columns), false);

  // Row window.
  const int32_t rowLimit = dashboard ? 12 : GetReportItemCount(table.Id, kItemTable);
  const int32_t childLimit = GetContentsItemCount2(table.Id, kItemTable);
  int32_t page = m_viewState != nullptr ? GetStrStatsValue1(*m_viewState, table.Id) : 0;
  const uint64_t rowType = grouped ? table.GroupData : table.MainData;
  const RowWindow w = ComputeRowWindow(*this, *sorter, rowType, rowLimit, page);
  if (!dashboard) {
    builder.SetPagingInfo(w.pages, page, static_cast<int32_t>(w.count), rowLimit,
                          GetContentsItemCount(table.Id, kItemTable));
  }

  const CReportDest* server = m_profile != nullptr ? m_profile->GetServerDest() : nullptr;
  const bool filterLinks = server != nullptr && server->SaveRawData && !dashboard &&
                           table.iTableType == kTableOrdinary && !requestReferrer;

  std::array<uint64_t, kSlotCount> totals{};
  std::array<uint64_t, kSlotCount> subtotals{};
  bool allShown = true;

  // One data row: the number, the item cell(s) and the value cells of a node (or of an empty
  // period).
  auto writeRow = [&](int64_t number, CAnalyzerStrNode* node, const std::string& key,
                      bool periodRow, bool links) {
    // Row numbers are passed in counting from 0 and printed from 1.
    if (leading > 1 && !IsActivityDataType(table.MainData)) cells[0] = std::to_string(number + 1);
    bool plain = false;
    std::string item =
        FormatItemText(plain, builder, *this, table.MainData, key, true, true, 0, false);
    if (requestReferrer) {
      cells[itemColumn] = item;
      bool plain2 = false;
      item = FormatItemText(plain2, builder, *this, table.MainData, key, true, true, 1, false);
      plain = plain2;
    }
    const std::size_t last = leading - 1;
    // Only rows of real items get a filter text; a period row, or a row without a node, keeps its
    // plain cell text.
    const std::string filter = links && !periodRow && node != nullptr
                                   ? MakeItemFilterText(*this, table.MainData, key)
                                   : std::string();
    if (plain) item = builder.EscapeText(item, false);
    cells[last] = filter.empty() ? item : builder.PassText(item, filter);
    const int64_t* values = node != nullptr ? NodeValues(node) : nullptr;
    for (std::size_t c = leading; c < columns; ++c) {
      if (values == nullptr) {
        cells[c] = EmptyPeriodCell(table.MainData);
      } else if (inlineBars && c == columns - 1) {
        // The bar cell carries the unformatted number, to be measured against the largest value
        // given to SetLayoutValues.
        cells[c] = Int64ToText(values[layout[slots[c]].index]);
      } else {
        cells[c] = FormatCellValue(*this, builder, values[layout[slots[c]].index], slots[c]);
      }
    }
    builder.AddRow(kRowAlternating, cells.First(columns), widths.First(columns), false);
  };

  // A bounded load holds the shown rows only: the totals are of all rows.
  const bool bounded = IsBounded() && !w.periodic;
  // w.end is the last row of the whole table, but a bounded list may stop earlier. With w.end 999,
  // w.last 49 and 50 nodes loaded, the loop ends at row 49 instead of reading past the list.
  const int64_t lastRow =
      bounded ? std::min({w.end, w.last, static_cast<int64_t>(sorter->GetSize()) - 1}) : w.end;
  if (bounded) {
    std::copy(BoundedTotals().begin(), BoundedTotals().end(), totals.begin());
    // The loop won't reach the rows that were not loaded, so whether some are left out is decided
    // from the window itself.
    allShown = w.first <= w.start && w.last >= w.end;
  }
  CPeriodCursor cursor(*sorter);
  // Runs over the rows outside the shown window too, because an unbounded table takes its totals
  // from them; rows are written only from w.first to w.last.
  for (int64_t k = w.start; k <= lastRow; ++k) {
    const bool shown = k >= w.first && k <= w.last;
    if (!shown) allShown = false;
    // For periodic rows k is a period number and the node may be null; otherwise k is an index
    // into the sorter.
    CAnalyzerStrNode* node = w.periodic ? cursor.NodeFor(k) : sorter->GetAt(static_cast<size_t>(k));
    if (!grouped && node != nullptr) {
      const int64_t* values = NodeValues(node);
      for (int32_t slot = 0; slot < kSlotCount && values != nullptr; ++slot) {
        if (!layout[slot].present) continue;
        const int64_t v = values[layout[slot].index];
        // Bounded totals were copied in before the loop, so adding the rows again would count them
        // twice.
        if (!bounded) AddToTotal(totals[slot], v);
        if (shown) AddToTotal(subtotals[slot], v);
      }
    }
    if (!shown) continue;
    const std::string key = w.periodic ? std::to_string(k) : std::string(node->text);
    if (!grouped) {
      writeRow(k, node, key, w.periodic, filterLinks);
      continue;
    }
    bool plain = false;
    std::string groupText =
        FormatItemText(plain, builder, *this, table.GroupData, key, true, false, 0, false);
    if (plain) groupText = builder.EscapeText(groupText, false);
    builder.AddSolidRow(groupText, false);
    // A group period without a node keeps its heading and gets no child rows.
    auto* top = dynamic_cast<CCustomTableGroupedNode*>(node);
    if (top == nullptr) continue;
    builder.ResetRowAlternation();
    // Children are sorted by their own kind: periods ignore m_bSortFlag here as well, even under
    // groups that are not periods.
    const CAnalyzerStrListSorter children(top->children, mainByTime, mainByTime || !m_bSortFlag,
                                          true);
    int32_t childPage = 1;
    const RowWindow cw =
        ComputeRowWindow(*this, children, table.MainData, childLimit, childPage, true);
    CPeriodCursor childCursor(children);
    for (int64_t c = cw.first; c <= cw.last; ++c) {
      CAnalyzerStrNode* child =
          cw.periodic ? childCursor.NodeFor(c) : children.GetAt(static_cast<size_t>(c));
      const std::string childKey = cw.periodic ? std::to_string(c) : std::string(child->text);
      writeRow(c, child, childKey, cw.periodic, false);
    }
  }

  if (!grouped && !dashboard) {
    // Both summary rows take their percentage from the full total: a Subtotal of 50 visitors out
    // of 200 gives 50 * 10000 / 200 = 2500, in hundredths of a percent.
    const int64_t allVisitors = static_cast<int64_t>(totals[kSlotVisitors]);
    auto summary = [&](const std::array<uint64_t, kSlotCount>& sums, const char* label) {
      std::array<int64_t, kSlotCount> s{};
      for (int32_t i = 0; i < kSlotCount; ++i) s[i] = static_cast<int64_t>(sums[i]);
      // Averages and rates are worked out again from the summed parts, since adding up the rows'
      // own averages would be meaningless. 3 bounces of 8 visitors give 30000 / 8 = 3750; a
      // ranking sum of 7 over 2 gives 35, in tenths.
      s[kSlotAverageVisitLength] = DivRound64(s[kSlotTotalStayLength], s[kSlotVisitors]);
      s[kSlotBounceRate] = DivRound64(s[kSlotBounces] * 10000, s[kSlotVisitors]);
      s[kSlotConversionRate] = DivRound64(s[kSlotConversions] * 10000, s[kSlotVisitors]);
      s[kSlotAverageViewTime] = DivRound64(s[kSlotTotalViewTime], s[kSlotPageViews]);
      s[kSlotAverageTimeTaken] = DivRound64(s[kSlotTotalTimeTaken], s[kSlotHits]);
      s[kSlotAverageRanking] = DivRound64(s[kSlotRankingSum] * 10, s[kSlotRankingCount]);
      s[kSlotPercentOfVisitors] = DivRound64(s[kSlotVisitors] * 10000, allVisitors);
      // cells still holds the texts of the last row written, so the number and item cells are
      // emptied before the label goes in.
      for (std::size_t c = 0; c < leading; ++c) cells[c].clear();
      cells[requestReferrer ? itemColumn : leading - 1] = MarkTranslatable(*this, label);
      for (std::size_t c = leading; c < columns; ++c) {
        if (table.CanTotalColumn(codes[c])) {
          cells[c] = FormatCellValue(*this, builder, s[slots[c]], slots[c]);
        } else if (codes[c] == kColCountry) {
          cells[c].clear();
        } else {
          cells[c] = MarkTranslatable(*this, "N/A");
        }
      }
      builder.AddRow(kRowSummary, cells.First(columns), widths.First(columns), false);
    };
    // With no row left out, the Subtotal would merely repeat the Total.
    if (!allShown) summary(subtotals, "Subtotal");
    summary(totals, "Total");
  }
  builder.EndTable();
}

// Adds one day's values to the node of its day or longer period, making the node on first use.
// values must hold the present slots that are not derived, in slot order and without gaps.
void CCustomTableProcessor::AddValuesForDay(const int64_t* values, int32_t time, int32_t count) {
  if (m_counter == nullptr || values == nullptr) return;
  const ValueLayout& layout = m_counter->GetLayout();
  CItemKey key;
  // time is in seconds: 172800 gives day 2.
  EncodeSortableNumber(time / 86400, 5, key);
  // Longer periods replace the day key, so several days fall on one node and add up there.
  if (m_bNotDaily) {
    const int32_t period = m_counter->Keys().GetPeriodIndex(time, m_periodKind);
    key.Clear();
    const uint64_t main = m_pTable->MainData;
    EncodeSortableNumber(period,
                         main == kDataActivityByMonth || main == kDataActivityByYear ? 3 : 5, key);
  }
  CAnalyzerStrList& items = m_counter->TotalList();
  CAnalyzerStrNode* node = items.Find(key.CStr());
  if (node == nullptr) {
    auto* added = CCustomTableNode::Init(*m_memoryManager,
                                         static_cast<uint32_t>(ValueCount(layout)), layout.data());
    added->SetText(key.CStr(), *m_memoryManager);
    items.Insert(added);
    node = added;
  }
  int64_t* target = NodeValues(node);
  // i moves on only when a slot takes a value, which keeps the packed input in step with the
  // layout; count stops the loop if fewer values were given.
  for (int32_t i = 0, slot = 0; slot < kSlotCount && i < count; ++slot) {
    if (!layout[slot].present || IsDerivedSlot(slot)) continue;
    // A country is a code, not an amount, so the newest value replaces the old one; the other
    // slots are summed.
    target[layout[slot].index] =
        slot == kSlotCountry ? values[i] : AddSaturated(target[layout[slot].index], values[i]);
    ++i;
  }
}

// Builds a second processor with the same context, options and item, turns its table into an
// activity table, feeds it this counter's day lists and lets it write the report.
void CCustomTableProcessor::WriteItemActivity(CReportBuilder& builder) {
  CCustomTableProcessor companion(m_memoryManager, m_reportMode, m_interactiveMode);
  companion.SetContext(m_context);
  companion.SetOptions(m_options);
  companion.SetProfile(m_profile);
  companion.SetViewStateTable(m_viewState);
  // The conversion below changes the table, so it works on a copy that the companion holds itself
  // and that lives as long as its pointer to it.
  companion.m_tableCopy = *m_pTable;
  companion.SetTable(&companion.m_tableCopy);
  companion.SetItem(m_strItem);
  companion.SetCompanion(true);
  companion.ConvertToItemActivityTable();
  companion.Configure();
  if (companion.m_counter == nullptr) return;
  companion.m_bItemActivity = false;  // writes its table instead of another companion
  // This counter's layout, which describes the nodes read below; the companion places the values
  // by its own layout.
  const ValueLayout& layout = m_counter->GetLayout();
  std::vector<int64_t> values;
  for (const auto& [day, list] : m_counter->GetDayLists()) {
    // Just the first node of a day's list is read; a day without one, or without values, adds
    // nothing.
    CAnalyzerStrNode* first = list->Head();
    const int64_t* source = first != nullptr ? NodeValues(first) : nullptr;
    if (source == nullptr) continue;
    values.clear();
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
      // The same test as in AddValuesForDay: if the two differed, the values after the first
      // mismatch would land in the wrong slots.
      if (layout[slot].present && !IsDerivedSlot(slot)) {
        values.push_back(source[layout[slot].index]);
      }
    }
    // day is handed over as a time in seconds, which AddValuesForDay turns into a day or period
    // key.
    companion.AddValuesForDay(values.data(), day, static_cast<int32_t>(values.size()));
  }
  companion.SetPeriod(m_periodStart, m_periodEnd);
  companion.WriteReport(builder);
}

}  // namespace qvx
