// CCustomTableProcessor's ratio table: a goal table grouped in columns, whose rows are the group
// items and whose columns are, for each leading goal, its conversions and conversion rate.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/lists/CustomTableNode.h"
#include "foundation/lists/DayTable.h"
#include "foundation/text/TextUtils.h"
#include "report/api/ReportBuilder.h"
#include "report/api/TableTitles.h"
#include "tableengine/CustomTableProcessor.h"
#include "tableengine/CustomTableRows.h"
#include "tableengine/CustomTableText.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

// Writes the report rows of a table of goals whose groups are the rows. WriteRatioTable first asks
// GetGroupColumnItems for the goals in column order, then lays out titles, codes and slots, walks
// the sorted groups once and ends with the summary rows. Cells are filled by position, so the
// title loops, the row loop and the summary must go through the columns in the same order. Both
// methods read the counter's whole-period list and also change it: GoalChild adds a child node for
// a goal that a group lacks.
constexpr std::size_t kMaxColumns = 43;
constexpr std::size_t kMaxSums = 41;  // 21 value slots and up to 20 goal cells

// The goal's child of a group item, created empty when missing.
CCustomDataNode* GoalChild(CCustomTableGroupedNode& top, const std::string& goal,
                           CAnalyzerMemoryManager& pool, const ValueLayout& layout) {
  CAnalyzerStrNode* found = top.children.Find(goal.c_str());
  if (found == nullptr) {
    // The text is set before Insert because the list finds its nodes by text; a later call for the
    // same goal then gets this node instead of a second one.
    auto* added =
        CCustomTableNode::Init(pool, static_cast<uint32_t>(ValueCount(layout)), layout.data());
    added->SetText(goal, pool);
    top.children.Insert(added);
    found = added;
  }
  return dynamic_cast<CCustomDataNode*>(found);
}

}  // namespace

// Splits the goal list at \x02 and, when conversions are shown, orders the goals by their
// conversions over all groups, largest first. Without that column the goals keep the order of the
// list.
void CCustomTableProcessor::GetGroupColumnItems(std::vector<std::string>& goals) {
  goals.clear();
  const std::string& list = m_counter->Keys().GetGoals();
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\x02', start);
    if (end == std::string::npos) end = list.size();
    // Empty pieces are dropped: "a\x02\x02b" gives a and b. After the last piece start is size +
    // 1, which ends the loop.
    if (end > start) goals.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  const ValueLayout& layout = m_counter->GetLayout();
  if (!layout[kSlotConversions].present || (m_pTable->Columns & kColConversions) == 0) return;
  std::vector<std::string> keys;
  for (const std::string& goal : goals) {
    uint64_t sum = 0;
    for (CAnalyzerStrNode* n = m_counter->TotalList().Head(); n != nullptr; n = n->next) {
      auto* top = dynamic_cast<CCustomTableGroupedNode*>(n);
      if (top == nullptr) continue;
      // Every group of the period counts here, not just those of the page shown, so the goal
      // columns keep their order from page to page.
      AddToTotal(
          sum,
          GoalChild(*top, goal, *m_memoryManager, layout)->values[layout[kSlotConversions].index]);
    }
    char hex[17];
    // Sixteen zero-padded hex digits make text order equal to number order: 255 becomes
    // 00000000000000FF and sorts before 256, 0000000000000100. Unpadded, "FF" would sort after
    // "100".
    std::snprintf(hex, sizeof hex, "%.16llX", static_cast<unsigned long long>(sum));
    keys.push_back(hex + goal);
  }
  std::sort(keys.begin(), keys.end());
  goals.clear();
  // Inserting at the front turns the ascending sort round, so the goal with most conversions comes
  // first; goals with equal sums end up in descending name order. substr(16) takes the hex digits
  // off again.
  for (const std::string& key : keys) goals.insert(goals.begin(), key.substr(16));
}

void CCustomTableProcessor::WriteRatioTable(const CAnalyzerStrListSorter& sorter,
                                            CReportBuilder& builder) {
  const CCustomReportTable& table = *m_pTable;
  if (table.MainData != kDataGoal || !m_counter->IsGrouped()) return;
  const ValueLayout& layout = m_counter->GetLayout();
  std::vector<std::string> goals;
  GetGroupColumnItems(goals);
  // The setting is held to 2..10 and then to the goals there are: a setting of 15 with 12 goals
  // shows 10, a setting of 1 shows 2, and a single goal shows 1.
  const std::size_t n =
      std::min<std::size_t>(goals.size(), std::clamp(table.GroupedColumnItemsCount, 2, 10));
  const bool byTime = m_counter->IsGroupByTime();
  // Rows of periods have only the item column; other rows have a row number before it. The item
  // column is thus at leading - 1 in both cases.
  const std::size_t leading = byTime ? 1 : 2;
  const bool conversions =
      layout[kSlotConversions].present && (table.Columns & kColConversions) != 0;
  const bool rates =
      layout[kSlotConversionRate].present && (table.Columns & kColConversionRate) != 0;
  const bool visitors = layout[kSlotVisitors].present && (table.Columns & kColVisitors) != 0;

  CheckedCells<std::string, kMaxColumns> titles;
  CheckedCells<std::string, kMaxColumns> widths;
  CheckedCells<std::string, kMaxColumns> cells;
  CheckedCells<uint64_t, kMaxColumns> codes;
  // Maps a column back to its value slot for the row and summary loops. Entries of the leading
  // columns stay 0 here and in codes, as they hold no value.
  CheckedCells<int32_t, kMaxColumns> slots;
  titles[leading - 1] = MarkTranslatable(
      *this, table.CustomGroupFieldName ? table.GroupFieldName : GetDataTypeName(table.GroupData));
  std::size_t columns = leading;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    if (!layout[slot].present || (table.Columns & layout[slot].code) == 0) continue;
    // These two slots get a column per goal after ordinaryEnd, so they must not appear among the
    // group's own columns too.
    if (slot == kSlotConversions || slot == kSlotConversionRate) continue;
    titles[columns] =
        MarkTranslatable(*this, SpacesToNbsp(GetColumnTitle(layout[slot].code, false)));
    codes[columns] = layout[slot].code;
    slots[columns] = slot;
    ++columns;
  }
  const std::size_t ordinaryEnd = columns;
  for (std::size_t g = 0; g < n; ++g) {
    if (conversions) {
      titles[columns] = goals[g];
      codes[columns] = kColConversions;
      slots[columns++] = kSlotConversions;
    }
    if (rates) {
      titles[columns] = MarkTranslatable(*this, "Rate");
      codes[columns] = kColConversionRate;
      slots[columns++] = kSlotConversionRate;
    }
  }
  for (std::size_t c = 0; c < columns; ++c) widths[c] = c == leading - 1 ? "100%" : "0%";
  const std::string itemTitle = GetItemTitle(*this, builder);
  builder.BeginTableEx(
      MarkTranslatable(*this, table.GetCategory()),
      FormatTitle(table, &builder, itemTitle, true, true, m_bItemActivity || m_bCompanion),
      GetTableTitle(table, itemTitle, &builder, true), table.Id, kItemTable,
      static_cast<int32_t>(columns), codes.First(columns));
  builder.AddRow(kRowTitle, titles.First(columns), widths.First(columns), false);

  const int32_t rowLimit = GetReportItemCount(table.Id, kItemTable);
  int32_t page = m_viewState != nullptr ? GetStrStatsValue1(*m_viewState, table.Id) : 0;
  // Must run before SetPagingInfo, because it corrects page in place: 0, or a page past the last,
  // becomes 1.
  const RowWindow w = ComputeRowWindow(*this, sorter, table.GroupData, rowLimit, page);
  builder.SetPagingInfo(w.pages, page, static_cast<int32_t>(w.count), rowLimit,
                        GetContentsItemCount(table.Id, kItemTable));

  // Sums per value slot, then per goal: conversions at kSlotCount + goal. The goal sums are
  // always kept, so the summary rates are right also when only the rates are shown.
  CheckedCells<uint64_t, kMaxSums> totals;
  CheckedCells<uint64_t, kMaxSums> subtotals;
  bool allShown = true;
  CPeriodCursor cursor(sorter);
  // Goes through all rows and not just the page, since the totals need each of them. With 25
  // items, 10 a page and page 2, rows 10 to 19 are written while all 25 are summed. The ascending
  // order is also what CPeriodCursor requires.
  for (int64_t k = w.start; k <= w.end; ++k) {
    const bool shown = k >= w.first && k <= w.last;
    if (!shown) allShown = false;
    CAnalyzerStrNode* node = w.periodic ? cursor.NodeFor(k) : sorter.GetAt(static_cast<size_t>(k));
    // Null for a period without a node; such a row adds nothing to the sums but is still written,
    // with the empty-period text in its value cells.
    auto* top = dynamic_cast<CCustomTableGroupedNode*>(node);
    std::vector<CCustomDataNode*> children;
    if (top != nullptr) {
      for (std::size_t g = 0; g < n; ++g) {
        children.push_back(GoalChild(*top, goals[g], *m_memoryManager, layout));
      }
      if (visitors && n > 0) {
        // Overwrites the count in the group's node itself, so it has to come before the slot sums
        // and the cells below, which read it from there.
        top->values[layout[kSlotVisitors].index] = children[0]->values[layout[kSlotVisitors].index];
      }
      if (layout[kSlotConversions].present) {
        for (std::size_t g = 0; g < n; ++g) {
          const int64_t v = children[g]->values[layout[kSlotConversions].index];
          AddToTotal(totals[kSlotCount + g], v);
          if (shown) AddToTotal(subtotals[kSlotCount + g], v);
        }
      }
      // Sums every present slot, shown or not: the summary rates divide by the visitor sum even
      // when the Visitors column is hidden.
      for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        if (!layout[slot].present) continue;
        const int64_t v = top->values[layout[slot].index];
        AddToTotal(totals[static_cast<std::size_t>(slot)], v);
        if (shown) AddToTotal(subtotals[static_cast<std::size_t>(slot)], v);
      }
    }
    if (!shown) continue;
    // Numbers run on across pages: with 10 rows a page, page 2 starts at 11.
    if (leading > 1) cells[0] = std::to_string(k + 1);
    // A period row takes its key from the row index, as its node may be null.
    const std::string key = w.periodic ? std::to_string(k) : std::string(node->text);
    bool plain = false;
    std::string item =
        FormatItemText(plain, builder, *this, table.GroupData, key, true, true, 0, false);
    cells[leading - 1] = plain ? builder.EscapeText(item, false) : item;
    const char* empty = EmptyPeriodCell(table.GroupData);
    for (std::size_t c = leading; c < ordinaryEnd; ++c) {
      cells[c] = top == nullptr ? empty
                                : FormatCellValue(*this, builder,
                                                  top->values[layout[slots[c]].index], slots[c]);
    }
    std::size_t c = ordinaryEnd;
    for (std::size_t g = 0; g < n; ++g) {
      if (conversions) {
        cells[c++] = top == nullptr
                         ? empty
                         : FormatCellValue(*this, builder,
                                           children[g]->values[layout[kSlotConversions].index],
                                           kSlotConversions);
      }
      if (rates) {
        cells[c++] = top == nullptr
                         ? empty
                         : FormatCellValue(*this, builder,
                                           children[g]->values[layout[kSlotConversionRate].index],
                                           kSlotConversionRate);
      }
    }
    builder.AddRow(kRowAlternating, cells.First(columns), widths.First(columns), false);
  }

  // Writes one summary row from the given sums, reusing the cells of the last row; the leading
  // cells are cleared first so that its row number does not remain.
  auto summary = [&](CheckedCells<uint64_t, kMaxSums>& sums, const char* label) {
    for (std::size_t c = 0; c < leading; ++c) cells[c].clear();
    cells[leading - 1] = MarkTranslatable(*this, label);
    for (std::size_t c = leading; c < ordinaryEnd; ++c) {
      cells[c] =
          table.CanTotalColumn(codes[c])
              ? FormatCellValue(*this, builder, static_cast<int64_t>(sums[slots[c]]), slots[c])
              : MarkTranslatable(*this, "N/A");
    }
    const auto visitorSum = static_cast<int64_t>(sums[kSlotVisitors]);
    std::size_t c = ordinaryEnd;
    for (std::size_t g = 0; g < n; ++g) {
      const auto goalSum = static_cast<int64_t>(sums[kSlotCount + g]);
      if (conversions) cells[c++] = FormatCellValue(*this, builder, goalSum, kSlotConversions);
      if (rates) {
        // The rate is worked out anew from the sums, in hundredths of a percent, because rates of
        // rows can't be added or averaged. Groups with 1 conversion of 10 visitors and 1 of 90
        // give 2 * 10000 / 100 = 200, or 2.00%, where the mean of the row rates would be over 5%.
        cells[c++] = FormatCellValue(*this, builder, DivRound64(goalSum * 10000, visitorSum),
                                     kSlotConversionRate);
      }
    }
    builder.AddRow(kRowSummary, cells.First(columns), widths.First(columns), false);
  };
  // The subtotal covers the page's rows, so it is written only when some row was left out;
  // otherwise it would equal the total. An empty list gets the Total row alone.
  if (!allShown) summary(subtotals, "Subtotal");
  summary(totals, "Total");
  builder.EndTable();
}

}  // namespace qvx
