/*
 * Pins down the fixed vocabularies of data types and columns and the rules for combining them.
 * Both are bit codes held in 64-bit masks, so the functions under test take either one code or a
 * combination. The allowed-group and allowed-column functions return masks, which the tests
 * compare whole or probe with a single bit. The numbers are written out so that a changed code or
 * rule shows up here.
 */
#include <gtest/gtest.h>

#include <bit>

#include "tables/DataTypes.h"

namespace qvx {
namespace {

TEST(DataTypes, VocabulariesHaveTheirFixedShape) {
  ASSERT_EQ(DataTypeTable().size(), 42u);
  ASSERT_EQ(ColumnTable().size(), 41u);
  uint64_t seen = 0;
  for (const DataTypeRow& row : DataTypeTable()) {
    // At most one bit, so a row with code 0 passes as well; the overlap check below ignores it
    // too.
    EXPECT_LE(std::popcount(row.code), 1) << row.name;  // single-bit codes
    EXPECT_EQ(seen & row.code, 0u) << row.name;
    seen |= row.code;
  }
  EXPECT_EQ(ColumnTable()[20].code, kColBandwidth);  // slot order used by the processor
  // The last value is given as a bare bit: counting works on the bits of the mask.
  EXPECT_EQ(CountColumns(kColHits | kColVisitors | 0x400000), 3);
}

TEST(DataTypes, NamesAndTitles) {
  EXPECT_EQ(GetDataTypeName(kDataFileNameWithQuery), "File");
  // 0x30 has two bits set, and a name exists just for a single data type, so the result is empty.
  EXPECT_EQ(GetDataTypeName(0x30), "");
  EXPECT_EQ(GetDataTypeName(0), "");
  EXPECT_EQ(GetDataTypeName(kDataDeviceType), "Device Type");
  EXPECT_EQ(GetCustomColumnTitle(kColBandwidth, kDataHost, false), "Bandwidth (KB)");
  // The title depends on the data type and the flag as well as the column: here visitors are
  // titled Visits.
  EXPECT_EQ(GetCustomColumnTitle(kColVisitors, kDataUserName, true), "Visits");
  EXPECT_EQ(GetCustomColumnTitle(kColTotalViewTime, kDataFileName, true), "Total View Time (s)");
  EXPECT_EQ(GetCustomColumnTitle(kColHits | kColVisitors, kDataHost, false), "");
}

// The relation has a direction. Goal may be grouped by week and week by goal, but Country may not
// be grouped by goal. Most types cannot be grouped by themselves, while browser, user agent and
// query parameter value can.
TEST(DataTypes, AllowedGroupData) {
  struct Case {
    uint64_t main, group;
    bool allowed;
  } cases[] = {
      {kDataHost, kDataHost, false},
      {kDataBrowser, kDataBrowser, true},
      {kDataBrowser, kDataSpider, false},
      {kDataUserAgent, kDataUserAgent, true},
      {kDataQueryParameterValue, kDataQueryParameterValue, true},
      {kDataSpider, kDataDeviceType, false},
      {kDataFileName, kDataFileNameWithQuery, false},
      {kDataDirectory, kDataFileName, false},
      {kDataVisitorReferringSite, kDataVisitorReferringUrl, false},
      {kDataReferringSite, kDataReferringUrl, false},
      {kDataActivityByDate, kDataGoal, true},
      {kDataActivityByWeek, kDataGoal, true},
      {kDataCountry, kDataGoal, false},
      {kDataGoal, kDataGoal, false},
      {kDataGoal, kDataActivityByWeek, true},
      {kDataActivityByDate, kDataActivityByDate, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((GetAllowedGroupData(c.main) & c.group) != 0, c.allowed)
        << std::hex << c.main << " / " << c.group;
  }
}

TEST(DataTypes, AllowedColumns) {
  EXPECT_EQ(GetAllowedColumns(kDataActivityByDate, kDataCountry), 0x61EFEu);
  EXPECT_EQ(GetAllowedColumns(kDataCountry, kDataActivityByDate), 0x61EFEu);
  // Without a group the mask lacks 0x80: 0x61EFE minus 0x61E7E. Swapping main and group above
  // makes no difference.
  EXPECT_EQ(GetAllowedColumns(kDataActivityByDate, 0), 0x61E7Eu);
  EXPECT_EQ(GetAllowedColumns(kDataVisitorSearchPhrase, 0), 0x261C28u);
  EXPECT_EQ(GetAllowedColumns(kDataGoal, kDataCountry), 0x60008u);
  EXPECT_EQ(GetAllowedColumns(kDataPort, 0), 0x25Eu);
}

TEST(DataTypes, Predicates) {
  // Two bits at once: the predicate accepts a combination of activity types, not just a single
  // code.
  EXPECT_TRUE(IsActivityDataType(0x300000000));
  EXPECT_TRUE(IsActivityDataType(kDataActivityByYear));
  EXPECT_FALSE(IsActivityDataType(kDataVisitorSearchKeyword));
  // One sortable column in the mask is enough, although neither of these two is sortable alone.
  EXPECT_TRUE(IsSortableColumn(kColCountry | kColPercentOfVisitors));
  EXPECT_FALSE(IsSortableColumn(kColCountry));
  EXPECT_FALSE(IsSortableColumn(kColPercentOfVisitors));
  EXPECT_TRUE(IsReferrerDataType(kDataReferringSite));
  EXPECT_FALSE(IsReferrerDataType(kDataVisitorSearchEngine));
  EXPECT_TRUE(IsMatchAllRulesDataType(kDataQueryParameterValue));
  EXPECT_TRUE(IsBrowserDataType(kDataBrowser));
}

}  // namespace
}  // namespace qvx
