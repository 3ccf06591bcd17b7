// The Report Contents page: the tree built from the enabled tables, three-state checks, the
// per-item properties and "Change Report Items", and the rebuild after the Tables page changed
// the list.
#include <gtest/gtest.h>

#include "FakePageHost.h"
#include "ProfilePageFixture.h"
#include "settingsui/model/ReportContentsPage.h"
#include "settingsui/model/TablesPage.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

using Page = CReportContentsPage;
using test::MessageOf;

// Makes an enabled table with one id that is also its title, so a test can use the same text to
// find the tree line and the stored item.
CCustomReportTable MakeTable(const std::string& id, const std::string& category,
                             const std::string& section,
                             uint64_t columns = kColHits | kColBandwidth) {
  CCustomReportTable table;
  table.Id = id;
  table.Title = id;
  table.Category = category;
  table.Section = section;
  table.MainData = kDataStatusCode;
  table.Columns = columns;
  table.DefaultSort = kColHits;
  table.VisibleByDefault = true;
  return table;
}

// The page reads m_tables and writes m_contents, so a test fills the tables before Open and reads
// the contents after Save. m_page is declared last and so is destroyed first, before the objects
// it was given.
class ReportContentsPageTest : public ::testing::Test {
 protected:
  // changed stays null unless a test links the page to a Tables page, whose flag tells this page
  // to rebuild its tree.
  Page& Open(bool* changed = nullptr) {
    m_page = std::make_unique<Page>(m_host, m_contents, m_tables, changed);
    m_page->Load();
    return *m_page;
  }
  // Turns each tree line into text: two blanks per level, the name, then the check, where 0 is
  // off, 1 on and 2 partly on. A checked line "File" at level 1 gives "  File 1".
  std::vector<std::string> Tree() const {
    std::vector<std::string> lines;
    for (const ControlLine& line : m_page->Find(Page::kIdTree)->lines) {
      lines.push_back(std::string(2 * static_cast<std::size_t>(line.level), ' ') + line.text + " " +
                      std::to_string(line.check));
    }
    return lines;
  }
  // Finds the first line with exactly this text. Where a section and its item share a name, that
  // is the section, so the item is at the result plus 1.
  int Line(const std::string& text) const {
    const auto& lines = m_page->Find(Page::kIdTree)->lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text == text) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no line " << text;
    return -1;
  }

  test::FakePageHost m_host;
  TableDefinitionList m_tables;
  CReportContents m_contents;
  std::unique_ptr<Page> m_page;
};

TEST_F(ReportContentsPageTest, TreeOfCategoriesSectionsAndItems) {
  CCustomReportTable perFile = MakeTable("F", "", "");
  // A per-file table without category or section is listed under "Tracked Files" and "File".
  perFile.iTableType = kTablePerTrackedFile;
  CCustomReportTable grouped = MakeTable("G", "Cat", "Grouped");
  grouped.GroupData = kDataHost;
  // Even with both charts on and the table hidden, a grouped table gives the single line "G".
  grouped.Chart = grouped.DailyChart = grouped.HideTable = true;
  CCustomReportTable chartOnly = MakeTable("C", "Cat", "Chart only");
  chartOnly.Chart = chartOnly.HideTable = true;
  CCustomReportTable all = MakeTable("A", "Cat", "All");
  // A table with everything on gives three lines in this order: daily chart, chart, table.
  all.Chart = all.DailyChart = true;
  CCustomReportTable off = MakeTable("O", "Cat", "Off");
  off.Enabled = false;
  // An ordinary table of "Tracked Files" goes before the per-file section made first.
  m_tables = {perFile, grouped, chartOnly, all, off, MakeTable("S", "tracked files", "Summary")};
  Open();
  // "O" is disabled and leaves no line, not even its section. "S" was given the category "tracked
  // files" in lower case and still joins "Tracked Files".
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Tracked Files 1", "  Summary 1", "    S 1",
                                              "  File 1", "    F 1", "Cat 1", "  Grouped 1",
                                              "    G 1", "  Chart only 1", "    C 1", "  All 1",
                                              "    Daily A 1", "    A 1", "    A 1"}));
  // Items are an item's name and kind.
  m_page->SelectLine(Page::kIdTree, Line("Cat"));
  // A category has no properties of its own, so the button is off until an item is selected.
  EXPECT_FALSE(m_page->Find(Page::kIdProperties)->enabled);
  m_page->SelectLine(Page::kIdTree, Line("Daily A"));
  EXPECT_TRUE(m_page->Find(Page::kIdProperties)->enabled);
  // The caption proves that the selected line is treated as a chart. Returning false closes the
  // dialog as cancelled.
  m_host.onSubPage = [](CPageModel&, const std::string& caption) {
    EXPECT_EQ(caption, "Chart Properties");
    return false;
  };
  m_page->Click(Page::kIdProperties);
}

TEST_F(ReportContentsPageTest, ChecksPassDownAndAreRecomputedUp) {
  CCustomReportTable all = MakeTable("A", "Cat", "Sec");
  all.Chart = all.DailyChart = true;
  m_tables = {all, MakeTable("B", "Other", "Sec B")};
  Open();
  // Cat 0, Sec 1, Daily A 2, A (chart) 3, A (table) 4, then Other's three lines.
  const auto states = [&] {
    // One digit per tree line, top to bottom, so eight digits here: five for "Cat" and three for
    // "Other".
    std::string s;
    for (const ControlLine& line : m_page->Find(Page::kIdTree)->lines)
      s += std::to_string(line.check);
    return s;
  };
  // Switching off one of three items makes both its section and its category partly checked:
  // "11111111" becomes "22011111". "Other" is untouched.
  m_page->ToggleLine(Page::kIdTree, 2);
  EXPECT_EQ(states(), "22011111");
  m_page->ToggleLine(Page::kIdTree, 3);
  EXPECT_EQ(states(), "22001111");
  // The last of the three items goes off, so the parents change from 2 to 0.
  m_page->ToggleLine(Page::kIdTree, 4);
  EXPECT_EQ(states(), "00000111");
  // A partly checked category clicked becomes checked with everything below it.
  m_page->ToggleLine(Page::kIdTree, 4);
  EXPECT_EQ(states(), "22001111");
  m_page->ToggleLine(Page::kIdTree, 0);
  EXPECT_EQ(states(), "11111111");
  m_page->Click(Page::kIdClearAll);
  EXPECT_EQ(states(), "00000000");
  m_page->Click(Page::kIdSelectAll);
  m_page->ToggleLine(Page::kIdTree, 7);
  // Written: the unticked item is not shown.
  EXPECT_FALSE(m_page->Save(false));
  EXPECT_FALSE(m_contents.IsItemShown("B", "Table"));
  EXPECT_TRUE(m_contents.IsItemShown("A", "Daily Chart"));
}

TEST_F(ReportContentsPageTest, ChangeAllHidesAndShowsOnlyWhereItCan) {
  m_tables = {MakeTable("H", "Cat", "With hits"),
              MakeTable("V", "Cat", "Without hits", kColVisitors | kColBandwidth)};
  Open();
  // Opens the dialog with the given radio button, ticks Hits, accepts and saves, so that the
  // result can be read from m_contents. The three calls build on each other's saved masks.
  const auto change = [&](int radio) {
    m_host.onSubPage = [radio](CPageModel& dialog, const std::string& caption) {
      EXPECT_EQ(caption, "Change Report Items");
      dialog.SetCheck(radio, true);
      const ControlState& list = *dialog.Find(CChangeReportItemsDlg::kIdColumns);
      // The dialog lists 19 columns, though the two tables together have only three.
      EXPECT_EQ(list.lines.size(), 19u);
      EXPECT_EQ(list.lines[1].text, "Hits");
      dialog.ToggleLine(CChangeReportItemsDlg::kIdColumns, 1);
      return true;
    };
    m_page->Click(Page::kIdChangeAll);
    EXPECT_EQ(m_host.events.back(),
              "message|Quorvex|Properties of the report items have been changed");
    // Inside a lambda ASSERT_FALSE leaves only the lambda; the test itself would go on.
    ASSERT_FALSE(m_page->Save(false));
  };
  // Showing on unset masks leaves them unset.
  change(CChangeReportItemsDlg::kIdShowColumns);
  EXPECT_EQ(m_contents.GetItemHideData("H", "Table"), kMaskNotSet);
  change(CChangeReportItemsDlg::kIdHideColumns);
  EXPECT_EQ(m_contents.GetItemHideData("H", "Table"), kColHits);
  // "V" has no Hits column, so hiding Hits must not give it a mask.
  EXPECT_EQ(m_contents.GetItemHideData("V", "Table"), kMaskNotSet);
  change(CChangeReportItemsDlg::kIdShowColumns);
  // The mask is now set but empty, which is not the same as kMaskNotSet: the item has a choice of
  // its own that hides nothing.
  EXPECT_EQ(m_contents.GetItemHideData("H", "Table"), 0u);
}

TEST_F(ReportContentsPageTest, ItemPropertiesRangesByKind) {
  ReportItemSettings item;
  item.kind = 8;
  CReportItemDlg pie(m_host, "Pie", item, ReportRowLimits{});
  pie.Load();
  EXPECT_EQ(pie.Find(CReportItemDlg::kIdCount)->text, "6");
  EXPECT_FALSE(pie.Find(CReportItemDlg::kIdCount2)->shown);
  EXPECT_FALSE(pie.Find(CReportItemDlg::kIdColumns)->shown);
  pie.SetCheck(CReportItemDlg::kIdCustomNumber, true);
  // 1 and 11 are the nearest values outside the range of 2 to 10; the lower bound 2 itself is
  // accepted below.
  for (const char* count : {"1", "11"}) {
    pie.TypeText(CReportItemDlg::kIdCount, count);
    EXPECT_EQ(MessageOf(pie.Save(false)), "Enter an integer between 2 and 10.");
  }
  pie.TypeText(CReportItemDlg::kIdCount, "2");
  EXPECT_FALSE(pie.Save(false));
  EXPECT_EQ(pie.item.count, 2);

  // A table item: its columns in column order, hidden ones unchecked; a base column.
  item = ReportItemSettings{};
  item.columns = kColHits | kColBandwidth | kColVisitors;
  item.sortable = item.columns;
  item.hidden = kColVisitors;
  CReportItemDlg table(m_host, "Table", item, ReportRowLimits{});
  table.Load();
  const ControlState& columns = *table.Find(CReportItemDlg::kIdColumns);
  ASSERT_EQ(columns.lines.size(), 3u);
  EXPECT_EQ(columns.lines[0].text, "Hits");
  EXPECT_EQ(columns.lines[1].check, 0);
  EXPECT_EQ(table.Find(CReportItemDlg::kIdBaseColumn)->selection, 0);  // "Default"
  // Ticking the hidden column clears its bit, which leaves the mask at 0.
  table.ToggleLine(CReportItemDlg::kIdColumns, 1);
  // Entry 0 is "Default", so entry 1 is the first sortable column, Hits.
  table.ChooseEntry(CReportItemDlg::kIdBaseColumn, 1);
  EXPECT_FALSE(table.Save(false));
  EXPECT_EQ(table.item.hidden, 0u);
  EXPECT_EQ(table.item.sort, kColHits);

  // A chart with nothing to set says so.
  item = ReportItemSettings{};
  item.kind = 6;
  CReportItemDlg daily(m_host, "Daily", item, ReportRowLimits{});
  daily.Load();
  EXPECT_TRUE(daily.Find(CReportItemDlg::kIdNoProperties)->shown);
  EXPECT_EQ(daily.Find(CReportItemDlg::kIdNoProperties)->text,
            "There are no properties available for this chart.");
}

TEST_F(ReportContentsPageTest, TableDisabledOnTheTablesPageLosesItsItems) {
  m_tables = {MakeTable("X", "Cat", "X"), MakeTable("Y", "Cat", "Y"), MakeTable("Z", "Cat", "Z")};
  const COptions options{NoDataRootPreparation{}};
  // Both pages work on the same m_tables, as in the sheet where one edits the tables and the other
  // lists them.
  CCustomTablesOptionsPage tables(m_host, m_tables, options, nullptr);
  tables.Load();
  // The page gets the address of the Tables page's own flag, so both see one value.
  Open(&tables.TablesChanged());
  // Y unticked with a custom count, Z as it was.
  m_page->ToggleLine(Page::kIdTree, Line("Y") + 1);
  // The line after the section "Y" is its item of the same name.
  m_page->SelectLine(Page::kIdTree, Line("Y") + 1);
  m_host.onSubPage = [](CPageModel& dialog, const std::string&) {
    dialog.SetCheck(CReportItemDlg::kIdCustomNumber, true);
    dialog.TypeText(CReportItemDlg::kIdCount, "7");
    return true;
  };
  m_page->Click(Page::kIdProperties);
  // X switched off on the Tables page.
  tables.ToggleLine(CCustomTablesOptionsPage::kIdTree, 1);
  // Shown finds the flag set, rebuilds the tree from the changed list and clears the flag. Choices
  // already made for the remaining items have to survive this.
  m_page->Shown();
  EXPECT_FALSE(tables.TablesChanged());
  // "X" is gone, and "Cat" is partly checked because "Y" is off and "Z" is on.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Cat 2", "  Y 0", "    Y 0", "  Z 1", "    Z 1"}));
  ASSERT_FALSE(m_page->Save(false));
  // The count was entered before the rebuild and is still stored, although the item is not shown.
  EXPECT_EQ(m_contents.GetItemCount("Y", "Table"), 7);
  EXPECT_FALSE(m_contents.IsItemShown("Y", "Table"));
  EXPECT_FALSE(m_contents.IsItemShown("X", "Table"));
}

TEST_F(ReportContentsPageTest, StoredChoicesForMissingTablesAreDropped) {
  m_tables = {MakeTable("X", "Cat", "X")};
  const TableDefinitionList staleTables{MakeTable("Gone", "Cat", "Gone"), m_tables[0]};
  CTableListDefaults stale(staleTables);  // keeps a reference to the list
  m_contents.SetTableDefaults(&stale);
  // Takes the defaults from the stale list, which names "Gone" as well as "X". The page is later
  // opened on m_tables, which has only "X".
  m_contents.SetDefaults();
  m_contents.SetItemShown("X", "Table", false);
  Open();
  // The stored choice for the table that still exists is kept.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Cat 0", "  X 0", "    X 0"}));
  ASSERT_FALSE(m_page->Save(false));
  // Saving writes only items of the present tables, so the entry for "Gone" disappears from the
  // contents.
  EXPECT_EQ(m_contents.FindItem(MakeReportItemKey("Gone", "Table")), nullptr);
}

}  // namespace
}  // namespace qvx
