// tablecalc's built-in tables and raw data: the Summary, Hosts and a tracked file's summary
// against awk counts of the log; every visible built-in ordinary table, the Summary and Hosts
// computed from the raw records equal to the live run; the raw records and the click-overlay
// dump; wrong command lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "tables/CustomReportTable.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

using Rows = std::vector<std::vector<std::string>>;

// The lines of text, each as its tab-separated fields.
Rows Split(const std::string& text) {
  Rows rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string>& fields = rows.emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
  }
  return rows;
}

class TableCalcBuiltin : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    test::CopyRuleFiles(DataRoot());
    m_log = m_temp.Str() + "access.log";
    ASSERT_EQ(RunShell("zcat " + ShellQuote(QVX_TEST_DATA_DIR "/logs/generated-2000.log.gz") +
                       " > " + ShellQuote(m_log))
                  .first,
              0);
    m_profile = m_temp
                    .WriteFile("check.pfl",
                               "[Profile]\nName=Check\n[General]\nCustomAnalysisSettings=1\n"
                               "AnalysisSettings-iCountSpidersAsVisitors=1\n[Logs]\nSource=0\n")
                    .string();
  }
  std::string Command(const std::string& args) const {
    return "QUORVEX_DATA=" + ShellQuote(DataRoot()) + " " + ShellQuote(ToolPath("tablecalc")) +
           " " + args + " " + ShellQuote(m_log);
  }
  std::string Run(const std::string& args, int status = 0) {
    const auto [got, out] = RunShell(Command(args));
    EXPECT_EQ(got, status) << args;
    return out;
  }
  int64_t Awk(const std::string& program) {
    return std::stoll(RunShell("awk " + ShellQuote(program) + " " + ShellQuote(m_log)).second);
  }
  std::string m_log;
  std::string m_profile;
};

// The Summary in total (spiders counted as visitors) against awk; "Unique IPs" the distinct
// client addresses; Hosts' hits and bytes per host against awk; the same from the raw records.
TEST_F(TableCalcBuiltin, SummaryAndHostsEqualAwk) {
  const std::string profile = "--profile " + ShellQuote(m_profile) + " ";
  const std::string summary = Run(profile + "--table Summary --total");
  const Rows rows = Split(summary);
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, int64_t> counts;
  for (std::size_t i = 0; i < rows[0].size(); ++i) counts[rows[0][i]] = std::stoll(rows[1][i]);
  EXPECT_EQ(counts["Hits"], 2000);
  EXPECT_EQ(counts["Failed Requests"], Awk("$9 > 399 {n++} END {print n + 0}"));
  EXPECT_EQ(counts["Cached Requests"], Awk("$9 == 304 {n++} END {print n + 0}"));
  EXPECT_EQ(counts["Bytes"], Awk("$10 != \"-\" {s += $10} END {printf \"%.0f\\n\", s}"));
  EXPECT_EQ(
      counts["Unique IPs"],
      std::stoll(RunShell("awk '{print $1}' " + ShellQuote(m_log) + " | sort -u | wc -l").second));
  EXPECT_GT(counts["Visits"], 0);
  EXPECT_EQ(Run(profile + "--table Summary --total --from-raw"), summary);

  const std::string hosts = Run(profile + "--table Hosts --total");
  std::map<std::string, std::pair<int64_t, int64_t>> perHost;
  for (const auto& row : Split(hosts)) {
    if (row[0] != "key") perHost[row[0]] = {std::stoll(row[1]), std::stoll(row[3])};
  }
  std::map<std::string, std::pair<int64_t, int64_t>> expected;
  std::istringstream awk(
      RunShell("awk '{n[$1]++; if ($10 != \"-\") b[$1] += $10} END {for (h in n) printf \"%s "
               "%d %.0f\\n\", h, n[h], b[h]}' " +
               ShellQuote(m_log))
          .second);
  std::string host;
  int64_t hits = 0;
  int64_t bytes = 0;
  while (awk >> host >> hits >> bytes) expected[host] = {hits, bytes};
  EXPECT_EQ(perHost, expected);
  EXPECT_EQ(Run(profile + "--table Hosts --total --from-raw"), hosts);

  // Per day the days of the log; with --db the written table.
  EXPECT_EQ(Split(Run("--table Summary")).size(), 4u);
  const std::string dump = Run("--table Summary --db " + ShellQuote(m_temp.Str() + "s.db"));
  EXPECT_EQ(
      dump.rfind(std::string("table\t") + kSummaryTableId + "\tTable\tGeneral Statistics\t", 0), 0u)
      << dump;
  EXPECT_NE(dump.find("row\tTotal Hits\t2000\n"), std::string::npos) << dump;
}

// Every visible built-in ordinary table computed from the raw records prints exactly what the
// live run prints.
TEST_F(TableCalcBuiltin, EveryVisibleOrdinaryTableFromRawEqualsLive) {
  TableDefinitionList tables;
  ASSERT_TRUE(LoadBuiltinTableDefinitions(tables, nullptr));
  std::string ids;
  int count = 0;
  for (const CCustomReportTable& table : tables) {
    if (!table.Enabled || !table.VisibleByDefault || table.Hardcoded ||
        table.iTableType != kTableOrdinary) {
      continue;
    }
    ids += table.Id + "\n";
    ++count;
  }
  EXPECT_GT(count, 30);
  const std::string idFile = m_temp.WriteFile("ids.txt", ids).string();
  const std::string script =
      m_temp
          .WriteFile("check.sh", "id=$1\n" + Command("--table \"$id\" --total") +
                                     " > \"$id.live\" 2>&1\n" +
                                     Command("--table \"$id\" --total --from-raw") +
                                     " > \"$id.raw\" 2>&1\n"
                                     "if cmp -s \"$id.live\" \"$id.raw\" && [ -s "
                                     "\"$id.live\" ]; then echo same; else echo "
                                     "\"differs $id\"; fi\n")
          .string();
  const auto [status, out] = RunShell("cd " + ShellQuote(m_temp.Str()) + " && xargs -P 6 -n 1 sh " +
                                      ShellQuote(script) + " < " + ShellQuote(idFile));
  EXPECT_EQ(status, 0);
  std::map<std::string, int> results;
  for (const auto& row : Split(out)) ++results[row[0]];
  EXPECT_EQ(results, (std::map<std::string, int>{{"same", count}})) << out;
}

// A tracked file: its hits, 206 responses and bytes against awk; the same from the raw records.
TEST_F(TableCalcBuiltin, TrackedFileSummaryEqualsAwk) {
  const std::string path = "/static/css/vendor.91b3e0.css";
  const std::string args =
      "--table " + std::string(kTrackedFileSummaryTableId) + " --tracked-file " + path + " --total";
  const std::string out = Run(args);
  const Rows rows = Split(out);
  ASSERT_EQ(rows.size(), 2u) << out;
  const std::string match = "$7 == \"" + path + "\"";
  EXPECT_EQ(std::stoll(rows[1][0]), Awk(match + " {n++} END {print n + 0}"));
  EXPECT_EQ(std::stoll(rows[1][1]), Awk(match + " && $9 == 206 {n++} END {print n + 0}"));
  EXPECT_EQ(std::stoll(rows[1][3]),
            Awk(match + " && $10 != \"-\" {s += $10} END {printf \"%.0f\\n\", s}"));
  EXPECT_GT(std::stoll(rows[1][2]), 0);
  EXPECT_EQ(Run(args + " --from-raw"), out);
  Run("--table " + std::string(kTrackedFileSummaryTableId) + " --total", 2);
}

// --raw: every log line is one hit on its own day's record; --overlay: the VisualReport tables.
TEST_F(TableCalcBuiltin, RawRecordsAndOverlay) {
  const Rows raw = Split(Run("--raw"));
  int64_t ownHits = 0;
  int64_t visits = 0;
  for (const auto& row : raw) {
    if (row[0] == "hit") {
      ASSERT_EQ(row.size(), 23u);
      if (row[20] == "0") ++ownHits;
    }
    if (row[0] == "visit" && row[16] == "0") ++visits;
  }
  EXPECT_EQ(ownHits, 2000);
  EXPECT_GT(visits, 0);
  const std::string overlay = Run("--overlay");
  EXPECT_NE(overlay.find("\tVisualReport\t/\tSummary\n"), std::string::npos) << overlay;
  for (const char* args : {"--raw --overlay", "--raw --table Summary", "--overlay --bogus"}) {
    Run(args, 2);
  }
}

}  // namespace
}  // namespace qvx
