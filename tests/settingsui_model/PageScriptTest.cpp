// The page script runner on fresh data roots: its transcript, the steps it cannot do and its
// command line, and what the Log Cache and DNS pages do at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "PageScriptFixture.h"
#include "loginput/DNSCache.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

using PageScriptTest = test::PageScriptFixture;

// The value 0 is refused at the first ok, and the script goes on in the same dialog: it corrects
// the value and the second ok closes it. The exact transcript also shows that set and page steps
// and the # line print nothing.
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
  // Only the corrected value reaches the file, not the refused 0.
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
      {"page\tReporting\n", "line 1: no page \"Reporting\""},
      {"set\t4242\t1\n", "line 1: no control 4242"},
      {"page\tGeolocation\nclick\t1030\n", "line 2: control 1030 is disabled"},
      {"page\tE-mail\nset\t1013\tprofile\n", "line 2: control 1013 is hidden"},
      {"frobnicate\n", "line 1: unknown step \"frobnicate\""},
      {"page\tTables\nclick\t32788\n", "line 2: command 32788 is greyed"},
      {"page\tContents\ntoggle\t1094\tSummary > Nothing\n",
       "line 2: no line \"Summary > Nothing\" in 1094"},
  };
  for (const Case& c : cases) {
    const auto [status, out] = Run(c.script);
    EXPECT_EQ(status, 1) << c.script;
    // Comparing the whole error text makes sure that one reason is printed and nothing else.
    EXPECT_EQ(Stderr(), std::string("pagescript: ") + c.reason + "\n");
  }
  // An empty script is a valid run that exits with 0. Exit status 2 stands for a command line that
  // is not accepted, as opposed to 1 for a step that fails.
  EXPECT_EQ(Run("", "options").first, 0);
  EXPECT_EQ(Run("", "").first, 2);
  EXPECT_EQ(Run("", "--shots x options").first, 2);
}

TEST_F(PageScriptTest, ImmediateActionsOutliveCancel) {
  const std::string target = m_temp.Str() + "cache";
  // The data root is fresh, so the folder has to exist before the test saves a DNS cache file into
  // it.
  std::filesystem::create_directories(DataRoot() + "Config");
  CDNSCache dns(Config("DNSCache.dat"));
  dns.Add(0x0100007F, "localhost");
  ASSERT_TRUE(dns.Save());
  // The cache must hold its one entry before the script runs, or the zero found at the end would
  // prove nothing.
  ASSERT_NE(RunShell(ShellQuote(ToolPath("optdump"))).second.find("dns-cache\t1\n"),
            std::string::npos);
  // Each choose and answer step stands before the click that needs it, as the chooser or question
  // opens during that click.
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
  // The folder is chosen without a final slash, but the question, control 1280 and Main.cfg all
  // show it with one.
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
  // The script ends with cancel, yet the new folder is in Main.cfg: the move is stored at once.
  EXPECT_NE(Read(Config("Main.cfg")).find("LogCacheDir=" + target + "/"), std::string::npos);
  // Clearing empties the DNS cache but leaves its file in place.
  EXPECT_TRUE(std::filesystem::exists(Config("DNSCache.dat")));
  const auto [dumpStatus, parts] = RunShell(ShellQuote(ToolPath("optdump")));
  EXPECT_NE(parts.find("dns-cache\t0\n"), std::string::npos);
}

}  // namespace
}  // namespace qvx
