/*
 * Checks how a table definition is read from INI text, corrected, written back and turned into
 * report items. The reading tests build a section as text, pass it through ReadOne and look at the
 * corrected fields; two of them also write the object out again. The other tests fill the fields
 * directly and ask the object for its report items, totals, category or copies. Column values are
 * bit masks, so Columns=10 stands for the two columns 8 and 2.
 */
#include <gtest/gtest.h>

#include "foundation/files/IniFile.h"
#include "profile/reports/ReportContents.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

// Must stay an id that is not one of the hardcoded tables: a section with Hardcoded=1 under this
// id is expected to be invalid.
constexpr char kId[] = "0A0B0C0D-1111-2222-3333-444455556666";

// A valid custom table section (Country by visitors) followed by the given lines.
std::string Section(const std::string& extra, const std::string& id = kId) {
  // The extra lines go last because they may repeat a key from above, and the later one has to
  // win. With DefaultSort=16 as extra, the section holds DefaultSort=8 and then DefaultSort=16,
  // and the test expects 16 to be the value that Read judges.
  return "[" + id +
         "]\nEnabled=1\nTitle=Countries\nCategory=Visitors\nMainData=2\nColumns=10\nDefaultSort="
         "8\n" +
         extra;
}

// The id is both the section to read and the object's own Id. It affects the result, since
// sections marked as hardcoded are converted, kept or left invalid depending on which table they
// name.
CCustomReportTable ReadOne(const std::string& text, const std::string& id = kId) {
  CIniFile ini;
  ini.ParseText(text);
  CCustomReportTable t;
  t.Id = id;
  t.Read(ini, id, nullptr);
  return t;
}

TEST(CustomReportTable, NewDefinitionDefaults) {
  CCustomReportTable t;
  EXPECT_TRUE(t.Enabled);
  EXPECT_FALSE(t.Hardcoded);
  EXPECT_EQ(t.Category, "Custom");
  // This default belongs to a new object. A section that has the key with an empty value ends up
  // with plain %TableName% instead, as the reading test below expects.
  EXPECT_EQ(t.WeeklyChartTitle, "Weekly %TableName%");
  EXPECT_EQ(t.GroupedColumnItemsCount, 3);
}

// Read repairs what it can and leaves the verdict to IsValid, so a case may check a corrected
// field, the validity or both. A filter count of 10001 or -3 gives no filters at all rather than a
// shortened list.
TEST(CustomReportTable, ReadCorrectsOutOfRangeValues) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const CCustomReportTable&)> check;
  } cases[] = {
      {"no Enabled key", "[" + std::string(kId) + "]\nTitle=x\nMainData=2\nColumns=8\n",
       [](const CCustomReportTable& t) { EXPECT_FALSE(t.Enabled); }},
      {"no Title", "[" + std::string(kId) + "]\nEnabled=1\nMainData=2\nColumns=8\nDefaultSort=8\n",
       [](const CCustomReportTable& t) { EXPECT_FALSE(t.IsValid()); }},
      {"group not allowed", Section("MainData=1\nGroupData=1\n"),
       [](const CCustomReportTable& t) { EXPECT_EQ(t.GroupData, 0u); }},
      {"columns outside the allowed set",
       Section("Columns=" + std::to_string(kColHits | kColTotalTimeTaken) + "\nDefaultSort=2\n"),
       [](const CCustomReportTable& t) {
         // The time column is not allowed for MainData=2 and is masked out. Hits remain, and
         // DefaultSort=2 is still among the columns, so the table stays valid.
         EXPECT_EQ(t.Columns, kColHits);
         EXPECT_TRUE(t.IsValid());
       }},
      {"sort outside the columns", Section("DefaultSort=16\n"),
       [](const CCustomReportTable& t) {
         // Bit 16 is not part of Columns=10, which is 8 + 2, so the sort is cleared. A table of
         // this kind without a sort column is invalid.
         EXPECT_EQ(t.DefaultSort, 0u);
         EXPECT_FALSE(t.IsValid());
       }},
      {"sort by Country alone", Section("MainData=1\nColumns=258\nDefaultSort=256\n"),
       [](const CCustomReportTable& t) {
         // Columns=258 is 256 + 2, so sorting by 256 lies within the columns and is kept. The
         // table is invalid all the same, because Country alone is not a sortable column.
         EXPECT_EQ(t.DefaultSort, kColCountry);
         EXPECT_FALSE(t.IsValid());
       }},
      {"sort order and chart type", Section("SortOrder=2\nChartType=5\n"),
       [](const CCustomReportTable& t) {
         // Values outside the known range fall back to 0; they are not clipped to the nearest
         // allowed number.
         EXPECT_EQ(t.SortOrder, 0);
         EXPECT_EQ(t.ChartType, 0);
       }},
      {"filter count too large", Section("Filters-Count=10001\n"),
       [](const CCustomReportTable& t) { EXPECT_TRUE(t.Filters.empty()); }},
      {"negative filter count", Section("Filters-Count=-3\n"),
       [](const CCustomReportTable& t) { EXPECT_TRUE(t.Filters.empty()); }},
      {"older tracked-file flag", Section("bTrackedFileTable=1\n"),
       [](const CCustomReportTable& t) { EXPECT_EQ(t.iTableType, kTablePerTrackedFile); }},
      {"empty texts take their defaults", Section("Section=\nWeeklyChartTitle=\n"),
       [](const CCustomReportTable& t) {
         EXPECT_EQ(t.Section, "%TableName%");
         EXPECT_EQ(t.WeeklyChartTitle, "%TableName%");
       }},
      {"keys of other data types are not read", Section("MainShowBrowserVersions=1\n"),
       [](const CCustomReportTable& t) { EXPECT_FALSE(t.MainShowBrowserVersions); }},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the checks sit in lambdas far from this loop.
    SCOPED_TRACE(c.name);
    c.check(ReadOne(c.text));
  }
}

// Browser and operating-system names carry versions, so both keep the show-versions flags.
TEST(CustomReportTable, VersionFlagsOfBrowserAndSystemFields) {
  // Both flags are set in the text for each case, so a flag that comes out false was dropped by
  // Read because of the data types.
  const std::string base = "[" + std::string(kId) +
                           "]\nEnabled=1\nTitle=T\nCategory=C\nColumns=10\nDefaultSort=8\n"
                           "MainShowBrowserVersions=1\nGroupShowBrowserVersions=1\n";
  struct Case {
    const char* name;
    uint64_t main, group;
    bool mainFlag, groupFlag;
  } cases[] = {
      {"browser", kDataBrowser, 0, true, false},
      {"operating system", kDataOperatingSystem, 0, true, false},
      {"browser by operating system", kDataBrowser, kDataOperatingSystem, true, true},
      {"operating system by browser", kDataOperatingSystem, kDataBrowser, true, true},
      {"device type by country", kDataDeviceType, kDataCountry, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CCustomReportTable t = ReadOne(base + "MainData=" + std::to_string(c.main) +
                                         "\nGroupData=" + std::to_string(c.group) + "\n");
    // The group must survive Read first. If it were cleared as not allowed, the group flag
    // expectation below would test a different table.
    ASSERT_EQ(t.GroupData, c.group);
    EXPECT_EQ(t.MainShowBrowserVersions, c.mainFlag);
    EXPECT_EQ(t.GroupShowBrowserVersions, c.groupFlag);
    CIniFile out;
    t.Write(out, kId);
    // A flag that is off is not written as 0; its key is left out, which the fallback text "none"
    // makes visible.
    EXPECT_EQ(out.GetValue(kId, "MainShowBrowserVersions", "none"), c.mainFlag ? "1" : "none");
    EXPECT_EQ(out.GetValue(kId, "GroupShowBrowserVersions", "none"), c.groupFlag ? "1" : "none");
  }
}

// An INI value takes one line, so line breaks in rules are stored as %NL% and turned into CR LF in
// memory. The rules also contain equals signs of their own, so only the first one on the line may
// separate key and value.
TEST(CustomReportTable, RulesKeepTheirLineBreaks) {
  const std::string text =
      "[" + std::string(kId) +
      "]\nEnabled=1\nTitle=Agents\nCategory=C\nMainData=4096\nColumns=2\nDefaultSort=2\n"
      "MainUserAgentData-UseRules=1\nMainUserAgentData-Rules=a=A%NL%b$=B\n"
      "MainUserAgentData-MatchAllRules=1\n";
  CCustomReportTable t = ReadOne(text);
  EXPECT_EQ(t.MainRules.Rules, "a=A\r\nb$=B");
  EXPECT_TRUE(t.MainRules.MatchAllRules);
  EXPECT_FALSE(t.CanTotalColumn(kColHits));  // one hit may count under several names
  CIniFile out;
  t.Write(out, kId);
  // Writing must reverse the conversion exactly, or rules would change each time a file is loaded
  // and saved.
  EXPECT_EQ(out.GetValue(kId, "MainUserAgentData-Rules", ""), "a=A%NL%b$=B");
}

TEST(CustomReportTable, OlderHardcodedErrorTablesBecomeStatusCodeTables) {
  // The section is deliberately at odds with the result: its title, its column 16 and its mask zzz
  // are all replaced by the fixed definition for this id.
  CCustomReportTable t = ReadOne(
      "[3970E5E7-C7C0-4D85-9FB5-28F0AC4D8E92]\nHardcoded=1\nEnabled=1\nTitle=Old\nColumns=16\n"
      "Filters-Count=1\nFilters-Mask0=zzz\n",
      "3970E5E7-C7C0-4D85-9FB5-28F0AC4D8E92");
  EXPECT_FALSE(t.Hardcoded);
  EXPECT_EQ(t.Title, "404 Errors");
  EXPECT_EQ(t.MainData, kDataStatusCode);
  EXPECT_EQ(t.Columns, kColHits);
  EXPECT_TRUE(t.HideMainColumn);
  ASSERT_EQ(t.Filters.size(), 1u);
  EXPECT_EQ(t.Filters[0].Mask, "404");
  EXPECT_TRUE(t.IsValid());

  CCustomReportTable other = ReadOne("[ADA48442-1161-4348-B05D-74BA5B2F1490]\nHardcoded=1\n",
                                     "ADA48442-1161-4348-B05D-74BA5B2F1490");
  // The enabled state still comes from the section. There is no Enabled key here, so the converted
  // table stays disabled, while the first one above had Enabled=1.
  EXPECT_FALSE(other.Enabled);
  EXPECT_FALSE(other.HideMainColumn);
  ASSERT_EQ(other.Filters.size(), 2u);
  EXPECT_EQ(other.Filters[0].Mask, "4* 5*");
  EXPECT_EQ(other.Filters[1].FilterType, 1);

  // The summary table stays hardcoded and is valid without MainData, Columns or DefaultSort, which
  // an ordinary table needs.
  CCustomReportTable summary =
      ReadOne("[" + std::string(kSummaryTableId) + "]\nHardcoded=1\nEnabled=1\nTitle=S\nChart=1\n",
              kSummaryTableId);
  EXPECT_TRUE(summary.Hardcoded);
  EXPECT_TRUE(summary.Chart);
  EXPECT_TRUE(summary.IsValid());
  CCustomReportTable stranger = ReadOne("[" + std::string(kId) + "]\nHardcoded=1\nTitle=S\n");
  EXPECT_FALSE(stranger.IsValid());
}

TEST(CustomReportTable, CopiesDoNotTakeTheNewlyAddedMark) {
  CCustomReportTable a;
  a.NewlyAdded = true;
  a.Title = "A";
  // Copy construction starts with the mark off although the source has it set.
  CCustomReportTable copy(a);
  EXPECT_FALSE(copy.NewlyAdded);
  CCustomReportTable target;
  target.NewlyAdded = true;
  CCustomReportTable plain;
  plain.Title = "P";
  // Assignment takes over the other fields but leaves the target's own mark as it was. Here it
  // stays true although the source has false.
  target = plain;
  EXPECT_TRUE(target.NewlyAdded);
  EXPECT_EQ(target.Title, "P");
  // Moving keeps the mark, unlike copying. The source still has it, because the copy made above
  // did not change it.
  CCustomReportTable moved(std::move(a));
  EXPECT_TRUE(moved.NewlyAdded);
}

// One definition and the item kinds expected from it. The four booleans and chartType are the
// settings; whether they take effect depends on main and group.
struct ItemsCase {
  const char* name;
  uint64_t main, group, columns;
  bool hideTable, chart, daily, groupedInColumns;
  int32_t chartType;
  int32_t tableKind, chartKind, dailyKind;  // -1: no such item
};

// The settings are requests, not guarantees. A grouped table gets its table item even with
// hideTable set and gets no charts even with both chart flags set. The rows by date and by hour
// ask for a daily chart but get none, while Country does.
TEST(CustomReportTable, DefaultContentsItemsByDataType) {
  const ItemsCase cases[] = {
      {"country", kDataCountry, 0, 0x18, false, true, true, false, 1, 0, 8, 10},
      {"bar chart", kDataCountry, 0, 0x18, false, true, false, false, 0, 0, 9, -1},
      {"by date chart only", kDataActivityByDate, 0, 0x8, true, true, true, false, 0, -1, 6, -1},
      {"by month", kDataActivityByMonth, 0, 0xA, false, true, false, false, 0, 1, 6, -1},
      {"by hour", kDataActivityByHour, 0, 0xA, false, true, true, false, 0, 0, 7, -1},
      {"grouped", kDataHost, kDataFileName, 0xA, true, true, true, false, 0, 11, -1, -1},
      {"grouped by date", kDataHost, kDataActivityByDate, 0xA, false, false, false, false, 0, 12,
       -1, -1},
      {"date grouped", kDataActivityByDate, kDataHost, 0xA, false, false, false, false, 0, 13, -1,
       -1},
      {"goal in columns", kDataGoal, kDataActivityByDate, 0x20008, false, false, false, true, 0, 2,
       -1, -1},
      {"goal in rows", kDataGoal, kDataCountry, 0x20008, false, false, false, false, 0, 11, -1, -1},
  };
  for (const ItemsCase& c : cases) {
    SCOPED_TRACE(c.name);
    CCustomReportTable t;
    t.Id = kId;
    t.MainData = c.main;
    t.GroupData = c.group;
    t.Columns = c.columns;
    t.DefaultSort = kColVisitors;
    t.HideTable = c.hideTable;
    t.Chart = c.chart;
    t.DailyChart = c.daily;
    t.GroupedInColumns = c.groupedInColumns;
    t.ChartType = c.chartType;
    CReportContents contents;
    t.GetDefaultContentsItems(contents);
    // Looks the item up first, so that a missing one gives -1 and cannot be mistaken for kind 0,
    // which is a real table kind.
    auto kindOf = [&](const char* item) {
      return contents.FindItem(MakeReportItemKey(kId, item)) == nullptr
                 ? -1
                 : contents.GetItemKind(kId, item);
    };
    EXPECT_EQ(kindOf("Table"), c.tableKind);
    EXPECT_EQ(kindOf("Chart"), c.chartKind);
    EXPECT_EQ(kindOf("Daily Chart"), c.dailyKind);
  }
}

TEST(CustomReportTable, ColumnChoiceAndSortColumns) {
  CCustomReportTable t;
  t.Id = kId;
  t.MainData = kDataCountry;
  t.Columns = kColVisitors | kColPercentOfVisitors | kColHits;
  t.DefaultSort = kColVisitors;
  t.VisibleByDefault = false;
  CReportContents contents;
  t.GetDefaultContentsItems(contents);
  EXPECT_EQ(contents.GetItemColumns(kId, "Table"), t.Columns);
  // The percent column can be shown but not sorted by, so it drops out of the three columns.
  EXPECT_EQ(contents.GetItemSortableColumns(kId, "Table"), kColVisitors | kColHits);
  EXPECT_FALSE(contents.IsItemShown(kId, "Table"));
  contents.SetSortData(kId, "Table", kColHits);
  // A stored sort column is used as long as the table has that column; hits are among the three
  // here.
  EXPECT_EQ(t.GetTableSortColumns(contents), kColHits);

  CCustomReportTable one = t;
  one.Columns = kColVisitors;
  // Has to be set after the copy above, which leaves the mark off. It outweighs VisibleByDefault,
  // which is still false here.
  one.NewlyAdded = true;  // newly added tables are shown
  CReportContents c2;
  one.GetDefaultContentsItems(c2);
  // With a single column there is nothing to choose, so the item offers no columns.
  EXPECT_EQ(c2.GetItemColumns(kId, "Table"), 0u);
  EXPECT_TRUE(c2.IsItemShown(kId, "Table"));
  c2.SetSortData(kId, "Table", kColHits);
  // The stored sort by hits does not fit a table that has visitors alone, so the default sort is
  // used instead.
  EXPECT_EQ(one.GetTableSortColumns(c2), kColVisitors);
}

// Just Hardcoded and Id are set, so the expected masks come from the id and not from the Columns
// field. For the hosts table 0x11A is 0x100 + 0x10 + 0x8 + 0x2, and the sortable mask 0x1A is the
// same without the Country bit 0x100.
TEST(CustomReportTable, HardcodedTablesAddFixedItems) {
  struct Case {
    const char* id;
    int32_t kind;
    uint64_t all, sortable, sort;
  } cases[] = {
      {kSummaryTableId, 5, 0x1FFFFC00000, 0, 0},
      {kHostsTableId, 0, 0x11A, 0x1A, 0x8},
      {kTrackedFileSummaryTableId, 5, 0x24B06400000, 0, 0},
      {k404ErrorsTableId, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CCustomReportTable t;
    t.Hardcoded = true;
    t.Id = c.id;
    CReportContents contents;
    t.GetDefaultContentsItems(contents);
    ASSERT_EQ(contents.Items().size(), 1u) << c.id;
    EXPECT_TRUE(contents.IsItemShown(c.id, "Table"));
    EXPECT_EQ(contents.GetItemKind(c.id, "Table"), c.kind);
    EXPECT_EQ(contents.GetItemColumns(c.id, "Table"), c.all);
    EXPECT_EQ(contents.GetItemSortableColumns(c.id, "Table"), c.sortable);
    EXPECT_EQ(contents.GetSortColumns(c.id, "Table"), c.sort);
  }
}

// A sum is right only if nothing is counted in two rows. A visitor who opens two files is in two
// file rows and would count as 2, while each hit belongs to one file. A visitor has one country,
// so there visitors can be summed.
TEST(CustomReportTable, TotalsOnlyWhereEachVisitorFallsUnderOneRow) {
  CCustomReportTable t;
  t.MainData = kDataCountry;
  EXPECT_TRUE(t.CanTotalColumn(kColVisitors));
  EXPECT_FALSE(t.CanTotalColumn(kColCountry));
  EXPECT_FALSE(t.CanTotalColumn(kColAverageRanking));
  t.MainData = kDataFileName;
  EXPECT_TRUE(t.CanTotalColumn(kColHits));
  EXPECT_FALSE(t.CanTotalColumn(kColVisitors));
  // The setting forces visitor totals for data where a visitor may appear in several rows.
  t.MainAlwaysShowVisitorTotals = true;
  EXPECT_TRUE(t.CanTotalColumn(kColVisitors));
  t.MainData = kDataBrowser;
  t.MainAlwaysShowVisitorTotals = false;
  EXPECT_FALSE(t.CanTotalColumn(kColPercentOfVisitors));
  // Declares that a visitor has one browser throughout, which makes visitor-based totals possible.
  // Bounces still get no total.
  t.MainOneHitValuePerVisitor = true;
  EXPECT_TRUE(t.CanTotalColumn(kColPercentOfVisitors));
  EXPECT_FALSE(t.CanTotalColumn(kColBounces));
}

TEST(CustomReportTable, CategoryAndTitleMarks) {
  CCustomReportTable t;
  t.Category = "Visitors";
  EXPECT_EQ(t.GetCategory(), "Visitors");
  // The table type takes precedence: the stored category is still Visitors but is no longer
  // returned.
  t.iTableType = kTablePerGoal;
  EXPECT_EQ(t.GetCategory(), "Goals");
  t.iTableType = kTablePerTrackedFile;
  EXPECT_EQ(t.GetCategory(), "Tracked Files");
  EXPECT_EQ(AppendTitleMark("T"), "T\x05");
  // A hex escape in a literal takes in as many hex digits as follow. U is not one, so the mark
  // ends before it; a letter from A to F there would become part of the escape.
  EXPECT_EQ(AppendTitleMarkAndText("T", "U"), "T\x05U");
  EXPECT_EQ(PrependTitleMark("n"), "\x06n");
}

}  // namespace
}  // namespace qvx
