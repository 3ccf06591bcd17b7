// Every visible built-in ordinary table over a log: its per-day lists saved into an analysis
// database and loaded back equal the days merged in memory, and written as HTML (with a
// web-server destination that saves raw data, and without) no cell holds a '<', '"' or '&'
// that came from the log.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/OptionsFixture.h"
#include "../common/RecordingReportBuilder.h"
#include "../common/Shell.h"
#include "common/LogVisits.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/lists/CustomTableNode.h"
#include "foundation/options/Options.h"
#include "profile/reports/ReportDest.h"
#include "profile/settings/Profile.h"
#include "tableengine/CustomTableProcessor.h"
#include "tables/CustomReportTable.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

// Paths, queries, referrers, search phrases, agents, user names and hosts holding markup.
constexpr char kHostileLog[] =
    R"(h<b>&"x - u"s [02/Jan/2024:10:00:00 +0000] "GET /a<script>.html?q=<i>&x=\"1\" HTTP/1.1" 200 10 "http://ref.example/<p>?a=1&b=\"2\"" "Agent <b>&\"x\"")"
    "\n"
    R"(10.0.0.1 - us<er>& [02/Jan/2024:10:00:01 +0000] "GET /dir&x/<img>.php HTTP/1.1" 404 10 "https://www.google.com/search?q=%3Cscript%3E+%26+%22q%22" "Mozilla/5.0 <svg onload=1>")"
    "\n"
    R"(10.0.0.2 - - [03/Jan/2024:11:00:00 +0000] "GET /b.html?<x>=&amp;\"y\" HTTP/1.1" 200 10 "http://<evil>&co.example/x" "bot&<script>alert(1)</script>")"
    "\n"
    R"(10.0.0.3 - a&b [03/Jan/2024:12:00:00 +0000] "GET /<c>\"d\".htm HTTP/1.1" 500 10 "-" "x\"y<z")"
    "\n";

// Markup a writer makes itself; what is left after removing it must hold no '<', '"' or '&'.
std::string WithoutWriterMarkup(std::string cell) {
  // Each kind of markup is erased until none is left, before the next kind. "&amp;" goes before
  // "&lt;", so "&amp;lt;" leaves the harmless "lt;", while a bare "<b>" keeps its '<' for the
  // caller to find.
  for (const char* markup : {"<br>", "&nbsp;", "&amp;", "&lt;", "&gt;", "&quot;"}) {
    for (std::size_t at = cell.find(markup); at != std::string::npos; at = cell.find(markup)) {
      cell.erase(at, std::string_view(markup).size());
    }
  }
  return cell;
}

// Shared by the tests here: SetUp picks the tables, Analyze counts a log and saves it at DbPath,
// and a test then opens that database read-only and loads it through processors from Reporter.
// Analyze has to run before a test that opens the database itself.
class CustomTableLog : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    // The second request of the hostile log has a google referrer with its phrase in q, which this
    // definition is there to match.
    ASSERT_TRUE(m_options->searchEngines.ParseLine("Google=google;q"));
    ASSERT_TRUE(LoadBuiltinTableDefinitions(m_definitions, nullptr));
    for (const CCustomReportTable& t : m_definitions) {
      if (t.VisibleByDefault && !t.Hardcoded && t.Enabled && t.iTableType == kTableOrdinary) {
        // Keeps addresses of elements of m_definitions, so that list must not change after this
        // loop.
        m_tables.push_back(&t);
      }
    }
    // The tests loop over m_tables and would pass without checking anything if the filter above
    // let nothing through.
    ASSERT_GT(m_tables.size(), 30u);
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    for (const CCustomReportTable* t : m_tables)
      t->GetDefaultContentsItems(m_profile->reportContents);
  }

  // Counts the log into one analysis processor per table and saves them all.
  void Analyze(const std::string& log) {
    std::vector<std::unique_ptr<CCustomTableProcessor>> processors;
    for (const CCustomReportTable* t : m_tables) {
      // The second argument is false for counting a log; Reporter passes true for loading stored
      // data.
      auto p = std::make_unique<CCustomTableProcessor>(nullptr, false, false);
      p->SetOptions(m_options.get());
      p->SetProfile(m_profile.get());
      p->SetTable(t);
      // Configure comes after the options, profile and table are set, the same order as in
      // Reporter.
      p->Configure();
      processors.push_back(std::move(p));
    }
    // The log is read once and each visit goes to all processors, so the tables count the same
    // visits.
    tools::AnalyzeLogVisits({log}, *m_profile, *m_options, [&](const VisitRecord& visit) {
      for (auto& p : processors) p->ProcessVisit(visit);
    });
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeCreate, nullptr));
    for (auto& p : processors) ASSERT_TRUE(p->SaveData(db)) << p->GetTable()->Title;
    // Closed before the function returns, because the tests open the same path again with a
    // database object of their own.
    ASSERT_TRUE(db.Close());
    // The processors are kept after saving since their day lists are what the loaded data is
    // compared with.
    m_analysis = std::move(processors);
  }

  // Returns a configured processor with nothing loaded yet; the caller goes on with LoadData or
  // BuildReport. It is given the address of the table, which therefore has to outlive it.
  std::unique_ptr<CCustomTableProcessor> Reporter(const CCustomReportTable& table) {
    auto p = std::make_unique<CCustomTableProcessor>(nullptr, true, false);
    p->SetOptions(m_options.get());
    p->SetProfile(m_profile.get());
    p->SetTable(&table);
    p->Configure();
    return p;
  }

  std::string DbPath() const { return m_temp.Str() + "t.db"; }

  std::unique_ptr<COptions> m_options;
  TableDefinitionList m_definitions;
  std::vector<const CCustomReportTable*> m_tables;
  std::unique_ptr<CProfile> m_profile;
  // Declared last and so destroyed first: these processors were given raw pointers to the options,
  // the profile and the tables above.
  std::vector<std::unique_ptr<CCustomTableProcessor>> m_analysis;
};

using Values = std::map<std::string, std::vector<int64_t>>;

// Items by key (grouped: "group 0x01 child") with their stored values; Country keeps the last
// non-zero value, the rest are sums.
void Merge(const CAnalyzerStrList& list, const std::string& prefix, int32_t count, Values& out) {
  for (CAnalyzerStrNode* node = list.Head(); node != nullptr; node = node->next) {
    // Every node in a list passed here has to be a CCustomDataNode, children included, as the cast
    // result is used directly.
    const int64_t* values = dynamic_cast<CCustomDataNode*>(node)->values;
    std::vector<int64_t>& row = out[prefix + node->text];
    row.resize(static_cast<std::size_t>(count));
    // A new row starts with zeros, so days holding {3, 1} and {2, 5} for one key give {5, 6}. All
    // columns are added alike, Country too, which is why the test clears that column before
    // comparing.
    for (int32_t i = 0; i < count; ++i) row[i] += values[i];
    if (auto* grouped = dynamic_cast<CCustomTableGroupedNode*>(node)) {
      // The group's text becomes part of the key, so the same child under two groups stays two
      // rows, and neither collides with a group's own row.
      Merge(grouped->children, prefix + node->text + "\x01", count, out);
    }
  }
}

TEST_F(CustomTableLog, LoadedPeriodEqualsTheMergedDays) {
  Analyze(QVX_TEST_DATA_DIR "/logs/generated-2000.log.gz");
  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr));
  int32_t filled = 0;
  for (std::size_t t = 0; t < m_tables.size(); ++t) {
    // Analyze fills m_analysis in the order of m_tables, so one index serves both.
    const CCustomTableProcessor& analysis = *m_analysis[t];
    const ValueLayout& layout = analysis.GetLayout();
    const int32_t count = ValueCount(layout);
    Values merged;
    for (const auto& [day, list] : analysis.Counter().GetDayLists()) {
      Merge(*list, "", count, merged);
    }
    auto report = Reporter(*m_tables[t]);
    bool damaged = false;
    std::string message;
    // The range runs from second 1 to the largest int32_t, so no day of the log falls outside the
    // period.
    ASSERT_TRUE(report->LoadData(db, 1, 0x7FFFFFFF, damaged, message)) << message;
    Values loaded;
    Merge(report->Counter().GetTotalList(), "", count, loaded);
    // Country is not a sum: compare the rest, and the Country's presence.
    for (Values* v : {&merged, &loaded}) {
      for (auto& [key, row] : *v) {
        if (layout[kSlotCountry].present) row[layout[kSlotCountry].index] = 0;
        // Shares of single days do not add up to the share of the period: 50% on each of two days
        // would sum to 100%.
        if (layout[kSlotPercentOfVisitors].present) row[layout[kSlotPercentOfVisitors].index] = 0;
      }
    }
    // The maps compare keys as well as values, so an item lost or added by the load fails even if
    // its values are all zero.
    EXPECT_EQ(loaded, merged) << m_tables[t]->Title;
    // Two empty tables are equal too; the count checked at the end makes sure enough tables really
    // had rows.
    if (!merged.empty()) ++filled;
  }
  EXPECT_GT(filled, 20);
}

TEST_F(CustomTableLog, HtmlCellsHoldNoRawLogMarkup) {
  m_temp.WriteFile("hostile.log", kHostileLog);
  Analyze(m_temp.Str() + "hostile.log");
  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr));
  int32_t rows = 0;
  for (const bool rawData : {true, false}) {
    // Set on the shared profile before Reporter configures a processor, so each pass sees its own
    // destination settings. The stored data is the same for both passes.
    m_profile->mainReportDest.Dest = CReportDest::kWebServer;
    m_profile->mainReportDest.SaveRawData = rawData;
    for (const CCustomReportTable* table : m_tables) {
      auto report = Reporter(*table);
      tools::CRecordingReportBuilder builder(tools::EscapeMode::kHtml);
      builder.SetProfile(m_profile.get());
      bool damaged = false;
      std::string message;
      constexpr int32_t kJan2 = 19724 * 86400;  // the log's two days
      // Day 19724 is 2024-01-02, and the end, two days later less one second, is the last second
      // of 2024-01-03.
      ASSERT_TRUE(report->BuildReport(db, kJan2, kJan2 + 2 * 86400 - 1, builder, damaged, message))
          << message;
      for (const std::string& line : builder.dump) {
        // Only item rows are checked; other lines of the dump, such as headings and charts, are
        // passed over.
        if (!line.starts_with("row\t") && !line.starts_with("solid\t")) continue;
        ++rows;
        const std::string cells = WithoutWriterMarkup(line);
        EXPECT_EQ(cells.find_first_of("<\"&"), std::string::npos)
            << table->Title << " (raw data " << rawData << "): " << line;
      }
    }
  }
  // Without rows the check above would never run, so a minimum over both passes is required.
  EXPECT_GT(rows, 50);
}

// tablecalc's database mode: --total prints what it prints without a database; the table is
// printed in the dump form with the view-state page and rows; wrong options are refused.
TEST_F(CustomTableLog, TableCalcDatabaseMode) {
  using test::RunShell;
  using test::ShellQuote;
  const std::string log = QVX_TEST_DATA_DIR "/logs/generated-2000.log.gz";
  // Returns the exit status first and the output second. The log is the last argument, after the
  // options given.
  const auto run = [&](const std::string& args) {
    return RunShell("QUORVEX_DATA=" + ShellQuote(DataRoot()) + " " +
                    ShellQuote(test::ToolPath("tablecalc")) + " " + args + " " + ShellQuote(log));
  };
  // Analyze is not called in this test, so nothing has written this database before the first run
  // that names it.
  const std::string db = " --db " + ShellQuote(DbPath());
  const auto [plainStatus, plain] = run("--table 'Status Codes' --total");
  const auto [dbStatus, loaded] = run("--table 'Status Codes' --total" + db);
  EXPECT_EQ(plainStatus, 0);
  EXPECT_EQ(dbStatus, 0);
  EXPECT_EQ(loaded, plain);

  // With 10 rows a page, the 24 hours fill pages 0 to 9, 10 to 19 and 20 to 23. Page 3 therefore
  // starts at 20:00, and 19:00 must be absent.
  const auto [status, dump] = run("--table 'Activity by Hour of Day' --rows 10 --page 3" + db);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(dump.starts_with("chart\tA27244F7-8100-4968-BB57-695B7B42AD2E\tChart\t2\t")) << dump;
  EXPECT_NE(
      dump.find("\ntable\tA27244F7-8100-4968-BB57-695B7B42AD2E\tTable\tActivity Statistics\t"),
      std::string::npos);
  EXPECT_NE(dump.find("\npaging\t3\t3\t24\t10\t"), std::string::npos);
  EXPECT_NE(dump.find("\nrow\t20:00 - 20:59\t"), std::string::npos);
  EXPECT_EQ(dump.find("\nrow\t19:00 - 19:59\t"), std::string::npos);
  EXPECT_NE(dump.find("\nsum\tSubtotal\t"), std::string::npos);
  EXPECT_NE(dump.find("\nsum\tTotal\t"), std::string::npos);
  EXPECT_TRUE(dump.ends_with("\nend\n"));

  EXPECT_EQ(run("--table 'Status Codes' --escape xml" + db).first, 2);
  // The end lies before the start. This is refused with status 1, unlike the unsuitable escape
  // mode above, which gives 2.
  EXPECT_EQ(run("--table 'Status Codes' --period 2024-03-02 2024-03-01" + db).first, 1);
  // February 2024 has 29 days. If the 30th were carried over to 1 March, the period would be a
  // valid single day, so this shows that the date itself is checked.
  EXPECT_EQ(run("--table 'Status Codes' --period 2024-02-30 2024-03-01" + db).first, 1);
}

}  // namespace
}  // namespace qvx
