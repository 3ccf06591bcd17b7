/*
 * Checks the visitdump tool from the outside by running it as a child process. A generated log
 * goes both to the tool and to a Python sessionizer, and the sorted visit lines of the two must be
 * equal. RunCommand is the path to the shell for these steps, and a second test feeds the tool bad
 * arguments and looks only at the exit status.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../../common/TempDir.h"

namespace qvx {
namespace {

struct Result {
  std::string output;
  int status = -1;
};

Result RunCommand(const std::string& command) {
  // The status stays -1 when the pipe cannot be opened or the command does not exit normally, so
  // neither case can pass for a real exit code. Only standard output is captured; callers redirect
  // standard error themselves.
  Result result;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string VisitDump() { return std::string(QVX_TOOLS_BIN_DIR) + "/visitdump"; }
std::string Sessionizer() {
  return std::string(QVX_TEST_DATA_DIR) + "/../../tools/visitdump/sessions.py";
}

// Visits built from a generated log, spiders counted as visitors and no filters, are those of an
// independent sessionizer (a new visit after a silence over 1,800 s or at 25,000 hits), and the
// same through the work queue to 8 workers.
TEST(VisitDump, VisitsMatchAnIndependentSessionizer) {
  test::TempDir temp;
  const std::string log = temp.Str() + "access.log";
  ASSERT_EQ(RunCommand("python3 '" + std::string(QVX_LOG_GENERATOR) +
                       "' --lines 10000 --seed 3 -o '" + log + "'")
                .status,
            0);
  const auto pfl = temp.WriteFile("check.pfl",
                                  "[Profile]\nName=Check\n[General]\nCustomAnalysisSettings=1\n"
                                  "AnalysisSettings-iCountSpidersAsVisitors=1\n[Logs]\nSource=0\n");
  std::filesystem::create_directories(temp.Str() + "data");
  const std::string env = "TZ=UTC QUORVEX_DATA='" + temp.Str() + "data' ";

  // The shell reports the status of the last command in a pipeline, here sort. The size check
  // below is therefore what notices a sessionizer that printed next to nothing. LC_ALL=C gives
  // both sides the same byte order.
  const Result expected =
      RunCommand("python3 '" + Sessionizer() + "' '" + log + "' | LC_ALL=C sort");
  ASSERT_EQ(expected.status, 0);
  ASSERT_GT(expected.output.size(), 1000u);

  for (const std::string& workers : {std::string(), std::string("--workers 8 ")}) {
    const std::string out = temp.Str() + "out";
    const std::string err = temp.Str() + "err";
    // Output goes to files instead of through a pipe, so the status is that of visitdump itself.
    const Result run = RunCommand(env + "'" + VisitDump() + "' " + workers + "'" + pfl.string() +
                                  "' '" + log + "' >'" + out + "' 2>'" + err + "'");
    EXPECT_EQ(run.status, 0) << workers;
    const Result visits = RunCommand("cut -f3,4 '" + out + "' | LC_ALL=C sort");
    EXPECT_TRUE(visits.output == expected.output) << workers << "visit lines differ";
    const std::string errors = test::TempDir::ReadFile(err);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(errors.rfind("hits=10000 visits=", 0), 0u) << errors;
  }
}

TEST(VisitDump, WrongCommandLines) {
  for (const char* args : {"", "only.pfl", "--workers 0 a.pfl b.log", "--workers x a.pfl b.log",
                           "--bogus a.pfl b.log"}) {
    EXPECT_EQ(RunCommand("'" + VisitDump() + "' " + args + " 2>/dev/null").status, 2) << args;
  }
}

}  // namespace
}  // namespace qvx
