// tools/analyze end to end with the real processor list: a generated 200,000-line log analysed
// into stored days, its report dump checked against counts made without the engine (awk, the
// geolookup and classify tools, a separate sessionizer), the same dump with one and eight workers
// and after a re-run, incremental runs, hostile texts in html escaping, and tracked files and
// goals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellPairs;
using test::ShellQuote;

constexpr char kStatusCodes[] = "7F7DF5D7-A51D-48AD-96F4-8CE656F54E34";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
  long long Figure(const std::string& key) const {
    const std::size_t at = err.rfind(key + "=");
    return at == std::string::npos ? -1 : std::atoll(err.c_str() + at + key.size() + 1);
  }
  // The lines of the block (table or chart) of id and item kind: rows as their fields.
  std::vector<std::vector<std::string>> Block(const std::string& kind, const std::string& id,
                                              const std::string& item) const {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(out);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      const std::vector<std::string> f = Fields(line);
      if (f[0] == kind && f.size() > 2 && f[1] == id && f[2] == item) inside = true;
      if (!inside) continue;
      if (f[0] == "end") break;
      lines.push_back(f);
    }
    return lines;
  }
};

// The data root (rule files, custom geolocation ranges) and the generated log, made once.
class AnalyzeEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_temp = new test::TempDir();
    const std::string dir = s_temp->Str();
    fs::create_directories(dir + "data/Config");
    for (const auto& entry : fs::directory_iterator(QVX_SOURCE_DATA_DIR "/Config")) {
      fs::copy_file(entry.path(), dir + "data/Config/" + entry.path().filename().string());
    }
    // No geolocation database, whatever the machine has installed: the countries come from the
    // custom ranges only.
    s_temp->WriteFile("data/Config/Main.cfg",
                      "[GeoIPDatabases]\nGeoIPCityDatabasePath=\nGeoIPOrgDatabasePath=\n"
                      "[CustomGeoIPEntries]\nCount=3\n"
                      "Enabled0=1\nStartIP0=1.0.0.0\nEndIP0=99.255.255.255\nCountry0=US\n"
                      "Enabled1=1\nStartIP1=100.0.0.0\nEndIP1=159.255.255.255\nCountry1=DE\n"
                      "Enabled2=1\nStartIP2=160.0.0.0\nEndIP2=199.255.255.255\nCountry2=FR\n");
    // The log is shared by the test processes: made once under /tmp, renamed into place whole.
    const std::string shared = "/tmp/qvx-test-e2e/";
    fs::create_directories(shared);
    if (!fs::exists(Log())) {
      const std::string part = shared + "part." + std::to_string(getpid());
      s_logMade =
          RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) +
                   " --lines 200000 --seed 11 --truth " + ShellQuote(part + ".json") + " -o " +
                   ShellQuote(part) + " && mv " + ShellQuote(part + ".json") + " " +
                   ShellQuote(Truth()) + " && mv " + ShellQuote(part) + " " + ShellQuote(Log()))
              .first == 0;
    }
    s_logMade = fs::exists(Log()) && fs::exists(Truth());
  }
  static void TearDownTestSuite() {
    delete s_temp;
    s_temp = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_logMade) << "no log made by " << QVX_LOG_GENERATOR; }

  static std::string Dir() { return s_temp->Str(); }
  static std::string Log() { return "/tmp/qvx-test-e2e/access-200000-11.log"; }
  static std::string Truth() { return "/tmp/qvx-test-e2e/access-200000-11.json"; }
  // A profile over logs: spiders as visitors or not, Status Codes shown, extra sections.
  static std::string Profile(const std::string& name, bool spiders, const std::string& logs,
                             const std::string& extra = "") {
    s_temp->WriteFile(name + ".pfl",
                      "[Profile]\nName=" + name +
                          "\n[General]\nCustomAnalysisSettings=1\n"
                          "AnalysisSettings-iCountSpidersAsVisitors=" +
                          (spiders ? "1" : "2") + "\nAnalysisSettings-iHostsReport=1\n" + extra +
                          "[Logs]\nSource=0\nFilePath=" + logs +
                          "\n[Report]\nCustomReportContents=1\n[ReportContents]\nCount=2\n"
                          "Name0=" +
                          kStatusCodes + "_Table\nShow0=1\nName1=" + kStatusCodes +
                          "_Chart\nShow1=1\n");
    return Dir() + name + ".pfl";
  }
  static ToolRun Analyze(const std::string& args) {
    ToolRun run;
    const std::string err = Dir() + "stderr";
    const auto [status, out] =
        RunShell("TZ=UTC QUORVEX_DATA=" + ShellQuote(Dir() + "data") + " " +
                 ShellQuote(test::ToolPath("analyze")) + " " + args + " 2>" + ShellQuote(err));
    run.status = status;
    run.out = out;
    run.err = test::TempDir::ReadFile(err);
    return run;
  }

  static test::TempDir* s_temp;
  static bool s_logMade;
};

test::TempDir* AnalyzeEndToEnd::s_temp = nullptr;
bool AnalyzeEndToEnd::s_logMade = false;

// A cell as a number (thousands as written: plain digits).
long long Number(const std::string& cell) { return std::atoll(cell.c_str()); }

TEST_F(AnalyzeEndToEnd, DumpAgreesWithIndependentCountsAndOnRerun) {
  const std::string q = ShellQuote(Log());
  const std::string pfl = ShellQuote(Profile("p", true, Log()));
  const std::string db = " --db " + ShellQuote(Dir() + "p.db") + " ";
  const ToolRun eight = Analyze(db + "--workers 8 --dump all " + pfl);
  ASSERT_EQ(eight.status, 0) << eight.err;
  EXPECT_EQ(eight.Figure("lines"), 200000);

  // Summary.
  std::map<std::string, long long> summary;
  for (const auto& row : eight.Block("table", "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5", "Table")) {
    if (row[0] == "row") summary[row[1]] = Number(row[2]);
  }
  EXPECT_EQ(summary["Total Hits"], 200000);
  const auto awk = [&](const std::string& program) {
    return ShellPairs("awk '" + program + "' " + q);
  };
  const auto totals =
      awk("{ n++; if ($9 > 399) f++; if ($9 == 304) c++; if ($10 != \"-\") b += $10; ip[$1] = 1 } "
          "END { printf \"failed %d\\ncached %d\\nbytes %.0f\\n\", f, c, b; "
          "for (i in ip) u++; print \"ips\", u }");
  EXPECT_EQ(summary["Failed Requests"], totals.at("failed"));
  EXPECT_EQ(summary["Cached Requests"], totals.at("cached"));
  EXPECT_EQ(summary["Total Bandwidth"], totals.at("bytes"));
  EXPECT_EQ(summary["Total Unique IPs"], totals.at("ips"));

  // Hosts: one row per address, the total of all hits.
  const auto hosts = eight.Block("table", "9C75DA2B-E31E-4E20-B2C8-14F1D11EF36C", "Table");
  bool hostTotal = false;
  for (const auto& row : hosts) {
    if (row[0] == "paging") {
      EXPECT_EQ(Number(row[3]), totals.at("ips"));
    }
    if (row[0] == "sum" && row[2] == "Total") {
      hostTotal = true;
      EXPECT_EQ(Number(row[4]), 200000);
      EXPECT_EQ(Number(row[5]), summary["Total Visitors"]);
    }
  }
  EXPECT_TRUE(hostTotal);

  // Most Popular Pages: successful hits per path (a folder shown with its slash).
  const auto pageHits = awk(
      "$9 < 400 { split($7, p, \"?\"); k = p[1]; n = split(k, s, \"/\"); "
      "if (k !~ /\\/$/ && s[n] !~ /\\./) k = k \"/\"; h[k]++ } END { for (k in h) print k, h[k] }");
  int pages = 0;
  for (const auto& row : eight.Block("table", "C27F4A14-1588-48A2-A8C5-402D714BDB63", "Table")) {
    if (row[0] != "row") continue;
    ++pages;
    EXPECT_EQ(Number(row[3]), pageHits.count(row[2]) ? pageHits.at(row[2]) : -1) << row[2];
  }
  EXPECT_GT(pages, 20);

  // Most Active Countries: hits per country of the custom ranges (IPv6 and the rest Unknown).
  const auto countries = ShellPairs(
      "awk '{print $1}' " + q + " | " + ShellQuote(test::ToolPath("geolookup")) + " --custom " +
      ShellQuote(Dir() + "data/Config/Main.cfg") +
      " 2>/dev/null | awk -F'\\t' '{ n[$1 == \"\" ? \"??\" : $1]++ } END { for (c in n) print c, "
      "n[c] }'");
  const std::map<std::string, std::string> names = {
      {"US", "United States"}, {"DE", "Germany"}, {"FR", "France"}, {"??", "Unknown"}};
  std::map<std::string, long long> expectedCountries;
  for (const auto& [code, hits] : countries) expectedCountries[names.at(code)] = hits;
  std::map<std::string, long long> shownCountries;
  for (const auto& row : eight.Block("table", "E53169DB-B34B-4E8C-94FC-D4CE60FA544F", "Table")) {
    if (row[0] == "row") shownCountries[row[2]] = Number(row[3]);
  }
  EXPECT_EQ(shownCountries, expectedCountries);

  // Status Codes.
  const auto codes = awk("{ n[$9]++ } END { for (c in n) print c, n[c] }");
  std::map<std::string, long long> shownCodes;
  for (const auto& row : eight.Block("table", kStatusCodes, "Table")) {
    if (row[0] == "row") shownCodes[row[2].substr(0, row[2].find(' '))] = Number(row[3]);
  }
  EXPECT_EQ(shownCodes, codes);

  // Most Used Browsers and Daily Visitors against the sessionizer.
  const auto [expectedStatus, expected] = RunShell(
      "python3 " + ShellQuote(QVX_TEST_DATA_DIR "/../engine/analyzer/analyze_expected.py") + " " +
      ShellQuote(test::ToolPath("classify")) + " " + q);
  ASSERT_EQ(expectedStatus, 0);
  std::map<std::string, std::string> wantBrowsers, wantSystems, wantDaily;
  {
    std::istringstream in(expected);
    for (std::string line; std::getline(in, line);) {
      const auto f = Fields(line);
      if (f[0] == "browser") wantBrowsers[f[1]] = f[2] + " " + f[3];
      if (f[0] == "os") wantSystems[f[1]] = f[2] + " " + f[3];
      if (f[0] == "daily") wantDaily[f[1]] = f[2];
      if (f[0] == "sessions" && f[1] == "all") {
        EXPECT_EQ(Number(f[2]), summary["Total Visitors"]);
      }
    }
  }
  std::map<std::string, std::string> shownBrowsers, shownDaily;
  for (const auto& row : eight.Block("table", "C4EFD9CA-055B-453A-AB53-6B06ED95CEE0", "Table")) {
    if (row[0] == "row") shownBrowsers[row[2]] = row[3] + " " + row[5];
  }
  for (const auto& row : eight.Block("chart", "240D67E1-69B1-42D2-AF9B-BF70A03BD3C9", "Chart")) {
    if (row[0] == "point") shownDaily[row[1]] = row[2];
  }
  EXPECT_EQ(shownBrowsers, wantBrowsers);
  EXPECT_EQ(shownDaily, wantDaily);

  // Most Used Operating Systems names systems with their versions as classify does ("iOS 17"),
  // and no table, chart or series shows the version marker of the rule files.
  std::map<std::string, std::string> shownSystems;
  for (const auto& row : eight.Block("table", "B0360E2C-0DCA-46C6-A3FC-3FEFA80C369B", "Table")) {
    if (row[0] == "row") shownSystems[row[2]] = row[3] + " " + row[5];
  }
  EXPECT_EQ(shownSystems, wantSystems);
  for (const char* family : {"iOS ", "Android ", "macOS "}) {
    EXPECT_TRUE(std::any_of(shownSystems.begin(), shownSystems.end(), [&](const auto& row) {
      return row.first.rfind(family, 0) == 0;
    })) << family;
  }
  EXPECT_EQ(eight.out.find("%VersionSep%"), std::string::npos);

  // Total Visitors within 3% of the generator's visits.
  const auto truth = ShellPairs("python3 -c \"import json; t = json.load(open('" + Truth() +
                                "')); print('started', t['visits_started'])\"");
  EXPECT_NEAR(summary["Total Visitors"], truth.at("started"), truth.at("started") * 0.03);

  // A re-run reads nothing and prints the same dump.
  const ToolRun again = Analyze(db + "--workers 8 --dump all " + pfl);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.Figure("lines"), 0);
  EXPECT_EQ(again.Figure("continued"), 1);
  EXPECT_EQ(again.out, eight.out);
}

// One worker (no queue) and eight give the same dump (over a part of the log).
TEST_F(AnalyzeEndToEnd, OneWorkerGivesTheDumpOfEight) {
  const std::string part = Dir() + "part.log";
  ASSERT_EQ(RunShell("head -n 40000 " + ShellQuote(Log()) + " > " + ShellQuote(part)).first, 0);
  const std::string pfl = ShellQuote(Profile("w", true, part));
  const ToolRun eight =
      Analyze(" --db " + ShellQuote(Dir() + "eight.db") + " --workers 8 --dump all " + pfl);
  ASSERT_EQ(eight.status, 0) << eight.err;
  const ToolRun one =
      Analyze(" --db " + ShellQuote(Dir() + "one.db") + " --workers 1 --dump all " + pfl);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, eight.out);
  EXPECT_GT(one.out.size(), 10000u);
}

// Reading ahead (a reading thread and parser threads) hands on what the analysis thread reads
// itself: the same dump and the same database for a plain log, a packed one, and a log continued
// after lines were appended (read from its resume line).
TEST_F(AnalyzeEndToEnd, ReadingAheadGivesTheDumpAndDatabaseOfTheAnalysisThread) {
  const std::string plain = Dir() + "ahead.log";
  ASSERT_EQ(RunShell("head -n 12000 " + ShellQuote(Log()) + " > " + ShellQuote(plain) +
                     " && gzip -kf " + ShellQuote(plain))
                .first,
            0);
  const std::string grown = Dir() + "grown.log";
  // One analysis into a fresh database; a growing log first has its first half analysed.
  const auto analyze = [&](const std::string& log, int parsers, bool growing) {
    const std::string db = Dir() + "ahead" + std::to_string(parsers) + ".db";
    fs::remove(db);
    const std::string args = " --db " + ShellQuote(db) + " --workers 8 --parse-threads " +
                             std::to_string(parsers) + " --dump all " +
                             ShellQuote(Profile("ahead", true, log));
    if (growing) {
      // The log's state holds its modification time: the same times give the same database.
      RunShell("head -n 6000 " + ShellQuote(plain) + " > " + ShellQuote(log) +
               " && touch -d '2024-05-01 10:00' " + ShellQuote(log));
      const ToolRun half = Analyze(args);
      EXPECT_EQ(half.status, 0) << half.err;
      RunShell("tail -n +6001 " + ShellQuote(plain) + " >> " + ShellQuote(log) +
               " && touch -d '2024-05-02 10:00' " + ShellQuote(log));
    }
    const ToolRun run = Analyze(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Figure("lines"), growing ? 6000 : 12000);
    return std::pair(run.out, test::TempDir::ReadFile(db));
  };
  for (const auto& [log, growing] :
       {std::pair(plain, false), std::pair(plain + ".gz", false), std::pair(grown, true)}) {
    SCOPED_TRACE(log);
    const auto serial = analyze(log, 0, growing);
    const auto ahead = analyze(log, 3, growing);
    EXPECT_GT(serial.first.size(), 10000u);
    EXPECT_TRUE(ahead.first == serial.first) << "the dumps differ";
    EXPECT_TRUE(ahead.second == serial.second) << "the databases differ";
  }
}

// The log split into two files and into hourly files gives the figures of the whole log, with
// one worker and with eight: a visit runs on from one file into the next. A run killed between
// two hourly files after intermediate saves, then a normal run, gives them too.
TEST_F(AnalyzeEndToEnd, SplitLogsGiveTheFiguresOfTheWholeLog) {
  const std::string split = Dir() + "split/";
  fs::create_directories(split + "hourly");
  // The log spans one month, so the hourly files' names sort in time order.
  ASSERT_EQ(RunShell("cd " + ShellQuote(split) + " && head -n 100000 " + ShellQuote(Log()) +
                     " > a.log && tail -n +100001 " + ShellQuote(Log()) +
                     " > b.log && awk '{ split($4, t, /[[\\/:]/); "
                     "f = \"hourly/\" t[4] \"-\" t[3] \"-\" t[2] \"-\" t[5] \".log\"; "
                     "if (f != last) { if (last != \"\") close(last); last = f } print > f }' " +
                     ShellQuote(Log()))
                .first,
            0);
  const auto figures = [](const ToolRun& run) {
    const std::size_t at = run.out.rfind("total\t");
    return (at == std::string::npos ? std::string() : run.out.substr(at)) +
           " visits=" + std::to_string(run.Figure("visits"));
  };
  const auto analyze = [&](const std::string& args, const std::string& logs) {
    return Analyze(" --db " + ShellQuote(split + "t.db") + " --totals " + args + " " +
                   ShellQuote(Profile("split", true, logs)));
  };
  const ToolRun one = analyze("--workers 8", Log());
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_NE(one.out.find("total\t200000\t"), std::string::npos) << one.out;
  const std::string whole = figures(one);
  for (const std::string workers : {"--workers 1", "--workers 8"}) {
    SCOPED_TRACE(workers);
    for (const std::string logs : {"?.log", "hourly/*.log"}) {
      fs::remove(split + "t.db");
      const ToolRun parts = analyze(workers, split + logs);
      ASSERT_EQ(parts.status, 0) << logs << parts.err;
      EXPECT_EQ(figures(parts), whole) << logs;
    }
  }

  // Two days of hourly files, then the stop as the next file opens.
  const auto [status, lines] = RunShell(
      "cd " + ShellQuote(split) + " && LC_ALL=C ls hourly/*.log | head -n 48 | xargs cat | wc -l");
  ASSERT_EQ(status, 0);
  fs::remove(split + "t.db");
  const ToolRun cut = analyze("--workers 8 --flush-bytes 1 --kill --stop-after " +
                                  std::to_string(std::atoll(lines.c_str())),
                              split + "hourly/*.log");
  EXPECT_NE(cut.status, 0);
  EXPECT_TRUE(fs::exists(split + "t.db")) << "no intermediate save";
  const ToolRun rest = analyze("--workers 8", split + "hourly/*.log");
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(figures(rest), whole);
}

// Without spiders as visitors the visitors are the sessions that hold a human hit.
TEST_F(AnalyzeEndToEnd, SpidersLeftOutOfTheVisitors) {
  const auto [expectedStatus, expected] = RunShell(
      "python3 " + ShellQuote(QVX_TEST_DATA_DIR "/../engine/analyzer/analyze_expected.py") + " " +
      ShellQuote(test::ToolPath("classify")) + " " + ShellQuote(Log()) +
      " | awk -F'\t' '$1 == \"sessions\" && $2 == \"human\" {print $3}'");
  ASSERT_EQ(expectedStatus, 0);
  const auto truth = ShellPairs("python3 -c \"import json; t = json.load(open('" + Truth() +
                                "')); print('human', t['visits_human'])\"");
  const ToolRun people = Analyze(" --db " + ShellQuote(Dir() + "people.db") + " --dump Summary " +
                                 ShellQuote(Profile("people", false, Log())));
  ASSERT_EQ(people.status, 0) << people.err;
  long long visitors = -1;
  for (const auto& row : people.Block("table", "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5", "Table")) {
    if (row[0] == "row" && row[1] == "Total Visitors") visitors = Number(row[2]);
  }
  EXPECT_EQ(visitors, std::atoll(expected.c_str()));
  EXPECT_NEAR(visitors, truth.at("human"), truth.at("human") * 0.03);
}

// The log in two halves (the second appended before a second run) gives the figures of one run;
// a changed setting starts over.
TEST_F(AnalyzeEndToEnd, IncrementalRunsGiveTheFiguresOfOneRun) {
  const std::string part = Dir() + "part.log";
  ASSERT_EQ(RunShell("head -n 10000 " + ShellQuote(Log()) + " > " + ShellQuote(part)).first, 0);
  const std::string pfl = ShellQuote(Profile("inc", true, part));
  const std::string db = " --db " + ShellQuote(Dir() + "inc.db") + " ";
  const ToolRun first = Analyze(db + "--totals --dump '" + std::string(kStatusCodes) + "' " + pfl);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(
      RunShell("sed -n '10001,20000p' " + ShellQuote(Log()) + " >> " + ShellQuote(part)).first, 0);
  const ToolRun second = Analyze(db + "--totals --dump '" + std::string(kStatusCodes) + "' " + pfl);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.Figure("lines"), 10000);
  EXPECT_EQ(second.Figure("continued"), 1);
  const ToolRun whole = Analyze(" --db " + ShellQuote(Dir() + "whole.db") + " --totals --dump '" +
                                std::string(kStatusCodes) + "' " + pfl);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto hitsAndBytes = [](const ToolRun& run) {
    const std::size_t at = run.out.find("total\t");
    const auto f = Fields(run.out.substr(at, run.out.find('\n', at) - at));
    return f[1] + " " + f[3];
  };
  EXPECT_EQ(hitsAndBytes(second), hitsAndBytes(whole));
  const auto codes = [](const ToolRun& run) { return run.Block("table", kStatusCodes, "Table"); };
  EXPECT_EQ(codes(second), codes(whole));
  EXPECT_NE(codes(first), codes(whole));

  const ToolRun changed = Analyze(db + " " + ShellQuote(Profile("inc", false, part)));
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(changed.Figure("continued"), 0);
  EXPECT_EQ(changed.Figure("lines"), 20000);
}

// Hostile texts in every field of a log: with html escaping no raw markup reaches the dump; wrong
// dump requests are refused.
TEST_F(AnalyzeEndToEnd, HostileTextsAreEscapedAndBadRequestsRefused) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    char line[1024];
    std::snprintf(line, sizeof line,
                  "10.0.0.%d - <script>u%d</script> [01/Mar/2024:10:%02d:00 +0000] \"GET "
                  "/<script>alert(%d)</script>.html?q=<script>&x=\\\"y HTTP/1.1\" %d 100 "
                  "\"http://www.google.com/search?q=<script>evil</script>\" "
                  "\"Mozilla/5.0 <script>bot</script> \\\"&amp;\"\n",
                  i % 7, i, i, i, i % 3 == 0 ? 404 : 200);
    text += line;
  }
  s_temp->WriteFile("hostile.log", text);
  const std::string pfl = ShellQuote(Profile("hostile", true, Dir() + "hostile.log"));
  const ToolRun run =
      Analyze(" --db " + ShellQuote(Dir() + "hostile.db") + " --dump all --escape html " + pfl);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(run.Figure("hits"), 0);
  EXPECT_NE(run.out.find("&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(run.out.find("<script"), std::string::npos);

  const std::string db = " --db " + ShellQuote(Dir() + "hostile.db") + " ";
  EXPECT_EQ(Analyze(db + "--dump 'No Such Table' " + pfl).status, 2);
  EXPECT_EQ(Analyze(db + "--dump all --period 2024-03-05 2024-03-01 " + pfl).status, 2);
  EXPECT_EQ(Analyze(db + "--dump all --escape xml " + pfl).status, 2);
  EXPECT_EQ(Analyze(db + "--period 2024-03-01 2024-03-02 " + pfl).status, 2);
}

// Two tracked files and three goals (two differing only in case): each file's and goal's tables
// under a section of its own, files in byte order, the goals once.
TEST_F(AnalyzeEndToEnd, TrackedFilesAndGoalsGetTablesOfTheirOwn) {
  const std::string extra =
      "PaidSearchAndGoals=1\n[ConversionGoals]\nCount=3\n"
      "Name0=Cart\nFileMask0=/cart/*\nName1=cART\nFileMask1=/cart/*\n"
      "Name2=Contact\nFileMask2=/contact/*\n"
      "[Tracking]\nCount=2\nFile0=/contact/\nFile1=/about/\n";
  const std::string part = Dir() + "goals.log";
  ASSERT_EQ(RunShell("head -n 20000 " + ShellQuote(Log()) + " > " + ShellQuote(part)).first, 0);
  const std::string pfl = ShellQuote(Profile("goals", true, part, extra));
  const ToolRun run = Analyze(" --db " + ShellQuote(Dir() + "goals.db") + " --dump all " + pfl);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> trackedSections;
  std::vector<std::string> goalSections;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    const auto f = Fields(line);
    if (f[0] != "table" || f.size() < 6) continue;
    if (f[1] == "1BD5CBF3-4C59-4D74-B7B6-1012CCFF0975") trackedSections.push_back(f[4]);
    if (f[1] == "55FB12CB-D166-40A3-B581-956B934BA73F") goalSections.push_back(f[4]);
  }
  EXPECT_EQ(trackedSections, (std::vector<std::string>{"/about/", "/contact/"}));
  EXPECT_EQ(goalSections, (std::vector<std::string>{"Cart", "Contact"}));
}

}  // namespace
}  // namespace qvx
