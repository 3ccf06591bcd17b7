// CCustomTableProcessor's charts and map data: bar, pie, hour-or-weekday and timeline charts,
// the daily chart of the top items, and the points of a country or US-state map.

#include <algorithm>
#include <map>
#include <string>

#include "foundation/lists/CustomTableNode.h"
#include "foundation/options/Options.h"
#include "foundation/rules/Domains.h"
#include "loginput/GeoIPLocator.h"
#include "report/api/Chart.h"
#include "report/api/ReportBuilder.h"
#include "report/api/TableTitles.h"
#include "tableengine/CustomTableProcessor.h"
#include "tableengine/CustomTableRows.h"
#include "tableengine/CustomTableText.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

constexpr int32_t kDayNumberOf1970 = 25569;  // days from 1899-12-30 to 1970-01-01
constexpr int kChartTimeline = 1;
constexpr int kChartHourOrWeekday = 2;
constexpr int kChartMap = 102;

// The plotted value of a sort key. pieOrMap: only the bandwidth rule applies.
double Scale(int64_t value, uint64_t sortCode, bool pieOrMap) {
  // Tested before pieOrMap, so it holds for all charts. The division is done on integers and drops
  // the fraction: 1535 gives 1. Total time taken is cut the same way, while the rates and the
  // ranking below keep their fraction.
  if (sortCode == kColBandwidth) return static_cast<double>(value / 1024);
  // For pies and maps the other keys stay unscaled: a bounce rate held as 1234 is plotted as 1234,
  // where a bar chart gets 12.34.
  if (pieOrMap) return static_cast<double>(value);
  if (sortCode == kColTotalTimeTaken) return static_cast<double>(value / 100);
  if (sortCode == kColBounceRate || sortCode == kColConversionRate) {
    return static_cast<double>(value) / 100.0;
  }
  if (sortCode == kColAverageRanking) return static_cast<double>(value) / 10.0;
  return static_cast<double>(value);
}

// Packs two characters into one number, the first one high: "US" gives 85 * 256 + 83 = 21843. The
// code needs at least two characters, and letter case changes the result. The unsigned casts keep
// bytes from 128 up from turning negative.
int32_t RegionNumber(std::string_view code) {
  return static_cast<unsigned char>(code[0]) * 256 + static_cast<unsigned char>(code[1]);
}

}  // namespace

// The common opening of every chart writer; null when the builder draws no charts.
static CChart* OpenChart(CCustomTableProcessor& p, CReportBuilder& builder, const char* itemKind,
                         int kind, bool daily) {
  const CCustomReportTable& table = *p.GetTable();
  const std::string item = GetItemTitle(p, builder);
  const bool drill = p.IsItemActivity() || p.IsCompanion();
  const std::string title = daily
                                ? GetDailyChartTitle(table, p.GetPeriodKind(), item, &builder, true)
                                : GetChartTitle(table, item, &builder, true);
  // The writers here return at once on null, before SetMapInfo, the points and EndChart, so
  // mapWritten then keeps its value.
  return builder.CreateChart(MarkTranslatable(p, table.GetCategory()),
                             FormatTitle(table, &builder, item, true, true, drill), title, table.Id,
                             itemKind, kind, "");
}

namespace {

struct ChartContext {
  uint64_t sortCode = 0;
  std::string columnTitle;
  int32_t truncation = 0;
};

ChartContext ContextOf(CCustomTableProcessor& p) {
  ChartContext c;
  bool ascending = false;
  // A negative slot means there is no sort column and gives code 0. The direction is not used, as
  // the rows are taken in the sorter's order.
  const int32_t slot = p.GetSortColumn(ascending);
  c.sortCode = slot >= 0 ? GetSlotCode(slot) : 0;
  c.columnTitle = MarkTranslatable(p, p.GetColumnTitle(c.sortCode, true));
  c.truncation = GetChartLabelTruncation(p);
  return c;
}

// An empty result marks a row without a name to show. The bar and daily charts skip such a row,
// and the pie adds it to "Others".
std::string Label(CCustomTableProcessor& p, CReportBuilder& builder, uint64_t dataType,
                  std::string_view key) {
  bool plain = false;
  return FormatItemText(plain, builder, p, dataType, key, false, true, 0, false);
}

}  // namespace

void CCustomTableProcessor::WriteBarChart(CReportBuilder& builder,
                                          const CAnalyzerStrListSorter& sorter, bool mapTable,
                                          bool& mapWritten) {
  CChart* chart = OpenChart(*this, builder, kItemChart, kChartHorizontalBar, false);
  if (chart == nullptr) return;
  builder.SetMapInfo(mapTable, true, false, mapWritten, false);
  const ChartContext c = ContextOf(*this);
  chart->SetOptions(c.columnTitle, "", 0, false, false, c.truncation);
  chart->AddSeries(c.columnTitle, kAutoChartColor);
  std::size_t limit = std::min<std::size_t>(
      sorter.GetSize(), std::max(GetReportItemCount(m_pTable->Id, kItemChart), 0));
  int32_t points = 0;
  for (std::size_t i = 0; i < limit && i < sorter.GetSize(); ++i) {
    const std::string label = Label(*this, builder, m_pTable->MainData, sorter[i]->text);
    if (label.empty()) {
      // A row without a label does not use up a place: with a count of 10 and one such row among
      // the first ten, the limit becomes 11 and ten bars are still drawn if there are enough rows.
      // The second loop condition stops the raised limit at the end of the sorter.
      ++limit;
      continue;
    }
    // Bar positions run 0, -1, -2, so the first row has the highest. Only drawn bars are counted,
    // so skipped rows leave no gap.
    chart->AddPoint(Scale(sorter[i]->value, c.sortCode, false), -points, label, kAutoChartColor);
    ++points;
  }
  builder.EndChart();
}

void CCustomTableProcessor::WritePieChart(CReportBuilder& builder,
                                          const CAnalyzerStrListSorter& sorter, bool mapTable,
                                          bool& mapWritten) {
  CChart* chart = OpenChart(*this, builder, kItemChart, kChartPie, false);
  if (chart == nullptr) return;
  builder.SetMapInfo(mapTable, true, false, mapWritten, false);
  const ChartContext c = ContextOf(*this);
  chart->SetOptions("", "", 0, false, false, c.truncation);
  chart->AddSeries(c.columnTitle, kAutoChartColor);
  const auto slices = static_cast<int64_t>(GetReportItemCount(m_pTable->Id, kItemChart));
  // A bounded load holds the first rows; the sort values of the rest follow them.
  const auto held = static_cast<int64_t>(sorter.GetSize());
  const std::vector<int64_t>& tail = BoundedTail();
  const int64_t count = IsBounded() ? held + static_cast<int64_t>(tail.size()) : held;
  double others = 0;
  int64_t skipped = 0;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t sortValue =
        i < held ? sorter[i]->value : tail[static_cast<std::size_t>(i - held)];
    const double value = Scale(sortValue, c.sortCode, true);
    // Rows from held on have no text and can only go to "Others". Of the rest, slices - 1 get a
    // name, and the last place is kept for "Others" unless a single row fills it exactly. With
    // slices = 5, five labelled rows give five named slices, while six give four and an "Others"
    // of two.
    if (i >= held || (i - skipped >= slices - 1 && !(count - skipped == slices && others == 0))) {
      others += value;
      continue;
    }
    const std::string label = Label(*this, builder, m_pTable->MainData, sorter[i]->text);
    if (label.empty()) {
      // The value is kept so that the pie's total stays complete. Counting the row in skipped
      // frees its place for a later one.
      others += value;
      ++skipped;
      continue;
    }
    chart->AddPoint(0, value, label, kAutoChartColor);
  }
  if (others > 0) chart->AddPoint(0, others, MarkTranslatable(*this, "Others"), kAutoChartColor);
  builder.EndChart();
}

void CCustomTableProcessor::WriteHourOrWeekdayChart(CReportBuilder& builder,
                                                    const CAnalyzerStrListSorter& sorter,
                                                    bool mapTable, bool& mapWritten) {
  CChart* chart = OpenChart(*this, builder, kItemChart, kChartHourOrWeekday, false);
  if (chart == nullptr) return;
  builder.SetMapInfo(mapTable, true, false, mapWritten, false);
  const ChartContext c = ContextOf(*this);
  const uint64_t main = m_pTable->MainData;
  const std::string xTitle =
      main == kDataActivityByDayOfWeek ? "" : MarkTranslatable(*this, GetMainFieldTitle(*this));
  chart->SetOptions(xTitle, c.columnTitle, 0, false, false, c.truncation);
  chart->AddSeries(c.columnTitle, kAutoChartColor);
  int32_t page = 1;
  const RowWindow w = ComputeRowWindow(*this, sorter, main, 1000000, page);
  CPeriodCursor cursor(sorter);
  // Walks the periods, not the rows, so a period without a row is drawn as 0 instead of being left
  // out: rows for 3 and 5 in a window from 3 to 5 give points at 3, 4 and 5.
  for (int64_t k = w.start; k <= w.end; ++k) {
    CAnalyzerStrNode* node = cursor.NodeFor(k);
    chart->AddPoint(static_cast<double>(k),
                    node != nullptr ? Scale(node->value, c.sortCode, false) : 0.0,
                    Label(*this, builder, main, std::to_string(k)), kAutoChartColor);
  }
  builder.EndChart();
}

void CCustomTableProcessor::WriteTimelineChart(CReportBuilder& builder,
                                               const CAnalyzerStrListSorter& sorter, bool mapTable,
                                               bool& mapWritten) {
  CChart* chart = OpenChart(*this, builder, kItemChart, kChartTimeline, false);
  if (chart == nullptr) return;
  builder.SetMapInfo(mapTable, true, false, mapWritten, m_bPeriodReplaced);
  const ChartContext c = ContextOf(*this);
  const uint64_t main = m_pTable->MainData;
  const char* xTitle = "Date";
  // Types 1 to 4 are day, week, month and year; data matching none of the tests below stays daily.
  int32_t type = 1;
  if (main == kDataActivityByWeek) xTitle = "Week Start", type = 2;
  if (main == kDataActivityByMonth) xTitle = "Month", type = 3;
  if (main == kDataActivityByYear) xTitle = "Year", type = 4;
  chart->SetOptions(MarkTranslatable(*this, xTitle), c.columnTitle, type, false, false, 0);
  chart->AddSeries(c.columnTitle, kAutoChartColor);
  int32_t page = 1;
  const RowWindow w = ComputeRowWindow(*this, sorter, main, 1000000, page);
  CPeriodCursor cursor(sorter);
  const CItemKeyBuilder& keys = m_counter->Keys();
  for (int64_t k = w.start; k <= w.end; ++k) {
    CAnalyzerStrNode* node = cursor.NodeFor(k);
    const double value = node != nullptr ? Scale(node->value, c.sortCode, false) : 0.0;
    // Days and weeks are placed by date: a start of 86400 seconds gives 1 + 25569 = 25570. The
    // label stays empty because x carries the date. Months and years use the period index as x and
    // need a text label.
    if (type <= 2) {
      const int64_t start = keys.GetPeriodStart(static_cast<int32_t>(k), type);
      chart->AddPoint(static_cast<double>(start / 86400 + kDayNumberOf1970), value, "",
                      kAutoChartColor);
    } else {
      chart->AddPoint(static_cast<double>(k), value, Label(*this, builder, main, std::to_string(k)),
                      kAutoChartColor);
    }
  }
  builder.EndChart();
}

void CCustomTableProcessor::WriteDailyChart(CReportBuilder& builder,
                                            const CAnalyzerStrListSorter& sorter) {
  CChart* chart = OpenChart(*this, builder, kItemDailyChart, kChartMultiLine, true);
  if (chart == nullptr) return;
  builder.SetMapInfo(false, true, false, false, true);
  const ChartContext c = ContextOf(*this);
  static const char* const kTitles[] = {"Date", "Week Start", "Month", "Year"};
  // Keeps the index into kTitles within 0 to 3; a period kind of 0 is treated as daily.
  const int32_t kind = std::clamp(m_periodKind, 1, 4);
  chart->SetOptions(MarkTranslatable(*this, kTitles[kind - 1]), c.columnTitle, kind, true, false,
                    c.truncation);
  std::size_t limit = std::min<std::size_t>(
      sorter.GetSize(), std::max(GetReportItemCount(m_pTable->Id, kItemDailyChart), 0));
  CItemKeyBuilder& keys = m_counter->Keys();
  for (std::size_t i = 0; i < limit && i < sorter.GetSize(); ++i) {
    CAnalyzerStrNode* node = sorter[i];
    const std::string label = Label(*this, builder, m_pTable->MainData, node->text);
    if (label.empty()) {
      ++limit;
      continue;
    }
    chart->AddSeries(label, kAutoChartColor);
    // The node's actual type tells where its per-period values are; the ratio type is asked first.
    // A node of neither type gets a line of zeros.
    auto* daily = dynamic_cast<CCustomTableDailyNode*>(node);
    auto* ratio = dynamic_cast<CCustomTableRatioDailyNode*>(node);
    // Lies outside the range of an int32_t period index, so the first period cannot be taken for a
    // repeat.
    int64_t lastPeriod = INT64_MIN;
    // Steps by days, end included, but adds a point only when the period index changes: with
    // weekly periods, 14 days from the first day of a week give two points.
    for (int64_t t = m_periodStart; t <= m_periodEnd; t += 86400) {
      const int32_t p = keys.GetPeriodIndex(t, kind);
      if (p == lastPeriod) continue;
      lastPeriod = p;
      // Stays 0 for a period without an entry, so all series have the same x positions.
      int64_t value = 0;
      if (ratio != nullptr) {
        if (const DayTripleEntry* e = ratio->days.Find(static_cast<uint32_t>(p))) value = e->valueC;
      } else if (daily != nullptr) {
        if (const DayValueEntry* e = daily->days.Find(static_cast<uint32_t>(p))) value = e->amount;
      }
      const double y = Scale(value, c.sortCode, false);
      if (kind <= 2) {
        chart->AddPoint(
            static_cast<double>(keys.GetPeriodStart(p, kind) / 86400 + kDayNumberOf1970), y, "",
            kAutoChartColor);
      } else {
        chart->AddPoint(
            static_cast<double>(p), y,
            Label(*this, builder, kind == 3 ? kDataActivityByMonth : kDataActivityByYear,
                  std::to_string(p)),
            kAutoChartColor);
      }
    }
  }
  builder.EndChart();
}

// Works in two passes: the rows are plotted and mark their regions as used, then the regions left
// over get a zero point. The region table must therefore be filled before the rows are read.
void CCustomTableProcessor::WriteMapData(CReportBuilder& builder,
                                         const CAnalyzerStrListSorter& sorter) {
  CChart* chart = OpenChart(*this, builder, "Map", kChartMap, false);
  if (chart == nullptr) return;
  builder.SetMapInfo(true, m_pTable->ChartType != 0 && !m_bRatioSort, true, false, false);
  const ChartContext c = ContextOf(*this);
  const bool states = m_pTable->MainData == kDataState;
  // Region code -> (name, used).
  std::map<std::string, std::pair<std::string, bool>> regions;
  if (states) {
    const std::string_view skipped = kSkippedStateCodes;
    for (const UsStateRow& row : GetUsStateTable()) {
      // A code in the skipped list only misses the zero filling; a row with that code is still
      // plotted.
      if (skipped.find(row.code) == std::string_view::npos) regions[row.code] = {row.name, false};
    }
  } else {
    for (int32_t i = 0; i < kGeoIPCountryCount; ++i) {
      const std::string_view code = GetGeoIPCountryCode(i);
      if (code.size() != 2) continue;
      std::string lower(code);
      // Setting bit 0x20 turns an ASCII capital into a small letter for the name lookup, while the
      // region key keeps the table's spelling.
      for (char& ch : lower) ch = static_cast<char>(ch | 0x20);
      bool plain = false;
      regions[std::string(code)] = {
          FormatItemText(plain, builder, *this, kDataCountry, lower, false, true, 0, false), false};
    }
  }
  chart->SetOptions(states ? "USState" : "Country", "", 0, false, false, c.truncation);
  chart->AddSeries(c.columnTitle, kAutoChartColor);
  // The first row decides for the whole table: two characters mean state codes, anything else full
  // names. In a table of codes, rows of another length are then passed over.
  const bool stateCodes =
      states && sorter.GetSize() > 0 && std::string_view(sorter[0]->text).size() == 2;
  for (CAnalyzerStrNode* node : sorter.Nodes()) {
    const std::string key = node->text;
    const double value = Scale(node->value, c.sortCode, true);
    if (states) {
      std::string code;
      std::string name;
      if (stateCodes) {
        if (key.size() != 2) continue;
        code = key;
        for (char& ch : code) ch = static_cast<char>(ch & ~0x20);
        for (const UsStateRow& row : GetUsStateTable()) {
          if (code == row.code) name = row.name;
        }
      } else {
        for (const UsStateRow& row : GetUsStateTable()) {
          // Names are compared exactly, letter case included; a row whose name is not in the table
          // gets no point.
          if (key == row.name) code = row.code;
        }
        if (code.empty()) continue;
        name = key;
      }
      chart->AddPoint(RegionNumber(code), value, name, kAutoChartColor);
      if (auto it = regions.find(code); it != regions.end()) it->second.second = true;
      continue;
    }
    const std::string label = Label(*this, builder, kDataCountry, key);
    if (key.size() == 2 && !label.empty()) {
      std::string code = key;
      // Clearing bit 0x20 raises ASCII letters to capitals, so "us" gives the same region number
      // and the same key in regions as "US".
      for (char& ch : code) ch = static_cast<char>(ch & ~0x20);
      chart->AddPoint(RegionNumber(code), value, label, kAutoChartColor);
      if (auto it = regions.find(code); it != regions.end()) it->second.second = true;
    } else {
      // Without a two-character key and a label there is no region to point at, so the value is
      // written under region number 0.
      chart->AddPoint(0, value, label, kAutoChartColor);
    }
  }
  for (const auto& [code, entry] : regions) {
    // Covers regions that no row has marked; one without a name is left out, as its point would
    // have no label.
    if (!entry.second && code.size() == 2 && !entry.first.empty()) {
      chart->AddPoint(RegionNumber(code), 0, entry.first, kAutoChartColor);
    }
  }
  builder.EndChart();
}

}  // namespace qvx
