// The program options with the parts they own: Main.cfg with its report-contents and dashboard
// sections, the table definition files, damaged input and failed writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "app/core/program/ProgramOptions.h"
#include "foundation/files/IniFile.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// The tests write Main.cfg and the table files into a temporary Config folder, load them through
// CProgramOptions, and check both the parts in memory and the files on disk after a save or a
// failed save. WriteInstalledTables decides which tables a load finds: 80 with it, 3 without any
// table file. Expected defaults are not spelled out but built from the table definitions of the
// same loaded object, and report contents are compared as INI text. Since loading must leave the
// stored files alone, several tests compare file bytes or check that no file appeared.
constexpr char kPages[] = "C27F4A14-1588-48A2-A8C5-402D714BDB63";
constexpr char kSummary[] = "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5";
constexpr char kHosts[] = "9C75DA2B-E31E-4E20-B2C8-14F1D11EF36C";

// Main.cfg's sections in the order the program writes them.
const std::vector<std::string> kMainCfgSections = {"General",
                                                   "Files",
                                                   "IgnoreLists",
                                                   "CustomGeoIPEntries",
                                                   "GeoIPDatabases",
                                                   "LogCache",
                                                   "PageTitleCache",
                                                   "ReportFormat",
                                                   "Browser",
                                                   "WebServer",
                                                   "DynamicReportDashboard",
                                                   "DNS",
                                                   "Proxy",
                                                   "Email",
                                                   "ReportContents"};

// Ends every line with a line break, the last one too.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class ProgramOptions : public test::OptionsFixture {
 protected:
  std::string Config() const { return DataRoot() + "Config/"; }
  void WriteConfig(const std::string& name, const std::string& text) {
    m_temp.WriteFile("data/Config/" + name, text);
  }
  std::string ReadConfig(const std::string& name) const {
    return test::TempDir::ReadFile(Config() + name);
  }

  // Puts the built-in definitions into the Config folder as an installation delivers them.
  void WriteInstalledTables() {
    // The save below needs the folder; the call does no harm when it already exists.
    fs::create_directories(Config());
    TableDefinitionList list;
    // A failed ASSERT leaves only this helper, and the calling test continues.
    ASSERT_TRUE(LoadBuiltinTableDefinitions(list, nullptr));
    ASSERT_TRUE(SaveTableDefinitionsToFile(Config() + kInstalledTablesFile, list));
  }

  // Names come in file order, unsorted, so comparing them also checks where each section stands.
  static std::vector<std::string> SectionNames(const CIniFile& ini) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < ini.GetSectionCount(); ++i) names.push_back(ini.GetSectionName(i));
    return names;
  }
  std::vector<std::string> SavedSections() const {
    CIniFile ini(Config() + kMainCfgName);
    // A read failure is reported but does not stop the test; the comparison in the caller then
    // runs on whatever was read.
    EXPECT_TRUE(ini.ReadFile());
    return SectionNames(ini);
  }

  static std::string ContentsText(const CReportContents& contents) {
    // This object has no path: the text is built in memory and no file is touched.
    CIniFile ini;
    contents.Write(ini, kReportContentsSection, true);
    return ini.GetText();
  }
  // The report contents a load gives when Main.cfg says nothing about them.
  static CReportContents DefaultContents(const CProgramOptions& po) {
    // The defaults depend on the tables, so they are built over po's own definitions. The object
    // is given their address, so po should stay alive while the result is in use.
    CReportContents defaults(&po.tableDefinitions);
    defaults.SetDefaults();
    return defaults;
  }
  static std::string DefaultContentsText(const CProgramOptions& po) {
    return ContentsText(DefaultContents(po));
  }
  static std::vector<std::string> Keys(const CReportContents& contents) {
    std::vector<std::string> keys;
    // Takes the keys alone, so two contents count as equal here even if shown states or item
    // counts differ.
    for (const auto& entry : contents.Items()) keys.push_back(entry.first);
    return keys;
  }
};

TEST_F(ProgramOptions, RoundTripKeepsBothSectionsInTheirPlaceAndEveryOtherKey) {
  WriteInstalledTables();
  // Sections out of the program's order, as a hand-edited file may have them.
  const std::string pages = kPages;
  const std::string summary = kSummary;
  // Report items are named by table id plus "_Table", which the checks below address as the pair
  // of id and "Table"; dashboard items are the bare id. Values differ from the defaults where it
  // matters, such as 77 against 50 for MaxReportItems.
  WriteConfig(kMainCfgName, Lines({"[ReportContents]", "Count=2", "Name0=" + pages + "_Table",
                                   "Show0=0", "Count0=12", "Name1=" + summary + "_Table", "Show1=1",
                                   "[DynamicReportDashboard]", "Enabled=0", "ItemCount=2",
                                   "Item0=" + pages, "Item1=" + summary, "[General]",
                                   "MaxReportItems=77", "[Email]", "SMTPServer=mail.example.org"}));
  {
    CProgramOptions po(Prog());
    po.LoadAll();
    EXPECT_EQ(po.options.MaxReportItems, 77);
    EXPECT_EQ(po.options.SMTPServer, "mail.example.org");
    EXPECT_FALSE(po.reportContents.IsItemShown(kPages, "Table"));
    EXPECT_EQ(po.reportContents.GetItemCount(kPages, "Table"), 12);
    // Row limits come from the loaded options.
    EXPECT_EQ(po.reportContents.GetRowLimits().MaxReportItems, 77);
    EXPECT_FALSE(po.dashboardItems.enabled);
    EXPECT_EQ(po.dashboardItems.items, (std::vector<std::string>{kPages, kSummary}));

    // Three edits after the load, 12 to 25, disabled to enabled and a third dashboard item, so the
    // reload can tell saved changes from values merely left in the file.
    po.reportContents.SetItemCount(kPages, "Table", 25);
    po.dashboardItems.enabled = true;
    po.dashboardItems.items.push_back(kHosts);
    ASSERT_TRUE(po.SaveAll());
  }
  // The input began with ReportContents, so this order can only come from the save.
  EXPECT_EQ(SavedSections(), kMainCfgSections);
  // The installed definitions are now part of Tables.cfg.
  EXPECT_TRUE(fs::is_regular_file(Config() + kTablesFile));
  EXPECT_FALSE(fs::exists(Config() + kInstalledTablesFile));
  // Both texts are taken before the second object exists and serve as the reference for its save
  // at the end.
  const std::string mainCfg = ReadConfig(kMainCfgName);
  const std::string tablesCfg = ReadConfig(kTablesFile);

  CProgramOptions again(Prog());
  again.LoadAll();
  EXPECT_EQ(again.options.MaxReportItems, 77);
  EXPECT_EQ(again.options.SMTPServer, "mail.example.org");
  EXPECT_FALSE(again.reportContents.IsItemShown(kPages, "Table"));
  EXPECT_EQ(again.reportContents.GetItemCount(kPages, "Table"), 25);
  EXPECT_TRUE(again.reportContents.IsItemShown(kSummary, "Table"));
  EXPECT_TRUE(again.dashboardItems.enabled);
  EXPECT_EQ(again.dashboardItems.items, (std::vector<std::string>{kPages, kSummary, kHosts}));
  // InstalledTables.cfg is gone by now, so all 80 tables have to come from Tables.cfg.
  EXPECT_EQ(again.tableDefinitions.tables.size(), 80u);

  // Write, read, write gives the same files.
  ASSERT_TRUE(again.SaveAll());
  EXPECT_EQ(ReadConfig(kMainCfgName), mainCfg);
  EXPECT_EQ(ReadConfig(kTablesFile), tablesCfg);
}

TEST_F(ProgramOptions, OnlyTheFullFormCarriesTheOwnedSections) {
  // No file is written first; defaults are enough, since only the section names matter here.
  CProgramOptions po(Prog());
  po.LoadAll();
  struct Form {
    bool full;
    bool withDatabaseData;
    bool hasOwnedSections;
  };
  // All four combinations of the two flags: the owned sections must follow the first flag and be
  // unaffected by the second.
  for (const Form& form : {Form{true, false, true}, Form{true, true, true},
                           Form{false, false, false}, Form{false, true, false}}) {
    CIniFile ini;
    // The owner is passed in the short form too, so its sections are absent there because of the
    // flag and not for want of an owner.
    COptions::WriteMainCfg(ini, po.options, form.full, form.withDatabaseData, &po);
    const std::vector<std::string> names = SectionNames(ini);
    std::vector<std::string> expected;
    if (form.full) {
      expected = kMainCfgSections;
    } else {
      expected = {"General", "Files"};
    }
    // The database section comes last in either form, for example General, Files, DatabaseData in
    // the short one.
    if (form.withDatabaseData) expected.push_back("DatabaseData");
    EXPECT_EQ(names, expected) << "full " << form.full << ", database " << form.withDatabaseData;
    EXPECT_EQ(ini.FindSection(kReportContentsSection) >= 0, form.hasOwnedSections);
    EXPECT_EQ(ini.FindSection(kDashboardSection) >= 0, form.hasOwnedSections);
  }
}

TEST_F(ProgramOptions, MissingMainCfgGivesDefaultsFromTheTableDefinitions) {
  struct Case {
    bool installedTables;
    size_t tableCount;
  };
  for (const Case& c : {Case{false, 3u}, Case{true, 80u}}) {
    SCOPED_TRACE(c.installedTables ? "with installed tables" : "without table files");
    // Clears what the previous case left, so that each case starts from an empty folder.
    fs::remove_all(DataRoot() + "Config");
    fs::create_directories(Config());
    if (c.installedTables) WriteInstalledTables();

    CProgramOptions po(Prog());
    po.LoadAll();
    EXPECT_EQ(po.options.MaxReportItems, 50);
    // Without any table file only the three fixed tables exist.
    EXPECT_EQ(po.tableDefinitions.tables.size(), c.tableCount);
    // Without this, two empty texts would pass the comparison that follows.
    EXPECT_FALSE(po.reportContents.Items().empty());
    EXPECT_EQ(ContentsText(po.reportContents), DefaultContentsText(po));
    EXPECT_TRUE(po.dashboardItems.enabled);
    EXPECT_EQ(po.dashboardItems.items, po.tableDefinitions.GetDefaultDashboardItems());
    // The list comparison above would also hold for two empty lists; with the installed tables
    // there must be real default items.
    if (c.installedTables) {
      EXPECT_FALSE(po.dashboardItems.items.empty());
    }
    // Loading writes nothing.
    EXPECT_FALSE(fs::exists(Config() + kMainCfgName));
    EXPECT_FALSE(fs::exists(Config() + kTablesFile));
  }
}

TEST_F(ProgramOptions, DamagedMainCfgGivesDefaultsAndKeepsTheStoredFiles) {
  WriteInstalledTables();
  const std::string pagesTable = std::string(kPages) + "_Table";
  // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
  // the C of "Contents" is one. The text holds zero bytes, so the string is built below with an
  // explicit length, sizeof minus the terminator; a plain conversion would stop at the first byte.
  static constexpr char kBinary[] =
      "\0\xff\xfe[Report\x01"
      "Contents]\n\xff=\xff\nCount\0=3\n";
  // The texts cover an empty file, binary data, negative counts, counts far beyond the entries
  // present, blank or unknown names, non-numeric values, and broken section lines.
  // Count=2147483647 is the largest 32-bit value with just one entry behind it, so a load must
  // cope with names that are not there.
  const std::string damaged[] = {
      "",
      std::string(kBinary, sizeof kBinary - 1),
      "[ReportContents]\nCount=-5\n[DynamicReportDashboard]\nItemCount=-3\n",
      "[ReportContents]\nCount=2147483647\nName0=" + pagesTable + "\nShow0=0\n",
      "[ReportContents]\nCount=3\nName0=\nName1=no such item\nName2=" + pagesTable +
          "\nShow2=abc\nCount2=x\nHideData2=zz\nSortData2=99999999999999999999999\n",
      "[DynamicReportDashboard]\nEnabled=yes\nItemCount=99999999\nItem0=" + pagesTable + "\n",
      "[DynamicReportDashboard\nItemCount=2\nItem0=   \n[ReportContents]]\nCount=1\nName0",
      "[General]\nMaxReportItems=\n[ReportContents]\nCount=1\nName0=Custom_\n",
  };
  // Read once before the loop, so every case is compared with the same original bytes.
  const std::string installed = ReadConfig(kInstalledTablesFile);
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    WriteConfig(kMainCfgName, text);
    CProgramOptions po(Prog());
    po.LoadAll();
    // The last text holds an empty MaxReportItems, which must give the default 50 just as a
    // missing key does.
    EXPECT_EQ(po.options.MaxReportItems, 50);
    EXPECT_EQ(po.tableDefinitions.tables.size(), 80u);
    // Damaged entries never add items, and items they do not reach keep their defaults.
    EXPECT_EQ(Keys(po.reportContents), Keys(DefaultContents(po)));
    // None of the texts names this table, so it must still be shown, even in the case that hides
    // the pages table.
    EXPECT_TRUE(po.reportContents.IsItemShown(kSummary, "Table"));
    // Dashboard entries may differ from case to case, but a blank one such as "Item0=   " must not
    // become an empty item.
    for (const std::string& item : po.dashboardItems.items) EXPECT_FALSE(item.empty());
    // Loading never rewrites the stored files.
    EXPECT_EQ(ReadConfig(kMainCfgName), text);
    EXPECT_EQ(ReadConfig(kInstalledTablesFile), installed);
  }
}

TEST_F(ProgramOptions, UnreadableMainCfgGivesDefaults) {
  WriteInstalledTables();
  // A folder cannot be read as a file even by root, whereas removed read permission would not stop
  // root.
  fs::create_directories(Config() + kMainCfgName);  // a folder where the file should be
  CProgramOptions po(Prog());
  po.LoadAll();
  EXPECT_EQ(po.options.MaxReportItems, 50);
  EXPECT_EQ(ContentsText(po.reportContents), DefaultContentsText(po));
  EXPECT_EQ(po.dashboardItems.items, po.tableDefinitions.GetDefaultDashboardItems());
}

TEST_F(ProgramOptions, FailedWriteIsReportedAndLeavesLaterFilesUnwritten) {
  struct Case {
    const char* blocked;  // a folder stands where this file is to be written
    bool mainCfgWritten;  // the file before it was still written
  };
  // The cases rest on the write order: Main.cfg comes first, so it exists when either later file
  // is blocked and is missing when it is itself blocked. A blocked ignore list also keeps
  // Tables.cfg from being written.
  for (const Case& c :
       {Case{kTablesFile, true}, Case{kIgnoreListsFileName, true}, Case{kMainCfgName, false}}) {
    SCOPED_TRACE(c.blocked);
    fs::remove_all(DataRoot() + "Config");
    fs::create_directories(Config());
    WriteInstalledTables();
    CProgramOptions po(Prog());
    po.LoadAll();
    // Created after LoadAll, so the load is normal and only the save meets the obstacle. The inner
    // folder keeps the blocking one from being empty, so a simple delete cannot clear the way.
    fs::create_directories(Config() + c.blocked + "/keep");

    EXPECT_FALSE(po.SaveAll());
    EXPECT_EQ(fs::is_regular_file(Config() + kMainCfgName), c.mainCfgWritten);
    if (c.mainCfgWritten) {
      EXPECT_EQ(SavedSections(), kMainCfgSections);
    }
    // Holds in all three cases: either a folder stands there or the save ended before reaching the
    // file.
    EXPECT_FALSE(fs::is_regular_file(Config() + kTablesFile));
    // The installed definitions are kept until Tables.cfg holds them.
    EXPECT_TRUE(fs::is_regular_file(Config() + kInstalledTablesFile));
    // The failed save must also leave what stood in its way untouched.
    EXPECT_TRUE(fs::is_directory(Config() + c.blocked + "/keep"));
  }
}

}  // namespace
}  // namespace qvx
