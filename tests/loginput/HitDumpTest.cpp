/*
 * Runs the hitdump, geolookup and classify programs through the shell and compares their output,
 * closing counts and exit statuses with fixed expectations. The input is a recorded server log or
 * small files and Zip archives made in a temporary folder. The pipe carries standard output only,
 * so each test redirects standard error and echoes the exit status as it needs them. Where times
 * are compared, TZ is set on the command line to make the result independent of the machine's
 * zone.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../common/TempDir.h"

namespace qvx {
namespace {

// Collects output until fread returns 0, appending by count so that zero bytes survive. If the
// pipe cannot be opened the result is empty, and the status from pclose is dropped.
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

// The result is already in single quotes, unlike that of HitDump(), whose callers add their own.
std::string Tool(const std::string& name) {
  return "'" + std::string(QVX_TOOLS_BIN_DIR) + "/" + name + "'";
}
std::string HitDump() { return std::string(QVX_TOOLS_BIN_DIR) + "/hitdump"; }

// A Zip archive holding a folder and then the given entries, in that directory order.
void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  ASSERT_GE(zip_dir_add(archive, "logs", ZIP_FL_ENC_UTF_8), 0);
  for (const auto& [name, content] : entries) {
    // The final 0 tells libzip not to free the buffer. It is not copied either and is read only in
    // zip_close, so the entries must stay alive until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

TEST(HitDump, RealServerFixtureGivesTheRecordedFields) {
  const std::string log = test::TestDataPath("logs/nginx-combined.log");
  const std::string expected =
      test::TempDir::ReadFile(test::TestDataPath("logs/nginx-combined.hitdump"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(RunCommand("TZ=UTC '" + HitDump() + "' '" + log + "' 2>&1"), expected);
  // The same moment seen from a machine in another zone: two hours later on its clock.
  const std::string east = RunCommand("TZ=EET-2 '" + HitDump() + "' '" + log + "' 2>/dev/null");
  // Eleven characters are the ten digits of the time and the tab after them. POSIX zone offsets
  // count westwards, so EET-2 is two hours ahead of UTC.
  EXPECT_EQ(east.substr(0, 11), "1797466552\t");
}

TEST(HitDump, CountsRejectedLinesAndReportsBrokenFiles) {
  test::TempDir temp;
  const auto log = temp.WriteFile(
      "mixed.log",
      "1.1.1.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1 \"-\" \"UA\"\n"
      "garbage line\n\n"
      "1.1.1.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 oops\n");
  // The blank line is not counted, which leaves three: one hit, the garbage, and the line whose
  // byte count is "oops". The order "2>&1 >/dev/null" sends standard error to the pipe and
  // discards only the hits.
  EXPECT_EQ(RunCommand("TZ=UTC '" + HitDump() + "' '" + log.string() + "' 2>&1 >/dev/null"),
            "lines=3 hits=1 rejected=2\n");
  const std::string missing = temp.Str() + "missing.log";
  EXPECT_EQ(RunCommand("'" + HitDump() + "' '" + missing + "' 2>&1 >/dev/null; echo rc=$?"),
            "hitdump: Cannot open file " + missing + "\nlines=0 hits=0 rejected=0\nrc=1\n");
}

TEST(HitDump, ReadsEveryZipEntryInDirectoryOrder) {
  test::TempDir temp;
  const std::string line = " - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1\n";
  const std::string zip = temp.Str() + "two.zip";
  // b.log is stored before a.log so that reading in name order would give a different host list.
  WriteZip(zip, {{"logs/b.log", "2.2.2.2" + line + "2.2.2.3" + line}, {"a.log", "1.1.1.1" + line}});
  std::string out = RunCommand("TZ=UTC " + Tool("hitdump") + " '" + zip + "' 2>&1");
  std::vector<std::string> hosts;
  // The host follows the first tab of a row. The search then jumps to the line end, so later tabs
  // of the row are passed over, and it stops at the closing counts, which have no tab.
  for (std::size_t at = 0; (at = out.find('\t', at)) != std::string::npos;
       at = out.find('\n', at)) {
    hosts.push_back(out.substr(at + 1, 7));
  }
  EXPECT_EQ(hosts, (std::vector<std::string>{"2.2.2.2", "2.2.2.3", "1.1.1.1"}));
  EXPECT_NE(out.find("lines=3 hits=3 rejected=0\n"), std::string::npos);
}

TEST(HitDump, CommandLineIsCheckedAndHelpNamesTheColumns) {
  test::TempDir temp;
  const std::string log = temp.WriteFile("a.log", "").string();
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"--apache-preset 5 '" + log + "'", 0}, {"--apache-preset 0 '" + log + "'", 0},
      {"--apache-preset 6 '" + log + "'", 2}, {"--apache-preset -1 '" + log + "'", 2},
      {"--apache-preset x '" + log + "'", 2}, {"--help", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out =
        RunCommand(Tool("hitdump") + " " + c.args + " >/dev/null 2>&1; echo $?");
    EXPECT_EQ(out, std::to_string(c.status) + "\n");
  }
  const std::string help = RunCommand(Tool("hitdump") + " --help 2>/dev/null");
  for (const char* column :
       {"time", "client host", "method", "requested file", "query", "status", "bytes", "referrer",
        "user agent", "virtual host", "user", "time taken (ms)"}) {
    EXPECT_NE(help.find(column), std::string::npos) << column;
  }
}

// A tool whose output cannot be written fails, so a script never takes a cut-off output for a
// whole one.
TEST(DeveloperTools, ExitOneWhenTheOutputCannotBeWritten) {
  test::TempDir temp;
  const std::string log = test::TestDataPath("logs/nginx-combined.log");
  const std::string custom =
      temp.WriteFile("Main.cfg",
                     "[CustomGeoIPEntries]\nCount=1\nEnabled0=1\nStartIP0=20.1.0.0\n"
                     "EndIP0=20.1.0.255\nCountry0=US\nState0=NY\nCity0=New York\nOrg0=Acme\n")
          .string();
  const std::string addresses = temp.WriteFile("in.txt", "20.1.0.9\n").string();
  const std::string agents = temp.WriteFile("agents.txt", "Mozilla/5.0\n").string();
  // The last check below runs commands[1], so geolookup has to stay second.
  const std::string commands[] = {
      Tool("hitdump") + " '" + log + "'",
      Tool("geolookup") + " --custom '" + custom + "' < '" + addresses + "'",
      Tool("classify") + " < '" + agents + "'",
      Tool("classify") + " --referrers < '" + agents + "'",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // The same command must first succeed with a working output; only then does status 1 on
    // /dev/full, where every write fails for lack of space, prove that the write error was
    // noticed.
    EXPECT_EQ(RunCommand(command + " 2>/dev/null >/dev/null; echo $?"), "0\n");
    EXPECT_EQ(RunCommand(command + " 2>/dev/null >/dev/full; echo $?"), "1\n");
  }
  // The custom entries alone answer, without a database.
  EXPECT_EQ(RunCommand(commands[1] + " 2>&1"), "US\tNY\tNew York\tAcme\n");
}

}  // namespace
}  // namespace qvx
