#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../common/TempDir.h"

namespace qvx {
namespace {

std::string RunCommand(const std::string& command) {
  std::string output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

std::string HitDump() { return std::string(QVX_TOOLS_BIN_DIR) + "/hitdump/hitdump"; }

TEST(HitDump, RealServerFixtureGivesTheRecordedFields) {
  const std::string log = test::TestDataPath("logs/nginx-combined.log");
  const std::string expected =
      test::TempDir::ReadFile(test::TestDataPath("logs/nginx-combined.hitdump"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(RunCommand("TZ=UTC '" + HitDump() + "' '" + log + "' 2>&1"), expected);
  // The same moment seen from a machine in another zone: two hours later on its clock.
  const std::string east = RunCommand("TZ=EET-2 '" + HitDump() + "' '" + log + "' 2>/dev/null");
  EXPECT_EQ(east.substr(0, 11), "1797466552\t");
}

TEST(HitDump, CountsRejectedLinesAndReportsBrokenFiles) {
  test::TempDir temp;
  const auto log = temp.WriteFile(
      "mixed.log",
      "1.1.1.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1 \"-\" \"UA\"\n"
      "garbage line\n\n"
      "1.1.1.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 oops\n");
  EXPECT_EQ(RunCommand("TZ=UTC '" + HitDump() + "' '" + log.string() + "' 2>&1 >/dev/null"),
            "lines=3 hits=1 rejected=2\n");
  const std::string missing = temp.Str() + "missing.log";
  EXPECT_EQ(RunCommand("'" + HitDump() + "' '" + missing + "' 2>&1 >/dev/null; echo rc=$?"),
            "hitdump: Cannot open file " + missing + "\nlines=0 hits=0 rejected=0\nrc=1\n");
}

}  // namespace
}  // namespace qvx
