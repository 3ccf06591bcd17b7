// What a session lists in the report language: the filter text (golden for English, evaluated
// by node, safe with hostile translations), the report tables, and the date format and
// translation lookups that need no session.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../common/Shell.h"
#include "WebFixture.h"
#include "WebReporting/ReportingSession.h"
#include "WebReporting/SessionDatabase.h"
#include "WebReporting/SessionLists.h"
#include "WebReporting/WebDataFolder.h"
#include "WebReporting/WebTranslation.h"
#include "tables/CustomReportTable.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

// Tests write Main.cfg and the .lng files first, call LoadTranslation, and then open a session and
// list from it. The lookups use the table that call left in the process, so editing the files
// alone does not change the language.
class SessionLists : public test::WebFixtureTest {
 protected:
  void TearDown() override {
    // The translation table belongs to the process: leave none behind.
    m_temp.WriteFile("data/Config/Main.cfg", "");
    // Rereads the emptied Main.cfg, so it comes before the base TearDown, while the data folder is
    // still in place.
    LoadTranslation();
    test::WebFixtureTest::TearDown();
  }
  std::unique_ptr<CReportingSession> Opened(const std::string& id) const {
    auto session = std::make_unique<CReportingSession>("key", id);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile
    // in a function that returns one. On failure the session still comes back and the calling test
    // goes on.
    EXPECT_EQ(OpenSessionDatabase(*session), 0);
    return session;
  }
  // What node prints for the text: one line of facts.
  std::string Evaluate(const std::string& text) const {
    m_temp.WriteFile("filters.js", text);
    // Under node -e the first extra argument is argv[1]. The facts are the number of filters,
    // their ids in order, the count of values of id 19, whether WV stands before WI (the reverse
    // of code order), whether a name with an apostrophe survived in id 17, the last value there,
    // and the first filter's name.
    const std::string script =
        "const a = eval(require('fs').readFileSync(process.argv[1], 'utf8'));"
        "const s = a.find(o => o.id === 19).values.map(v => v.value);"
        "const c = a.find(o => o.id === 17).values;"
        "console.log([a.length, a.map(o => o.id).join(','), s.length,"
        " s.indexOf('WV') < s.indexOf('WI'), c.some(v => v.name === \"Cote d'Ivoire\"),"
        " c[c.length - 1].value, a[0].name].join(' '))";
    return test::RunShell("node -e " + test::ShellQuote(script) + " " +
                          test::ShellQuote(m_temp.Str() + "filters.js"))
        .second;
  }
};

// The 22 ids in list order, which is not numeric order. Both filter tests expect this same string:
// a translation may change names, but not the ids or their order.
constexpr char kIds[] = "1,0,2,3,13,4,5,25,15,22,17,19,20,21,14,12,28,10,11,9,23,24";

TEST_F(SessionLists, FilterTextInEnglish) {
  auto session = Opened("Shop");
  const std::string text = BuildFilterDefinitions(*session);
  const std::string golden = std::string(QVX_WEBREPORTING_TESTS_DIR) + "/golden/filters-en.txt";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read back. With the variable set the text is compared with itself, and the node check is what
  // still tests it.
  if (std::getenv("QVX_UPDATE_GOLDENS") != nullptr) std::ofstream(golden) << text;
  EXPECT_EQ(text, test::TempDir::ReadFile(golden));
  EXPECT_EQ(Evaluate(text), std::string("22 ") + kIds + " 51 true true %Empty% File\n");
}

TEST_F(SessionLists, FilterTextWithHostileTranslations) {
  m_temp.WriteFile("data/Config/Main.cfg", "[ReportFormat]\nReportLanguage=Hostile\n");
  m_temp.WriteFile("data/Languages/Hostile.lng",
                   "[Dynamic HTML Report]\n\"File\" = \"It's a \\ back\rslash</script>\"\n"
                   "\"Example\" = \"</SCRIPT>'\"\n[Report]\n\"Unknown\" = \"Un'known\"\n");
  ASSERT_TRUE(LoadTranslation());
  auto session = Opened("Shop");
  const std::string text = BuildFilterDefinitions(*session);
  // A browser ends a script element at its end tag, in upper or lower case, even inside a string
  // literal, so the text must not hold one. The value node reads back must still be the whole
  // translation, with its quote, backslash, CR and tag.
  EXPECT_EQ(text.find("</script"), std::string::npos);
  EXPECT_EQ(text.find("</SCRIPT"), std::string::npos);
  EXPECT_EQ(Evaluate(text),
            std::string("22 ") + kIds + " 51 true true %Empty% It's a \\ back\rslash</script>\n");
  EXPECT_EQ(LookupTranslationByText("Report", "Unknown"), "Un'known");
  // A quoted name in the language file is found by text, an unquoted one by key, and the other
  // lookup gives an empty string. Title in the next test is the opposite case.
  EXPECT_EQ(LookupTranslationByKey("Report", "Unknown"), "");
}

TEST_F(SessionLists, TranslationFollowsTheOptions) {
  m_temp.WriteFile("data/Languages/Deutsch.lng", "[Report]\n\"Hits\" = \"Zugriffe\"\nTitle=T\n");
  m_temp.WriteFile("data/Languages/Other.lng", "[Report]\n\"Hits\" = \"Treffer\"\n");
  // DynamicReportLanguage in [WebServer] wins over ReportLanguage. English loads no table, and
  // neither does a language without a .lng file: the call returns false and the lookup is empty.
  // The last case also shows that Treffer from the one before it is gone.
  struct Case {
    const char* mainCfg;
    bool loaded;
    const char* hits;
  } cases[] = {
      {"[ReportFormat]\nReportLanguage=English\n", false, ""},
      {"[ReportFormat]\nReportLanguage=Deutsch\n", true, "Zugriffe"},
      {"[ReportFormat]\nReportLanguage=Deutsch\n[WebServer]\nDynamicReportLanguage=Other\n", true,
       "Treffer"},
      {"[ReportFormat]\nReportLanguage=Missing\n", false, ""},
  };
  int edit = 0;
  for (const Case& c : cases) {
    // Each edit at a later second, as edits by hand come: the file's stamp tells them apart.
    const auto path = m_temp.WriteFile("data/Config/Main.cfg", c.mainCfg);
    // The offsets are 10, 20, 30 and 40 seconds on top of the fresh write time; the 100 after the
    // loop lies beyond them.
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::seconds(++edit * 10));
    EXPECT_EQ(LoadTranslation(), c.loaded) << c.mainCfg;
    EXPECT_EQ(LookupTranslationByText("Report", "Hits"), c.hits) << c.mainCfg;
  }
  const auto path =
      m_temp.WriteFile("data/Config/Main.cfg", "[ReportFormat]\nReportLanguage=Deutsch\n");
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(100));
  ASSERT_TRUE(LoadTranslation());
  EXPECT_EQ(LookupTranslationByKey("Report", "Title"), "T");
  EXPECT_EQ(LookupTranslationByText("Report", "Title"), "");
  EXPECT_TRUE(LoadTranslation());  // unchanged: the same answer
}

TEST_F(SessionLists, DateFormatAndWebOptions) {
  struct Case {
    const char* general;
    const char* format;
    int32_t firstDay;
  } cases[] = {
      {"", "", 0},
      {"SystemDateFormat=0\nDateFormat= dd.MM.yyyy \nFirstDayOfWeek=1\n", "dd.MM.yyyy", 1},
      {"SystemDateFormat=1\nDateFormat=dd.MM.yyyy\n", "", 0},
      {"SystemDateFormat=x\nDateFormat=d/M\n", "d/M", 0},  // no digits reads as 0
  };
  for (const Case& c : cases) {
    m_temp.WriteFile("data/Config/Main.cfg", std::string("[General]\n") + c.general);
    // Start values that no case expects, so an output left unwritten fails the comparison, even
    // with an empty [General] section.
    std::string format = "unset";
    int32_t firstDay = -1;
    ReadReportDateFormat(format, firstDay);
    EXPECT_EQ(format, c.format) << c.general;
    EXPECT_EQ(firstDay, c.firstDay) << c.general;
  }
  m_temp.WriteFile("data/Config/Main.cfg",
                   "[LogCache]\nLogCacheDir=\n[WebServer]\n DynamicReportChartMode = abc\n"
                   "[Web Server]\nDynamicReportViewStyle=7\n");
  COptions options{NoDataRootPreparation{}};
  ReloadWebOptions(options);
  // An empty LogCacheDir falls back to LogCache under the data root. Below, abc has no digits and
  // reads as 0, and the date range, which the file does not set, comes out as 1.
  EXPECT_EQ(options.LogCacheDir, DataRoot() + "LogCache/");
  EXPECT_EQ(options.DynamicReportChartMode, 0);
  EXPECT_EQ(options.DynamicReportViewStyle, 1);  // a header with inner blanks must match exactly
  EXPECT_EQ(options.DynamicReportDefaultDateRange, 1);
}

TEST_F(SessionLists, TableListInTheReportLanguage) {
  m_temp.WriteFile("data/Config/Main.cfg", "[ReportFormat]\nReportLanguage=Deutsch\n");
  m_temp.WriteFile("data/Languages/Deutsch.lng",
                   "[Report]\n\"Dashboard\" = \"Armaturen\"\n\"Log Details\" = \"Protokoll\"\n"
                   "\"Hits\" = \"Zugriffe\"\n\"Visitors\" = \"Besucher\"\n");
  ASSERT_TRUE(LoadTranslation());
  auto session = Opened("Shop");
  std::vector<std::string> lines;
  ListSessionTables(*session, 0,
                    [&](const std::string& id, const std::string& group, const std::string& title) {
                      lines.push_back(id + " " + group + " " + title);
                    });
  // The checks below need the first line and the last two. A line is id, group and title; the
  // dashboard has the same word for both texts.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), std::string(kDashboardTableId) + " Armaturen Armaturen");
  EXPECT_EQ(lines[lines.size() - 2], std::string(kLastHitsTableId) + " Protokoll Zugriffe");
  EXPECT_EQ(lines.back(), std::string(kLastVisitorsTableId) + " Protokoll Besucher");
}

TEST_F(SessionLists, TrackedFilesAndUntranslatedTitles) {
  m_temp.WriteFile("data/Config/Main.cfg", "[ReportFormat]\nReportLanguage=Deutsch\n");
  m_temp.WriteFile("data/Languages/Deutsch.lng",
                   "[Report]\n\"Tracked Files\" = \"Verfolgt\"\n\"Hits\" = \"Zugriffe\"\n"
                   "\"Visitors\" = \"Besucher\"\n");
  ASSERT_TRUE(LoadTranslation());
  auto session = Opened("Shop");
  // The cases change the session's own options and profile. ListSessionTables picks the changes up
  // on its next call, so one opened session serves all four.
  CSessionData& data = *session->data;
  CCustomReportTable* summary = nullptr;
  for (CCustomReportTable& table : data.options->tableDefinitions.tables) {
    if (table.Id == "240D67E1-69B1-42D2-AF9B-BF70A03BD3C9") summary = &table;  // Daily Visitors
  }
  ASSERT_NE(summary, nullptr);
  summary->Title = "Hits";
  summary->Category = "Visitors";
  struct Case {
    std::vector<bool> trackedEnabled;
    bool translate;
    bool trackedGroup;
    const char* summaryLine;
  } cases[] = {
      {{}, true, false, "Besucher Zugriffe"},
      {{false}, true, false, "Besucher Zugriffe"},
      {{false, true}, true, true, "Besucher Zugriffe"},
      {{true}, false, true, "Visitors Hits"},  // without Translate the texts stay as written
  };
  for (const Case& c : cases) {
    data.profile->trackedFiles.clear();
    for (const bool enabled : c.trackedEnabled) {
      data.profile->trackedFiles.push_back({enabled, "/order.htm"});
    }
    summary->Translate = c.translate;
    bool trackedGroup = false;
    std::string summaryLine;
    ASSERT_EQ(ListSessionTables(
                  *session, 0,
                  [&](const std::string& id, const std::string& group, const std::string& title) {
                    // Stays true once a table of the group has come by. One enabled file brings
                    // the group, a disabled one alone does not. The group is translated even in
                    // the last case, as Translate is cleared on the summary table alone.
                    trackedGroup |= group == "Verfolgt";
                    if (id == summary->Id) summaryLine = group + " " + title;
                  }),
              0);
    EXPECT_EQ(trackedGroup, c.trackedGroup) << c.trackedEnabled.size();
    EXPECT_EQ(summaryLine, c.summaryLine) << c.trackedEnabled.size();
  }
}

TEST_F(SessionLists, TableList) {
  auto session = Opened("Shop");
  std::vector<std::string> ids;
  std::vector<std::string> groups;
  ASSERT_EQ(
      ListSessionTables(*session, 0,
                        [&](const std::string& id, const std::string& group, const std::string&) {
                          ids.push_back(id);
                          groups.push_back(group);
                        }),
      0);
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ(ids.front(), kDashboardTableId);
  EXPECT_EQ(ids[ids.size() - 2], kLastHitsTableId);
  EXPECT_EQ(ids.back(), kLastVisitorsTableId);
  for (const std::string& group : groups) {
    EXPECT_NE(group, "Tracked Files");  // the profile tracks no file
    EXPECT_NE(group, "Goals");
  }
  // Dashboard candidates: ordinary tables without group data; a hidden one only with an
  // activity chart or ChartType 1.
  const TableDefinitionList& tables = session->data->options->tableDefinitions.tables;
  const CProfile& profile = *session->data->profile;
  const CCustomReportTable* summary = nullptr;
  for (const CCustomReportTable& table : tables) {
    if (table.Id == "240D67E1-69B1-42D2-AF9B-BF70A03BD3C9") summary = &table;  // Daily Visitors
  }
  ASSERT_NE(summary, nullptr);
  // The unchanged table qualifies, so each false below comes from the change made in that case.
  ASSERT_TRUE(IsDashboardTable(*summary, profile));
  // For a hidden table with a chart, MainData decides: by date it qualifies, with 0 it does not,
  // unless ChartType is 1.
  struct Case {
    void (*change)(CCustomReportTable&);
    bool dashboard;
  } cases[] = {
      {[](CCustomReportTable& t) { t.GroupData = 1; }, false},
      {[](CCustomReportTable& t) { t.iTableType = 1; }, false},
      {[](CCustomReportTable& t) { t.HideTable = true, t.Chart = false; }, false},
      {[](CCustomReportTable& t) { t.HideTable = true, t.Chart = true; }, true},  // by date
      {[](CCustomReportTable& t) { t.HideTable = true, t.Chart = true, t.MainData = 0; }, false},
      {[](CCustomReportTable& t) {
         t.HideTable = true, t.Chart = true, t.MainData = 0, t.ChartType = 1;
       },
       true},
      {[](CCustomReportTable& t) { t.Id = "not-in-the-report-contents"; }, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A fresh copy per case keeps one change from carrying into the next and leaves the session's
    // own table as it was.
    CCustomReportTable changed = *summary;
    cases[i].change(changed);
    EXPECT_EQ(IsDashboardTable(changed, profile), cases[i].dashboard) << i;
  }

  // Without a snapshot: 1; cancelled: 9.
  CReportingSession fresh("key", "Shop");
  EXPECT_EQ(ListSessionTables(fresh, 0, [](auto&, auto&, auto&) {}), 1);
  // Comes last, because from here on the session answers 9 although its database was opened. The
  // session above that was not opened gives 1.
  session->Cancel();
  EXPECT_EQ(ListSessionTables(*session, 0, [](auto&, auto&, auto&) {}), 9);
}

}  // namespace
}  // namespace qvx
