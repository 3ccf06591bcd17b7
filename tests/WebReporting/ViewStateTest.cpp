// The view-state text of a web page read into the per-table entries and the filters.
#include <gtest/gtest.h>

#include "WebReporting/ViewState.h"
#include "foundation/options/Options.h"

namespace qvx {
namespace {

TEST(ViewState, EntriesAndFilters) {
  const COptions options{NoDataRootPreparation{}};
  CReportViewState state;
  LoadReportViewState(state,
                      "[ T1 ]\nTablePage=2\nTableItemsPerPage=25\nTableSortColumn=3\n"
                      "ChartShowMap=0\nActivityChartMode=weekly\n"
                      "[T2]\nActivityChartMode=Weekly\n[T3]\nActivityChartMode=yearly\n"
                      "[T3]\nActivityChartMode=monthly\n[  ]\nTablePage=9\n"
                      "[Filters]\nMatchAll=0\nCount=2\n0Filter=1\n0FilterType=1\n0Mask=/a*\n",
                      options);
  ASSERT_EQ(state.tables.count("T1"), 1u);
  const TableViewSettings& t1 = state.tables.at("T1");
  EXPECT_EQ(t1.Page, 2);
  EXPECT_EQ(t1.ItemsPerPage, 25);
  EXPECT_EQ(t1.SortColumn, 3);
  EXPECT_FALSE(GetStrStatsFlag(state.tables, "T1"));
  EXPECT_EQ(t1.ActivityChartMode, 2);
  EXPECT_TRUE(GetStrStatsFlag(state.tables, "T2"));  // a missing key leaves maps on
  EXPECT_EQ(state.tables.at("T2").ActivityChartMode, 1);
  EXPECT_EQ(state.tables.at("T3").ActivityChartMode, 3);  // the later section wins
  EXPECT_EQ(state.tables.size(), 3u);                     // the empty name is skipped
  EXPECT_FALSE(state.matchAll);
  ASSERT_EQ(state.filters.size(), 2u);
  EXPECT_EQ(state.filters[0].Filter, 1);
  EXPECT_EQ(state.filters[0].FilterType, 1);
  EXPECT_EQ(state.filters[0].Mask, "/a*");
  EXPECT_EQ(state.filters[1].Mask, "");  // the defaults

  for (const char* count : {"10001", "-1"}) {
    LoadReportViewState(state, std::string("[Filters]\nCount=") + count + "\n0Mask=x\n", options);
    EXPECT_TRUE(state.filters.empty()) << count;
    EXPECT_TRUE(state.matchAll);
  }
  LoadReportViewState(state, "", options);
  EXPECT_TRUE(state.tables.empty());
  EXPECT_TRUE(state.filters.empty());
}

}  // namespace
}  // namespace qvx
