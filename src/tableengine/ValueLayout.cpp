/*
 * Turns a table's column mask into positions in a row's value array, and computes averages and
 * rates from the stored values. BuildValueLayout walks a fixed order and gives each column the
 * next free index, so equal masks give equal layouts; ComputeDerivedValues must be given the
 * layout its row was built with. The other functions classify data type masks or rewrite a table
 * definition in place.
 */
#include "tableengine/ValueLayout.h"

#include "foundation/lists/DayTable.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {

namespace {

constexpr std::array<uint64_t, kSlotCount> kSlotCodes = {
    0x100,  0x2,  0x40,  0x200, 0x4,     0x8000,  0x10000, 0x2000,   0x4000,   0x8, 0x80,
    0x1000, 0x20, 0x400, 0x800, 0x20000, 0x40000, 0x80000, 0x100000, 0x200000, 0x10};

// The order columns are laid out in: a column and the columns it needs behind it.
struct LayoutEntry {
  int32_t column;
  int32_t needs[2];  // -1 for none
};
constexpr LayoutEntry kLayoutOrder[] = {
    {kSlotHits, {-1, -1}},
    {kSlotIncompleteRequests, {-1, -1}},
    {kSlotFailedRequests, {-1, -1}},
    {kSlotPageViews, {-1, -1}},
    {kSlotVisitors, {-1, -1}},
    {kSlotPercentOfVisitors, {kSlotVisitors, -1}},
    {kSlotBandwidth, {-1, -1}},
    {kSlotAverageVisitLength, {kSlotTotalStayLength, kSlotVisitors}},
    {kSlotCountry, {-1, -1}},
    {kSlotBounces, {-1, -1}},
    {kSlotBounceRate, {kSlotBounces, kSlotVisitors}},
    {kSlotConversions, {-1, -1}},
    {kSlotConversionRate, {kSlotConversions, kSlotVisitors}},
    {kSlotTotalStayLength, {-1, -1}},
    {kSlotTotalViewTime, {-1, -1}},
    {kSlotAverageViewTime, {kSlotTotalViewTime, kSlotPageViews}},
    {kSlotTotalTimeTaken, {-1, -1}},
    {kSlotAverageTimeTaken, {kSlotTotalTimeTaken, kSlotHits}},
    {kSlotRankingSum, {-1, -1}},
    {kSlotRankingCount, {-1, -1}},
    {kSlotAverageRanking, {kSlotRankingSum, kSlotRankingCount}},
};

void AddColumn(int32_t slot, ValueLayout& layout) {
  // A column can be reached twice, by its own bit and as another's need; returning early keeps its
  // first index and counts it once.
  if (layout[slot].present) return;
  layout[slot].present = true;
  layout[slot].index = layout[kSlotCount].index++;
  layout[slot].code = kSlotCodes[slot];
}

void Derive(int64_t* values, const ValueLayout& layout, int32_t target, int32_t numerator,
            int32_t denominator, int64_t multiplier) {
  // The multiplier is applied before the division to keep the digits: 2 bounces of 3 visitors give
  // 20000 / 3, stored as 6667. If one of the three columns is absent, the row stays as it is.
  int64_t* out = GetValueSlot(target, values, layout);
  const int64_t* a = GetValueSlot(numerator, values, layout);
  const int64_t* b = GetValueSlot(denominator, values, layout);
  if (out == nullptr || a == nullptr || b == nullptr) return;
  *out = DivRound64(*a * multiplier, *b);
}

}  // namespace

int32_t GetColumnSlot(uint64_t code) {
  for (int32_t i = 0; i < kSlotCount; ++i) {
    if (kSlotCodes[i] == code) return i;
  }
  return -1;
}

uint64_t GetSlotCode(int32_t slot) { return slot >= 0 && slot < kSlotCount ? kSlotCodes[slot] : 0; }

// The percent of visitors is not among these: the layout adds visitors for it, but
// ComputeDerivedValues does not fill it.
bool IsDerivedSlot(int32_t slot) {
  return slot == kSlotAverageTimeTaken || slot == kSlotAverageViewTime ||
         slot == kSlotAverageVisitLength || slot == kSlotBounceRate ||
         slot == kSlotConversionRate || slot == kSlotAverageRanking;
}

void BuildValueLayout(uint64_t columns, ValueLayout& layout) {
  layout = ValueLayout{};
  for (const LayoutEntry& entry : kLayoutOrder) {
    // For columns 0x802, hits get index 0 and the bounce rate 1, then its needs follow: bounces 2
    // and visitors 3, so a row has four values.
    if ((columns & kSlotCodes[entry.column]) == 0) continue;
    AddColumn(entry.column, layout);
    for (const int32_t need : entry.needs) {
      if (need >= 0) AddColumn(need, layout);
    }
  }
}

void ComputeDerivedValues(int64_t* values, const ValueLayout& layout) {
  Derive(values, layout, kSlotAverageVisitLength, kSlotTotalStayLength, kSlotVisitors, 1);
  Derive(values, layout, kSlotBounceRate, kSlotBounces, kSlotVisitors, 10000);
  Derive(values, layout, kSlotConversionRate, kSlotConversions, kSlotVisitors, 10000);
  Derive(values, layout, kSlotAverageViewTime, kSlotTotalViewTime, kSlotPageViews, 1);
  Derive(values, layout, kSlotAverageTimeTaken, kSlotTotalTimeTaken, kSlotHits, 1);
  Derive(values, layout, kSlotAverageRanking, kSlotRankingSum, kSlotRankingCount, 10);
}

int32_t GetSortColumn(uint64_t sortCode, int32_t sortOrder, bool& ascending) {
  ascending = sortOrder == 1;
  return sortCode <= 1 ? -1 : GetColumnSlot(sortCode);
}

uint64_t ConvertToItemActivityTable(CCustomReportTable& table) {
  const uint64_t saved = table.MainData;
  const std::string title = table.Title;
  table.MainData = kDataActivityByDate;
  table.Chart = true;
  table.DailyChart = false;
  table.AllowActivityByDateReplacement = true;
  const std::string mark = "%TableName%";
  // The search resumes behind the inserted title, so a title that itself contains the mark is not
  // expanded again and the loop ends.
  for (std::size_t at = table.Section.find(mark); at != std::string::npos;
       at = table.Section.find(mark, at + title.size())) {
    table.Section.replace(at, mark.size(), title);
  }
  table.Title = table.ChartTitle = table.DailyChartTitle = "Daily Activity for %Item%";
  table.WeeklyChartTitle = "Weekly Activity for %Item%";
  table.MonthlyChartTitle = "Monthly Activity for %Item%";
  table.YearlyChartTitle = "Yearly Activity for %Item%";
  return saved;
}

bool DataTypeUsesLastHit(uint64_t dataType) {
  constexpr uint64_t kLastHitTypes =
      kDataHost | kDataCountry | kDataState | kDataCity | kDataOrganization | kDataUserName |
      kDataBrowser | kDataOperatingSystem | kDataSpider | kDataUserAgent | kDataVirtualDomain |
      kDataStatusCode | kDataFileType | kDataDirectory | kDataTopLevelDomain | kDataActivityByDate |
      kDataActivityByHour | kDataActivityByDayOfWeek | kDataActivityByMonth | kDataActivityByWeek |
      kDataActivityByYear | kDataServer | kDataWindowsErrorCode | kDataPort | kDataDeviceType;
  // Accepts exactly one bit, taken from the list: x & (x - 1) clears the lowest set bit, so a mix
  // such as 6 leaves 4 and fails. Zero would pass both mask tests, hence its own check.
  return dataType != 0 && (dataType & ~kLastHitTypes) == 0 && (dataType & (dataType - 1)) == 0;
}

bool IsPerVisitDataType(uint64_t dataType) {
  // The first test is a range: with the upper half zero, a mask with some bit from 24 to 31
  // passes. The second looks at bits 36 and 40, whatever else is set.
  return (dataType >= 0x1000000 && dataType <= 0xFFFFFFFF) || ((dataType >> 32) & 0x110) != 0;
}

bool IsTimeDataType(uint64_t dataType) {
  const uint64_t high = dataType >> 32;
  const uint64_t low = dataType & 0xFFFFFFFF;
  // Bits 32 to 34 pass with any low half but no higher bit, bit 35 only when it stands alone, and
  // bits 41 and 42 in any mix.
  return (high >= 1 && high <= 7) || (high == 8 && low == 0) || (high & 0x600) != 0;
}

bool IsOneValuePerVisitorType(uint64_t dataType) {
  // Unlike in DataTypeUsesLastHit, a mix of bits passes when all of them belong to the set.
  return dataType != 0 && (dataType & kOneValueDataTypes) == dataType;
}

}  // namespace qvx
