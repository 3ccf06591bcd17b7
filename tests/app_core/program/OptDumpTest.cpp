// The optdump tool on fixture data roots: the parts in load order, the table list, the
// ignore-list tests, the geolocation databases chosen and a save that stops at the first file it
// cannot write.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "OptionsRootFixture.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class OptDump : public test::OptionsRootTest {
 protected:
  // Runs optdump on the test's data root (QUORVEX_DATA is set by the fixture).
  ToolResult Run(const std::vector<std::string>& args) const {
    std::string command = std::string(QVX_TOOLS_BIN_DIR) + "/optdump";
    for (const std::string& arg : args) command += " " + Quote(arg);
    const std::string errPath = m_temp.Str() + "stderr.txt";
    command += " 2>" + Quote(errPath);
    ToolResult result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = test::TempDir::ReadFile(errPath);
    return result;
  }
};

TEST_F(OptDump, PrintsEveryPartInLoadOrder) {
  struct Case {
    bool fullRoot;
    const char* expected;
  };
  const Case cases[] = {
      {true,
       "domains\t5\ntables\t6\nreport-contents\t11\ndashboard\t2\ndns-cache\t2\n"
       "download-cache\t1\nignore-hosts\t5\nignore-referrers\t3\nos\t2\ndevices\t1\n"
       "browsers\t3\nspiders\t2\nsearch-engines\t2\n"},
      // Missing files: the fixed tables with their default report items and dashboard.
      {false,
       "domains\t0\ntables\t3\nreport-contents\t3\ndashboard\t1\ndns-cache\t0\n"
       "download-cache\t0\nignore-hosts\t0\nignore-referrers\t0\nos\t0\ndevices\t0\n"
       "browsers\t0\nspiders\t0\nsearch-engines\t0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fullRoot);
    fs::remove_all(Config());
    fs::remove_all(DataRoot() + "LogCache");
    fs::create_directories(Config());
    if (c.fullRoot) {
      CopyFullRoot();
      FillLoadedCaches();
    }
    const ToolResult r = Run({});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
}

TEST_F(OptDump, TablesAreListedWithTheFixedOnesApplied) {
  CopyFullRoot();
  const ToolResult r = Run({"--tables"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The file's Summary keeps its place and its switched-off state but takes the fixed title;
  // the installed table follows its predecessor; the other fixed tables are appended.
  EXPECT_EQ(r.out,
            "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5\t0\tSummary\n"
            "C27F4A14-1588-48A2-A8C5-402D714BDB63\t1\tMost Popular Pages\n"
            "0B1D6A52-7E33-4C1A-9A62-1F5D2B8C4E71\t1\tPages from the UK\n"
            "5E0C7F3A-92B4-4D8E-B1A6-3C7D9E2F8A15\t1\tInstalled Pages\n"
            "9C75DA2B-E31E-4E20-B2C8-14F1D11EF36C\t1\tHosts\n"
            "1BD5CBF3-4C59-4D74-B7B6-1012CCFF0975\t1\tGeneral Statistics for %TrackedFile%\n");
}

TEST_F(OptDump, IgnoredAgreesWithTheListTests) {
  CopyFullRoot();
  for (const bool host : {true, false}) {
    std::vector<std::string> args = {"--ignored", host ? "host" : "referrer"};
    std::string expected;
    for (const test::IgnoreListCase& c : test::kIgnoreListCases) {
      if (c.host != host) continue;
      args.push_back(c.text);
      expected += c.ignored ? "1\n" : "0\n";
    }
    const ToolResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected) << args[1];
  }
  EXPECT_EQ(Run({"--ignored", "visitor", "x"}).exitCode, 2);
}

// The databases the options name: their own paths, or for "%Default%" the one found in Config
// (a database there is chosen whatever the system folders hold).
TEST_F(OptDump, GeoIPPrintsTheDatabasesChosen) {
  struct Case {
    const char* mainCfg;
    const char* expected;  // "%C" stands for the Config folder
  };
  const Case cases[] = {
      {"", "city\t%CGeoIP.dat\norg\t%CGeoIPOrg.dat\n"},
      {"[GeoIPDatabases]\nGeoIPCityDatabasePath=/db/City.mmdb\nGeoIPOrgDatabasePath=\n",
       "city\t/db/City.mmdb\norg\t\n"},
  };
  WriteConfig("GeoIP.dat", "x");
  WriteConfig("GeoIPOrg.dat", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mainCfg);
    WriteConfig("Main.cfg", c.mainCfg);
    std::string expected = c.expected;
    for (std::size_t at; (at = expected.find("%C")) != std::string::npos;) {
      expected.replace(at, 2, Config());
    }
    const ToolResult r = Run({"--geoip"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  EXPECT_EQ(Run({"--geoip", "x"}).exitCode, 2);
}

TEST_F(OptDump, SaveStopsAtTheFirstFileThatCannotBeWritten) {
  CopyFullRoot();
  const std::string tables = test::TempDir::ReadFile(Config() + "Tables.cfg");
  fs::remove(Config() + "IgnoreLists.cfg");
  fs::create_directories(Config() + "IgnoreLists.cfg/in-the-way");

  ToolResult r = Run({"--save"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("Cannot write file " + Config() + "IgnoreLists.cfg: ", 0), 0u) << r.err;
  // Main.cfg was rewritten by the program's writer (the older key is gone).
  const std::string mainCfg = test::TempDir::ReadFile(Config() + "Main.cfg");
  EXPECT_EQ(mainCfg.find("ReportLayout=1"), mainCfg.find("HTMLReportLayout=1") + 4);
  EXPECT_EQ(test::TempDir::ReadFile(Config() + "Tables.cfg"), tables);
  EXPECT_TRUE(fs::is_regular_file(Config() + "InstalledTables.cfg"));

  fs::remove_all(Config() + "IgnoreLists.cfg");
  CopyFullRoot();
  r = Run({"--save"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(Config() + "InstalledTables.cfg"));
  EXPECT_NE(test::TempDir::ReadFile(Config() + "Tables.cfg"), tables);
  EXPECT_EQ(test::TempDir::ReadFile(Config() + "IgnoreLists.cfg"),
            "[Hit.Host]\r\n192.168.1.1\r\n10.0.*\r\n*robot*\r\n*ROBOT*\r\nWWW.Example.COM\r\n\r\n"
            "[Hit.Referrer]\r\nmysite/*\r\n*spam*\r\nMySite/Home\r\n");
  // What was saved loads as it was.
  r = Run({"--tables"});
  EXPECT_NE(r.out.find("5E0C7F3A-92B4-4D8E-B1A6-3C7D9E2F8A15\t1\tInstalled Pages\n"),
            std::string::npos);
  EXPECT_EQ(Run({"--ignored", "referrer", "mysite/x"}).out, "1\n");
}

}  // namespace
}  // namespace qvx
