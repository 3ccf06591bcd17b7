/*
 * Checks how lists of table definitions are merged, loaded from and saved to the configuration
 * files, and which definitions the program brings along. Merge and Def build small lists from
 * text, so the order rules can be read from ids and titles. The file tests use a temporary folder
 * and follow the path from installed and custom files to the user's Tables.cfg. The built-in tests
 * load the embedded set and compare it with its own written form, the default dashboard, the old
 * item names and the agent rule files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "../common/TempDir.h"
#include "foundation/files/BuiltinResources.h"
#include "foundation/files/IniFile.h"
#include "foundation/text/Wildcard.h"
#include "tables/DataTypes.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

// A valid definition as text, with the extra lines last so that they can repeat and override a key
// such as Enabled. An empty title makes it invalid, which some tests use on purpose.
std::string Def(const std::string& id, const std::string& title, const std::string& extra = "") {
  return "[" + id + "]\r\nEnabled=1\r\nTitle=" + title +
         "\r\nCategory=C\r\nMainData=2\r\nColumns=8\r\nDefaultSort=8\r\n" + extra;
}

std::vector<std::string> Ids(const TableDefinitionList& list) {
  std::vector<std::string> ids;
  for (const CCustomReportTable& t : list) ids.push_back(t.Id);
  return ids;
}

std::string Titles(const TableDefinitionList& list) {
  std::string out;
  for (const CCustomReportTable& t : list) out += t.Title + ";";
  return out;
}

// Takes the list by value, so one starting list can be merged several times independently. Note
// the order of the flags: ReadTableDefinitions takes newly before replace and insertAfter, while
// here it comes last with a default.
TableDefinitionList Merge(TableDefinitionList list, const std::string& text, bool replace,
                          bool insertAfter, bool newly = false) {
  CIniFile ini;
  ini.ParseText(text);
  ReadTableDefinitions(ini, list, nullptr, newly, replace, insertAfter);
  return list;
}

TableDefinitionList Builtin() {
  TableDefinitionList list;
  EXPECT_TRUE(LoadBuiltinTableDefinitions(list, nullptr));
  return list;
}

// ---------------------------------------------------------------------------------------------
// Merging

TEST(TableDefinitions, KnownIdsAreReplacedInPlaceKeepingEnabled) {
  TableDefinitionList list =
      Merge({}, Def("A", "a1") + Def("B", "b1") + Def("C", "c1"), true, false);
  list[1].Enabled = false;
  list = Merge(std::move(list), Def("B", "b2"), true, false);
  EXPECT_EQ(Titles(list), "a1;b2;c1;");
  // The new text for B says Enabled=1, yet the user's choice to switch it off survives the
  // replacement.
  EXPECT_FALSE(list[1].Enabled);
  // Without replace, a known id is skipped and its old title stays.
  list = Merge(std::move(list), Def("C", "c3"), false, false);
  EXPECT_EQ(Titles(list), "a1;b2;c1;");
  // BlockUpdates protects a single definition even when replacing is asked for.
  list[0].BlockUpdates = true;
  list = Merge(std::move(list), Def("A", "a4"), true, false);
  EXPECT_EQ(Titles(list), "a1;b2;c1;");
}

TEST(TableDefinitions, NewIdsFollowTheirPredecessorWhenAsked) {
  const TableDefinitionList user =
      Merge({}, Def("A", "a") + Def("B", "b") + Def("C", "c"), true, false);
  // "N" follows "A" in the installed file; "M" follows the new "N"; "Z" starts the file.
  const std::string installed = Def("Z", "z") + Def("A", "a2") + Def("N", "n") + Def("M", "m");
  // Z starts the file and has no predecessor, so it goes to the end. N is placed behind A, and M
  // behind N, which has just entered the list.
  EXPECT_EQ(Ids(Merge(user, installed, true, true)),
            (std::vector<std::string>{"A", "N", "M", "B", "C", "Z"}));
  EXPECT_EQ(Ids(Merge(user, installed, true, false)),
            (std::vector<std::string>{"A", "B", "C", "Z", "N", "M"}));
  // An invalid known section still counts as the predecessor; an invalid new one does not.
  const std::string withBroken =
      Def("B", "") + Def("P", "p") + "[Q]\r\nEnabled=1\r\n" + Def("R", "r");
  // B has no title and is not replaced, but P still goes behind it. Q is invalid and never enters
  // the list, so R has no predecessor to follow and goes to the end, not behind P.
  EXPECT_EQ(Ids(Merge(user, withBroken, true, true)),
            (std::vector<std::string>{"A", "B", "P", "C", "R"}));
}

TEST(TableDefinitions, NewlyAddedMarksOnlyNewEnabledDefinitions) {
  TableDefinitionList list = Merge({}, Def("A", "a"), true, false);
  // A is already known, B is new and enabled, and C is new but has no Enabled key. Only B gets the
  // mark.
  list = Merge(std::move(list),
               Def("A", "a2") + Def("B", "b") +
                   "[C]\r\nTitle=c\r\nCategory=x\r\nMainData=2\r\n"
                   "Columns=8\r\nDefaultSort=8\r\n",
               true, false, true);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_FALSE(list[0].NewlyAdded);
  EXPECT_TRUE(list[1].NewlyAdded);
  EXPECT_FALSE(list[2].NewlyAdded);  // disabled
}

TEST(TableDefinitions, SectionNamesAreTrimmed) {
  TableDefinitionList list = Merge({}, Def(" A ", "a"), true, false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Id, "A");
}

TEST(TableDefinitions, HardcodedTablesAreEnsuredInPlace) {
  TableDefinitionList list = Merge({}, Def("A", "a"), true, false);
  CCustomReportTable hosts;
  hosts.Id = kHostsTableId;
  hosts.Hardcoded = true;
  hosts.Enabled = false;
  hosts.Title = "Old";
  // Puts an outdated hosts table at the front, to show that an existing one keeps its place while
  // the two missing tables are appended.
  list.insert(list.begin(), hosts);
  EnsureHardcodedTables(list);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{kHostsTableId, "A", kSummaryTableId,
                                                 kTrackedFileSummaryTableId}));
  // The fixed title replaces the old one, but the user's disabled state is kept.
  EXPECT_EQ(list[0].Title, "Hosts");
  EXPECT_FALSE(list[0].Enabled);
  EXPECT_TRUE(list[2].Translate);
  EXPECT_EQ(list[2].IndexInDashboardByDefault, 1);
  EXPECT_EQ(list[3].iTableType, kTablePerTrackedFile);
}

// ---------------------------------------------------------------------------------------------
// Files

class TableFilesTest : public test::TempDirTest {
 protected:
  // Ends with a slash because file names are appended to it directly. Write uses the same folder
  // relative to the temporary directory.
  std::string Config() const { return m_temp.Str() + "Config/"; }
  void Write(const std::string& name, const std::string& text) {
    m_temp.WriteFile("Config/" + name, text);
  }
};

// The id A is in both files and keeps its installed title; the custom file adds just the unknown
// X. The three hardcoded tables come last because neither file has them.
TEST_F(TableFilesTest, WithoutTablesCfgInstalledWinsOverCustom) {
  Write(kInstalledTablesFile, Def("A", "installed") + Def("B", "b"));
  Write(kCustomTablesFile, Def("A", "custom") + Def("X", "x"));
  TableDefinitionList list;
  LoadTableFiles(Config(), list, nullptr);
  EXPECT_EQ(Titles(list), "installed;b;x;Summary;Hosts;General Statistics for %TrackedFile%;");
}

TEST_F(TableFilesTest, InstalledDefinitionsUpdateTheUserListUnlessBlocked) {
  Write(kTablesFile, Def("A", "mine", "BlockUpdates=1\r\n") + Def("B", "user b") +
                         Def("C", "user c", "Enabled=0\r\n"));
  Write(kInstalledTablesFile, Def("A", "new a") + Def("C", "new c") + Def("N", "new n"));
  TableDefinitionList list;
  LoadTableFiles(Config(), list, nullptr);
  // A is blocked and stays, B is not in the installed file and stays, C takes the new text, and N
  // is added.
  EXPECT_EQ(Titles(list),
            "mine;user b;new c;new n;Summary;Hosts;General Statistics for %TrackedFile%;");
  // C was switched off by the repeated Enabled key, and the update with Enabled=1 does not switch
  // it on again.
  EXPECT_FALSE(list[2].Enabled);
}

TEST_F(TableFilesTest, SavingWritesTablesCfgAndRetiresInstalledTables) {
  Write(kInstalledTablesFile, Def("A", "a"));
  TableDefinitionList list;
  LoadTableFiles(Config(), list, nullptr);
  ASSERT_TRUE(SaveTableFiles(Config(), list));
  // The installed file must go once its content is in Tables.cfg. If it stayed, the next load
  // would apply it again and overwrite the changes the user has made to those definitions.
  EXPECT_FALSE(std::filesystem::exists(Config() + kInstalledTablesFile));
  TableDefinitionList back;
  LoadTableFiles(Config(), back, nullptr);
  EXPECT_EQ(Titles(back), Titles(list));
}

TEST_F(TableFilesTest, FailedSaveKeepsInstalledTablesAndReportsIt) {
  Write(kInstalledTablesFile, Def("A", "a"));
  // A folder in the place of Tables.cfg makes the write fail, even when run as root.
  std::filesystem::create_directories(Config() + kTablesFile);
  TableDefinitionList list = Merge({}, Def("A", "a"), true, false);
  std::string error;
  // The installed file may be removed only after the write has succeeded; otherwise a failed save
  // would leave neither file with the definitions.
  EXPECT_FALSE(SaveTableFiles(Config(), list, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::exists(Config() + kInstalledTablesFile));
}

TEST_F(TableFilesTest, UnreadableFileLeavesTheListAlone) {
  TableDefinitionList list = Merge({}, Def("A", "a"), true, false);
  EXPECT_FALSE(
      LoadTableDefinitionsFromFile(Config() + "missing.cfg", list, nullptr, false, true, false));
  // A failed load returns false without clearing or changing what the caller already has.
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(TableFilesTest, DamagedFileKeepsTheGoodDefinitions) {
  // Stray bytes (a NUL among them) before the first section, a section with broken values and
  // a file cut off in the middle of a section.
  static const char kGarbage[] = "\x01\xff\xfe[[[\r\n=\r\nTitle=\r\n\x7f\x80=\x81\0x\r\n";
  // The length is given explicitly because the bytes contain a NUL, where a plain conversion to
  // string would stop. One is subtracted for the terminating NUL of the literal.
  std::string damaged(kGarbage, sizeof kGarbage - 1);
  damaged += Def("A", "a");
  // MainData is too large for 64 bits, the masks are negative, and the counts promise far more
  // filter entries than the section holds. The test does not fix whether C is kept, just that what
  // is kept is valid.
  damaged +=
      "[C]\r\nEnabled=1\r\nTitle=c\r\nCategory=x\r\nMainData=99999999999999999999\r\n"
      "Columns=-1\r\nDefaultSort=-1\r\nFilters-Count=3\r\nFilters-FilterCriteria1=2\r\n"
      "Filters-CriteriaCount1=999999\r\n";
  // D is complete and has to survive even though the file ends in the middle of a key of E.
  damaged += Def("D", "d") + "[E]\r\nEnabled=1\r\nTit";
  Write("Damaged.cfg", damaged);
  TableDefinitionList list;
  EXPECT_TRUE(
      LoadTableDefinitionsFromFile(Config() + "Damaged.cfg", list, nullptr, false, true, false));
  std::set<std::string> ids;
  for (const CCustomReportTable& t : list) {
    ids.insert(t.Id);
    EXPECT_TRUE(t.IsValid());
  }
  EXPECT_TRUE(ids.contains("A"));
  EXPECT_TRUE(ids.contains("D"));
}

// ---------------------------------------------------------------------------------------------
// Built-in definitions

TEST(BuiltinTables, EightyValidEnabledTranslatedDefinitions) {
  const TableDefinitionList list = Builtin();
  ASSERT_EQ(list.size(), 80u);
  int visible = 0;
  std::set<std::string> ids;
  for (const CCustomReportTable& t : list) {
    SCOPED_TRACE(t.Id + " " + t.Title);
    EXPECT_TRUE(t.IsValid());
    EXPECT_TRUE(t.Enabled);
    EXPECT_TRUE(t.Translate);
    // The flag in the text and the list of hardcoded ids must agree in both directions.
    EXPECT_EQ(t.Hardcoded, IsHardcodedTableId(t.Id));
    // The insert reports false for an id that is already in the set, which makes this the check
    // for duplicates.
    EXPECT_TRUE(ids.insert(t.Id).second);
    if (t.VisibleByDefault) ++visible;
    if (!t.Hardcoded) {
      // Masking with the allowed columns must change nothing, meaning that Read has no column to
      // strip. Hardcoded tables are left out because their columns follow from their id.
      EXPECT_EQ(t.Columns & GetAllowedColumns(t.MainData, t.GroupData), t.Columns);
      EXPECT_EQ(t.GroupData & ~GetAllowedGroupData(t.MainData), 0u);
    }
    // Ordinary tables need a category of their own. The per-goal and per-file types must have
    // none, as their category follows from the type.
    EXPECT_EQ(t.iTableType == kTableOrdinary, !t.Category.empty());
  }
  EXPECT_EQ(visible, 52);
}

TEST(BuiltinTables, DefaultDashboard) {
  CTableDefinitionList tables;
  tables.tables = Builtin();
  // The result lists ids in dashboard order, so both the choice of tables and their sequence are
  // fixed here.
  EXPECT_EQ(tables.GetDefaultDashboardItems(),
            (std::vector<std::string>{
                "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5", "240D67E1-69B1-42D2-AF9B-BF70A03BD3C9",
                "E53169DB-B34B-4E8C-94FC-D4CE60FA544F", "C27F4A14-1588-48A2-A8C5-402D714BDB63",
                "5B6ADD0C-44FB-4F39-BD50-050E000534A9", "445A1E6B-9225-4A94-8387-EBC44042A0B2"}));
}

TEST(BuiltinTables, DashboardSkipsTablesThatCannotShowOnce) {
  TableDefinitionList list =
      Merge({},
            Def("A", "a", "IndexInDashboardByDefault=3\r\n") +
                Def("B", "b", "IndexInDashboardByDefault=3\r\n") +
                Def("H", "hidden bar chart",
                    "IndexInDashboardByDefault=1\r\nHideTable=1\r\nChart=1\r\n") +
                Def("P", "hidden pie",
                    "IndexInDashboardByDefault=5\r\nHideTable=1\r\nChart=1\r\n"
                    "ChartType=1\r\n") +
                Def("X", "out of range", "IndexInDashboardByDefault=100\r\n"),
            true, false);
  // A and B claim index 3 and the later one gets it. H is dropped because its table is hidden and
  // a bar chart is not shown in its place, whereas the pie chart of P is. X lies outside the index
  // range. The gap between 3 and 5 is closed.
  EXPECT_EQ(GetDefaultDashboardItems(list), (std::vector<std::string>{"B", "P"}));
}

TEST(BuiltinTables, TextIsCanonicalAndMatchesInstalledTables) {
  const std::optional<std::string_view> builtin = GetBuiltinResource(kBuiltinTablesResource);
  ASSERT_TRUE(builtin.has_value());
  // Writing what was read gives the same bytes, so the text holds exactly the keys Write makes.
  test::TempDir dir;
  const std::string path = dir.Str() + "out.cfg";
  ASSERT_TRUE(SaveTableDefinitionsToFile(path, Builtin()));
  // Compared as a plain condition so that a failure does not print both complete texts.
  EXPECT_TRUE(test::TempDir::ReadFile(path) == *builtin);
  // The program folder's InstalledTables.cfg is a copy of the built-in set; they must not drift.
  const std::string installed =
      test::TempDir::ReadFile(std::string(QVX_SOURCE_DATA_DIR) + "/Config/InstalledTables.cfg");
  EXPECT_TRUE(installed == *builtin) << "data/Config/InstalledTables.cfg differs from "
                                        "data/builtin/BuiltinTables.ini; copy it over";
  EXPECT_EQ(test::TempDir::ReadFile(std::string(QVX_SOURCE_DATA_DIR) + "/Config/CustomTables.cfg"),
            "");
}

// Goes through the in-memory form without files. Equal texts mean that reading loses nothing that
// writing stores, for the whole built-in set.
TEST(BuiltinTables, WriteReadWriteGivesIdenticalText) {
  const TableDefinitionList list = Builtin();
  CIniFile first;
  WriteTableDefinitions(first, list);
  TableDefinitionList back;
  ReadTableDefinitions(first, back, nullptr, false, true, false);
  CIniFile second;
  WriteTableDefinitions(second, back);
  EXPECT_EQ(first.GetText(), second.GetText());
}

TEST(BuiltinTables, DefaultReportContents) {
  CTableDefinitionList tables;
  tables.tables = Builtin();
  CReportContents contents(&tables);
  // The defaults come from the table list given to the constructor, so the items looked up below
  // exist only after this call.
  contents.SetDefaults();
  const char* pages = "C27F4A14-1588-48A2-A8C5-402D714BDB63";
  EXPECT_TRUE(contents.IsItemShown(pages, "Table"));
  EXPECT_TRUE(contents.IsItemShown(pages, "Daily Chart"));
  EXPECT_EQ(contents.GetItemKind("240D67E1-69B1-42D2-AF9B-BF70A03BD3C9", "Chart"), 6);
  // This definition shows just its chart, so its table item is absent rather than hidden.
  EXPECT_EQ(contents.FindItem("240D67E1-69B1-42D2-AF9B-BF70A03BD3C9_Table"), nullptr);
  EXPECT_FALSE(contents.IsItemShown("E705EE0F-0A8D-40FC-9B40-ADC45AED318C", "Table"));
  // Older settings still reach the built-in tables by their old item names.
  CIniFile ini;
  // The old name has no id in it. It has to be mapped to the table that replaced it, or the user's
  // choice to hide that table would be lost.
  ini.ParseText("[RC]\nCount=1\nName0=Browsers_Spiders_Table\nShow0=0\n");
  contents.Read(ini, "RC");
  EXPECT_FALSE(contents.IsItemShown("77FF1239-91C0-486A-B1F5-EA87341AAA24", "Table"));
}

// Names the rule file at path can produce, as filters see them (version part cut off).
std::vector<std::string> RuleNames(const std::string& path) {
  std::vector<std::string> names;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The file is opened in binary mode, so the CR of a CR LF line end is still there and would
    // otherwise become part of the name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t split = line.find('=');
    if (split == std::string::npos || split == 0) continue;
    // A pattern may contain an equals sign itself. With more than one, the first that is followed
    // by a blank separates the parts: "x=y= Foo" splits before " Foo" and gives "Foo", not "y=
    // Foo". Without such a blank the first sign is used.
    if (line.find('=', split + 1) != std::string::npos) {
      const size_t blank = line.find("= ");
      if (blank != std::string::npos && blank > 0) split = blank;
    }
    std::string name = line.substr(split + 1);
    // Without the marker the search gives npos, and the whole text is kept.
    name = name.substr(0, name.find("%VersionSep%"));
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// Filters can be nested. Masks are taken from single filters on the three agent fields, and the
// recursion into Criteria reaches those inside combined filters.
void CollectAgentMasks(const CFilter& f, std::map<int32_t, std::set<std::string>>& masks) {
  if (f.FilterCriteria == kFilterSingle) {
    if (f.Filter == kFilterOs || f.Filter == kFilterBrowser || f.Filter == kFilterSpider) {
      masks[f.Filter].insert(f.Mask);
    }
  }
  for (const CFilter& c : f.Criteria) CollectAgentMasks(c, masks);
}

TEST(BuiltinTables, AgentFiltersNameNamesTheRuleFilesProduce) {
  const std::string config = std::string(QVX_SOURCE_DATA_DIR) + "/Config/";
  const std::map<int32_t, const char*> files = {{kFilterOs, "OperatingSystems.cfg"},
                                                {kFilterBrowser, "Browsers.cfg"},
                                                {kFilterSpider, "Spiders.cfg"}};
  std::map<int32_t, std::set<std::string>> masks;
  for (const CCustomReportTable& t : Builtin()) {
    for (const CFilter& f : t.Filters) CollectAgentMasks(f, masks);
  }
  // Guards against passing without checking anything, as would happen if no browser mask were
  // collected.
  ASSERT_FALSE(masks[kFilterBrowser].empty());
  for (const auto& [field, set] : masks) {
    // The lookup cannot miss: the keys of masks are limited to the same three fields that files
    // has.
    const std::string path = config + files.at(field);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not there yet";
    const std::vector<std::string> names = RuleNames(path);
    for (const std::string& mask : set) {
      // One matching name is enough. A mask that matches none would be a filter that selects
      // nothing, for example after a name was changed in the rule file.
      bool found = false;
      for (const std::string& name : names) found = found || WildcardMatch(mask, name, false);
      EXPECT_TRUE(found) << "no rule of " << files.at(field) << " gives a name matching \"" << mask
                         << "\"";
    }
  }
}

}  // namespace
}  // namespace qvx
