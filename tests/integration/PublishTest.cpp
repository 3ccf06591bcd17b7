// The quorvex program publishes a profile with a web-server destination after its analysis and
// removes the marker of a profile without one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;

class PublishRun : public test::TempDirTest {
 protected:
  void WriteProfile(const std::string& report) const {
    std::string log;
    for (int i = 0; i < 4; ++i) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "10.0.0.%d - - [01/Mar/2024:10:%02d:00 +0000] \"GET /p%d.html HTTP/1.1\" 200 "
                    "100 \"-\" \"Mozilla/5.0\"\n",
                    i + 1, i, i);
      log += line;
    }
    m_temp.WriteFile("access.log", log);
    m_temp.WriteFile("data/Profiles/shop site.pfl",
                     "[Profile]\nName=Shop Site\n[General]\nDomain=www.shop.example\n[Logs]\n"
                     "Source=0\nFilePath=" +
                         m_temp.Str() + "access.log\n[TimeRange]\nType=0\n[Report]\n" + report);
  }
  // The exit status and standard error.
  std::pair<int, std::string> Quorvex(const std::string& switches = "") const {
    const std::string err = m_temp.Str() + "stderr";
    const int status = RunShell("TZ=UTC QUORVEX_DATA=" + ShellQuote(DataRoot()) + " " +
                                ShellQuote(QVX_QUORVEX_EXE) + " 'Shop Site' " + switches +
                                " >/dev/null 2>" + ShellQuote(err))
                           .first;
    return {status, test::TempDir::ReadFile(err)};
  }
};

TEST_F(PublishRun, MarkerFollowsTheWebServerDestination) {
  const std::string marker = DataRoot() + "WebServer/PublishedProfiles/shop site.pubpfl";
  WriteProfile("Dest=4\n");
  EXPECT_EQ(Quorvex().first, 0);
  EXPECT_EQ(test::TempDir::ReadFile(marker), "[Profile]\r\nName=Shop Site\r\n");

  // A marker that cannot be written fails the run.
  fs::remove_all(DataRoot() + "WebServer");
  m_temp.WriteFile("data/WebServer", "");
  const auto [status, err] = Quorvex();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("\nReport: Cannot publish profile\n"), std::string::npos) << err;
  fs::remove(DataRoot() + "WebServer");
  EXPECT_EQ(Quorvex().first, 0);
  EXPECT_TRUE(fs::exists(marker));

  // A name or destination given for one run leaves the published state as it is.
  EXPECT_EQ(Quorvex(ShellQuote("-r" + m_temp.Str() + "once/")).first, 0);
  EXPECT_EQ(Quorvex("-nOther -s").first, 0);
  // Mail goes nowhere under these options, and the run succeeds.
  m_temp.WriteFile("data/Config/Main.cfg", "[Email]\nEmailProtocol=2\n");
  EXPECT_EQ(Quorvex("-eto@example.com -s").first, 0);
  EXPECT_TRUE(fs::exists(m_temp.Str() + "once/index.htm"));
  EXPECT_EQ(test::TempDir::ReadFile(marker), "[Profile]\r\nName=Shop Site\r\n");

  WriteProfile("Dest=0\nDirPath=" + m_temp.Str() + "report/\n");
  EXPECT_EQ(Quorvex().first, 0);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(fs::exists(m_temp.Str() + "report/index.htm"));
}

}  // namespace
}  // namespace qvx
