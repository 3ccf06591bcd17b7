// The Options dialog's Tables page: the working list behind its tree (moves, edits that change
// the category, checks and their MakeVisible marks, new ids), the predefined tables' refusals,
// and table files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../common/TempDir.h"
#include "FakePageHost.h"
#include "ProfilePageFixture.h"
#include "settingsui/model/CustomTablePages.h"
#include "settingsui/model/TablesPage.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

using Page = CCustomTablesOptionsPage;

// Each table gets the same data and columns, with the sort column among them. The title is the id
// plus " title", the text that Select() looks for in the tree. NewlyAdded is not set here, so a
// test that finds it true saw the page set it.
CCustomReportTable MakeTable(const std::string& id, const std::string& category,
                             bool enabled = true) {
  CCustomReportTable table;
  table.Id = id;
  table.Title = id + " title";
  table.Category = category;
  table.Enabled = enabled;
  table.MainData = kDataStatusCode;
  table.Columns = kColHits | kColBandwidth;
  table.DefaultSort = kColHits;
  return table;
}

std::vector<std::string> Ids(const TableDefinitionList& list) {
  std::vector<std::string> ids;
  for (const CCustomReportTable& table : list) ids.push_back(table.Id);
  return ids;
}

class TablesPageTest : public test::TempDirTest {
 protected:
  // Categories A (a1, a2) and B (b1), a hardcoded table in C.
  void SetUp() override {
    // MovesOfTablesAndCategories calls this again for each case, so it must rebuild the list from
    // scratch. The assignment below drops the order left by the previous case.
    test::TempDirTest::SetUp();
    // a2 differs in three ways that the tests depend on: it stands after b1, its category is a
    // lower-case "a", and it is unchecked.
    m_list = {MakeTable("a1", "A"), MakeTable("b1", "B"), MakeTable("a2", "a", false)};
    CCustomReportTable fixed = MakeTable("h1", "C");
    fixed.Hardcoded = true;
    m_list.push_back(fixed);
  }
  // The page works on m_list itself, and loading may already reorder it, so an index into m_list
  // can mean another table after this call. A second call destroys the former page, and references
  // to it or its controls die with it.
  Page& Open() {
    m_page = std::make_unique<Page>(m_host, m_list, m_options, nullptr);
    m_page->Load();
    return *m_page;
  }
  // The name is compared with the bare line text, without the indent that TreeTexts() adds. The
  // first match wins, so titles must differ from category names.
  void Select(const std::string& name) {
    const ControlState& tree = *m_page->Find(Page::kIdTree);
    for (std::size_t i = 0; i < tree.lines.size(); ++i) {
      if (tree.lines[i].text == name) {
        m_page->SelectLine(Page::kIdTree, static_cast<int>(i));
        return;
      }
    }
    // FAIL() only leaves this helper. The calling test runs on with the old selection, so later
    // failures may stem from here.
    FAIL() << "no line " << name;
  }
  // The result refers into m_list. Look the table up again after a command that adds, removes or
  // reorders tables.
  const CCustomReportTable& Working(const std::string& id) const {
    for (const CCustomReportTable& table : m_list) {
      if (table.Id == id) return table;
    }
    // An ASSERT cannot be used in a function that returns a value. gtest reports the exception as
    // a failure of the running test.
    throw std::runtime_error("no table " + id);
  }
  std::vector<std::string> TreeTexts() const {
    std::vector<std::string> texts;
    for (const ControlLine& line : m_page->Find(Page::kIdTree)->lines) {
      // Two spaces stand for each level, so a category reads "A" and a table in it "  a1 title".
      texts.push_back(std::string(static_cast<std::size_t>(line.level) * 2, ' ') + line.text);
    }
    return texts;
  }

  test::FakePageHost m_host;
  const COptions m_options{NoDataRootPreparation{}};
  TableDefinitionList m_list;
  // Declared last so that it is destroyed first, while the host, the list and the options it was
  // given still exist.
  std::unique_ptr<Page> m_page;
};

TEST_F(TablesPageTest, TreeGroupsCategoriesIgnoringCaseInListOrder) {
  Open();
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"A", "  a1 title", "  a2 title", "B",
                                                   "  b1 title", "C", "  h1 title"}));
  // Saving the tree orders the working list by it.
  EXPECT_EQ(Ids(m_list), (std::vector<std::string>{"a1", "a2", "b1", "h1"}));
  // Loading turned a1, b1, a2, h1 into a1, a2, b1, h1, yet that reordering does not count as a
  // change by the user.
  EXPECT_FALSE(m_page->TablesChanged());
}

TEST_F(TablesPageTest, MovesOfTablesAndCategories) {
  struct Case {
    const char* line;
    int command;
    std::vector<std::string> ids;
  };
  // The starting order is a1, a2, b1, h1. The first four moves meet an edge and change nothing: a2
  // does not slip down into B. A category moves as a block, so B going up passes both tables of A
  // at once.
  const Case cases[] = {
      {"a1 title", kCmdMoveUp, {"a1", "a2", "b1", "h1"}},    // first of its category
      {"a2 title", kCmdMoveDown, {"a1", "a2", "b1", "h1"}},  // last of its category
      {"A", kCmdMoveUp, {"a1", "a2", "b1", "h1"}},           // first category
      {"C", kCmdMoveDown, {"a1", "a2", "b1", "h1"}},         // last category
      {"a2 title", kCmdMoveUp, {"a2", "a1", "b1", "h1"}},
      {"a1 title", kCmdMoveDown, {"a2", "a1", "b1", "h1"}},
      {"B", kCmdMoveUp, {"b1", "a1", "a2", "h1"}},
      {"A", kCmdMoveDown, {"b1", "a1", "a2", "h1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + std::to_string(c.command));
    SetUp();
    Open();
    Select(c.line);
    m_page->Click(c.command);
    EXPECT_EQ(Ids(m_list), c.ids);
    // The moved line stays selected.
    const ControlState& tree = *m_page->Find(Page::kIdTree);
    ASSERT_GE(tree.selection, 0);
    EXPECT_EQ(tree.lines[static_cast<std::size_t>(tree.selection)].text, c.line);
  }
}

TEST_F(TablesPageTest, EditIntoANewCategoryAppendsItAndDropsTheEmptiedOne) {
  Open();
  Select("b1 title");
  // The callback plays the user while the sheet is open, and returning true accepts the edits.
  m_host.onSheet = [](CSheetModel& sheet) {
    EXPECT_EQ(sheet.GetMode(), CSheetModel::Mode::Tabs);
    // The spaces around the name are trimmed, so the category becomes "Zed". b1 was the only table
    // of B, so B disappears, and Zed comes after C.
    sheet.ShownPage().TypeText(CGeneralCustomTablePage::kIdCategory, "  Zed ");
    return true;
  };
  m_page->Click(Page::kIdEdit);
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"A", "  a1 title", "  a2 title", "C",
                                                   "  h1 title", "Zed", "  b1 title"}));
  EXPECT_EQ(Working("b1").Category, "Zed");
  // An enabled table edited is made visible.
  EXPECT_TRUE(Working("b1").NewlyAdded);
  EXPECT_TRUE(m_page->TablesChanged());
}

TEST_F(TablesPageTest, ChecksMakeTablesVisibleAndMarksStay) {
  Open();
  // Checking, then unchecking again, leaves the mark.
  Select("a2 title");
  m_page->ToggleLine(Page::kIdTree, 2);
  EXPECT_TRUE(Working("a2").Enabled);
  m_page->ToggleLine(Page::kIdTree, 2);
  EXPECT_FALSE(Working("a2").Enabled);
  EXPECT_TRUE(Working("a2").NewlyAdded);
  // Only tables that change from unchecked get it.
  m_page->Click(kCmdInvertChecks);
  EXPECT_EQ(Working("a2").Enabled, true);
  // Inverting turned a1 off, which gives no mark. Checking all then turns it on again, and that
  // change marks it.
  EXPECT_FALSE(Working("a1").Enabled);
  EXPECT_FALSE(Working("a1").NewlyAdded);
  m_page->Click(kCmdCheckAll);
  EXPECT_TRUE(Working("a1").NewlyAdded);
}

TEST_F(TablesPageTest, PredefinedTablesRefuseEditDeleteAndCopy) {
  Open();
  Select("h1 title");
  m_page->Click(Page::kIdEdit);
  m_page->Click(Page::kIdDelete);
  m_page->Click(kCmdCopyTable);
  EXPECT_EQ(m_host.events, (std::vector<std::string>{
                               "message|Tables|This table doesn't have properties to edit",
                               "message|Tables|This table is predefined and cannot be deleted",
                               "message|Tables|This table is predefined and cannot be copied"}));
  EXPECT_EQ(m_list.size(), 4u);

  // An ordinary table goes after Yes, its category with it.
  m_host.events.clear();
  Select("b1 title");
  // The answers are used in order: the first Delete is declined and keeps all four tables, the
  // second is accepted.
  m_host.answers = {false, true};
  m_page->Click(Page::kIdDelete);
  EXPECT_EQ(m_list.size(), 4u);
  m_page->Click(Page::kIdDelete);
  EXPECT_EQ(Ids(m_list), (std::vector<std::string>{"a1", "a2", "h1"}));
  // Seven lines less b1 and its category B.
  EXPECT_EQ(TreeTexts().size(), 5u);
  EXPECT_EQ(m_host.events.front(), "question|Tables|Delete the table?|no");
}

TEST_F(TablesPageTest, MenuGreysWhatCannotBeDone) {
  // A command absent from the menu also gives false, so EXPECT_FALSE does not prove that the entry
  // exists. The lambda reads m_page at each call and so follows the page replaced by the second
  // Open().
  auto enabled = [&](int command) {
    for (const MenuEntry& entry : m_page->Find(Page::kIdMore)->menu) {
      if (entry.command == command) return entry.enabled;
    }
    return false;
  };
  Open();
  EXPECT_FALSE(enabled(kCmdMoveUp));
  EXPECT_FALSE(enabled(kCmdCopyTable));
  EXPECT_TRUE(enabled(kCmdSaveTables));
  EXPECT_FALSE(m_page->Find(Page::kIdEdit)->enabled);
  Select("B");
  // A category can be moved, here with C below it, but copying, editing and deleting need a table
  // line.
  EXPECT_TRUE(enabled(kCmdMoveDown));
  EXPECT_FALSE(enabled(kCmdCopyTable));
  EXPECT_FALSE(m_page->Find(Page::kIdDelete)->enabled);
  Select("b1 title");
  EXPECT_TRUE(enabled(kCmdCopyTable));
  EXPECT_TRUE(m_page->Find(Page::kIdEdit)->enabled);

  m_list.clear();
  Open();
  for (int command : {kCmdCheckAll, kCmdUncheckAll, kCmdInvertChecks, kCmdSaveTables}) {
    EXPECT_FALSE(enabled(command)) << command;
  }
  EXPECT_TRUE(enabled(kCmdLoadTables));
}

TEST_F(TablesPageTest, NewTablesGetUniqueIdsInCustom) {
  // With both a1 and a10 taken, the copy made below from the id "a1" ends up as "a11".
  m_list.push_back(MakeTable("a10", "A"));
  Open();
  // The generator gives ids the list already holds: counters are appended until one is free.
  m_page->SetIdSource([] { return std::string("a1"); });
  m_host.onSheet = [](CSheetModel& sheet) {
    EXPECT_EQ(sheet.GetMode(), CSheetModel::Mode::Tabs);
    return true;
  };
  // A copy keeps the copied table's settings under a new id and title.
  Select("b1 title");
  m_page->Click(kCmdCopyTable);
  ASSERT_EQ(m_list.size(), 6u);
  const CCustomReportTable& copy = Working("a11");
  EXPECT_EQ(copy.Title, "Copy of b1 title");
  EXPECT_EQ(copy.Category, "B");
  EXPECT_EQ(copy.MainData, kDataStatusCode);
  EXPECT_TRUE(copy.NewlyAdded);

  // Create runs the wizard on a new table in "Custom"; each page checks before Next.
  m_page->SetIdSource([] { return std::string("N"); });
  m_host.onSheet = [](CSheetModel& sheet) {
    EXPECT_EQ(sheet.GetMode(), CSheetModel::Mode::Wizard);
    EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kNext);
    // Next() returns a refusal while the page is incomplete and nothing once it has moved on, so
    // the order of these steps matters.
    EXPECT_EQ(test::MessageOf(sheet.Next()), "Please enter table title");
    sheet.ShownPage().TypeText(CGeneralCustomTablePage::kIdTitle, " Codes test ");
    EXPECT_FALSE(sheet.Next());
    EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kBack | CSheetModel::kNext);
    EXPECT_EQ(test::MessageOf(sheet.Next()), "Please choose table data");
    // Fetched after the successful Next(), so it refers to the data page and not to the title
    // page.
    CPageModel& data = sheet.ShownPage();
    test::ChooseText(data, CDataCustomTablePage::kIdMainData, "Status code");
    data.ToggleLine(CDataCustomTablePage::kIdColumns, 0);  // Hits
    EXPECT_EQ(test::MessageOf(sheet.Next()), "Please choose base column");
    test::ChooseText(data, CDataCustomTablePage::kIdBaseColumn, "Hits");
    EXPECT_FALSE(sheet.Next());
    EXPECT_EQ(sheet.Title(static_cast<std::size_t>(sheet.Shown())), "Filters");
    EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kBack | CSheetModel::kNext);
    EXPECT_FALSE(sheet.Next());
    EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kBack | CSheetModel::kFinish);
    return true;
  };
  m_page->Click(Page::kIdCreate);
  const CCustomReportTable& made = m_list.back();
  EXPECT_EQ(made.Id, "N");
  EXPECT_EQ(made.Title, "Codes test");
  EXPECT_EQ(made.Category, "Custom");
  EXPECT_EQ(made.MainData, kDataStatusCode);
  EXPECT_EQ(made.Columns, kColHits);
  // The base column chosen in the wizard becomes the default sort.
  EXPECT_EQ(made.DefaultSort, kColHits);
  EXPECT_TRUE(made.NewlyAdded);
  EXPECT_EQ(TreeTexts().back(), "  Codes test");
}

TEST_F(TablesPageTest, SaveAndLoadTableFiles) {
  // The name chosen for saving is "saved", so reading this path also checks the added extension.
  const std::string path = m_temp.Str() + "saved.cfg";
  Open();
  // Nothing checked: the message alone.
  m_page->Click(kCmdUncheckAll);
  m_page->Click(kCmdSaveTables);
  EXPECT_EQ(m_host.events,
            (std::vector<std::string>{"message|Quorvex|There are no checked tables"}));

  // The checked tables, the extension added.
  m_page->Click(kCmdCheckAll);
  m_page->ToggleLine(Page::kIdTree, 2);  // a2
  m_page->ToggleLine(Page::kIdTree, 6);  // h1
  m_host.choices = {m_temp.Str() + "saved"};
  m_page->Click(kCmdSaveTables);
  TableDefinitionList saved;
  ASSERT_TRUE(LoadTableDefinitionsFromFile(path, saved, nullptr, false, true, false));
  EXPECT_EQ(Ids(saved), (std::vector<std::string>{"a1", "b1"}));

  // Loading: known tables replaced in place keeping their check, new ones appended and visible.
  TableDefinitionList file = {MakeTable("a2", "A"), MakeTable("n1", "New")};
  file[0].Title = "a2 loaded";
  ASSERT_TRUE(SaveTableDefinitionsToFile(path, file));
  m_host.choices = {path};
  m_page->Click(kCmdLoadTables);
  EXPECT_EQ(Ids(m_list), (std::vector<std::string>{"a1", "a2", "b1", "h1", "n1"}));
  EXPECT_EQ(Working("a2").Title, "a2 loaded");
  EXPECT_FALSE(Working("a2").Enabled);
  EXPECT_TRUE(Working("n1").NewlyAdded);
}

TEST_F(TablesPageTest, BadTableFilesChangeNothing) {
  // Set before Open() while a1 is still first. It keeps a1 in category A although blocked.cfg puts
  // it in "Elsewhere".
  m_list[0].BlockUpdates = true;
  Open();
  const TableDefinitionList before = m_list;
  TableDefinitionList blocked = {MakeTable("a1", "Elsewhere")};
  ASSERT_TRUE(SaveTableDefinitionsToFile(m_temp.Str() + "blocked.cfg", blocked));
  // The length is explicit because the data holds zero bytes, which would end a plain C string.
  m_temp.WriteFile("binary.cfg", std::string("\x00\x01\xff[\x00]\n=\x02", 10));
  m_temp.WriteFile("empty.cfg", "");
  m_temp.WriteFile("invalid.cfg", "[X1]\nTitle=No data\n[X2]\nEnabled=1\n");
  for (const char* name : {"blocked.cfg", "binary.cfg", "empty.cfg", "invalid.cfg", "gone.cfg"}) {
    SCOPED_TRACE(name);
    // Cleared in each pass, so the check after the loop sees only the message for gone.cfg, which
    // was never written.
    m_host.events.clear();
    m_host.choices = {m_temp.Str() + name};
    m_page->Click(kCmdLoadTables);
    EXPECT_EQ(Ids(m_list), Ids(before));
    EXPECT_EQ(Working("a1").Category, "A");
  }
  EXPECT_EQ(m_host.events.back(), "message|Quorvex|Cannot read the table file");

  // A target that cannot be written: the message, and the old file stays whole.
  const std::string dir = m_temp.Str() + "locked/";
  m_temp.WriteFile("locked/old.cfg", "[K]\nTitle=kept\n");
  // Without write permission no file can be created or renamed in the directory, though an
  // existing file might still be written in place. The expected refusal therefore relies on saving
  // through a new file there.
  ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  m_host.events.clear();
  m_host.choices = {dir + "old.cfg"};
  m_page->Click(kCmdSaveTables);
  // Restored before the checks, so that a failure cannot leave a directory whose contents cannot
  // be removed.
  chmod(dir.c_str(), 0700);
  // Root is not held back by the permission bits, so the refusal cannot be expected then.
  if (geteuid() != 0) {
    EXPECT_EQ(m_host.events.back(), "message|Quorvex|Cannot save the table file");
    std::ifstream in(dir + "old.cfg");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[K]\nTitle=kept\n");
  }
}

TEST_F(TablesPageTest, ManyTablesAndOddNamesStayUsable) {
  // 500 tables in one category whose name holds the path marks of the page script.
  m_list.clear();
  for (int i = 0; i < 500; ++i)
    m_list.push_back(MakeTable("t" + std::to_string(i), "Big / odd > x"));
  Open();
  ASSERT_EQ(m_page->Find(Page::kIdTree)->lines.size(), 501u);
  m_page->SelectLine(Page::kIdTree, 1);
  for (int i = 0; i < 499; ++i) m_page->Click(kCmdMoveDown);
  EXPECT_EQ(m_list.back().Id, "t0");
  EXPECT_EQ(m_page->Find(Page::kIdTree)->selection, 500);
  m_page->Click(kCmdInvertChecks);
  // Every table started checked, so inverting unchecks the new first one, t1.
  EXPECT_FALSE(m_list.front().Enabled);
  EXPECT_EQ(m_list.size(), 500u);
}

}  // namespace
}  // namespace qvx
