/*
 * Tests the day tables held by string nodes, together with helpers for rounding, averages, view
 * settings and upper-casing. AddDayValue either creates the entry for a day or changes the one
 * already there, and Find and ForEach read the table back. ComputeDailyAverages works on a filled
 * table and overwrites one field of its entries. Each pool is declared before the node that uses
 * it, so it is destroyed after the node.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/lists/AnalysisUtils.h"
#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/lists/DailyStrNode.h"
#include "foundation/lists/DayTable.h"

namespace qvx {
namespace {

TEST(DayTable, GrowsThroughFixedBucketCountsAndKeepsEveryDay) {
  CAnalyzerMemoryManager pool;
  CDailyStrNode node(pool);
  EXPECT_EQ(node.days.BucketCount(), 0u);
  EXPECT_EQ(node.days.buckets, nullptr);
  // Days far apart and in a scattered order, so chains are exercised.
  auto dayOf = [](uint32_t i) { return (i * 2654435761u) % 1000003u; };
  for (uint32_t i = 1; i <= 400; ++i) {
    node.AddDayValue(dayOf(i), i);
    // The bucket count moves to the next size when the number of days reaches that size: the 5th
    // day brings 5 buckets, the 19th brings 19, the 79th 79 and the 317th 317. With 18 days the
    // table still has 5.
    const uint32_t expected = i <= 4 ? 2 : i <= 18 ? 5 : i <= 78 ? 19 : i <= 316 ? 79 : 317;
    ASSERT_EQ(node.days.BucketCount(), expected) << "after " << i << " days";
    ASSERT_EQ(node.days.entryCount, i);
  }
  // Runs after the last growth, so an entry lost while moving to a larger table would show here.
  for (uint32_t i = 1; i <= 400; ++i) {
    const DayValueEntry* e = node.days.Find(dayOf(i));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->amount, static_cast<int64_t>(i));
  }
  uint32_t seen = 0;
  node.days.ForEach([&](const DayValueEntry&) { ++seen; });
  EXPECT_EQ(seen, 400u);
}

TEST(DayTable, AddingToADaySumsAndSaturates) {
  CAnalyzerMemoryManager pool;
  CDailyStrNode node(pool);
  node.AddDayValue(19000, 5);
  node.AddDayValue(19000, -2);
  EXPECT_EQ(node.days.Find(19000)->amount, 3);
  EXPECT_EQ(node.days.entryCount, 1u);
  // A sum beyond the range stays the largest value, never a wrapped negative one.
  node.AddDayValue(1, std::numeric_limits<int64_t>::max());
  node.AddDayValue(1, 1);
  EXPECT_EQ(node.days.Find(1)->amount, std::numeric_limits<int64_t>::max());
  // The amount cut off by saturation is gone: the maximum plus 1 minus 5 ends at the maximum minus
  // 5, not minus 4.
  node.AddDayValue(1, -5);
  EXPECT_EQ(node.days.Find(1)->amount, std::numeric_limits<int64_t>::max() - 5);
  EXPECT_EQ(node.days.Find(2), nullptr);
}

TEST(DayTable, ThreeValueDaysStartAtZeroAndIgnoreUnknownFields) {
  CAnalyzerMemoryManager pool;
  CDailyTripleIntStrNode node(pool);
  node.AddDayValue(10, 4, 1);  // created through valueB
  const DayTripleEntry* e = node.days.Find(10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->valueA, 0);
  EXPECT_EQ(e->valueB, 4);
  EXPECT_EQ(e->valueC, 0);
  // Fields 0, 1 and 2 select valueA, valueB and valueC. The two adds of 3 give 6, and e is read
  // again below without a new Find, as the entry for day 10 stays in place.
  node.AddDayValue(10, 3, 0);
  node.AddDayValue(10, 3, 0);
  node.AddDayValue(10, 9, 2);
  node.AddDayValue(10, 100, 3);  // no such field: the entry stays as it is
  EXPECT_EQ(e->valueA, 6);
  EXPECT_EQ(e->valueB, 4);
  EXPECT_EQ(e->valueC, 9);
  node.AddDayValue(11, 100, -1);  // a missing day is still created, all zero
  const DayTripleEntry* f = node.days.Find(11);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->valueA + f->valueB + f->valueC, 0);
}

TEST(DayTable, DivRound64RoundsHalvesUp) {
  struct Case {
    int64_t a, b, expected;
  };
  const Case cases[] = {
      {5, 2, 3},
      {7, 0, 0},
      {1, 2, 1},
      {2, 3, 1},
      {1, 3, 0},
      {0, 9, 0},
      {9, 3, 3},
      {10, 4, 3},
      {-5, 2, -2},
      {-7, 3, -2},
      {20000, 3, 6667},
      {std::numeric_limits<int64_t>::max(), 2, std::numeric_limits<int64_t>::max() / 2 + 1},
      {std::numeric_limits<int64_t>::min(), -1, std::numeric_limits<int64_t>::min()},
  };
  // Halves go towards positive infinity: 5 / 2 gives 3, but -5 / 2 gives -2. Division by zero
  // yields 0, and the smallest value divided by -1, whose true result does not fit, stays the
  // smallest value.
  for (const Case& c : cases) {
    EXPECT_EQ(DivRound64(c.a, c.b), c.expected) << c.a << " / " << c.b;
  }
}

TEST(DayTable, ComputeDailyAveragesFillsValueC) {
  CAnalyzerMemoryManager pool;
  CDailyTripleIntStrNode node(pool);
  const struct {
    uint32_t day;
    int64_t a, b;
    int64_t expected1, expected10000;
  } rows[] = {{1, 1, 3, 0, 3333}, {2, 2, 3, 1, 6667}, {3, 5, 0, 0, 0}, {4, 7, 2, 4, 35000}};
  for (const auto& r : rows) {
    node.AddDayValue(r.day, r.a, 0);
    node.AddDayValue(r.day, r.b, 1);
    node.AddDayValue(r.day, 99, 2);  // overwritten by the computation
  }
  // valueC becomes valueA times the factor, divided by valueB and rounded: 2 * 10000 / 3 gives
  // 6667, and 7 / 2 with factor 1 gives 4. A zero valueB gives 0.
  ComputeDailyAverages(node.days, 10000);
  for (const auto& r : rows) EXPECT_EQ(node.days.Find(r.day)->valueC, r.expected10000);
  ComputeDailyAverages(node.days, 1);
  for (const auto& r : rows) EXPECT_EQ(node.days.Find(r.day)->valueC, r.expected1);
}

TEST(AnalysisUtils, ViewSettingsDefaultWhenTheTableIsAbsent) {
  TableViewSettingsMap map;
  map["3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5"] = TableViewSettings{3, 25, 2, 0x100, 4};
  const std::string absent = "9C75DA2B-E31E-4E20-B2C8-14F1D11EF36C";
  EXPECT_EQ(GetStrStatsValue1(map, absent), 0);
  EXPECT_EQ(GetStrStatsValue2(map, absent), 0);
  EXPECT_EQ(GetStrStatsValue3(map, absent), 0);
  // Unlike the three values above, the flag and the last value have defaults other than zero: true
  // and 1.
  EXPECT_TRUE(GetStrStatsFlag(map, absent));
  EXPECT_EQ(GetStrStatsValue5(map, absent), 1);
  const std::string present = "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5";
  EXPECT_EQ(GetStrStatsValue1(map, present), 3);
  EXPECT_EQ(GetStrStatsValue2(map, present), 25);
  EXPECT_EQ(GetStrStatsValue3(map, present), 2);
  EXPECT_FALSE(GetStrStatsFlag(map, present));  // only the low byte is the flag
  EXPECT_EQ(GetStrStatsValue5(map, present), 4);
}

TEST(AnalysisUtils, MakeUpperAsciiChangesOnlyAsciiLetters) {
  char text[] = "get /Index.html?q=\xc3\xa4z{}`~";
  // '`' and '{' lie directly below 'a' and above 'z', so they catch a range check that is off by
  // one.
  MakeUpperAscii(text);
  EXPECT_STREQ(text, "GET /INDEX.HTML?Q=\xc3\xa4Z{}`~");
  MakeUpperAscii(nullptr);

  StatStruct stats;
  stats.nHits = 5;
  stats.nSpiderBytes = 9;
  stats.Clear();
  EXPECT_EQ(stats.nHits + stats.nSpiderHits + stats.nFailedRequests + stats.nCachedRequests +
                stats.nPageViews + stats.nVisits + stats.nBytes + stats.nSpiderBytes,
            0u);
}

}  // namespace
}  // namespace qvx
