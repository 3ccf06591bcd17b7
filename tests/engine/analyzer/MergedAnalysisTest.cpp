// tools/analyze over load-balanced profiles: the order the merged loop hands hits on (--trace),
// visits that run across sources and logs, a generated log dealt over three sources against the
// same log as one source, a cancel in the middle, and the fake resolver of --resolver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"

namespace qvx {
namespace {

using test::ShellQuote;

std::string Line(const std::string& client, const std::string& time, const std::string& path) {
  return client + " - - [27/Mar/2024:" + time + " +0000] \"GET " + path +
         " HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0 (Windows NT 10.0; Win64; x64) "
         "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36\"\n";
}

class MergedAnalysis : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories(m_temp.Str() + "data");
  }
  // A profile of one local source per list of paths; loadBalanced reads them merged.
  void WriteProfile(const std::vector<std::string>& sources, bool loadBalanced = true,
                    const std::string& extra = {}) const {
    std::string text = "[Profile]\nName=T\n[Logs]\nSource=3\nLoadBalancedLogs=" +
                       std::string(loadBalanced ? "1" : "0") +
                       "\nLogSourceCount=" + std::to_string(sources.size()) + "\n";
    for (std::size_t i = 0; i < sources.size(); ++i) {
      text += "Source" + std::to_string(i) + "=0\nFilePath" + std::to_string(i) + "=" + sources[i] +
              "\n";
    }
    m_temp.WriteFile("t.pfl", text + extra);
  }
  struct Run {
    int status = -1;
    std::string out;
    std::string err;
    // A figure of the last line of standard error.
    long long Figure(const std::string& key) const {
      const std::string last = " " + err.substr(err.rfind('\n', err.size() - 2) + 1);
      const std::size_t at = last.rfind(" " + key + "=");
      return at == std::string::npos ? -1 : std::atoll(last.c_str() + at + key.size() + 2);
    }
    std::string Total() const {
      const std::size_t at = out.rfind("total\t");
      return at == std::string::npos ? std::string() : out.substr(at);
    }
  };
  Run Analyze(const std::string& args) const {
    Run run;
    const std::string err = m_temp.Str() + "stderr";
    std::tie(run.status, run.out) = test::RunShell(
        "TZ=UTC QUORVEX_DATA=" + ShellQuote(m_temp.Str() + "data") + " " +
        ShellQuote(test::ToolPath("analyze")) + " " + args + " 2>" + ShellQuote(err));
    run.err = test::TempDir::ReadFile(err);
    return run;
  }
  std::string Pfl() const { return ShellQuote(m_temp.Str() + "t.pfl"); }
  // The trace's time and source columns, one "HH:MM:SS source" per hit, joined by blanks.
  static std::string TimesAndSources(const std::string& trace) {
    std::istringstream in(trace);
    std::string line;
    std::string result;
    while (std::getline(in, line)) {
      if (line.size() < 21 || line[4] != '-') continue;  // not a trace line
      result += (result.empty() ? "" : " ") + line.substr(11, 8) + " " +
                line.substr(20, line.find('\t', 20) - 20);
    }
    return result;
  }
};

TEST_F(MergedAnalysis, HandsOnTheEarliestPendingHit) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // path below the temp dir, text
    std::vector<std::string> sources;                        // patterns below the temp dir
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the two-source example",
       {{"a/1.log", Line("10.0.0.1", "10:00:01", "/one")},
        {"b/1.log", Line("10.0.0.2", "10:00:00", "/zero") + Line("10.0.0.2", "10:00:02", "/two")}},
       {"a/*.log", "b/*.log"},
       "10:00:00 2 10:00:01 1 10:00:02 2"},
      {"equal times: the source listed first; a source's logs in first-hit order",
       {{"a/x.log", Line("10.0.0.1", "10:00:05", "/late")},
        {"a/y.log", Line("10.0.0.1", "10:00:01", "/early")},
        {"b/1.log", Line("10.0.0.2", "10:00:01", "/b") + Line("10.0.0.2", "10:00:05", "/b")}},
       {"b/*.log", "a/*.log"},
       "10:00:01 1 10:00:01 2 10:00:05 1 10:00:05 2"},
      {"a source without logs holds nothing back",
       {{"a/1.log", Line("10.0.0.1", "10:00:01", "/a") + Line("10.0.0.1", "10:00:03", "/a")},
        {"b/1.log", Line("10.0.0.2", "10:00:02", "/b")}},
       {"none/*.log", "a/*.log", "b/*.log"},
       "10:00:01 2 10:00:02 3 10:00:03 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(m_temp.Str() + "c");
    for (const auto& [path, text] : c.files) m_temp.WriteFile("c/" + path, text);
    std::vector<std::string> sources;
    for (const std::string& pattern : c.sources) sources.push_back(m_temp.Str() + "c/" + pattern);
    WriteProfile(sources);
    const Run run = Analyze("--trace --db " + ShellQuote(m_temp.Str() + "c/t.db") + " " + Pfl());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TimesAndSources(run.out), c.expected);
  }
}

TEST_F(MergedAnalysis, VisitsRunAcrossSourcesAndLogs) {
  // One visitor continues from a's first log into its second while b's visitor is active. Read
  // one source after the other, the visit of a's two logs stays one, and b's hit of the same
  // visitor makes a visit of its own.
  m_temp.WriteFile("a/1.log", Line("10.0.0.1", "10:00:00", "/a"));
  m_temp.WriteFile("a/2.log", Line("10.0.0.1", "10:05:00", "/b"));
  m_temp.WriteFile("b/1.log",
                   Line("10.0.0.1", "10:02:00", "/c") + Line("10.0.0.9", "10:03:00", "/d"));
  const std::vector<std::string> sources = {m_temp.Str() + "a/*.log", m_temp.Str() + "b/*.log"};
  struct Case {
    bool merged;
    long long visits;  // one by one, visits run on across a source's logs but not into b's
  };
  for (const Case c : {Case{true, 2}, Case{false, 3}}) {
    SCOPED_TRACE(c.merged);
    WriteProfile(sources, c.merged);
    std::filesystem::remove(m_temp.Str() + "t.db");
    const Run run = Analyze("--db " + ShellQuote(m_temp.Str() + "t.db") + " " + Pfl());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Figure("hits"), 4);
    EXPECT_EQ(run.Figure("visits"), c.visits);
  }
}

// The generated log dealt line by line over three sources, each source's lines cut into two
// files named against their order: the trace is the lines sorted stably by time, then source, and
// the counts are those of the log as one source. A cancel in the middle after intermediate saves
// leaves the unfinished mark; the next run counts everything once; a third reads nothing.
TEST_F(MergedAnalysis, DealtLogEqualsTheWholeLog) {
  const std::string dir = m_temp.Str();
  const std::string script = R"(
import datetime, os, sys
d = sys.argv[1]
lines = open(d + 'all.log').read().splitlines(True)
parts = [[], [], []]
for i, l in enumerate(lines):
    parts[i % 3].append(l)
expected = []
for k, p in enumerate(parts):
    os.makedirs(d + 's%d' % k, exist_ok=True)
    half = len(p) // 2
    open(d + 's%d/b.log' % k, 'w').writelines(p[:half])
    open(d + 's%d/a.log' % k, 'w').writelines(p[half:])
    for l in p:
        t = datetime.datetime.strptime(l.split('[', 1)[1].split(']', 1)[0], '%d/%b/%Y:%H:%M:%S %z')
        path = l.split('"', 2)[1].split(' ')[1].split('?')[0]
        expected.append((t, k + 1, '%s\t%d\t%s\t%s\n' % (t.strftime('%Y-%m-%d %H:%M:%S'), k + 1, l.split(' ', 1)[0], path)))
expected.sort(key=lambda e: (e[0], e[1]))
open(d + 'expected', 'w').writelines(e[2] for e in expected)
)";
  m_temp.WriteFile("deal.py", script);
  ASSERT_EQ(test::RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) +
                           " --lines 200000 --seed 3 -o " + ShellQuote(dir + "all.log") +
                           " && python3 " + ShellQuote(dir + "deal.py") + " " + ShellQuote(dir))
                .first,
            0);
  m_temp.WriteFile("one.pfl",
                   "[Profile]\nName=One\n[Logs]\nSource=0\nFilePath=" + dir + "all.log\n");
  const Run whole =
      Analyze("--totals --db " + ShellQuote(dir + "one.db") + " " + ShellQuote(dir + "one.pfl"));
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(whole.Figure("hits"), 200000);

  WriteProfile({dir + "s0/*.log", dir + "s1/*.log", dir + "s2/*.log"});
  const std::string db = " --db " + ShellQuote(dir + "t.db") + " ";
  const Run merged = Analyze("--trace --totals" + db + Pfl());
  ASSERT_EQ(merged.status, 0) << merged.err;
  const std::string expected = test::TempDir::ReadFile(dir + "expected");
  EXPECT_TRUE(merged.out.compare(0, expected.size(), expected) == 0)
      << "the trace differs from the sorted lines";
  EXPECT_EQ(merged.Total(), whole.Total());
  EXPECT_EQ(merged.Figure("visits"), whole.Figure("visits"));
  EXPECT_EQ(merged.Figure("logs"), 6);

  {
    // Intermediate saves at every percent, then the cancel.
    std::filesystem::remove(dir + "t.db");
    const Run cancelled = Analyze("--flush-bytes 0 --stop-after 60000" + db + Pfl());
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_NE(cancelled.err.find("\tCancel\n"), std::string::npos) << cancelled.err;
    EXPECT_EQ(cancelled.Figure("saved"), 0);
    const Run again = Analyze("--totals" + db + Pfl());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.Figure("continued"), 0);
    EXPECT_EQ(again.Total(), whole.Total());
    const Run third = Analyze("--totals" + db + Pfl());
    EXPECT_EQ(third.Figure("continued"), 1);
    EXPECT_EQ(third.Figure("lines"), 0);
    EXPECT_EQ(third.Figure("skipped"), 6);
    EXPECT_EQ(third.Total(), whole.Total());
  }
}

TEST_F(MergedAnalysis, FakeResolverNamesTheClients) {
  m_temp.WriteFile("a/1.log",
                   Line("10.0.0.1", "10:00:01", "/a") + Line("10.0.0.2", "10:00:03", "/a"));
  m_temp.WriteFile("b/1.log",
                   Line("10.0.0.1", "10:00:02", "/b") + Line("10.0.0.3", "10:00:04", "/b"));
  m_temp.WriteFile("names", "10.0.0.1\tone.example\t5\n10.0.0.2\ttwo.example\t0\n");
  WriteProfile({m_temp.Str() + "a/*.log", m_temp.Str() + "b/*.log"}, true,
               "[General]\nDNSLookup=1\n");
  const Run run = Analyze("--trace --resolver " + ShellQuote(m_temp.Str() + "names") + " " + Pfl());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\t1\tone.example\t/a\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\t2\tone.example\t/b\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\t1\ttwo.example\t/a\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\t2\t10.0.0.3\t/b\n"), std::string::npos) << run.out;
  // 10.0.0.1 is looked up once, in the first log's pass; 10.0.0.3 fails at once.
  EXPECT_NE(run.err.find("dns lookups=3 max-concurrent="), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qvx
