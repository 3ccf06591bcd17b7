/*
 * Checks which table, chart and daily chart items of each definition a profile really shows. The
 * first test goes through the pfltool program, so profile text, Main.cfg and the installed
 * definitions act together as in real use. The second builds definitions in memory and calls
 * GetReportItems directly for the normal report and for the dashboard, then checks which
 * definitions count as used when they are written out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "tables/DataTypes.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

constexpr char kPagesId[] = "C27F4A14-1588-48A2-A8C5-402D714BDB63";
constexpr char kOrganizationsId[] = "9C275160-DAE8-4962-A481-61C9B031322B";

// Gives each test its own folder with a data root, where the tool finds its configuration.
class ReportItems : public test::TempDirTest {
 protected:
  // pfltool items of a profile text, as GUID -> "table chart daily", with the installed table
  // definitions and the given Main.cfg in the data root.
  std::map<std::string, std::string> Items(const std::string& profile,
                                           const std::string& mainCfg = "") {
    namespace fs = std::filesystem;
    fs::create_directories(DataRoot() + "Config");
    fs::copy_file(GetSourceData("Config/InstalledTables.cfg"),
                  DataRoot() + "Config/InstalledTables.cfg", fs::copy_options::overwrite_existing);
    // Written on each call, even when empty, so that a Main.cfg from an earlier call in the same
    // test does not carry over.
    m_temp.WriteFile("data/Config/Main.cfg", mainCfg);
    const auto pfl = m_temp.WriteFile("p.pfl", profile);
    const auto [rc, out] = test::RunShell(test::ShellQuote(test::ToolPath("pfltool")) + " items " +
                                          test::ShellQuote(pfl.string()));
    EXPECT_EQ(rc, 0);
    std::map<std::string, std::string> items;
    std::size_t pos = 0;
    // Each output line is an id and its flags separated by tabs, ended by a line feed. The part
    // after the first tab is kept with blanks in place of tabs, so 1, 0 and 0 become "1 0 0".
    while (pos < out.size()) {
      const std::size_t end = out.find('\n', pos);
      const std::string line = out.substr(pos, end - pos);
      const std::size_t tab = line.find('\t');
      std::string flags = line.substr(tab + 1);
      for (char& c : flags) c = c == '\t' ? ' ' : c;
      items[line.substr(0, tab)] = flags;
      pos = end + 1;
    }
    return items;
  }
  // The program folder's default data in the source tree.
  static std::string GetSourceData(const std::string& name) {
    return std::string(QVX_SOURCE_DATA_DIR) + "/" + name;
  }
};

TEST_F(ReportItems, ToolShowsTheItemsTheProfileReports) {
  // Hides one table and explicitly shows another. The second stays at 0 0 0 because showing an
  // item cannot make up for missing data.
  const std::string hidePages =
      "[Report]\nCustomReportContents=1\n[ReportContents]\nCount=2\nName0=" +
      std::string(kPagesId) + "_Table\nShow0=0\nName1=" + kOrganizationsId + "_Table\nShow1=1\n";
  auto plain = Items("[Profile]\nName=p\n");
  EXPECT_GT(plain.size(), 40u);
  EXPECT_EQ(plain[kPagesId], "1 1 1");
  EXPECT_EQ(plain[kHostsTableId], "1 0 0");
  EXPECT_EQ(plain[kOrganizationsId], "0 0 0");  // no organisation data in the databases

  auto hidden = Items(hidePages);
  // Only the table item was hidden; the two charts of the same definition have their own settings
  // and remain.
  EXPECT_EQ(hidden[kPagesId], "0 1 1");
  EXPECT_EQ(hidden[kOrganizationsId], "0 0 0");

  const std::string off = "[General]\nDisableHostsReport=1\n";
  EXPECT_EQ(Items("[Profile]\nName=p\n", off)[kHostsTableId], "0 0 0");
  // The profile's value decides once custom settings are on: 1 shows the hosts table although
  // Main.cfg disables it, and 2 hides it although Main.cfg does not.
  const std::string custom = "[General]\nCustomAnalysisSettings=1\nAnalysisSettings-iHostsReport=";
  EXPECT_EQ(Items(custom + "1\n", off)[kHostsTableId], "1 0 0");
  EXPECT_EQ(Items(custom + "2\n")[kHostsTableId], "0 0 0");
  // Without custom settings the profile's own value does not count.
  EXPECT_EQ(Items("[General]\nAnalysisSettings-iHostsReport=2\n")[kHostsTableId], "1 0 0");
}

TEST_F(ReportItems, DashboardModeShowsEachTableOnceAndUsedDefinitionsAreWritten) {
  COptions options(m_temp.Str() + "prog/");
  CTableDefinitionList tables;
  auto add = [&](const char* id, uint64_t mainData, uint64_t groupData, bool chart, bool daily,
                 int32_t chartType) {
    CCustomReportTable& t = tables.tables.emplace_back();
    t.Id = id;
    t.Title = id;
    t.VisibleByDefault = true;
    t.MainData = mainData;
    t.GroupData = groupData;
    t.Columns = 0x8 | 0x2;
    t.DefaultSort = 0x8;
    t.Chart = chart;
    t.DailyChart = daily;
    t.ChartType = chartType;
  };
  add("pie", kDataCountry, 0, true, true, 1);
  add("bar", kDataCountry, 0, true, true, 0);
  add("grouped", kDataCountry, kDataBrowser, true, true, 1);
  add("hours", kDataActivityByHour, 0, true, true, 0);
  add("off", kDataCountry, 0, true, true, 1);
  // Refers to the definition added last, so it has to follow the line that adds "off" directly.
  tables.tables.back().Enabled = false;
  CProfile profile(options, &tables);
  struct Case {
    const char* id;
    const char* normal;
    const char* dashboard;
  };
  // The digits stand for table, chart and daily chart. On the dashboard at most one is set: the
  // pie and the hourly table show their chart, the bar table shows its table, and the grouped one
  // shows nothing.
  const Case cases[] = {
      {"pie", "111", "010"},   {"bar", "111", "100"}, {"grouped", "100", "000"},
      {"hours", "110", "010"}, {"off", "000", "000"},
  };
  for (const Case& c : cases) {
    const CCustomReportTable& t = *std::find_if(tables.tables.begin(), tables.tables.end(),
                                                [&](const auto& x) { return x.Id == c.id; });
    for (bool dashboard : {false, true}) {
      // All three start as true, so a 0 in the result proves that the call cleared the flag.
      bool a = true, b = true, d = true;
      t.GetReportItems(profile, a, b, d, dashboard);
      const std::string got = {char('0' + a), char('0' + b), char('0' + d)};
      EXPECT_EQ(got, dashboard ? c.dashboard : c.normal) << c.id << " dashboard " << dashboard;
    }
  }
  // With its three items hidden, "bar" shows nothing in the report and counts as unused, though it
  // is still enabled.
  profile.reportContents.SetItemShown("bar", "Table", false);
  profile.reportContents.SetItemShown("bar", "Chart", false);
  profile.reportContents.SetItemShown("bar", "Daily Chart", false);
  CIniFile ini;
  WriteUsedTableDefinitions(ini, tables.tables, profile);
  std::string sections;
  for (int32_t i = 0; i < ini.GetSectionCount(); ++i) sections += ini.GetSectionName(i) + ";";
  // "grouped" is written although the dashboard has nothing for it; its table in the normal report
  // is enough. The order of the list is kept.
  EXPECT_EQ(sections, "pie;grouped;hours;");
}

}  // namespace
}  // namespace qvx
