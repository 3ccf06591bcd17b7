/*
 * Checks how a mask of column bits becomes a compact array of 64-bit values, and how the rates and
 * averages in that array are worked out. BuildValueLayout marks the slots in use and numbers them,
 * ValueCount gives the array's size, and GetValueSlot finds a slot's place in it.
 * ComputeDerivedValues comes last, since it reads the sums and counts already stored there. The
 * other tests cover the mapping between codes and slots, the classes of data types, the choice of
 * the sort column, and turning a table into the daily activity of one item.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tableengine/ValueLayout.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

// The column numbers in value-array order.
std::vector<int32_t> Order(const ValueLayout& layout) {
  // Places start at -1, so an index that no slot claims, or that two slots share, leaves a -1
  // behind and fails the comparison.
  std::vector<int32_t> order(ValueCount(layout), -1);
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    if (layout[slot].present) order[layout[slot].index] = slot;
  }
  return order;
}

// A derived column brings along the columns it is computed from, placed directly behind it unless
// they are already in the layout. With average visit length, visitors and hits, the visitors
// already stand in second place, so only the total stay length is added at the end.
TEST(ValueLayout, ColumnsAndTheColumnsTheyNeed) {
  struct Case {
    uint64_t columns;
    std::vector<int32_t> order;
  };
  const Case cases[] = {
      {kColAverageRanking, {kSlotAverageRanking, kSlotRankingSum, kSlotRankingCount}},
      {kColBounceRate, {kSlotBounceRate, kSlotBounces, kSlotVisitors}},
      {kColPercentOfVisitors, {kSlotPercentOfVisitors, kSlotVisitors}},
      {kColAverageVisitLength | kColVisitors | kColHits,
       {kSlotHits, kSlotVisitors, kSlotAverageVisitLength, kSlotTotalStayLength}},
      {kColAverageTimeTaken | kColAverageViewTime,
       {kSlotAverageViewTime, kSlotTotalViewTime, kSlotPageViews, kSlotAverageTimeTaken,
        kSlotTotalTimeTaken, kSlotHits}},
      {kColCountry | kColBandwidth | kColConversionRate,
       {kSlotBandwidth, kSlotCountry, kSlotConversionRate, kSlotConversions, kSlotVisitors}},
      {0, {}},
      {0x400000, {}},  // not a column
  };
  for (const Case& c : cases) {
    ValueLayout layout;
    layout[kSlotHits].present = true;  // rebuilt from nothing
    BuildValueLayout(c.columns, layout);
    EXPECT_EQ(Order(layout), c.order) << std::hex << c.columns;
    for (const int32_t slot : c.order) EXPECT_EQ(layout[slot].code, GetSlotCode(slot));
  }
}

TEST(ValueLayout, SlotsOfCodes) {
  EXPECT_EQ(GetColumnSlot(kColCountry), kSlotCountry);
  EXPECT_EQ(GetColumnSlot(kColBandwidth), kSlotBandwidth);
  EXPECT_EQ(GetColumnSlot(kColRankingCount), kSlotRankingCount);
  EXPECT_EQ(GetColumnSlot(0x400000), -1);
  // 0x6 has two bits set, and a code must name a single column.
  EXPECT_EQ(GetColumnSlot(0x6), -1);
  EXPECT_EQ(GetColumnSlot(0), -1);
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    // Code and slot must convert both ways without loss, and the derived slots must be the very
    // ones in the kDerivedColumns mask.
    EXPECT_EQ(GetColumnSlot(GetSlotCode(slot)), slot);
    EXPECT_EQ(IsDerivedSlot(slot), (GetSlotCode(slot) & kDerivedColumns) != 0) << slot;
  }
}

TEST(ValueLayout, DerivedValues) {
  ValueLayout layout;
  BuildValueLayout(kColBounceRate | kColConversionRate | kColAverageVisitLength |
                       kColAverageViewTime | kColAverageTimeTaken | kColAverageRanking,
                   layout);
  std::vector<int64_t> values(ValueCount(layout), 0);
  // The result is dereferenced, so a slot may be used here only if the layout holds it; for others
  // GetValueSlot returns null, as the last check shows.
  auto at = [&](int32_t slot) -> int64_t& { return *GetValueSlot(slot, values.data(), layout); };
  at(kSlotVisitors) = 8;
  at(kSlotBounces) = 3;
  at(kSlotConversions) = 1;
  at(kSlotTotalStayLength) = 20;
  at(kSlotTotalViewTime) = 5;
  at(kSlotPageViews) = 2;
  at(kSlotTotalTimeTaken) = 1000;
  at(kSlotHits) = 3;
  at(kSlotRankingSum) = 7;
  at(kSlotRankingCount) = 2;
  ComputeDerivedValues(values.data(), layout);
  // Rates are whole hundredths of a percent: 3 bounces of 8 visitors are 37.5 %, stored as 3750.
  EXPECT_EQ(at(kSlotBounceRate), 3750);
  EXPECT_EQ(at(kSlotConversionRate), 1250);
  EXPECT_EQ(at(kSlotAverageVisitLength), 3);  // 2.5 rounds up
  EXPECT_EQ(at(kSlotAverageViewTime), 3);
  // Averages round to the nearest whole number: 1000 / 3 = 333.3 gives 333, while 5 / 2 = 2.5
  // gives 3 above.
  EXPECT_EQ(at(kSlotAverageTimeTaken), 333);
  // The ranking average is kept in tenths: 7 / 2 = 3.5 is stored as 35.
  EXPECT_EQ(at(kSlotAverageRanking), 35);
  // With no visitors to divide by, the values become 0, and the results of the first call must not
  // linger.
  at(kSlotVisitors) = 0;
  ComputeDerivedValues(values.data(), layout);
  EXPECT_EQ(at(kSlotBounceRate), 0);
  EXPECT_EQ(at(kSlotAverageVisitLength), 0);
  EXPECT_EQ(GetValueSlot(kSlotBandwidth, values.data(), layout), nullptr);
}

TEST(ValueLayout, DataTypeClasses) {
  struct Case {
    uint64_t type;
    bool lastHit;
    bool perVisit;
    bool time;
    bool oneValue;
  };
  const Case cases[] = {
      {kDataHost, true, false, false, false},
      {kDataFileName, false, false, false, false},
      {kDataBrowser, true, false, false, true},
      {kDataUserName, true, false, false, true},
      {kDataReferringUrl, false, false, false, true},
      {kDataVisitorReferringUrl, false, true, false, false},
      {kDataVisitorPath, false, true, false, false},
      {kDataVisitorSearchKeyword, false, true, false, true},
      {kDataGoal, false, true, false, false},
      {kDataActivityByDate, true, false, true, false},
      {kDataActivityByMonth, true, false, true, false},
      {kDataActivityByWeek, true, false, true, false},
      {kDataActivityByYear, true, false, true, false},
      {kDataQueryParameterValue, false, false, false, true},
      {kDataDeviceType, true, false, false, true},
      {kDataPort, true, false, false, false},
      {kDataNone, false, false, false, false},
  };
  // The four flags are independent: a port uses the last hit without being a one-value type, and a
  // visitor's search keyword is both per visit and one-value.
  for (const Case& c : cases) {
    EXPECT_EQ(DataTypeUsesLastHit(c.type), c.lastHit) << GetDataTypeName(c.type);
    EXPECT_EQ(IsPerVisitDataType(c.type), c.perVisit) << GetDataTypeName(c.type);
    EXPECT_EQ(IsTimeDataType(c.type), c.time) << GetDataTypeName(c.type);
    EXPECT_EQ(IsOneValuePerVisitorType(c.type), c.oneValue) << GetDataTypeName(c.type);
  }
}

TEST(ValueLayout, SortColumns) {
  // Starts as true so that the first call, with order 0 for descending, shows that the flag is
  // really written; order 1 then turns it back.
  bool ascending = true;
  EXPECT_EQ(GetSortColumn(kColHits, 0, ascending), kSlotHits);
  EXPECT_FALSE(ascending);
  EXPECT_EQ(GetSortColumn(kColBounceRate, 1, ascending), kSlotBounceRate);
  EXPECT_TRUE(ascending);
  for (const uint64_t none : {uint64_t{0}, uint64_t{1}, uint64_t{0x400000}, uint64_t{0x6}}) {
    EXPECT_EQ(GetSortColumn(none, 0, ascending), -1) << none;
  }
}

// The conversion returns the old main data type, which the table itself no longer holds
// afterwards. The section must take in the old title before that is replaced, or it would read
// "Pages: Daily Activity for %Item%". %Item% stays in the titles as a placeholder, and the daily
// chart becomes the main chart.
TEST(ValueLayout, ItemActivityTable) {
  CCustomReportTable table;
  table.Title = "Most Popular Pages";
  table.Section = "Pages: %TableName%";
  table.MainData = kDataFileName;
  table.DailyChart = true;
  EXPECT_EQ(ConvertToItemActivityTable(table), kDataFileName);
  EXPECT_EQ(table.MainData, kDataActivityByDate);
  EXPECT_TRUE(table.Chart);
  EXPECT_FALSE(table.DailyChart);
  EXPECT_TRUE(table.AllowActivityByDateReplacement);
  EXPECT_EQ(table.Section, "Pages: Most Popular Pages");
  EXPECT_EQ(table.Title, "Daily Activity for %Item%");
  EXPECT_EQ(table.DailyChartTitle, "Daily Activity for %Item%");
  EXPECT_EQ(table.WeeklyChartTitle, "Weekly Activity for %Item%");
  EXPECT_EQ(table.YearlyChartTitle, "Yearly Activity for %Item%");
}

}  // namespace
}  // namespace qvx
