// The page script runner on fresh data roots: its transcript, and what an OK leaves for the
// program's other tools (the geolocation lookup, the ignore lists, a profile's snapshot).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "loginput/DNSCache.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

class PageScriptTest : public test::TempDirTest {
 protected:
  // Runs pagescript with the script (lines joined, fields already TAB-separated); returns its
  // exit status and standard output (standard error appended after "--stderr--").
  std::pair<int, std::string> Run(const std::string& script, const std::string& args = "options") {
    m_temp.WriteFile("script.txt", script);
    return RunShell(ShellQuote(ToolPath("pagescript")) + " " + args + " " +
                    ShellQuote(m_temp.Str() + "script.txt") + " 2>" +
                    ShellQuote(m_temp.Str() + "stderr.txt"));
  }
  std::string Stderr() const { return Read(m_temp.Str() + "stderr.txt"); }
  std::string Config(const std::string& name) const { return DataRoot() + "Config/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(PageScriptTest, RefusalKeepsTheDialogOpenAndOkSaves) {
  const auto [status, out] =
      Run("page\tGeneral\n"
          "set\t1110\t0\n"
          "ok\n"
          "# the first refusal names its page and control\n"
          "set\t1110\t45\n"
          "page\tNetwork\n"
          "show\t1086\n"
          "help\n"
          "ok\n");
  EXPECT_EQ(status, 0) << Stderr();
  EXPECT_EQ(out,
            "dialog\tOptions\n"
            "message\tQuorvex\tEnter an integer between 1 and 100000.\n"
            "focus\tGeneral\t1110\n"
            "control\t1086\t1\t1\t50\n"
            "help\toptions_network_dns.htm\n"
            "closed\tOptions\tok\n"
            "saved\t" +
                Config("Main.cfg") +
                "\n"
                "saved\t" +
                DataRoot() +
                "Config/IgnoreLists.cfg\n"
                "saved\t" +
                Config("Tables.cfg") + "\n");
  EXPECT_NE(Read(Config("Main.cfg")).find("UserExpireMinutes=45"), std::string::npos);
}

TEST_F(PageScriptTest, StepsThatCannotBeDone) {
  struct Case {
    const char* script;
    const char* reason;
  };
  const Case cases[] = {
      {"page\tDate & Time\nset\t1017\t2\n", "line 2: control 1017 is disabled"},
      {"page\tLog Cache\nset\t1280\t/x\n", "line 2: control 1280 is read-only"},
      {"page\tReports\n", "line 1: no page \"Reports\""},
      {"set\t4242\t1\n", "line 1: no control 4242"},
      {"page\tGeolocation\nclick\t1030\n", "line 2: control 1030 is disabled"},
      {"page\tE-mail\nset\t1013\tprofile\n", "line 2: control 1013 is hidden"},
      {"frobnicate\n", "line 1: unknown step \"frobnicate\""},
  };
  for (const Case& c : cases) {
    const auto [status, out] = Run(c.script);
    EXPECT_EQ(status, 1) << c.script;
    EXPECT_EQ(Stderr(), std::string("pagescript: ") + c.reason + "\n");
  }
  EXPECT_EQ(Run("", "options").first, 0);
  EXPECT_EQ(Run("", "").first, 2);
  EXPECT_EQ(Run("", "--shots x options").first, 2);
}

TEST_F(PageScriptTest, GeolocationRecordsAnswerTheLookup) {
  const auto [status, out] =
      Run("page\tGeolocation\n"
          "click\t1029\n"
          "set\t1357\t10.1.0.0\n"
          "set\t1358\t10.1.255.255\n"
          "select\t1339\tGermany\n"
          "set\t1360\tBerlin\n"
          "ok\n"
          "click\t1029\n"
          "set\t1357\t10.2.0.0\n"
          "set\t1358\t10.2.255.255\n"
          "select\t1339\tFrance\n"
          "set\t1360\tParis\n"
          "ok\n"
          "toggle\t1356\t#2\n"
          "show\t1356\n"
          "ok\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_NE(out.find("line\t1356\t1\t0\t"), std::string::npos) << out;
  const auto [lookupStatus, answers] =
      RunShell("printf '10.1.2.3\\n10.2.3.4\\n' | " + ShellQuote(ToolPath("geolookup")) +
               " --custom " + ShellQuote(Config("Main.cfg")));
  ASSERT_EQ(lookupStatus, 0);
  std::istringstream lines(answers);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first.substr(0, 2), "DE");
  EXPECT_NE(first.find("Berlin"), std::string::npos);
  EXPECT_EQ(second.find_first_not_of('\t'), std::string::npos) << "unchecked record unused";
}

TEST_F(PageScriptTest, HostIgnoreListTypedInTheEditor) {
  const auto [status, out] =
      Run("page\tIgnore Lists\n"
          "set\t1265\t1\n"
          "click\t1266\n"
          "set\t1267\t  bot.example \\n\\n*.spam.example\n"
          "ok\n"
          "ok\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_NE(out.find("dialog\tHost Ignore List\nclosed\tHost Ignore List\tok\n"),
            std::string::npos);
  const auto [ignoredStatus, ignored] = RunShell(
      ShellQuote(ToolPath("optdump")) + " --ignored host bot.example a.spam.example x.org");
  EXPECT_EQ(ignoredStatus, 0);
  EXPECT_EQ(ignored, "1\n1\n0\n");
}

TEST_F(PageScriptTest, CustomOffsetReachesAProfileSnapshot) {
  ASSERT_EQ(Run("page\tDate & Time\nset\t1014\t1\nset\t1017\t2\nok\n").first, 0) << Stderr();
  const auto [status, snapshot] = RunShell(ShellQuote(ToolPath("pfltool")) + " snapshot " +
                                           ShellQuote(DataRoot() + "Profiles/Sample.pfl"));
  ASSERT_EQ(status, 0);
  EXPECT_NE(snapshot.find("AnalysisSettings-nTimeZone=-7200"), std::string::npos);
}

TEST_F(PageScriptTest, CancelLeavesTheFilesAlone) {
  ASSERT_EQ(Run("ok\n").first, 0) << Stderr();
  const std::string mainCfg = Read(Config("Main.cfg"));
  const std::string ignoreLists = Read(Config("IgnoreLists.cfg"));
  const auto [status, out] =
      Run("page\tFiles\nset\t1009\tHTM\npage\tIgnore Lists\nset\t1267\t1\nclick\t1268\n"
          "set\t1267\tref.example\nok\ncancel\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_TRUE(out.ends_with("closed\tOptions\tcancel\n")) << out;
  EXPECT_EQ(Read(Config("Main.cfg")), mainCfg);
  EXPECT_EQ(Read(Config("IgnoreLists.cfg")), ignoreLists);
  // A script that ends with the dialog open cancels it too.
  EXPECT_EQ(Run("page\tFiles\nset\t1009\tHTM\n").second,
            "dialog\tOptions\nclosed\tOptions\tcancel\n");
  EXPECT_EQ(Read(Config("Main.cfg")), mainCfg);
}

TEST_F(PageScriptTest, ProxyPasswordIsNeverShownOrStoredAsText) {
  ASSERT_EQ(Run("page\tProxy\nset\t1138\t1\nset\t1141\tproxy.example\n"
                "set\t1144\tS3cr\\tet!\nok\n")
                .first,
            0)
      << Stderr();
  EXPECT_EQ(Read(Config("Main.cfg")).find("S3cr"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(Config("Main.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto [status, out] = Run("page\tProxy\nshow\t1144\n");
  EXPECT_EQ(out, "dialog\tOptions\ncontrol\t1144\t1\t1\t********\nclosed\tOptions\tcancel\n");
}

// What the Log Cache and DNS pages do acts at once and stays when the dialog is cancelled.
TEST_F(PageScriptTest, ImmediateActionsOutliveCancel) {
  const std::string target = m_temp.Str() + "cache";
  std::filesystem::create_directories(DataRoot() + "Config");
  CDNSCache dns(Config("DNSCache.dat"));
  dns.Add(0x0100007F, "localhost");
  ASSERT_TRUE(dns.Save());
  ASSERT_NE(RunShell(ShellQuote(ToolPath("optdump"))).second.find("dns-cache\t1\n"),
            std::string::npos);
  const auto [status, out] =
      Run("page\tLog Cache\n"
          "show\t1155\n"
          "choose\t" +
          target +
          "\n"
          "answer\tyes\n"
          "click\t1084\n"
          "show\t1280\n"
          "page\tDNS\n"
          "answer\tyes\n"
          "click\t1025\n"
          "cancel\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_EQ(out,
            "dialog\tOptions\n"
            "control\t1155\t1\t1\tItems cached: 0\n"
            "chooser\tfolder\tSelect log cache folder\t" +
                DataRoot() +
                "LogCache/\n"
                "question\tOptions\tDo you wish to move the log cache to " +
                target +
                "/?\tyes\n"
                "control\t1280\t1\t1\t" +
                target +
                "/\n"
                "question\tOptions\tDo you wish to clear the DNS cache?\tyes\n"
                "closed\tOptions\tcancel\n");
  EXPECT_NE(Read(Config("Main.cfg")).find("LogCacheDir=" + target + "/"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Config("DNSCache.dat")));
  const auto [dumpStatus, parts] = RunShell(ShellQuote(ToolPath("optdump")));
  EXPECT_NE(parts.find("dns-cache\t0\n"), std::string::npos);
}

}  // namespace
}  // namespace qvx
