// Options > Report through the page script runner on fresh data roots: tables made in the
// wizard and what optdump, tablecalc and Main.cfg then show; moves, the predefined tables'
// messages, table files; the Contents page's choices as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "app/core/program/ProgramOptions.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

// Gzip-compressed, so the awk pipelines read it through zcat; their expected counts come from the
// same log that tablecalc reads.
const std::string kLog = QVX_TEST_DATA_DIR "/logs/generated-2000.log.gz";

// The wizard steps that make a Status code table with Hits and Bandwidth, based on Hits.
// filters: the steps on the Filters page.
std::string CreateCodesTable(const std::string& title, const std::string& filters = "") {
  // The caller must already be on the Tables page and add the ok that closes Options. The filters
  // text must end with a line break and leave the wizard on its Filters page, because the next
  // step after it moves on from there.
  return "click\t1029\n"
         "set\t1240\t" +
         title +
         "\n"
         "next\n"
         "set\t1064\tStatus code\n"
         "toggle\t1271\tHits\n"
         "toggle\t1271\tBandwidth\n"
         "set\t1274\tHits\n"
         "next\n" +
         filters +
         "next\n"
         "finish\n";
}

// Scripts run in the pagescript process, and the tests then look through other tools or read the
// files under DataRoot(), so they see what was really stored.
class PageScriptTablesTest : public test::TempDirTest {
 protected:
  // A non-zero exit is already reported here with the runner's error text, so tests may ignore the
  // returned status. Errors go to a file of their own, which keeps the transcript fit for exact
  // comparison.
  std::pair<int, std::string> Run(const std::string& script) {
    m_temp.WriteFile("script.txt", script);
    const auto result = RunShell(ShellQuote(ToolPath("pagescript")) + " options " +
                                 ShellQuote(m_temp.Str() + "script.txt") + " 2>" +
                                 ShellQuote(m_temp.Str() + "stderr.txt"));
    EXPECT_EQ(result.first, 0) << Read(m_temp.Str() + "stderr.txt");
    return result;
  }
  static std::string Read(const std::string& path) {
    // A file that cannot be opened reads as "", so a missing file shows up as a failed search in
    // the test.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string OptDumpTables() {
    return RunShell(ShellQuote(ToolPath("optdump")) + " --tables").second;
  }
  // The optdump line of the table with that title ("" when none).
  std::string TableLine(const std::string& title) {
    std::istringstream lines(OptDumpTables());
    std::string line;
    while (std::getline(lines, line)) {
      // The tab makes the whole title count: "Codes test" does not match a table called "My Codes
      // test".
      if (line.size() > title.size() && line.ends_with("\t" + title)) return line;
    }
    return "";
  }
  // A settings file with its line ends as LF.
  std::string Config(const std::string& name) {
    std::string text = Read(DataRoot() + "Config/" + name);
    std::erase(text, '\r');
    return text;
  }
  // The [section] of Tables.cfg as its lines.
  std::string TableSection(const std::string& id) {
    const std::string text = Config("Tables.cfg");
    const std::size_t at = text.find("[" + id + "]\n");
    if (at == std::string::npos) return "";
    // The text stops before the line break in front of the next header. For the last section the
    // search gives npos, and substr then takes everything up to the end of the file.
    return text.substr(at, text.find("\n[", at + 1) - at);
  }
};

TEST_F(PageScriptTablesTest, TableMadeInTheWizardIsStoredAndComputed) {
  test::CopyRuleFiles(DataRoot());
  const auto [status, out] = Run("page\tTables\n" + CreateCodesTable("Codes test") + "ok\n");
  ASSERT_EQ(status, 0);
  const std::string line = TableLine("Codes test");
  ASSERT_FALSE(line.empty()) << OptDumpTables();
  const std::string id = line.substr(0, line.find('\t'));
  // The id is not known beforehand, so only its form is checked: 36 characters, all upper-case hex
  // digits or hyphens.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << id;
  EXPECT_EQ(line, id + "\t1\tCodes test");
  const std::string section = TableSection(id);
  // The line break in each key ends the value, so "Columns=18" cannot match a longer number such
  // as 180.
  for (const char* key :
       {"MainData=16384\n", "Columns=18\n", "DefaultSort=2\n", "Category=Custom\n"}) {
    EXPECT_NE(section.find(key), std::string::npos) << key << section;
  }
  const std::string mainCfg = Config("Main.cfg");
  const std::size_t name = mainCfg.find("=" + id + "_Table\n");
  ASSERT_NE(name, std::string::npos);
  // Cuts the item's number out of its "Name<number>=" key, 4 being the length of "Name". With
  // "Name12=" at offset 100, the equals sign is at 106, so the cut takes 106 - 100 - 4 = 2
  // characters from 104: "12". The matching key is then Show12.
  const std::string index =
      mainCfg.substr(mainCfg.rfind("Name", name) + 4, name - mainCfg.rfind("Name", name) - 4);
  EXPECT_NE(mainCfg.find("Show" + index + "=1\n"), std::string::npos);

  // The next computation counts hits per status code as awk does.
  const auto [calcStatus, table] = RunShell(ShellQuote(ToolPath("tablecalc")) +
                                            " --table 'Codes test' --total " + ShellQuote(kLog));
  ASSERT_EQ(calcStatus, 0);
  std::map<std::string, std::string> hits;
  std::istringstream rows(table);
  std::string row;
  std::getline(rows, row);  // header
  while (std::getline(rows, row)) {
    const std::size_t tab = row.find('\t');
    // Takes the second column. In "200\t1500\t..." the tabs are at 3 and 8, so 8 - 3 - 1 = 4
    // characters from offset 4 give "1500".
    hits[row.substr(0, tab)] = row.substr(tab + 1, row.find('\t', tab + 1) - tab - 1);
  }
  std::map<std::string, std::string> awk;
  // The ninth blank-separated field of a log line is its status code. uniq -c prints the count
  // before the code, hence the reading order below.
  std::istringstream counts(
      RunShell("zcat " + ShellQuote(kLog) + " | awk '{print $9}' | sort | uniq -c").second);
  std::string count, code;
  while (counts >> count >> code) awk[code] = count;
  // Comparing whole maps also catches a code that only one side has, and row order does not
  // matter.
  EXPECT_EQ(hits, awk);
}

TEST_F(PageScriptTablesTest, IncludeFilterOfATableCountsStyleSheetsOnly) {
  test::CopyRuleFiles(DataRoot());
  // The filter steps run a second wizard inside the first: their finish returns to the Filters
  // page, where show lists the new filter.
  const auto [status, out] = Run("page\tTables\n" +
                                 CreateCodesTable("Css codes",
                                                  "click\t1029\nnext\nset\t1062\t*.css\nfinish\n"
                                                  "show\t1067\n") +
                                 "ok\n");
  EXPECT_NE(out.find("line\t1067\t1\t1\tInclude - File: *.css\n"), std::string::npos) << out;
  const std::string table =
      RunShell(ShellQuote(ToolPath("tablecalc")) + " --table 'Css codes' --total " + ShellQuote(kLog))
          .second;
  // The expected count ignores a query string: "/a.css?v=2" counts as a style sheet, "/a.cssx"
  // does not.
  std::istringstream counts(RunShell("zcat " + ShellQuote(kLog) +
                                     " | awk '$7 ~ /\\.css(\\?|$)/ {print $9}' | sort | uniq -c")
                                .second);
  std::string count, code;
  int codes = 0;
  while (counts >> count >> code) {
    EXPECT_NE(table.find(code + "\t" + count + "\t"), std::string::npos) << code << table;
    ++codes;
  }
  // Without any style sheet request the loop above would check nothing and still pass.
  EXPECT_GT(codes, 0);
  // One header line plus one row per code, so a table with rows for other codes fails.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), codes + 1) << table;
}

TEST_F(PageScriptTablesTest, NewTableAppearsInTheNextReportOfTheSample) {
  Run("page\tTables\n" + CreateCodesTable("Codes test") + "ok\n");
  const std::string reports = m_temp.Str() + "report/";
  const auto [status, out] =
      RunShell(ShellQuote(ToolPath("quorvex")) + " Sample -r" + ShellQuote(reports) + " 2>&1");
  ASSERT_EQ(status, 0) << out;
  const std::string page = Read(reports + "index_files/Custom.htm");
  const std::size_t table = page.find("Codes test");
  ASSERT_NE(table, std::string::npos);
  // The search starts at the table's title, so a "200 OK" earlier on the page does not count.
  EXPECT_NE(page.find("200 OK", table), std::string::npos);
}

TEST_F(PageScriptTablesTest, MoveUpPutsTheSecondNewTableFirst) {
  // No select step comes before command 197, so it acts on the line left selected after Second was
  // made.
  Run("page\tTables\n" + CreateCodesTable("First") + CreateCodesTable("Second") +
      "click\t197\n"
      "show\t1348\n"
      "ok\n");
  const std::string list = OptDumpTables();
  ASSERT_NE(list.find("\tSecond\n"), std::string::npos);
  EXPECT_LT(list.find("\tSecond\n"), list.find("\tFirst\n"));
}

TEST_F(PageScriptTablesTest, PredefinedTablesAndEmptyChecks) {
  const auto [status, out] =
      Run("page\tTables\n"
          "select\t1348\tGeneral Statistics > Summary\n"
          "click\t1030\n"
          "click\t1031\n"
          "click\t32788\n"
          "click\t195\n"
          "click\t32790\n"
          "cancel\n");
  // The whole transcript is compared. Five commands are clicked but only four messages appear, so
  // one of them must finish without a message.
  EXPECT_EQ(out,
            "dialog\tOptions\n"
            "message\tTables\tThis table doesn't have properties to edit\n"
            "message\tTables\tThis table is predefined and cannot be deleted\n"
            "message\tTables\tThis table is predefined and cannot be copied\n"
            "message\tQuorvex\tThere are no checked tables\n"
            "closed\tOptions\tcancel\n");
}

TEST_F(PageScriptTablesTest, SavedTablesLoadBackUnchanged) {
  const std::string before = OptDumpTables();
  const std::string file = m_temp.Str() + "tables.cfg";
  // A choose step gives the answer for a file chooser in advance, so it has to come before the
  // click that opens the chooser.
  const auto [status, out] =
      Run("page\tTables\n"
          "choose\t" +
          file +
          "\n"
          "click\t32790\n"
          "choose\t" +
          file +
          "\n"
          "click\t32792\n"
          "ok\n");
  EXPECT_EQ(out.find("message"), std::string::npos) << out;
  // Shows that the file was really written; an unchanged table list alone would also result if
  // neither command did anything.
  EXPECT_NE(Read(file).find("[3FC81B09"), std::string::npos);
  EXPECT_EQ(OptDumpTables(), before);
}

TEST_F(PageScriptTablesTest, ContentsChoicesAreStored) {
  // The first ok closes the dialog that command 1098 opened, the second closes Options and stores
  // the choices.
  const auto [status, out] =
      Run("page\tContents\n"
          "toggle\t1094\tGeneral Statistics > Summary > Summary\n"
          "click\t1098\n"
          "set\t1072\t1\n"
          "toggle\t1271\tHits\n"
          "ok\n"
          "ok\n");
  EXPECT_NE(out.find("message\tQuorvex\tProperties of the report items have been changed\n"),
            std::string::npos)
      << out;
  // Loads the stored settings afresh in the test's own process, so the checks do not rest on the
  // runner's transcript.
  CProgramOptions program(NoDataRootPreparation{});
  program.LoadAll();
  const CReportContents& contents = program.reportContents;
  EXPECT_FALSE(contents.IsItemShown(kSummaryTableId, "Table"));
  int hidden = 0;
  for (const auto& [key, item] : contents.Items()) {
    if (!key.ends_with("_Table")) continue;
    const bool hits = (item.allColumns & kColHits) != 0;
    // Hits must be hidden exactly in the tables that have that column. The kMaskNotSet test comes
    // first because an unset mask is a marker whose bits say nothing about columns.
    EXPECT_EQ(item.HideData != kMaskNotSet && (item.HideData & kColHits) != 0, hits) << key;
    hidden += hits;
  }
  // Keeps the loop from passing on a list with few or no tables that have Hits.
  EXPECT_GT(hidden, 10);
}

}  // namespace
}  // namespace qvx
