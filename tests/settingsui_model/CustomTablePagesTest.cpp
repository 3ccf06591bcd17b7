// The "Table Properties" sheet's pages: the Data page's lists and reactions, the option groups
// Field Settings shows per data type and its checks, the Charts page's edge cases, and what the
// sheet stores back into a definition.
#include <gtest/gtest.h>

#include <set>

#include "FakePageHost.h"
#include "ProfilePageFixture.h"
#include "settingsui/model/CustomTablePages.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

using Data = CDataCustomTablePage;
using Field = CFieldCustomTablePage;
using Charts = CChartsCustomTablePage;
using test::ChooseText;
using test::MessageOf;

uint64_t CodeOf(const std::string& name) {
  for (const DataTypeRow& row : DataTypeTable()) {
    if (name == row.name) return row.code;
  }
  ADD_FAILURE() << "no data type " << name;
  return 0;
}

std::string Selected(const CPageModel& page, int id) {
  const ControlState& c = *page.Find(id);
  return c.selection < 0 ? "" : c.entries[static_cast<std::size_t>(c.selection)];
}

std::vector<std::string> Checked(const CPageModel& page, int id) {
  std::vector<std::string> texts;
  for (const ControlLine& line : page.Find(id)->lines) {
    if (line.check == 1) texts.push_back(line.text);
  }
  return texts;
}

void Check(CPageModel& page, int id, const std::string& text) {
  const ControlState& c = *page.Find(id);
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    if (c.lines[i].text == text) return page.ToggleLine(id, static_cast<int>(i));
  }
  ADD_FAILURE() << "no line " << text;
}

class CustomTablePagesTest : public ::testing::Test {
 protected:
  test::FakePageHost m_host;
};

TEST_F(CustomTablePagesTest, DataPageListsFollowTheMainAndGroupData) {
  Data page(m_host);
  page.MainData = kDataHost;
  page.GroupData = kDataFileNameWithQuery;
  page.Columns = kColHits | kColVisitors | kColCountry | kColPercentOfVisitors;
  page.DefaultSort = kColHits;
  page.Load();
  EXPECT_EQ(Selected(page, Data::kIdGroupData), "File name with query");
  // Country and "% of Total Visitors" are columns, never base columns.
  EXPECT_EQ(page.Find(Data::kIdBaseColumn)->entries,
            (std::vector<std::string>{"Hits", "Visitors"}));

  // A main type that does not allow the group resets it to "None".
  ChooseText(page, Data::kIdMainData, "File name");
  EXPECT_EQ(Selected(page, Data::kIdGroupData), "None");

  // Two types with one column set keep every check.
  ASSERT_EQ(GetAllowedColumns(kDataFileName, 0), GetAllowedColumns(kDataFileNameWithQuery, 0));
  Check(page, Data::kIdColumns, "Page Views");
  const std::vector<std::string> before = Checked(page, Data::kIdColumns);
  ChooseText(page, Data::kIdMainData, "File name with query");
  EXPECT_EQ(Checked(page, Data::kIdColumns), before);

  // Unchecking the base column leaves none, and the page refuses.
  EXPECT_EQ(Selected(page, Data::kIdBaseColumn), "Hits");
  Check(page, Data::kIdColumns, "Hits");
  EXPECT_EQ(Selected(page, Data::kIdBaseColumn), "");
  EXPECT_EQ(MessageOf(page.Save(false)), "Please choose base column");
  ChooseText(page, Data::kIdBaseColumn, "Page Views");
  EXPECT_FALSE(page.Save(false));
  EXPECT_EQ(page.MainData, kDataFileNameWithQuery);
  EXPECT_EQ(page.GroupData, 0u);
  EXPECT_EQ(page.DefaultSort, kColPageViews);
}

TEST_F(CustomTablePagesTest, SortOrderAndGroupOptionsByType) {
  Data page(m_host);
  page.Load();
  EXPECT_EQ(MessageOf(page.Save(false)), "Please choose table data");
  ChooseText(page, Data::kIdMainData, "Activity by date");
  EXPECT_FALSE(page.Find(Data::kIdSortOrder)->enabled);
  EXPECT_FALSE(page.Find(Data::kIdGroupCustom)->enabled);
  EXPECT_EQ(MessageOf(page.Save(false)), "Please select at least one column");
  // Grouping by Host enables the sort order and offers the Host column set.
  ChooseText(page, Data::kIdGroupData, "Host");
  EXPECT_TRUE(page.Find(Data::kIdSortOrder)->enabled);
  std::set<std::string> offered;
  for (const ControlLine& line : page.Find(Data::kIdColumns)->lines) offered.insert(line.text);
  EXPECT_TRUE(offered.count("Country"));
  EXPECT_EQ(offered.size(),
            static_cast<std::size_t>(CountColumns(GetAllowedColumns(kDataHost, 0))));
  ChooseText(page, Data::kIdGroupData, "Activity by hour of day");
  EXPECT_FALSE(page.Find(Data::kIdSortOrder)->enabled);
  ChooseText(page, Data::kIdGroupData, "Status code");
  EXPECT_TRUE(page.Find(Data::kIdGroupCustom)->enabled);
  // Goal tables offer the group's options for any group.
  ChooseText(page, Data::kIdMainData, "Goal");
  ChooseText(page, Data::kIdGroupData, "Country");
  EXPECT_TRUE(page.Find(Data::kIdGroupCustom)->enabled);
}

// The option groups of Field Settings, as letters: Name, grouped Columns, Parameter, Rules,
// match All, One hit, visitor Totals, Weekly/monthly/yearly, Missing, Internal and Search engine
// referrers, Browser versions, File names, reQuest/referrer.
uint32_t Groups(const std::string& letters) {
  const std::string order = "NCPRAOTWMISBFQ";
  uint32_t groups = 0;
  for (char letter : letters) groups |= 1u << order.find(letter);
  return groups;
}

TEST_F(CustomTablePagesTest, FieldGroupsByDataType) {
  // Each type as the main data of an ungrouped table, and as the group of a "File name" table.
  const struct {
    const char* type;
    const char* main;
    const char* group;
  } cases[] = {
      {"Host", "NR", "R"},
      {"Country", "N", ""},
      {"State", "N", ""},
      {"City", "N", ""},
      {"Organization", "N", ""},
      {"File name", "NRTF", "RF"},
      {"File name with query", "NRTF", "RF"},
      {"Query", "NRT", "R"},
      {"User name", "NROT", "RO"},
      {"Browser", "NOTB", "OB"},
      {"Operating system", "NOT", "O"},
      {"Spider", "NT", ""},
      {"User agent", "NRAOT", "RAO"},
      {"Virtual domain", "NRT", "R"},
      {"Status code", "NTQ", ""},
      {"File type", "NT", ""},
      {"Directory", "NRTF", "RF"},
      {"Top-level domain", "N", ""},
      {"Visitor referring URL", "NRMIS", "RMIS"},
      {"Visitor search engine", "N", ""},
      {"Visitor search phrase", "N", ""},
      {"Visitor entry page", "NRF", "RF"},
      {"Visitor exit page", "NRF", "RF"},
      {"Page views per visitor", "N", ""},
      {"Visitor path", "N", ""},
      {"Visitor referring site", "NRMIS", "RMIS"},
      {"Activity by date", "NW", ""},
      {"Activity by hour of day", "N", ""},
      {"Activity by day of week", "N", ""},
      {"Activity by month", "N", ""},
      {"Visitor search keyword", "NOT", "O"},
      {"Referring URL", "NROTMI", "ROMI"},
      {"Referring site", "NROTMI", "ROMI"},
      {"Query parameter value", "NPRAOT", "PRAO"},
      {"Goal", "N", ""},
      {"Activity by week", "N", ""},
      {"Activity by year", "N", ""},
      {"Server", "NRT", "R"},
      {"Windows error code", "NTQ", ""},
      {"Port", "NT", ""},
      {"Device type", "NOT", "O"},
  };
  EXPECT_EQ(std::size(cases) + 1, DataTypeTable().size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const uint64_t code = CodeOf(c.type);
    EXPECT_EQ(FieldGroupsShown(false, code, 0), Groups(c.main));
    EXPECT_EQ(FieldGroupsShown(true, kDataFileName, code), Groups(c.group));
  }
  // Goal grouped: grouped columns for the main field, the group's name for the group field.
  EXPECT_EQ(FieldGroupsShown(false, kDataGoal, kDataCountry), Groups("NC"));
  EXPECT_EQ(FieldGroupsShown(true, kDataGoal, kDataCountry), Groups("N"));
  // Activity by date grouped offers no weekly/monthly/yearly replacement; no main data: the name.
  EXPECT_EQ(FieldGroupsShown(false, kDataActivityByDate, kDataHost), Groups("N"));
  EXPECT_EQ(FieldGroupsShown(false, 0, 0), Groups("N"));
}

TEST_F(CustomTablePagesTest, FieldSettingsShowsOnlyItsGroupsAndChecksThem) {
  {
    Field page(m_host, FieldGroupsShown(false, kDataStatusCode, 0), kDataStatusCode, {});
    page.Load();
    std::set<int> shown;
    for (const ControlState* c : page.Controls()) {
      if (c->shown) shown.insert(c->id);
    }
    EXPECT_EQ(shown, (std::set<int>{Field::kIdCustomName, Field::kIdName, Field::kIdVisitorTotals,
                                    Field::kIdRequestReferrer, Field::kIdHideMainColumn}));
    // Not custom: the default title, greyed, and an empty stored name.
    EXPECT_EQ(page.Find(Field::kIdName)->text, "Code");
    EXPECT_FALSE(page.Find(Field::kIdName)->enabled);
    page.SetCheck(Field::kIdCustomName, true);
    page.TypeText(Field::kIdName, "  ");
    EXPECT_EQ(MessageOf(page.Save(false)), "Please enter field name");
    page.SetCheck(Field::kIdCustomName, false);
    EXPECT_FALSE(page.Save(false));
    EXPECT_EQ(page.options.name, "");
    EXPECT_EQ(page.HelpTopic(), "custom_tables_and_charts.htm#data");
  }
  {
    // A Goal grouped in columns: 2 to 10, 3 by default.
    Field page(m_host, FieldGroupsShown(false, kDataGoal, kDataCountry), kDataGoal, {});
    page.Load();
    EXPECT_EQ(page.Find(Field::kIdColumnCount)->text, "3");
    page.SetCheck(Field::kIdGroupedColumns, true);
    for (const char* count : {"1", "11"}) {
      page.TypeText(Field::kIdColumnCount, count);
      EXPECT_EQ(MessageOf(page.Save(false)), "Enter an integer between 2 and 10.");
    }
    page.TypeText(Field::kIdColumnCount, "10");
    EXPECT_FALSE(page.Save(false));
    EXPECT_EQ(page.options.columnCount, 10);
  }
  {
    // Rules of a User agent field; "Match all rules" greys the visitor totals.
    Field page(m_host, FieldGroupsShown(false, kDataUserAgent, 0), kDataUserAgent, {});
    page.Load();
    EXPECT_EQ(page.HelpTopic(), "modification_rules.htm");
    page.SetCheck(Field::kIdUseRules, true);
    page.SetCheck(Field::kIdMatchAll, true);
    EXPECT_FALSE(page.Find(Field::kIdVisitorTotals)->enabled);
    page.SetCheck(Field::kIdUseRules, false);
    EXPECT_TRUE(page.Find(Field::kIdVisitorTotals)->enabled);
    page.SetCheck(Field::kIdUseRules, true);
    EXPECT_EQ(MessageOf(page.Save(false)), "Please specify modification rules");
    page.TypeText(Field::kIdRules, "no rule here\n= nothing");
    EXPECT_EQ(MessageOf(page.Save(false)), "Please specify valid modification rules");
    page.TypeText(Field::kIdRules, "firefox = Firefox\nchrome = Chrome");
    EXPECT_FALSE(page.Save(false));
    EXPECT_EQ(page.options.rules.Rules, "firefox = Firefox\r\nchrome = Chrome");
  }
  {
    Field page(m_host, FieldGroupsShown(true, kDataFileName, kDataQueryParameterValue),
               kDataQueryParameterValue, {});
    page.Load();
    EXPECT_EQ(MessageOf(page.Save(false)), "Please enter parameter name");
  }
}

TEST_F(CustomTablePagesTest, ChartsFollowWhatTheDataAllows) {
  ChartFlags flags;
  Charts page(m_host, flags);
  const int controls[] = {Charts::kIdChart,      Charts::kIdChartName,      Charts::kIdChartType,
                          Charts::kIdDailyChart, Charts::kIdDailyChartName, Charts::kIdMore,
                          Charts::kIdHideTable};
  auto enabled = [&] {
    std::string bits;
    for (int id : controls) bits += page.Find(id)->enabled ? '1' : '0';
    return bits;
  };

  // Grouped: nothing can be chosen, and OK clears every flag.
  flags = ChartFlags{false, false, false};
  page.Chart = page.DailyChart = page.HideTable = true;
  page.Load();
  EXPECT_EQ(page.Find(Charts::kIdNote)->text, "Charts cannot be created as data grouping is used.");
  EXPECT_EQ(enabled(), "0000000");
  EXPECT_FALSE(page.Save(false));
  EXPECT_FALSE(page.Chart || page.DailyChart || page.HideTable);

  // Activity by hour of day: only "Chart", without a type.
  flags = ChartFlags{true, true, false};
  page.Chart = true;
  page.Load();
  EXPECT_EQ(page.Find(Charts::kIdNote)->text,
            "Daily chart cannot be created as activity data is selected.");
  EXPECT_EQ(enabled(), "1100001");

  // Activity by date with replacement: its one chart is edited as the daily chart, stored as
  // Chart, and checked against the (greyed) chart name.
  flags = ChartFlags{true, true, true};
  page.Chart = false;
  page.ChartTitle = "%TableName%";
  page.Load();
  EXPECT_EQ(page.Find(Charts::kIdNote)->text,
            "You can create charts based on data from the table.");
  page.SetCheck(Charts::kIdDailyChart, true);
  EXPECT_EQ(enabled(), "0001111");
  EXPECT_FALSE(page.Save(false));
  EXPECT_TRUE(page.Chart);
  EXPECT_FALSE(page.DailyChart);
  page.ChartTitle = " ";
  page.Load();
  EXPECT_TRUE(page.Find(Charts::kIdDailyChart)->check);
  EXPECT_EQ(MessageOf(page.Save(false)), "Please enter chart name");

  // Hiding the table needs a chart.
  flags = ChartFlags{};
  page.Chart = page.DailyChart = false;
  page.Load();
  page.SetCheck(Charts::kIdHideTable, true);
  EXPECT_EQ(MessageOf(page.Save(false)),
            "Please check at least one chart or disable the table hiding");

  // "Chart Names" refuses an empty weekly name.
  page.SetCheck(Charts::kIdDailyChart, true);
  m_host.onSubPage = [](CPageModel& names, const std::string& caption) {
    EXPECT_EQ(caption, "Chart Names");
    names.TypeText(CChartTitlesCustomTablePage::kIdWeekly, " ");
    return true;
  };
  page.Click(Charts::kIdMore);
  EXPECT_EQ(m_host.events.back(), "refused|Please enter weekly table name|1354");
}

TEST_F(CustomTablePagesTest, SheetStoresOnlyTheOptionsOfTheChosenTypes) {
  CCustomReportTable table;
  table.Title = "Browsers";
  table.MainData = kDataBrowser;
  table.Columns = kColHits;
  table.DefaultSort = kColHits;
  table.MainShowBrowserVersions = true;
  table.MainAlwaysShowVisitorTotals = true;
  table.Filters.emplace_back().Mask = "*.css";
  const TableDefinitionList tables;
  const COptions options{NoDataRootPreparation{}};
  CTablePropertiesSheet sheet(m_host, table, tables, options, CSheetModel::Mode::Tabs);
  CSheetModel& s = sheet.Sheet();
  s.Start();
  s.ShownPage().TypeText(CGeneralCustomTablePage::kIdTitle, "  Codes  ");
  ASSERT_FALSE(s.ShowTab(s.FindPage("Data")));
  // Status code's own options: its visitor totals are cleared in Field Settings.
  ChooseText(s.ShownPage(), Data::kIdMainData, "Status code");
  m_host.onSubPage = [](CPageModel& field, const std::string&) {
    field.SetCheck(Field::kIdVisitorTotals, false);
    return true;
  };
  s.ShownPage().Click(Data::kIdMainCustom);
  ASSERT_FALSE(s.ShowTab(s.FindPage("Charts")));
  s.ShownPage().TypeText(Charts::kIdChartName, " Codes chart ");
  s.ShownPage().SetCheck(Charts::kIdChart, true);
  ASSERT_FALSE(s.Finish());
  sheet.CopyOut(table);
  EXPECT_EQ(table.Title, "Codes");
  EXPECT_EQ(table.ChartTitle, "Codes chart");
  EXPECT_TRUE(table.Chart);
  EXPECT_EQ(table.MainData, kDataStatusCode);
  EXPECT_FALSE(table.MainAlwaysShowVisitorTotals);
  // Browser versions belong to another type and keep their stored value; the filters stay.
  EXPECT_TRUE(table.MainShowBrowserVersions);
  ASSERT_EQ(table.Filters.size(), 1u);
  EXPECT_EQ(table.Filters[0].Mask, "*.css");
}

}  // namespace
}  // namespace qvx
