// tools/analyze over fixture folders: first runs, re-runs, appended logs, settings that make a
// run start over, interrupted runs, failed saves and the log edge cases of the single-log loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/FileSizeLimit.h"
#include "../../common/Shell.h"
#include "../../common/TempDir.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

// NCSA combined lines from 20 clients, one every 37 seconds from the day's midnight (days
// counted from 2024-03-27), each of its own size.
std::string LogLines(int count, int seed, int day = 0) {
  static const char* const kMonths[] = {"Mar", "Apr", "May", "Jun"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    const long t = static_cast<long>(day) * 86400 + static_cast<long>(i) * 37 + seed;
    const long dayOfRun = 26 + t / 86400;  // 0-based day of March 2024
    const int month = dayOfRun < 31 ? 0 : dayOfRun < 61 ? 1 : dayOfRun < 92 ? 2 : 3;
    const long dayOfMonth = dayOfRun - (month == 0 ? 0 : month == 1 ? 31 : month == 2 ? 61 : 92);
    char line[256];
    std::snprintf(line, sizeof line,
                  "10.0.%d.%d - - [%02ld/%s/2024:%02ld:%02ld:%02ld +0000] \"GET /p%d.html "
                  "HTTP/1.1\" 200 %d \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n",
                  seed % 7, (i * 13 + seed) % 20, dayOfMonth + 1, kMonths[month], t % 86400 / 3600,
                  t % 3600 / 60, t % 60, i % 9, (i * 7919 + seed * 31) % 50000);
    text += line;
  }
  return text;
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, long long> figures;  // the last line of standard error

  long long operator[](const std::string& key) const {
    const auto it = figures.find(key);
    return it == figures.end() ? -1 : it->second;
  }
  std::string Total() const {
    const std::size_t at = out.rfind("total\t");
    return at == std::string::npos ? std::string() : out.substr(at);
  }
  std::string LastErrorLine() const {
    std::string text = err;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  }
};

class AnalyzeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_temp.Str() + "data");
    fs::create_directories(Logs());
  }

  std::string Logs() const { return m_temp.Str() + "logs/"; }
  std::string Pfl() const { return m_temp.Str() + "t.pfl"; }
  std::string Env() const {
    return "TZ=UTC QUORVEX_DATA=" + ShellQuote(m_temp.Str() + "data") + " ";
  }
  void WriteProfile(const std::string& extra, const std::string& paths) const {
    m_temp.WriteFile("t.pfl",
                     "[Profile]\nName=T\n[Logs]\nSource=0\nFilePath=" + paths + "\n" + extra);
  }
  void Append(const std::string& path, const std::string& text) const {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
  }

  ToolRun Analyze(const std::string& args) const {
    ToolRun run;
    const std::string err = m_temp.Str() + "stderr";
    const auto [status, out] = test::RunShell(Env() + ShellQuote(test::ToolPath("analyze")) + " " +
                                              args + " 2>" + ShellQuote(err));
    run.status = status;
    run.out = out;
    run.err = test::TempDir::ReadFile(err);
    std::istringstream last(run.LastErrorLine());
    std::string field;
    while (last >> field) {
      const std::size_t eq = field.find('=');
      if (eq != std::string::npos)
        run.figures[field.substr(0, eq)] = std::atoll(field.c_str() + eq + 1);
    }
    return run;
  }

  // "total<TAB>hits<TAB>...": hits and bytes as awk counts them over the text the command prints.
  std::string AwkTotals(const std::string& command) const {
    return test::RunShell("(" + command + ") | awk '{n++; b+=$10} END {printf \"%d %d\", n, b}'")
        .second;
  }
  static std::string HitsAndBytes(const ToolRun& run) {
    std::istringstream total(run.Total());
    std::string word;
    long long hits = 0;
    long long visits = 0;
    long long bytes = 0;
    total >> word >> hits >> visits >> bytes;
    return std::to_string(hits) + " " + std::to_string(bytes);
  }

  test::TempDir m_temp;
};

// The fixture folder: a plain log, a .gz, a .bz2, a zip of three members, a sub-folder, an
// excluded file and a file no name mask takes.
TEST_F(AnalyzeTool, FixtureFolderFirstRunRerunAppendAndRecounts) {
  const std::string logs = Logs();
  m_temp.WriteFile("logs/a.log", LogLines(300, 1));
  m_temp.WriteFile("logs/b.txt", LogLines(200, 2));
  m_temp.WriteFile("logs/c.txt", LogLines(200, 3, 1));
  m_temp.WriteFile("logs/m1", LogLines(100, 4));
  m_temp.WriteFile("logs/m2", LogLines(110, 5, 2));
  m_temp.WriteFile("logs/m3", LogLines(120, 6, 3));
  m_temp.WriteFile("logs/sub/e.log", LogLines(150, 7, 4));
  m_temp.WriteFile("logs/old.log", LogLines(50, 8));
  m_temp.WriteFile("logs/sub/notes.dat", LogLines(40, 9));
  const std::string q = ShellQuote(logs);
  ASSERT_EQ(test::RunShell("cd " + q +
                           " && gzip b.txt && mv b.txt.gz b.log.gz && bzip2 c.txt && "
                           "mv c.txt.bz2 c.log.bz2 && python3 -c \"import zipfile; z = "
                           "zipfile.ZipFile('d.zip', 'w', zipfile.ZIP_DEFLATED); "
                           "[z.write(n) for n in ('m1', 'm2', 'm3')]; z.close()\" && rm m1 m2 m3")
                .first,
            0);
  const std::string all = "cd " + q +
                          " && cat a.log sub/e.log && gzip -dc b.log.gz && "
                          "bzip2 -dc c.log.bz2 && unzip -p d.zip";
  if (test::RunShell("command -v unzip").first != 0) GTEST_SKIP() << "unzip is missing";
  const std::string paths = "@" + logs + "*.*;#" + logs + "OLD.LOG;#@" + logs + "*.dat";
  WriteProfile("", paths);

  const ToolRun first = Analyze("--totals " + ShellQuote(Pfl()));
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string expected = AwkTotals(all);
  EXPECT_EQ(HitsAndBytes(first), expected);
  EXPECT_EQ(std::to_string(first["hits"]) + " ", expected.substr(0, expected.find(' ') + 1));
  EXPECT_EQ(first["logs"], 7);  // a, b, c, three members, e
  EXPECT_EQ(first["continued"], 0);
  EXPECT_EQ(first["saved"], 1);
  EXPECT_GT(first["visits"], 0);

  const ToolRun second = Analyze("--totals " + ShellQuote(Pfl()));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.LastErrorLine().find("lines=0 hits=0"), std::string::npos) << second.err;
  EXPECT_EQ(second["continued"], 1);
  EXPECT_EQ(second["skipped"], 7);
  EXPECT_EQ(second.Total(), first.Total());

  // k lines appended to a log, a new file of m lines.
  Append(logs + "a.log", LogLines(37, 10, 5));
  m_temp.WriteFile("logs/sub/f.log", LogLines(23, 11, 6));
  const ToolRun third = Analyze("--totals " + ShellQuote(Pfl()));
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third["hits"], 37 + 23);
  EXPECT_EQ(third["continued"], 1);
  const std::string grown = AwkTotals(all + " && cat sub/f.log");
  EXPECT_EQ(HitsAndBytes(third), grown);
  const long long allLines = std::atoll(grown.c_str());

  // Settings the snapshot holds: the stored data is not continued and everything is counted
  // once more, not on top of what was stored.
  struct Change {
    const char* what;
    std::string profileExtra;
    std::string mainCfg;
    std::string paths;
  };
  const std::vector<Change> changes = {
      {"time zone",
       "[General]\nCustomAnalysisSettings=1\nAnalysisSettings-iTimeZone=2\n"
       "AnalysisSettings-fTimeOffset=3\n",
       "", paths},
      {"spider counting",
       "[General]\nCustomAnalysisSettings=1\nAnalysisSettings-iTimeZone=2\n"
       "AnalysisSettings-fTimeOffset=3\nAnalysisSettings-iCountSpidersAsVisitors=1\n",
       "", paths},
      {"Main.cfg option", "", "[General]\nUserExpireMinutes=20\n", paths},
      {"log list", "", "[General]\nUserExpireMinutes=20\n", paths + ";#" + logs + "none.log"},
  };
  for (const Change& change : changes) {
    WriteProfile(change.profileExtra, change.paths);
    m_temp.WriteFile("data/Config/Main.cfg", change.mainCfg);
    const ToolRun run = Analyze("--totals " + ShellQuote(Pfl()));
    ASSERT_EQ(run.status, 0) << change.what << run.err;
    EXPECT_EQ(run["continued"], 0) << change.what;
    EXPECT_EQ(run["hits"], allLines) << change.what;
    EXPECT_EQ(HitsAndBytes(run), grown) << change.what;
  }

  // A destination's e-mail address is not part of the snapshot: the data is continued and the
  // stored copies are renewed (so the next run finds nothing to renew).
  const std::string kept = "[General]\nUserExpireMinutes=20\n";
  WriteProfile("[Report]\nDest=2\nEmailTo=a@example.com\n", changes.back().paths);
  const ToolRun before = Analyze(ShellQuote(Pfl()));
  EXPECT_EQ(before["continued"], 1) << before.err;
  EXPECT_EQ(before["saved"], 1) << before.err;  // the first profile with a destination
  WriteProfile("[Report]\nDest=2\nEmailTo=b@example.com\n", changes.back().paths);
  const ToolRun renewed = Analyze("--totals " + ShellQuote(Pfl()));
  ASSERT_EQ(renewed.status, 0) << renewed.err;
  EXPECT_EQ(renewed["continued"], 1);
  EXPECT_EQ(renewed["hits"], 0);
  EXPECT_EQ(renewed["saved"], 1);
  EXPECT_EQ(HitsAndBytes(renewed), grown);
  const ToolRun after = Analyze(ShellQuote(Pfl()));
  EXPECT_EQ(after["continued"], 1);
  EXPECT_EQ(after["saved"], 0);
}

// A log whose time-range cache entry lies outside the run's range is recorded without being
// read; a log without any hit is recorded complete as well.
TEST_F(AnalyzeTool, LogsOutsideTheTimeRangeAreSkippedUnopened) {
  m_temp.WriteFile("logs/march.log", LogLines(100, 1));    // 2024-03-27
  m_temp.WriteFile("logs/may.log", LogLines(100, 2, 40));  // 2024-05-06
  m_temp.WriteFile("logs/nohits.log", "not a log line\n# nor this\n");
  const std::string paths = Logs() + "*.log";
  WriteProfile("", paths);
  const ToolRun all = Analyze(ShellQuote(Pfl()));
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all["logs"], 3);
  EXPECT_EQ(all["hits"], 200);

  // 2024-05-01 to 2024-05-31: another snapshot, so the logs are judged again.
  WriteProfile("[TimeRange]\nType=1\nStartTime=1714521600\nEndTime=1717199999\n", paths);
  const ToolRun may = Analyze(ShellQuote(Pfl()));
  ASSERT_EQ(may.status, 0) << may.err;
  EXPECT_EQ(may["continued"], 0);
  EXPECT_EQ(may["logs"], 1);
  EXPECT_EQ(may["skipped"], 2);  // march.log outside the range, nohits.log without any hit
  EXPECT_EQ(may["hits"], 100);
}

TEST_F(AnalyzeTool, LogEdgeCases) {
  // A zip without log members gives no analysis and no message; a log without a hit is read
  // and then recorded complete.
  ASSERT_EQ(test::RunShell("cd " + ShellQuote(Logs()) +
                           " && python3 -c \"import zipfile; zipfile.ZipFile('empty.zip', "
                           "'w').close()\"")
                .first,
            0);
  m_temp.WriteFile("logs/a.log", LogLines(50, 1));
  m_temp.WriteFile("logs/blank.log", "\n\nbroken line\n");
  WriteProfile("", Logs() + "*");
  const ToolRun first = Analyze("--totals " + ShellQuote(Pfl()));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first["logs"], 2);
  EXPECT_EQ(first["hits"], 50);
  const ToolRun again = Analyze(ShellQuote(Pfl()));
  EXPECT_EQ(again["skipped"], 2);
  EXPECT_EQ(again["logs"], 0);

  // A log replaced by one with another head (and more bytes): the stored data is not continued.
  m_temp.WriteFile("logs/a.log", LogLines(60, 2));
  const ToolRun replaced = Analyze("--totals " + ShellQuote(Pfl()));
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced["continued"], 0);
  EXPECT_EQ(replaced["hits"], 60);
  EXPECT_NE(replaced.Total().find("total\t60\t"), std::string::npos) << replaced.out;

  // A damaged .gz ends the run with caption "Log" and is never recorded complete.
  const std::string gz = Logs() + "z.log.gz";
  m_temp.WriteFile("z.txt", LogLines(3000, 3));
  ASSERT_EQ(test::RunShell("gzip -c " + ShellQuote(m_temp.Str() + "z.txt") + " > " +
                           ShellQuote(gz) + " && truncate -s -300 " + ShellQuote(gz))
                .first,
            0);
  for (int i = 0; i < 2; ++i) {
    const ToolRun damaged = Analyze(ShellQuote(Pfl()));
    EXPECT_EQ(damaged.status, 1) << i;
    EXPECT_EQ(damaged.err.rfind("Log\t", 0), 0u) << i << damaged.err;
    EXPECT_EQ(damaged["saved"], 0) << i;
  }

  // A broken zip goes to the reader, which cannot open it.
  m_temp.WriteFile("logs/broken.zip", "PK\x03\x04 this is not an archive at all");
  const ToolRun broken = Analyze(ShellQuote(Pfl()) + " " + ShellQuote(Logs() + "broken.zip"));
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err.rfind("Log\t", 0), 0u) << broken.err;

  // Nothing found.
  const ToolRun none = Analyze(ShellQuote(Pfl()) + " " + ShellQuote(Logs() + "missing*.log"));
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.rfind("Analysis\tThere are no log files to analyze\n", 0), 0u) << none.err;
}

// Without the analysis cache the database lives for the run only, unless the web server
// publishes it; a database given for the run is continued like the profile's own.
TEST_F(AnalyzeTool, DatabaseChoices) {
  m_temp.WriteFile("logs/a.log", LogLines(40, 1));
  const std::string db = m_temp.Str() + "data/LogCache/AnalysisCache/t.db";
  WriteProfile("[General]\nbUseAnalysisCache=0\n", Logs() + "a.log");
  for (int i = 0; i < 2; ++i) {
    const ToolRun run = Analyze(ShellQuote(Pfl()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run["hits"], 40);
    EXPECT_EQ(run["continued"], 0);
    EXPECT_FALSE(fs::exists(db));
  }
  WriteProfile("[General]\nbUseAnalysisCache=0\n[Report]\nDest=4\n", Logs() + "a.log");
  for (int i = 0; i < 2; ++i) {
    const ToolRun run = Analyze(ShellQuote(Pfl()));
    EXPECT_EQ(run["hits"], 40) << run.err;
    EXPECT_EQ(run["continued"], 0);
    EXPECT_TRUE(fs::exists(db));
  }
  // A database given for the run; a foreign file there is refused and left as it is, a missing
  // one is created and then continued.
  const std::string own = m_temp.Str() + "own.db";
  m_temp.WriteFile("own.db", std::string(5000, 'x'));
  const ToolRun refused = Analyze("--db " + ShellQuote(own) + " " + ShellQuote(Pfl()));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("Analysis\t" + own + " is not an analysis database\n", 0), 0u)
      << refused.err;
  EXPECT_EQ(test::TempDir::ReadFile(own), std::string(5000, 'x'));
  fs::remove(own);
  for (int i = 0; i < 2; ++i) {
    const ToolRun run = Analyze("--db " + ShellQuote(own) + " " + ShellQuote(Pfl()));
    EXPECT_EQ(run["continued"], i) << run.err;
    EXPECT_EQ(run["hits"], i == 0 ? 40 : 0);
    EXPECT_TRUE(fs::exists(own));
  }
}

// An intermediate save stores log states that count lines whose hits still sit in open visits;
// a run that ends after one (cancelled or killed) must not leave a database the next run
// continues from, or those hits are lost.
TEST_F(AnalyzeTool, InterruptedRunsGiveTheTotalsOfOneRun) {
  m_temp.WriteFile("logs/big.log", LogLines(40000, 1));
  m_temp.WriteFile("logs/next.log", LogLines(5000, 2, 20));
  WriteProfile("", Logs() + "*.log");
  const ToolRun whole =
      Analyze("--db " + ShellQuote(m_temp.Str() + "whole.db") + " --totals " + ShellQuote(Pfl()));
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(whole["hits"], 45000);

  for (const std::string kill : {"", " --kill"}) {
    const std::string db = ShellQuote(m_temp.Str() + "cut" + (kill.empty() ? "1" : "2") + ".db");
    const ToolRun cut = Analyze("--db " + db + " --flush-bytes 1 --stop-after 20000" + kill + " " +
                                ShellQuote(Pfl()));
    EXPECT_NE(cut.status, 0) << kill;
    EXPECT_TRUE(fs::exists(m_temp.Str() + "cut" + (kill.empty() ? "1" : "2") + ".db")) << kill;
    const ToolRun rest = Analyze("--db " + db + " --totals " + ShellQuote(Pfl()));
    ASSERT_EQ(rest.status, 0) << kill << rest.err;
    EXPECT_EQ(rest.Total(), whole.Total()) << kill;
    // Continuing the same way after an uninterrupted run with intermediate saves.
    const ToolRun more = Analyze("--db " + db + " --flush-bytes 1 " + ShellQuote(Pfl()));
    EXPECT_EQ(more["continued"], 1) << kill << more.err;
    EXPECT_EQ(more["hits"], 0) << kill;
  }
}

// The C heap the run holds (the tables' interned keys and indexes grow it) makes intermediate
// saves on its own, the pools' threshold untouched; they change no figure: the totals and every
// table's dump equal those of a run without them.
TEST_F(AnalyzeTool, HeapThresholdSavesWithTheFiguresOfOneRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator gives no heap figure";
#endif
  m_temp.WriteFile("logs/big.log", LogLines(40000, 1));
  WriteProfile("", Logs() + "*.log");
  const std::string pfl = " --totals --dump all " + ShellQuote(Pfl());
  const ToolRun whole = Analyze("--db " + ShellQuote(m_temp.Str() + "whole.db") + pfl);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string cut = m_temp.Str() + "cut.db";
  const ToolRun killed =
      Analyze("--db " + ShellQuote(cut) + " --heap-flush-bytes 1 --kill --stop-after 20000 " +
              ShellQuote(Pfl()));
  EXPECT_NE(killed.status, 0);
  EXPECT_TRUE(fs::exists(cut)) << "no intermediate save";
  for (const char* workers : {"1", "4"}) {
    const ToolRun saving = Analyze("--db " + ShellQuote(m_temp.Str() + "saving" + workers + ".db") +
                                   " --workers " + workers + " --heap-flush-bytes 1" + pfl);
    ASSERT_EQ(saving.status, 0) << saving.err;
    EXPECT_EQ(saving.out, whole.out) << workers;
  }
}

// One log after another: a visitor's visit runs on from a log into the next one of the source,
// unless that log goes back in time (its first hit earlier than the last hit read).
TEST_F(AnalyzeTool, VisitsRunOnIntoTheNextLogOfTheSource) {
  const auto hit = [](const std::string& time) {
    return "10.0.0.1 - - [27/Mar/2024:" + time +
           " +0000] \"GET /a.html HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n";
  };
  struct Case {
    const char* what;
    std::vector<std::string> logs;  // read in this order
    long long visits;
  };
  const std::vector<Case> cases = {
      {"in time order", {hit("10:00:00"), hit("10:05:00") + hit("10:06:00")}, 1},
      {"the same second", {hit("10:00:00"), hit("10:00:00")}, 1},
      {"across a log without hits", {hit("10:00:00"), "no hit\n", hit("10:05:00")}, 1},
      {"back in time", {hit("10:05:00"), hit("10:00:00")}, 2},
      {"back in time after a log without hits", {hit("10:05:00"), "", hit("10:00:00")}, 2},
      {"past the session timeout", {hit("10:00:00"), hit("10:31:00")}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Logs());
    for (std::size_t i = 0; i < c.logs.size(); ++i) {
      m_temp.WriteFile("logs/" + std::to_string(i) + ".log", c.logs[i]);
    }
    WriteProfile("", Logs() + "*.log");
    for (const char* workers : {"1", "8"}) {
      const std::string db = m_temp.Str() + "v" + workers + ".db";
      fs::remove(db);
      const ToolRun run = Analyze("--workers " + std::string(workers) + " --db " + ShellQuote(db) +
                                  " " + ShellQuote(Pfl()));
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run["visits"], c.visits) << workers;
    }
  }
}

// A plain log still being written may end in part of a line: a run leaves that line (the log is
// not complete), and a later run reads it whole once it is completed, or as it stands once the
// file has not changed since. Every line is counted once, with one source (read on the analysis
// thread or ahead of it) and with load-balanced sources.
TEST_F(AnalyzeTool, AnUnterminatedLastLineIsLeftForTheNextRun) {
  const std::string full = LogLines(50, 1);
  const std::size_t cut = full.rfind('\n', full.size() - 2) + 31;  // in the last line's request
  struct Step {
    std::string append;  // to a.log before the run
    long long hits;      // of a.log in the run
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"completed before the next run",
       {{full.substr(0, cut), 49}, {full.substr(cut), 1}, {"", 0}}},
      {"still unterminated after growing",
       {{full.substr(0, cut), 49}, {full.substr(cut, 20), 0}, {full.substr(cut + 20), 1}}},
      {"the file ends without a line end",
       {{full.substr(0, full.size() - 1), 49}, {"", 1}, {"", 0}}},
  };
  struct Mode {
    const char* what;
    const char* args;
    bool balanced;
  };
  const Mode modes[] = {{"one source", "--parse-threads 0", false},
                        {"read ahead", "--workers 8 --parse-threads 2", false},
                        {"load-balanced sources", "", true}};
  const std::string other = LogLines(10, 2);  // the second source's log
  const std::string db = m_temp.Str() + "tail.db";
  for (const Case& c : cases) {
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode.what);
      fs::remove_all(Logs());
      fs::create_directories(Logs());
      fs::remove(db);
      if (mode.balanced) {
        m_temp.WriteFile("logs/other.log", other);
        m_temp.WriteFile(
            "t.pfl",
            "[Profile]\nName=T\n[Logs]\nSource=3\nLoadBalancedLogs=1\nLogSourceCount=2\n"
            "Source0=0\nFilePath0=" +
                Logs() + "a.log\nSource1=0\nFilePath1=" + Logs() + "other.log\n");
      } else {
        WriteProfile("", Logs() + "a.log");
      }
      ToolRun run;
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        if (!c.steps[i].append.empty()) Append(Logs() + "a.log", c.steps[i].append);
        run =
            Analyze("--db " + ShellQuote(db) + " --totals " + mode.args + " " + ShellQuote(Pfl()));
        ASSERT_EQ(run.status, 0) << i << run.err;
        EXPECT_EQ(run["hits"], c.steps[i].hits + (mode.balanced && i == 0 ? 10 : 0)) << i;
      }
      // awk ends each file's last line itself.
      EXPECT_EQ(HitsAndBytes(run), AwkTotals("awk 1 " + ShellQuote(Logs() + "a.log") +
                                             (mode.balanced ? " " + ShellQuote(Logs() + "other.log")
                                                            : std::string())));
    }
  }
}

// The work queue to eight counting processors gives what one processor on the analysis thread
// gives (run under the tsan preset, this is the threading check).
TEST_F(AnalyzeTool, EightWorkersGiveTheTotalsOfOne) {
  m_temp.WriteFile("logs/a.log", LogLines(6000, 1));
  m_temp.WriteFile("logs/b.log", LogLines(3000, 2, 3));
  WriteProfile("", Logs() + "*.log");
  const ToolRun one = Analyze("--db " + ShellQuote(m_temp.Str() + "1.db") +
                              " --workers 1 --totals " + ShellQuote(Pfl()));
  const ToolRun eight = Analyze("--db " + ShellQuote(m_temp.Str() + "8.db") +
                                " --workers 8 --totals " + ShellQuote(Pfl()));
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(eight.status, 0) << eight.err;
  EXPECT_EQ(eight.out, one.out);
  EXPECT_EQ(eight["visits"], one["visits"]);
}

// A memory limit too small for the Hosts table's 12,000 clients leaves its dump as it is
// without one: the table merges its period in bounded passes instead of giving up.
TEST_F(AnalyzeTool, AMemoryLimitLeavesTheHostsTableAsItIs) {
  std::string lines;
  for (int i = 0; i < 12000; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "10.%d.%d.%d - - [27/Mar/2024:%02d:%02d:%02d +0000] \"GET /p%d.html HTTP/1.1\" "
                  "200 %d \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n",
                  i / 4096, i / 64 % 64, i % 64, i / 600 % 24, i / 10 % 60, i % 60, i % 9,
                  (i * 7919) % 5000);
    lines += line;
  }
  m_temp.WriteFile("logs/a.log", lines);
  WriteProfile("", Logs() + "a.log");
  const std::string dump = " --dump 9C75DA2B-E31E-4E20-B2C8-14F1D11EF36C " + ShellQuote(Pfl());
  const ToolRun free = Analyze("--db " + ShellQuote(m_temp.Str() + "1.db") + dump);
  const ToolRun limited =
      Analyze("--db " + ShellQuote(m_temp.Str() + "2.db") + " --memory-limit 1" + dump);
  EXPECT_EQ(free.status, 0) << free.err;
  EXPECT_EQ(limited.status, 0) << limited.err;
  EXPECT_NE(free.out.find("Top Hosts"), std::string::npos);
  EXPECT_EQ(limited.out, free.out);
}

// A memory limit too small for 12,000 distinct clients, pages and referrers leaves every table's
// dump as it is without one: the tables merge their period in bounded passes.
TEST_F(AnalyzeTool, AMemoryLimitLeavesEveryTableAsItIs) {
  std::string lines;
  for (int i = 0; i < 12000; ++i) {
    char line[240];
    std::snprintf(line, sizeof line,
                  "10.%d.%d.%d - - [27/Mar/2024:%02d:%02d:%02d +0000] \"GET /p%d.html HTTP/1.1\" "
                  "200 %d \"http://r%d.example/\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n",
                  i / 4096, i / 64 % 64, i % 64, i / 600 % 24, i / 10 % 60, i % 60,
                  i * 7919 % 12000, (i * 7919) % 5000, i % 7000);
    lines += line;
  }
  m_temp.WriteFile("logs/a.log", lines);
  WriteProfile("", Logs() + "a.log");
  const std::string dump = " --dump all " + ShellQuote(Pfl());
  const ToolRun free = Analyze("--db " + ShellQuote(m_temp.Str() + "1.db") + dump);
  const ToolRun limited =
      Analyze("--db " + ShellQuote(m_temp.Str() + "2.db") + " --memory-limit 1" + dump);
  EXPECT_EQ(free.status, 0) << free.err;
  EXPECT_EQ(limited.status, 0) << limited.err;
  EXPECT_EQ(limited.err.find("Too much memory"), std::string::npos) << limited.err;
  EXPECT_NE(free.out.find("Most Popular Pages"), std::string::npos);
  EXPECT_EQ(limited.out, free.out);
}

TEST_F(AnalyzeTool, WrongCommandLines) {
  for (const char* args : {"", "--workers 0 a.pfl", "--workers x a.pfl", "--kill a.pfl",
                           "--stop-after -1 a.pfl", "--memory-limit x a.pfl", "--bogus a.pfl"}) {
    EXPECT_EQ(Analyze(args).status, 2) << args;
  }
}

// A save the file-size limit cuts short keeps the database as the last run left it: it opens
// with its old totals and the next run continues it.
TEST_F(AnalyzeTool, SaveCutShortKeepsTheOldDatabase) {
  m_temp.WriteFile("logs/a.log", LogLines(2000, 1));
  WriteProfile("", Logs() + "a.log");
  const std::string db = m_temp.Str() + "t.db";
  const ToolRun first = Analyze("--db " + ShellQuote(db) + " --totals " + ShellQuote(Pfl()));
  ASSERT_EQ(first.status, 0) << first.err;
  Append(Logs() + "a.log", LogLines(20000, 2, 30));

  const std::string command = Env() + ShellQuote(test::ToolPath("analyze")) + " --db " +
                              ShellQuote(db) + " " + ShellQuote(Pfl()) + " 2>" +
                              ShellQuote(m_temp.Str() + "cut.err");
  const int status = test::RunWithFileSizeLimit(40 * 1024, [&] {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 98;
  });
  EXPECT_EQ(status, 1);
  const std::string cut = test::TempDir::ReadFile(m_temp.Str() + "cut.err");
  EXPECT_EQ(cut.rfind("Analysis\tCannot save data to cache file " + db + "\n", 0), 0u) << cut;

  // A list that finds nothing saves nothing; the totals come from the database as it is.
  const ToolRun old = Analyze("--db " + ShellQuote(db) + " --totals " + ShellQuote(Pfl()) + " " +
                              ShellQuote(Logs() + "none*.log"));
  EXPECT_EQ(old.Total(), first.Total());
  const ToolRun next = Analyze("--db " + ShellQuote(db) + " --totals " + ShellQuote(Pfl()));
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next["continued"], 1);
  EXPECT_EQ(next["hits"], 20000);
  EXPECT_NE(next.Total().find("total\t22000\t"), std::string::npos) << next.out;
}

}  // namespace
}  // namespace qvx
