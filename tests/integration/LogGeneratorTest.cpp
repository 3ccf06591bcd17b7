// The access-log generator the engine tests and benchmarks read (tools/loggen): the same seed
// gives the same bytes, the line count, span and first day are those asked for, its truth file
// equals counts made without it (awk, the classify tool, the independent sessionizers), and its
// malformed lines are counted and never read as hits.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellPairs;
using test::ShellQuote;

class LogGenerator : public ::testing::Test {
 protected:
  // Runs the generator with args; the log goes to name in the test's folder, returned.
  std::string Generate(const std::string& name, const std::string& args) const {
    const std::string log = m_temp.Str() + name;
    const auto [status, out] = RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) + " " + args +
                                        " -o " + ShellQuote(log) + " 2>&1");
    EXPECT_EQ(status, 0) << args << ": " << out;
    return log;
  }
  // The truth file's numbers; the status counts as "status.CODE".
  static std::map<std::string, long long> Truth(const std::string& path) {
    return ShellPairs(
        "python3 -c \"import json, sys\nfor k, v in json.load(open(sys.argv[1])).items():\n"
        "    for kk, vv in (v.items() if isinstance(v, dict) else [('', v)]):\n"
        "        print(k + ('.' + kk if kk else ''), vv)\" " +
        ShellQuote(path));
  }

  test::TempDir m_temp;
};

TEST_F(LogGenerator, SameSeedGivesTheSameBytesAndAnotherSeedOtherLines) {
  const std::string args = "--lines 3000 --days 4 --truth ";
  const std::string first = Generate("a.log", args + ShellQuote(m_temp.Str() + "a.json"));
  const std::string again = Generate("b.log", args + ShellQuote(m_temp.Str() + "b.json"));
  const std::string other =
      Generate("c.log", args + ShellQuote(m_temp.Str() + "c.json") + " --seed 2");
  const std::string packed = Generate("d.log.gz", args + ShellQuote(m_temp.Str() + "d.json"));
  const std::string packedAgain = Generate("e.log.gz", "--lines 3000 --days 4");
  const std::string text = test::TempDir::ReadFile(first);
  EXPECT_GT(text.size(), 300000u);
  EXPECT_TRUE(test::TempDir::ReadFile(again) == text);
  EXPECT_TRUE(test::TempDir::ReadFile(other) != text);
  EXPECT_EQ(test::TempDir::ReadFile(m_temp.Str() + "b.json"),
            test::TempDir::ReadFile(m_temp.Str() + "a.json"));
  EXPECT_NE(test::TempDir::ReadFile(m_temp.Str() + "c.json"),
            test::TempDir::ReadFile(m_temp.Str() + "a.json"));
  // Compressed: the same lines, and the same bytes again.
  EXPECT_TRUE(RunShell("gzip -dc " + ShellQuote(packed)).second == text);
  EXPECT_TRUE(test::TempDir::ReadFile(packedAgain) == test::TempDir::ReadFile(packed));
}

TEST_F(LogGenerator, LinesDaysAndStartAreHonoured) {
  struct Case {
    std::string args;
    int lines;
    std::string first, last;           // dates of the first and last line
    long long clients = 0, pages = 0;  // distinct clients and pages asked for (0: not asked)
  };
  const std::vector<Case> cases = {
      {"--lines 2500", 2500, "01/Mar/2024", "30/Mar/2024"},
      {"--lines 4000 --days 3 --start 2024-02-28", 4000, "28/Feb/2024", "01/Mar/2024"},
      {"--lines 700 --days 1 --start 2023-12-31 --seed 9", 700, "31/Dec/2023", "31/Dec/2023"},
      {"--lines 3 --days 2 --start 2025-06-10", 3, "10/Jun/2025", "11/Jun/2025"},
      // Fewer clients than the visits make, more pages than the site has, and one of each a hit.
      {"--lines 6000 --days 3 --clients 150 --pages 2500", 6000, "01/Mar/2024", "03/Mar/2024", 150,
       2500},
      {"--lines 5000 --days 2 --clients 4999 --seed 3", 5000, "01/Mar/2024", "02/Mar/2024", 4999},
      {"--lines 800 --days 2 --clients 800 --pages 800", 800, "01/Mar/2024", "02/Mar/2024", 800,
       800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string truthFile = m_temp.Str() + "truth.json";
    const std::string q = ShellQuote(Generate("log", c.args + " --truth " + ShellQuote(truthFile)));
    const auto truth = Truth(truthFile);
    // The distinct clients (host fields) and pages (page paths, the query left off) by awk.
    const auto counted = ShellPairs(
        "awk '{ h[$1] = 1; p = $7; sub(/\\?.*/, \"\", p); "
        "if (p ~ /(\\/|\\.html?|\\.php)$/) g[p] = 1 } "
        "END { for (k in h) u++; for (k in g) v++; "
        "print \"clients\", u + 0; print \"pages\", v + 0 }' " +
        q);
    EXPECT_EQ(truth.at("distinct_clients"), counted.at("clients"));
    EXPECT_EQ(truth.at("distinct_pages"), counted.at("pages"));
    if (c.clients != 0) {
      EXPECT_EQ(truth.at("distinct_clients"), c.clients);
    }
    if (c.pages != 0) {
      EXPECT_EQ(truth.at("distinct_pages"), c.pages);
    }
    EXPECT_EQ(truth.at("lines"), c.lines);
    EXPECT_EQ(RunShell("wc -l < " + q).second, std::to_string(c.lines) + "\n");
    EXPECT_EQ(RunShell("head -n 1 " + q + " | cut -d[ -f2 | cut -d: -f1").second, c.first + "\n");
    EXPECT_EQ(RunShell("tail -n 1 " + q + " | cut -d[ -f2 | cut -d: -f1").second, c.last + "\n");
    // In time order: the times as sortable numbers never go down.
    EXPECT_EQ(RunShell("awk '{ split(substr($4, 2), t, \"[/:]\"); "
                       "m = index(\"JanFebMarAprMayJunJulAugSepOctNovDec\", t[2]); "
                       "k = sprintf(\"%s%02d%s%s%s%s\", t[3], m, t[1], t[4], t[5], t[6]); "
                       "if (k < last) bad++; last = k } END { print bad + 0 }' " +
                       q)
                  .second,
              "0\n");
  }
}

// A small log's truth against counts made from its lines by awk, the classify tool (spiders) and
// the two independent sessionizers.
TEST_F(LogGenerator, TruthEqualsIndependentCounts) {
  const std::string truthFile = m_temp.Str() + "truth.json";
  const std::string q = ShellQuote(
      Generate("log", "--lines 20000 --days 6 --seed 4 --truth " + ShellQuote(truthFile)));
  const auto truth = Truth(truthFile);
  std::map<std::string, long long> expected = ShellPairs(
      "awk '{ n++; s[$9]++; if ($9 >= 400) f++; if ($9 == 304) c++; b += $10; h[$1] = 1; "
      "p = $7; sub(/\\?.*/, \"\", p); if (p ~ /(\\/|\\.html?|\\.php)$/) g[p] = 1 } "
      "END { printf \"lines %d\\nhits %d\\nmalformed 0\\nfailed %d\\ncached %d\\nbytes %.0f\\n\", "
      "n, n, f, c, b; for (k in s) print \"status.\" k, s[k]; "
      "for (k in h) u++; print \"distinct_clients\", u; for (k in g) v++; "
      "print \"distinct_pages\", v }' " +
      q);
  expected["spider_hits"] =
      ShellPairs("awk -F'\"' '{print $6}' " + q + " | " + ShellQuote(test::ToolPath("classify")) +
                 " | awk -F'\\t' '$4 != \"\" { n++ } END { print \"spiders\", n }'")
          .at("spiders");
  expected["visits_started"] =
      ShellPairs("python3 " + ShellQuote(QVX_SOURCE_DATA_DIR "/../tools/visitdump/sessions.py") +
                 " " + q + " | wc -l | sed 's/^/visits /'")
          .at("visits");
  const auto sessions = ShellPairs(
      "python3 " + ShellQuote(QVX_SOURCE_DATA_DIR "/../tests/engine/analyzer/analyze_expected.py") +
      " " + ShellQuote(test::ToolPath("classify")) + " " + q +
      " | awk -F'\\t' '$1 == \"sessions\" { print $2, $3 }'");
  EXPECT_EQ(sessions.at("all"), expected["visits_started"]);
  expected["visits_human"] = sessions.at("human");
  EXPECT_EQ(truth, expected);
  // A mix worth counting: many clients, spiders and people, visits of several hits.
  EXPECT_GT(truth.at("distinct_clients"), 500);
  EXPECT_GT(truth.at("spider_hits"), 500);
  EXPECT_LT(truth.at("visits_human"), truth.at("visits_started"));
  EXPECT_LT(truth.at("visits_started") * 4, truth.at("hits"));
  EXPECT_GT(truth.at("status.200"), truth.at("hits") / 2);
}

TEST_F(LogGenerator, MalformedLinesAreCountedAndNeverHits) {
  const std::string truthFile = m_temp.Str() + "truth.json";
  const std::string broken = Generate(
      "broken.log", "--lines 4000 --seed 6 --malformed 0.05 --truth " + ShellQuote(truthFile));
  const std::string clean = Generate("clean.log", "--lines 4000 --seed 6");
  const auto truth = Truth(truthFile);
  EXPECT_EQ(truth.at("lines"), 4200);
  EXPECT_EQ(truth.at("hits"), 4000);
  EXPECT_EQ(truth.at("malformed"), 200);
  EXPECT_EQ(RunShell("wc -l < " + ShellQuote(broken)).second, "4200\n");
  const std::string hitdump = ShellQuote(test::ToolPath("hitdump"));
  const std::string err = ShellQuote(m_temp.Str() + "err");
  const auto [status, hits] =
      RunShell("TZ=UTC " + hitdump + " " + ShellQuote(broken) + " 2>" + err);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(test::TempDir::ReadFile(m_temp.Str() + "err"), "lines=4200 hits=4000 rejected=200\n");
  // The hits are those of the same log without the malformed lines.
  EXPECT_TRUE(hits ==
              RunShell("TZ=UTC " + hitdump + " " + ShellQuote(clean) + " 2>/dev/null").second)
      << "the hits differ";
}

}  // namespace
}  // namespace qvx
