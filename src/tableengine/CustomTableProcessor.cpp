/*
 * Turns a table definition, the profile and the view state into a working state, passes visits on
 * to a counter, and prepares the counted rows for sorting. Configure has to run first, because it
 * creates the counter; the two list routines at the end do nothing without one. Within Configure,
 * steps that rewrite the definition come before the counter is built from it, and the sort column
 * is settled last. The list routines then find each column's value through the counter's layout
 * and store the chosen one as the row's sort key.
 */
#include "tableengine/CustomTableProcessor.h"

#include <new>

#include "foundation/lists/AnalysisUtils.h"
#include "foundation/lists/AnalyzerStrList.h"
#include "foundation/lists/CustomTableNode.h"
#include "foundation/lists/DayTable.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "tables/DataTypes.h"

namespace qvx {

namespace {

constexpr const char* kTableItem = "Table";

// The search resumes behind the inserted text, so a replacement that itself contains the mark is
// not expanded again. The mark must not be empty, since an empty one is found at every position
// and the loop would never end.
void ReplaceAll(std::string& text, std::string_view mark, std::string_view by) {
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + by.size())) {
    text.replace(at, mark.size(), by);
  }
}

// The numerator and denominator columns of a derived column, and its multiplier.
struct RatioColumns {
  int32_t numerator;
  int32_t denominator;
  int64_t multiplier;
};

// On false, out is left untouched, so its fields may be used only after a true result. The
// multiplier keeps fractions in integer values: 25 bounces among 200 visitors, times 10000, give
// 1250.
bool RatioOf(int32_t slot, RatioColumns& out) {
  switch (slot) {
    case kSlotAverageTimeTaken:
      out = {kSlotTotalTimeTaken, kSlotHits, 1};
      return true;
    case kSlotAverageViewTime:
      out = {kSlotTotalViewTime, kSlotPageViews, 1};
      return true;
    case kSlotAverageVisitLength:
      out = {kSlotTotalStayLength, kSlotVisitors, 1};
      return true;
    case kSlotBounceRate:
      out = {kSlotBounces, kSlotVisitors, 10000};
      return true;
    case kSlotConversionRate:
      out = {kSlotConversions, kSlotVisitors, 10000};
      return true;
    case kSlotAverageRanking:
      out = {kSlotRankingSum, kSlotRankingCount, 10};
      return true;
    default:
      return false;
  }
}

// The value array of any node of a custom table's lists (null for another kind of node).
int64_t* ValuesOf(CAnalyzerStrNode* node) {
  // Matches classes derived from CCustomDataNode too. Callers skip a node when the result is null.
  if (auto* n = dynamic_cast<CCustomDataNode*>(node)) return n->values;
  return nullptr;
}

}  // namespace

CCustomTableProcessor::CCustomTableProcessor(CAnalyzerMemoryManager* memoryManager, bool reportMode,
                                             bool interactiveMode)
    : CDataProcessor(memoryManager, reportMode, interactiveMode) {
  m_flags = kReceivesVisits;
}

CCustomTableProcessor::~CCustomTableProcessor() = default;

void CCustomTableProcessor::ConvertToItemActivityTable() {
  // The creator's definition is const and stays unchanged. The copy is made only while m_pTable
  // still points elsewhere, so a rewrite already made in m_tableCopy is kept.
  if (m_pTable != &m_tableCopy && m_pTable != nullptr) m_tableCopy = *m_pTable;
  // The qvx:: prefix is needed: inside the class the bare name finds this member function, which
  // takes no argument.
  m_savedMainData = qvx::ConvertToItemActivityTable(m_tableCopy);
  m_pTable = &m_tableCopy;
}

void CCustomTableProcessor::ApplyActivityReplacement(int32_t periodKind) {
  if (!m_reportMode || m_pTable == nullptr) return;
  if (m_pTable->MainData != kDataActivityByDate || m_pTable->GroupData != 0) return;
  const bool dynamicReport = m_viewState != nullptr;
  // Without a view state only the first permission counts; with one, either is enough.
  if (!m_pTable->AllowActivityByDateReplacement &&
      !(dynamicReport && m_pTable->AllowActivityByDateReplacementInDynamicReports)) {
    return;
  }
  if (m_pTable != &m_tableCopy) m_tableCopy = *m_pTable;
  m_pTable = &m_tableCopy;
  CCustomReportTable& table = m_tableCopy;
  // Clearing both permissions makes a second call return early. For the day kind nothing else
  // would stop it, since MainData stays activity by date.
  table.AllowActivityByDateReplacement = false;
  table.AllowActivityByDateReplacementInDynamicReports = false;
  std::string title;
  switch (periodKind) {
    case kPeriodWeek:
      table.MainData = kDataActivityByWeek;
      title = table.WeeklyChartTitle;
      break;
    case kPeriodMonth:
      table.MainData = kDataActivityByMonth;
      title = table.MonthlyChartTitle;
      break;
    case kPeriodYear:
      table.MainData = kDataActivityByYear;
      title = table.YearlyChartTitle;
      break;
    // Kinds other than week, month and year become day, so m_periodKind ends up valid whatever was
    // passed in.
    default:
      periodKind = kPeriodDay;
      title = table.DailyChartTitle;
      break;
  }
  // Has to read table.Title before it is overwritten below. With the title "Pages", a pattern
  // "%TableName% by week" becomes "Pages by week".
  ReplaceAll(title, "%TableName%", table.Title);
  table.Title = title;
  table.ChartTitle = title;
  m_periodKind = periodKind;
  m_bNotDaily = periodKind != kPeriodDay;
  m_bPeriodReplaced = true;
}

void CCustomTableProcessor::Configure() {
  // Leaves m_counter null, so later visits are dropped by Guarded.
  if (m_pTable == nullptr) return;
  // 1-2. Report items and the item modes.
  m_bShowTable = m_bShowChart = m_bShowDailyChart = false;
  if (m_profile != nullptr) {
    m_pTable->GetReportItems(*m_profile, m_bShowTable, m_bShowChart, m_bShowDailyChart, false);
  }
  m_bItemActivity = false;
  m_bItemLinks = m_bShowDailyChart && m_pTable->iTableType == kTableOrdinary;
  // A named item in report mode swaps links for the item's own activity. In interactive mode only
  // the flag is set and the definition keeps its form.
  if (m_reportMode && m_bItemLinks && !m_strItem.empty()) {
    m_bItemLinks = false;
    m_bItemActivity = true;
    if (!m_interactiveMode) ConvertToItemActivityTable();
  }
  // Chart period: the profile's replacement of the daily chart, or the view-state table's.
  m_periodKind = kPeriodDay;
  if (m_profile != nullptr && m_profile->ReplaceDailyChart) {
    m_periodKind = m_profile->DailyChartReplacementType;
  }
  // Comes after the profile's choice so that the view state wins.
  if (m_viewState != nullptr) m_periodKind = GetStrStatsValue5(*m_viewState, "*");
  m_bNotDaily = m_bPeriodReplaced = false;
  if (m_interactiveMode) ApplyActivityReplacement(m_periodKind);

  // The counting state: spiders, column layout, per-visit and time flags, last-hit memos,
  // rules, goal list, filters, tracked-files-only.
  COptions& options = const_cast<COptions&>(*m_options);  // the option tables lock themselves
  // Built only now because the counter is configured from *m_pTable, which the steps above may
  // have pointed at the rewritten copy.
  m_counter = std::make_unique<CCustomTableCounter>(options, *m_memoryManager, m_reportMode);
  m_counter->Configure(*m_pTable, m_profile, m_strItem);
  m_counter->Keys().SetPeriodKind(m_periodKind);

  // The definition may have been rewritten.
  m_bShowTable = m_bShowChart = m_bShowDailyChart = false;
  // Asked again because a rewritten definition can show other items. m_bItemLinks and
  // m_bItemActivity keep what the first answer gave.
  if (m_profile != nullptr) {
    m_pTable->GetReportItems(*m_profile, m_bShowTable, m_bShowChart, m_bShowDailyChart, false);
  }

  // Sort column: the report contents' choice or the definition's, then the view-state's.
  uint64_t sortCode = GetContentsSortColumns(m_pTable->Id, kTableItem);
  if (sortCode == 0) sortCode = m_pTable->DefaultSort;
  m_sortSlot = qvx::GetSortColumn(sortCode, m_pTable->SortOrder, m_bSortFlag);
  ApplyViewStateSort();
  // Must follow ApplyViewStateSort, which can still change m_sortSlot.
  m_bRatioSort = m_sortSlot >= 0 && IsDerivedSlot(m_sortSlot);
}

// The view state holds one signed number per table: its size is a column position and its sign the
// order. Each early return keeps the sort chosen by Configure.
void CCustomTableProcessor::ApplyViewStateSort() {
  if (m_viewState == nullptr || m_viewState->find(m_pTable->Id) == m_viewState->end()) return;
  const bool grouped = m_pTable->GroupData != 0;
  const uint64_t outerType = grouped ? m_pTable->GroupData : m_pTable->MainData;
  if (IsActivityDataType(outerType)) return;
  if (!grouped && (m_bShowChart || m_bShowDailyChart)) return;
  const int32_t wanted = GetStrStatsValue3(*m_viewState, m_pTable->Id);
  if (wanted == 0) return;
  const int32_t position = wanted < 0 ? -wanted : wanted;
  // Position of the first shown column. Starting at 3, a wanted value of -4 selects the second
  // shown column and sets m_bSortFlag; 4 selects the same column and clears it. A position outside
  // the shown columns changes nothing.
  int32_t at = IsActivityDataType(m_pTable->MainData) ? 2 : 3;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    const uint64_t code = GetSlotCode(slot);
    // Skipped before the position is counted, so these two never shift the columns after them.
    if (slot == kSlotRankingSum || slot == kSlotRankingCount) continue;  // no column of their own
    if ((m_pTable->Columns & code) == 0 || !IsContentsColumnShown(m_pTable->Id, kTableItem, code)) {
      continue;
    }
    if (at++ != position) continue;
    if (slot == kSlotCountry) return;  // takes a position but cannot be chosen
    m_sortSlot = slot == kSlotPercentOfVisitors ? kSlotVisitors : slot;
    m_bSortFlag = wanted < 0;
    return;
  }
}

void CCustomTableProcessor::ProcessVisit(const VisitRecord& visit) {
  Guarded([&] { m_counter->ProcessVisit(visit); });
}

void CCustomTableProcessor::ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) {
  Guarded([&] { m_counter->ProcessStoredVisit(visit, hits); });
}

int32_t CCustomTableProcessor::GetWriteWeight() {
  // Ranges from 0 to 3, and is 0 without a profile because Configure then leaves all three flags
  // false.
  return (m_bShowTable ? 1 : 0) + (m_bShowChart ? 1 : 0) + (m_bShowDailyChart ? 1 : 0);
}

std::string CCustomTableProcessor::GetColumnTitle(uint64_t code, bool withUnit) {
  return GetCustomColumnTitle(code, m_pTable != nullptr ? m_pTable->MainData : 0, withUnit);
}

void CCustomTableProcessor::ComputeSortValues(CAnalyzerStrList& list) const {
  if (m_counter == nullptr || !m_counter->HasDerived()) return;
  const ValueLayout& layout = m_counter->GetLayout();
  RatioColumns ratio{};
  // The order of the tests matters: RatioOf fills ratio before its fields index the layout, and
  // m_bRatioSort ensures that m_sortSlot is not -1.
  const bool ratioSort = m_bRatioSort && RatioOf(m_sortSlot, ratio) && layout[m_sortSlot].present &&
                         layout[ratio.numerator].present && layout[ratio.denominator].present;
  for (CAnalyzerStrNode* node = list.Head(); node != nullptr; node = node->next) {
    int64_t* values = ValuesOf(node);
    if (values == nullptr) continue;
    // Has to precede the copy into node->value, which would otherwise pick up a value not yet
    // computed.
    ComputeDerivedValues(values, layout);
    if (ratioSort) {
      node->value = values[layout[m_sortSlot].index];
      if (auto* daily = dynamic_cast<CCustomTableRatioDailyNode*>(node)) {
        ComputeDailyAverages(daily->days, ratio.multiplier);
      }
    }
    if (auto* grouped = dynamic_cast<CCustomTableGroupedNode*>(node)) {
      // Children use the same layout and sort column as their parent.
      ComputeSortValues(grouped->children);
    }
  }
}

void CCustomTableProcessor::SetSortKeysFromColumn(CAnalyzerStrList& list, int32_t slot) const {
  if (m_counter == nullptr || slot < 0 || slot >= kSlotCount) return;
  const ValueLayout& layout = m_counter->GetLayout();
  if (!layout[slot].present) return;
  for (CAnalyzerStrNode* node = list.Head(); node != nullptr; node = node->next) {
    const int64_t* values = ValuesOf(node);
    if (values == nullptr) continue;
    // For a derived column this reads what ComputeSortValues stored, so that must have run on the
    // list first.
    node->value = values[layout[slot].index];
    if (auto* grouped = dynamic_cast<CCustomTableGroupedNode*>(node)) {
      SetSortKeysFromColumn(grouped->children, slot);
    }
  }
}

}  // namespace qvx
