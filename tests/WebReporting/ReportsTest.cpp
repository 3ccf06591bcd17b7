// Web reports through the library's exports (loaded with dlopen, as a web server does): the
// grammar of the event stream over every listed table, hostile log texts, the period fitting,
// table ids, parameters, filters, the exported files, the report mutex and cancellation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../common/RawRecordFixture.h"
#include "../common/Shell.h"
#include "LoadedLibrary.h"
#include "WebFixture.h"
#include "WebReporting/QvxReport.h"

namespace qvx {
namespace {

constexpr char kSummary[] = "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5";
constexpr char kDailyVisitors[] = "240D67E1-69B1-42D2-AF9B-BF70A03BD3C9";
constexpr char kPages[] = "C27F4A14-1588-48A2-A8C5-402D714BDB63";
constexpr char kTrackedFile[] = "388881C0-DDC1-4711-8B24-31896C3E03C2";
constexpr char kGoal[] = "B5BC5257-4128-453F-90DD-E9ABED8F14BA";
constexpr char kLastHits[] = "600A495C-4FCF-4841-AB15-FC1A6FAFF6F8";
constexpr char kLastVisitors[] = "41B0E628-F09F-46BF-A164-3376BB092571";
constexpr int32_t kMarch1 = 1709251200;  // 2024-03-01 00:00 UTC
constexpr int32_t kDay = 86400;

using Events = std::vector<std::pair<int, std::string>>;
thread_local Events t_events;

void Record(int code, const char* text) { t_events.emplace_back(code, text); }

using test::CancelFn;
using test::Library;
using test::OpenSessionFn;
using test::SessionFn;
using test::TableListFn;
using CreateFn = int (*)(QvxSession, const char*, const char*, int32_t, int32_t, const char*,
                         QvxReportCallback);
using ExportFn = int (*)(QvxSession, const char*, const char*, int32_t, int32_t, const char*,
                         const char*);
using TimeoutFn = int (*)(QvxSession, int);

// The library's exports a test calls, on one session per profile.
class Reports : public test::WebFixtureTest {
 protected:
  void SetUp() override {
    WebFixtureTest::SetUp();
    ASSERT_NE(m_library.handle, nullptr) << dlerror();
  }
  QvxSession Open(const char* profile, const char* key = "k") {
    QvxSession session = nullptr;
    EXPECT_EQ(m_openSession(key, profile, "boss", 0, &session), 0);
    EXPECT_EQ(m_openDatabase(session), 0);
    m_sessions.push_back(session);
    return session;
  }
  void TearDown() override {
    for (QvxSession session : m_sessions) m_closeSession(session);
    WebFixtureTest::TearDown();
  }
  // The events of one CreateReport and its status.
  std::pair<int, Events> Create(QvxSession session, const std::string& id,
                                const char* parameter = nullptr, int32_t start = 0,
                                int32_t end = 2000000000, const char* view = nullptr) {
    t_events.clear();
    const int status = m_create(session, id.c_str(), parameter, start, end, view, &Record);
    return {status, std::exchange(t_events, {})};
  }
  std::vector<std::string> TableIds(QvxSession session) {
    static thread_local std::vector<std::string>* list = nullptr;
    std::vector<std::string> ids;
    list = &ids;
    EXPECT_EQ(m_tableList(session, 0,
                          [](const char* id, const char*, const char*) { list->push_back(id); }),
              0);
    return ids;
  }

  Library m_library;
  OpenSessionFn m_openSession = m_library.Get<OpenSessionFn>("OpenSession");
  SessionFn m_openDatabase = m_library.Get<SessionFn>("OpenDatabase");
  SessionFn m_closeSession = m_library.Get<SessionFn>("CloseSession");
  TableListFn m_tableList = m_library.Get<TableListFn>("GetTableList");
  CreateFn m_create = m_library.Get<CreateFn>("CreateReport");
  ExportFn m_export = m_library.Get<ExportFn>("ExportReport");
  CancelFn m_cancel = m_library.Get<CancelFn>("CancelReports");
  TimeoutFn m_setTimeout = m_library.Get<TimeoutFn>("SetTimeout");
  std::vector<QvxSession> m_sessions;
};

size_t CountTabs(const std::string& text) {
  size_t n = 0;
  for (const char c : text) n += c == '\t';
  return n;
}

// The text without the link markups ("<link " up to the next '>').
std::string WithoutMarkup(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 6, "<link ") == 0) {
      const size_t end = text.find('>', i);
      if (end == std::string::npos) return out + text.substr(i);
      i = end + 1;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// Checks the stream's grammar: the four report events, then table blocks (35, 1, 2, 3, 38, hooks,
// 6 once before the first row other than a solid one, rows of event 3's cell count, 4) and
// chart blocks (35, 11 to 14, 38, 32 to 34, 16 to 21, series 22 to 24 with points 26 to 31, 15,
// with the hooks the processor calls among them), and nothing after the last block. Gives the
// first fault, or "".
std::string GrammarFault(const Events& events) {
  size_t i = 0;
  auto code = [&](size_t at) { return at < events.size() ? events[at].first : -1; };
  auto expect = [&](std::initializer_list<int> codes) {
    for (const int c : codes) {
      if (code(i) != c) return false;
      ++i;
    }
    return true;
  };
  if (!expect({41, 44, 40, 42})) return "report start";
  while (i < events.size()) {
    const size_t block = i;
    if (!expect({35})) return "block start at " + std::to_string(block);
    if (code(i) == 1) {
      if (!expect({1, 2, 3})) return "table head at " + std::to_string(block);
      const size_t columns = std::stoul(events[i - 1].second);
      if (!expect({38})) return "table id at " + std::to_string(block);
      bool widths = false;
      while (code(i) == 36 || code(i) == 37 || code(i) == 39 || code(i) == 43 || code(i) == 5 ||
             code(i) == 6 || (code(i) >= 7 && code(i) <= 10)) {
        const int c = code(i);
        if (c == 6) {
          if (widths || CountTabs(events[i].second) + 1 != columns)
            return "widths at " + std::to_string(i);
          widths = true;
        } else if (c >= 7 && c <= 10) {
          if (!widths) return "row before widths at " + std::to_string(i);
          if (CountTabs(events[i].second) + 1 != columns) return "cells at " + std::to_string(i);
        }
        ++i;
      }
      if (!expect({4})) return "table end at " + std::to_string(i);
    } else {
      if (!expect({11, 12, 13, 14, 38, 32, 33, 34}))
        return "chart head at " + std::to_string(block);
      // The processor's table hooks (the map switch) may come between the chart's calls.
      auto hooks = [&] {
        while (code(i) == 36 || code(i) == 37 || code(i) == 39 || code(i) == 43) ++i;
      };
      hooks();
      if (!expect({16, 17, 18, 19, 20, 21})) return "chart options at " + std::to_string(i);
      hooks();
      while (code(i) == 22) {
        if (!expect({22, 23, 24})) return "series at " + std::to_string(i);
        while (code(i) == 26) {
          if (!expect({26, 27, 28, 29, 30, 31})) return "point at " + std::to_string(i);
        }
      }
      hooks();
      if (!expect({15})) return "chart end at " + std::to_string(i);
    }
  }
  return "";
}

TEST_F(Reports, EveryListedTableKeepsTheGrammarAndHostileTextsStayText) {
  for (const char* profile : {"Site", "Hostile"}) {
    QvxSession session = Open(profile);
    size_t tables = 0;
    std::string cells;  // every cell text of the profile's reports
    for (const std::string& id : TableIds(session)) {
      const auto [status, events] = Create(session, id);
      ASSERT_EQ(status, 0) << profile << " " << id;
      EXPECT_EQ(GrammarFault(events), "") << profile << " " << id;
      for (const auto& [code, text] : events) {
        if ((code >= 5 && code <= 10) || code == 2) {
          EXPECT_EQ(WithoutMarkup(text).find('<'), std::string::npos)
              << profile << " " << id << " " << code << " " << text;
          cells += text + "\n";
        }
      }
      ++tables;
    }
    EXPECT_GT(tables, 30u) << profile;
    if (std::string(profile) == "Hostile") {
      // The hostile texts reached the tables, as text.
      for (const char* shown : {"&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;i&gt;eve&lt;/i&gt;",
                                "&lt;b&gt;Mozilla&lt;/b&gt;", "&lt;link url=&quot;javascript:"}) {
        EXPECT_NE(cells.find(shown), std::string::npos) << shown;
      }
    }
  }
}

TEST_F(Reports, CreationCases) {
  QvxSession site = Open("Site");
  QvxSession hostile = Open("Hostile");
  // The x values of the Daily Visitors chart: the days the report covers.
  auto days = [&](int32_t start, int32_t end) {
    const auto [status, events] = Create(site, kDailyVisitors, nullptr, start, end);
    std::string xs;
    for (const auto& [code, text] : events) {
      if (code == 27) xs += text + " ";
    }
    return std::to_string(status) + " " + xs;
  };
  EXPECT_EQ(days(0, kDay), "0 4.535200E+04 ");                 // before the data
  EXPECT_EQ(days(2100000000, 2100000000), "0 4.535600E+04 ");  // after the data
  EXPECT_EQ(days(kMarch1 + kDay + 43200, kMarch1 + kDay + 43200), "0 4.535300E+04 ");
  // An end at 12:00 covers the whole day (the 14:00 hits of 2 March).
  EXPECT_EQ(Create(site, kSummary, nullptr, kMarch1 + kDay, kMarch1 + kDay + 43200),
            Create(site, kSummary, nullptr, kMarch1 + kDay, kMarch1 + 2 * kDay - 1));

  struct Case {
    const char* name;
    QvxSession session;
    std::string id;
    const char* parameter;
    const char* view;
    int status;
    bool events;
  } cases[] = {
      {"one table", site, kPages, nullptr, nullptr, 0, true},
      {"trailing ';'", site, std::string(kPages) + ";", nullptr, nullptr, 0, true},
      {"';;' inside", site, std::string(kPages) + ";;" + kSummary, nullptr, nullptr, 1, false},
      {"unknown id", site, "NOPE", nullptr, nullptr, 1, false},
      {"unknown id in a set", site, std::string(kPages) + ";NOPE", nullptr, nullptr, 1, false},
      {"blank tracked file", site, kTrackedFile, "  ", nullptr, 2, false},
      {"no tracked file", site, kTrackedFile, nullptr, nullptr, 2, false},
      {"blank goal", site, kGoal, "", nullptr, 2, false},
      {"tracked file", site, kTrackedFile, "/files/setup.zip", nullptr, 0, true},
      {"goal", site, kGoal, "order", nullptr, 0, true},
      {"filter without raw data", hostile, kPages, nullptr,
       "[Filters]\nCount=1\n0Filter=1\n0Mask=/a*\n", 1, false},
      {"view state without filters", hostile, kPages, nullptr,
       "[C27F4A14-1588-48A2-A8C5-402D714BDB63]\nTableItemsPerPage=1\n", 0, true},
  };
  for (const Case& c : cases) {
    const auto [status, events] = Create(c.session, c.id, c.parameter, 0, 2000000000, c.view);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(!events.empty(), c.events) << c.name;
  }
  // A set of one table and the table alone write the same.
  EXPECT_EQ(Create(site, std::string(kPages) + ";"), Create(site, kPages));
  // The tracked file's and the goal's tables name their item.
  for (const auto& [id, item] : {std::pair{kTrackedFile, "/files/setup.zip"}, {kGoal, "Order"}}) {
    const auto [status, events] = Create(site, id, item);
    bool named = false;
    for (const auto& [code, text] : events)
      named |= code == 2 && text.find(item) != std::string::npos;
    EXPECT_TRUE(named) << id;
  }
}

TEST_F(Reports, ExportedFiles) {
  QvxSession site = Open("Site");
  const std::string folder = m_temp.Str();
  const std::string pdf = folder + "report.PDF";
  ASSERT_EQ(m_export(site, kSummary, nullptr, 0, 2000000000, nullptr, pdf.c_str()), 0);
  EXPECT_EQ(test::RunShell("qpdf --check " + test::ShellQuote(pdf) + " >/dev/null").first, 0);
  EXPECT_NE(test::RunShell("pdftotext " + test::ShellQuote(pdf) + " -").second.find("Summary"),
            std::string::npos);
  for (const char* name : {"report.csv", "report.txt"}) {
    const std::string path = folder + name;
    ASSERT_EQ(m_export(site, kPages, nullptr, 0, 2000000000, nullptr, path.c_str()), 0) << name;
    const auto [status, rows] = test::RunShell(
        "python3 -c 'import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline=\"\", "
        "encoding=\"utf-8\"))); print(sum(1 for r in rows if r[1:3] == "
        "[\"http://www.site.example/products.html\", \"3\"]))' " +
        test::ShellQuote(path));
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(rows, "1\n") << name;
  }
  // No file for a report that fails.
  const std::string failed = folder + "failed.csv";
  EXPECT_EQ(m_export(site, "NOPE", nullptr, 0, 2000000000, nullptr, failed.c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(failed));
}

// The PDF renderer is looked for beside the library, not beside the program that loads it.
TEST_F(Reports, PdfRendererBesideTheLibrary) {
  namespace fs = std::filesystem;
  const fs::path built = QVX_QVXREPORT_LIB;
  const fs::path folder = m_temp.Str() + "lib";
  fs::create_directories(folder);
  fs::copy_file(built, folder / "libqvxreport.so");
  for (const bool withRenderer : {false, true}) {
    if (withRenderer)
      fs::copy_file(built.parent_path() / "libplotvane.so", folder / "libplotvane.so");
    // A copy loaded under another name is a library of its own, with its own binding.
    const fs::path copy = folder / (withRenderer ? "libqvxreport-b.so" : "libqvxreport-a.so");
    fs::copy_file(folder / "libqvxreport.so", copy);
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto open = reinterpret_cast<OpenSessionFn>(dlsym(handle, "OpenSession"));
    const auto openDatabase = reinterpret_cast<SessionFn>(dlsym(handle, "OpenDatabase"));
    const auto exportReport = reinterpret_cast<ExportFn>(dlsym(handle, "ExportReport"));
    const auto close = reinterpret_cast<SessionFn>(dlsym(handle, "CloseSession"));
    QvxSession session = nullptr;
    ASSERT_EQ(open("k", "Site", "boss", 0, &session), 0);
    ASSERT_EQ(openDatabase(session), 0);
    const std::string pdf = folder.string() + "/out.pdf";
    EXPECT_EQ(exportReport(session, kSummary, nullptr, 0, 2000000000, nullptr, pdf.c_str()),
              withRenderer ? 0 : 1);
    EXPECT_EQ(fs::exists(pdf), withRenderer);
    close(session);
    dlclose(handle);
  }
}

// A cell as text to compare: link markup replaced by its text, character references resolved,
// the grouping of a number removed.
std::string PlainCell(std::string cell) {
  const size_t link = cell.find("<link ");
  if (link != std::string::npos) {
    const size_t text = cell.find(" text=\"", link);
    const size_t end = text == std::string::npos ? text : cell.find('"', text + 7);
    cell = end == std::string::npos ? "" : cell.substr(text + 7, end - text - 7);
  }
  std::string out;
  for (size_t i = 0; i < cell.size(); ++i) {
    bool replaced = false;
    for (const auto& [entity, c] : {std::pair{"&amp;", '&'},
                                    {"&lt;", '<'},
                                    {"&gt;", '>'},
                                    {"&quot;", '"'},
                                    {"&nbsp;", ' '}}) {
      const std::string_view name(entity);
      if (cell.compare(i, name.size(), name) == 0) {
        out += c;
        i += name.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += cell[i];
  }
  if (out.find_first_not_of("0123456789,") == std::string::npos) std::erase(out, ',');
  return out;
}

bool IsCount(const std::string& cell) {
  return !cell.empty() && cell.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> SplitTabs(const std::string& text) {
  std::vector<std::string> cells;
  size_t begin = 0;
  for (;;) {
    const size_t tab = text.find('\t', begin);
    cells.push_back(text.substr(begin, tab - begin));
    if (tab == std::string::npos) return cells;
    begin = tab + 1;
  }
}

using TableRows = std::vector<std::vector<std::string>>;

// For every shown table, the counts in the data rows of the event stream equal those the
// analysis tool's report dump prints for the same table and period.
TEST_F(Reports, DataRowsCarryTheDumpsCounts) {
  const auto [status, dump] =
      test::RunShell("TZ=UTC QUORVEX_DATA=" + test::ShellQuote(DataRoot()) + " " +
                     test::ShellQuote(std::string(QVX_TOOLS_BIN_DIR) + "/analyze") + " --db " +
                     test::ShellQuote(m_temp.Str() + "dump.db") + " --dump all " +
                     test::ShellQuote(DataRoot() + "Profiles/Site.pfl") + " 2>/dev/null");
  ASSERT_EQ(status, 0);
  // The dump's data rows by table id, each table in order.
  std::map<std::string, std::vector<TableRows>> dumped;
  TableRows* current = nullptr;
  size_t begin = 0;
  while (begin < dump.size()) {
    size_t end = dump.find('\n', begin);
    if (end == std::string::npos) end = dump.size();
    const std::vector<std::string> fields = SplitTabs(dump.substr(begin, end - begin));
    begin = end + 1;
    if (fields[0] == "table" && fields.size() > 1) {
      dumped[fields[1]].emplace_back();
      current = &dumped[fields[1]].back();
    } else if (fields[0] == "chart") {
      current = nullptr;
    } else if (fields[0] == "row" && current != nullptr) {
      current->emplace_back(fields.begin() + 1, fields.end());
    }
  }
  QvxSession site = Open("Site");
  size_t compared = 0;
  for (const std::string& id : TableIds(site)) {
    if (dumped.count(id) == 0) continue;
    const auto [created, events] = Create(site, id);
    ASSERT_EQ(created, 0) << id;
    std::vector<TableRows> tables;
    for (const auto& [code, text] : events) {
      if (code == 1) tables.emplace_back();
      if ((code == 9 || code == 10) && !tables.empty()) {
        std::vector<std::string> cells;
        for (const std::string& cell : SplitTabs(text)) {
          if (!cell.starts_with('\x01')) cells.push_back(PlainCell(cell));
        }
        tables.back().push_back(cells);
      }
    }
    const std::vector<TableRows>& expected = dumped[id];
    ASSERT_EQ(tables.size(), expected.size()) << id;
    for (size_t t = 0; t < tables.size(); ++t) {
      // Rows in order, or by their first cell (a label) where the dump has more: the Summary
      // alone has no Hosts table to give it the unique IPs, which the dump's whole report has.
      std::map<std::string, const std::vector<std::string>*> byKey;
      for (const auto& row : expected[t]) byKey[row.empty() ? "" : row[0]] = &row;
      EXPECT_GE(tables[t].size() + 1, expected[t].size()) << id << " table " << t;
      const bool sameRows = tables[t].size() == expected[t].size();
      for (size_t r = 0; r < tables[t].size(); ++r) {
        const std::vector<std::string>& got = tables[t][r];
        const auto found = byKey.find(got.empty() ? "" : got[0]);
        ASSERT_TRUE(sameRows || found != byKey.end()) << id << " " << got[0];
        const std::vector<std::string>& want = sameRows ? expected[t][r] : *found->second;
        ASSERT_EQ(got.size(), want.size()) << id << " " << got[0];
        for (size_t c = 0; c < got.size(); ++c) {
          // Sizes and times are written in other units than the dump's.
          if (!IsCount(want[c]) || !IsCount(got[c])) continue;
          EXPECT_EQ(got[c], want[c]) << id << " " << got[0] << " cell " << c;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 100u);
}

// Ordinary tables and live tables rebuilt from raw data through the view state's filters: the
// data rows hold what the filters let through and nothing else.
TEST_F(Reports, FiltersNarrowTheRows) {
  QvxSession site = Open("Site");
  const std::string hosts = "9C75DA2B-E31E-4E20-B2C8-14F1D11EF36C";
  struct Case {
    std::string id;
    std::string filters;            // view-state lines of the filter section
    std::vector<std::string> rows;  // a text each data row holds, in order
  } cases[] = {
      {kPages, "0Filter=1\n0Mask=/order.html\n", {"/order.html"}},
      {kPages, "0Filter=1\n0FilterType=1\n0Mask=/order.html\n", {"/products.html", "/"}},
      {hosts, "0Filter=0\n0Mask=10.0.1.4\n", {"10.0.1.4"}},
      // Visits that entered at "/", newest hit first.
      {kLastHits,
       "0Filter=10\n0Mask=/\n",
       {"/order.html", "/", "/files/setup.zip", "/products.html", "/"}},
  };
  for (const Case& c : cases) {
    const std::string view = "[Filters]\nCount=1\n" + c.filters;
    const auto [status, events] = Create(site, c.id, nullptr, 0, 2000000000, view.c_str());
    ASSERT_EQ(status, 0) << c.id << " " << c.filters;
    std::vector<std::string> rows;
    for (const auto& [code, text] : events) {
      if (code == 9 || code == 10) rows.push_back(text);
    }
    ASSERT_EQ(rows.size(), c.rows.size()) << c.id << " " << c.filters;
    for (size_t i = 0; i < rows.size(); ++i) {
      // A page shows as its full address.
      const std::vector<std::string> cells = SplitTabs(rows[i]);
      EXPECT_TRUE(std::any_of(cells.begin(), cells.end(),
                              [&](const std::string& cell) {
                                const std::string shown = PlainCell(cell);
                                return shown == c.rows[i] ||
                                       shown == "http://www.site.example" + c.rows[i];
                              }))
          << c.id << " " << c.filters << " row " << i << ": " << rows[i];
    }
  }
}

// A filter that lets everything through rebuilds the report from the raw data: every table,
// chart and daily chart equals the one the stored results give (the daily chart's lines
// included, which only per-day counts can draw).
TEST_F(Reports, FilterThatKeepsEverythingGivesTheStoredReport) {
  QvxSession site = Open("Site");
  const std::string view = "[Filters]\nCount=1\n0Filter=1\n0FilterType=1\n0Mask=/no-such-page\n";
  std::vector<std::pair<std::string, const char*>> tables = {{kTrackedFile, "/files/setup.zip"},
                                                             {kGoal, "Order"}};
  for (const std::string& id : TableIds(site)) tables.emplace_back(id, nullptr);
  for (const auto& [id, item] : tables) {
    const auto [status, stored] = Create(site, id, item);
    ASSERT_EQ(status, 0) << id;
    const auto [rawStatus, raw] = Create(site, id, item, 0, 2000000000, view.c_str());
    ASSERT_EQ(rawStatus, 0) << id;
    EXPECT_EQ(raw, stored) << id;
  }
}

// What the callbacks of the next tests do.
std::atomic<int> g_seen{0};
CancelFn g_cancelFn = nullptr;
CreateFn g_createFn = nullptr;
QvxSession g_session = nullptr;
std::atomic<int> g_nestedStatus{-1};
std::mutex g_holdLock;
std::condition_variable g_holdChanged;
bool g_holding = false;
bool g_release = false;

std::atomic<int> g_cancelAt{10};

// Cancels the sessions of the key "cancelled" at the g_cancelAt-th event.
void CancelAtEvent(int code, const char* text) {
  Record(code, text);
  if (++g_seen == g_cancelAt) g_cancelFn("cancelled");
}

void CallingBack(int code, const char* text) {
  Record(code, text);
  if (++g_seen == 1) {
    g_nestedStatus = g_createFn(g_session, kSummary, nullptr, 0, 2000000000, nullptr, &Record);
  }
}

void Holding(int code, const char* text) {
  Record(code, text);
  std::unique_lock<std::mutex> lock(g_holdLock);
  if (g_holding || g_release) return;
  g_holding = true;
  g_holdChanged.notify_all();
  g_holdChanged.wait(lock, [] { return g_release; });
}

// Reports rebuilt from raw data: damaged raw data gives 5, and a cancel before the read 9; no
// table begins in either.
TEST_F(Reports, RawDataStatuses) {
  {
    // A hit record of a wrong size appended to Site's raw data.
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(DataRoot() + "LogCache/AnalysisCache/Site.db",
                        CAnalysisDatabase::kModeOpenOrCreate, nullptr));
    ASSERT_TRUE(db.OpenDayWriteStream({kRawDataFolder}, kMarch1));
    const std::string record = test::RawHead(kMarch1, kRawHitTag) + std::string(90, '\0');
    ASSERT_TRUE(db.WriteRawRecord(record.data(), static_cast<uint32_t>(record.size())));
    ASSERT_TRUE(db.CloseStreams());
    ASSERT_TRUE(db.Close());
  }
  const auto tables = [](const Events& events) {
    return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.first == 1; });
  };
  QvxSession site = Open("Site");
  for (const char* id : {kLastHits, kLastVisitors}) {
    const auto [status, events] = Create(site, id);
    EXPECT_EQ(status, QVX_REPORT_DAMAGED_DATABASE) << id;
    EXPECT_EQ(tables(events), 0) << id;
  }
  QvxSession cancelled = Open("Site", "cancelled");
  g_cancelFn = m_cancel;
  g_seen = 0;
  g_cancelAt = 4;  // the last event before the read
  t_events.clear();
  EXPECT_EQ(m_create(cancelled, kLastHits, nullptr, 0, 2000000000, nullptr, &CancelAtEvent),
            QVX_REPORT_CANCELLED);
  EXPECT_EQ(tables(std::exchange(t_events, {})), 0);
  g_cancelAt = 10;
}

TEST_F(Reports, MutexCancelAndReentry) {
  QvxSession first = Open("Site", "first");
  QvxSession second = Open("Site", "second");
  QvxSession exporting = Open("Site", "pdf");
  // While one report holds the mutex, a session with time-out 0 gets 7 and no event.
  std::thread holder(
      [&] { EXPECT_EQ(m_create(first, kSummary, nullptr, 0, 2000000000, nullptr, &Holding), 0); });
  {
    std::unique_lock<std::mutex> lock(g_holdLock);
    g_holdChanged.wait(lock, [] { return g_holding; });
  }
  ASSERT_EQ(m_setTimeout(second, 0), 0);
  EXPECT_EQ(Create(second, kSummary), (std::pair<int, Events>{7, {}}));
  // A PDF export cancelled from another thread while it runs (here: waits for the mutex): 9 and
  // no file.
  const std::string pdf = m_temp.Str() + "stopped.pdf";
  std::atomic<int> exported{-1};
  std::thread exporter([&] {
    exported = m_export(exporting, kSummary, nullptr, 0, 2000000000, nullptr, pdf.c_str());
  });
  EXPECT_EQ(m_cancel("pdf"), 0);
  {
    std::lock_guard<std::mutex> lock(g_holdLock);
    g_release = true;
  }
  g_holdChanged.notify_all();
  holder.join();
  exporter.join();
  EXPECT_EQ(exported.load(), QVX_REPORT_CANCELLED);
  EXPECT_FALSE(std::filesystem::exists(pdf));

  // A callback calling CreateReport gets 7.
  g_createFn = m_create;
  g_session = second;
  g_seen = 0;
  ASSERT_EQ(m_setTimeout(second, 60), 0);
  t_events.clear();
  EXPECT_EQ(m_create(second, kSummary, nullptr, 0, 2000000000, nullptr, &CallingBack), 0);
  EXPECT_EQ(g_nestedStatus.load(), QVX_REPORT_BUSY);

  // CancelReports from the callback at the 10th event: 9, and no table begins after it.
  QvxSession cancelled = Open("Site", "cancelled");
  g_cancelFn = m_cancel;
  g_seen = 0;
  t_events.clear();
  const std::string three = std::string(kSummary) + ";" + kPages + ";" + kDailyVisitors;
  EXPECT_EQ(m_create(cancelled, three.c_str(), nullptr, 0, 2000000000, nullptr, &CancelAtEvent),
            QVX_REPORT_CANCELLED);
  const Events events = std::exchange(t_events, {});
  ASSERT_GE(events.size(), 10u);
  for (size_t i = 10; i < events.size(); ++i) EXPECT_NE(events[i].first, 1) << i;
  // The session stays cancelled.
  EXPECT_EQ(m_openDatabase(cancelled), QVX_REPORT_CANCELLED);
  EXPECT_EQ(Create(cancelled, kSummary).first, QVX_REPORT_CANCELLED);
  QvxSession later = nullptr;
  ASSERT_EQ(m_openSession("cancelled", "Site", "boss", 0, &later), 0);
  m_sessions.push_back(later);
  m_cancel("cancelled");
  EXPECT_EQ(m_openDatabase(later), QVX_REPORT_CANCELLED);
}

}  // namespace
}  // namespace qvx
