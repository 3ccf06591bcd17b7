// tools/analyze over logs written to hurt: many distinct texts analysed by two processes (whose
// hash tables are keyed differently) give the same report dump, and byte counts at and beyond the
// 64-bit range give sums held at the largest value, never wrapped ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;

constexpr char kSummary[] = "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5";

class HostileLog : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_temp.Str() + "data");
    test::CopyRuleFiles(m_temp.Str() + "data");
  }
  std::string Profile(const std::string& log) const {
    m_temp.WriteFile("t.pfl",
                     "[Profile]\nName=T\n[General]\nCustomAnalysisSettings=1\n"
                     "AnalysisSettings-iHostsReport=1\n[Logs]\nSource=0\nFilePath=" +
                         log + "\n");
    return ShellQuote(m_temp.Str() + "t.pfl");
  }
  // Standard output of the tool; the status and standard error go to the arguments.
  std::string Analyze(const std::string& args, int& status, std::string& err) const {
    const std::string errFile = m_temp.Str() + "stderr";
    const auto [code, out] =
        RunShell("TZ=UTC QUORVEX_DATA=" + ShellQuote(m_temp.Str() + "data") + " " +
                 ShellQuote(test::ToolPath("analyze")) + " " + args + " 2>" + ShellQuote(errFile));
    status = code;
    err = test::TempDir::ReadFile(errFile);
    return out;
  }

  test::TempDir m_temp;
};

TEST_F(HostileLog, ReportsDoNotDependOnTheProcessHashKey) {
  // Thousands of pages, clients, referrers and agents: every hash table of the run holds many
  // texts, and each process keys its tables with a secret of its own.
  const std::string log = m_temp.Str() + "many.log";
  ASSERT_EQ(
      RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) +
               " --lines 6000 --seed 5 --days 2 --clients 800 --pages 900 -o " + ShellQuote(log))
          .first,
      0);
  const std::string pfl = Profile(log);
  std::string dumps[2];
  for (int run = 0; run < 2; ++run) {
    int status = -1;
    std::string err;
    dumps[run] = Analyze("--db " + ShellQuote(m_temp.Str() + "run" + std::to_string(run) + ".db") +
                             " --dump all " + pfl,
                         status, err);
    ASSERT_EQ(status, 0) << err;
  }
  EXPECT_GT(dumps[0].size(), 10000u);
  EXPECT_TRUE(dumps[0] == dumps[1]) << "the dumps of two processes differ";
}

TEST_F(HostileLog, HugeByteCountsAreRejectedOrHeldAtTheLargestSum) {
  // 2^63 - 1 twice (their sum does not fit), 2^64 and 10^20 (no count fits: bad lines), -5 (a
  // count of 0) and an ordinary line.
  const char* const bytes[] = {"9223372036854775807",
                               "9223372036854775807",
                               "18446744073709551616",
                               "100000000000000000000",
                               "-5",
                               "100"};
  std::string text;
  int second = 0;
  for (const char* b : bytes) {
    text += "10.0.0." + std::to_string(second + 1) + " - - [01/Mar/2024:10:00:0" +
            std::to_string(second) + " +0000] \"GET /a.htm HTTP/1.1\" 200 " + b + " \"-\" \"UA\"\n";
    ++second;
  }
  m_temp.WriteFile("huge.log", text);
  int status = -1;
  std::string err;
  const std::string out =
      Analyze("--db " + ShellQuote(m_temp.Str() + "huge.db") + " --totals --dump " + kSummary +
                  " " + Profile(m_temp.Str() + "huge.log"),
              status, err);
  ASSERT_EQ(status, 0) << err;
  EXPECT_NE(err.find(" lines=6 hits=4 "), std::string::npos) << err;
  long long hits = -1;
  long long visits = -1;
  long long sum = -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first;
    std::getline(fields, first, '\t');
    if (first == "total") fields >> hits >> visits >> sum;
  }
  EXPECT_EQ(hits, 4) << out;
  EXPECT_EQ(sum, INT64_MAX) << out;
  EXPECT_NE(out.find("row\tTotal Bandwidth\t9223372036854775807"), std::string::npos) << out;
}

}  // namespace
}  // namespace qvx
