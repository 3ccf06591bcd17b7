// The page script runner's profile commands on fresh data roots: the New wizard, Edit and Copy,
// and what their stores leave for the analysis.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

class PageScriptProfileTest : public test::TempDirTest {
 protected:
  // Runs pagescript with args and the script; returns its exit status and standard output.
  std::pair<int, std::string> Run(const std::string& args, const std::string& script) {
    m_temp.WriteFile("script.txt", script);
    return RunShell(ShellQuote(ToolPath("pagescript")) + " " + args + " " +
                    ShellQuote(m_temp.Str() + "script.txt") + " 2>" +
                    ShellQuote(m_temp.Str() + "stderr.txt"));
  }
  std::string Stderr() const { return Read(m_temp.Str() + "stderr.txt"); }
  std::string Profiles() const { return DataRoot() + "Profiles/"; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A profile file of the data root with the given [General] and [Report] keys.
  std::string WriteProfile(const std::string& name, const std::string& general,
                           const std::string& report = "") {
    m_temp.WriteFile("data/Profiles/" + name,
                     "[Profile]\nName=Shop\n[General]\nIndexFile=index.htm\n" + general +
                         "\n[Logs]\nSource=0\nFilePath=/var/log/a.log\n[Report]\nDest=0\n" +
                         report + "\n");
    return Profiles() + name;
  }
  // True when the file text (LF or CR LF lines) holds the line.
  static bool Has(const std::string& text, const std::string& line) {
    std::string lines = "\n";
    for (char c : text) {
      if (c != '\r') lines += c;
    }
    return lines.find("\n" + line + "\n") != std::string::npos;
  }
};

TEST_F(PageScriptProfileTest, NewProfileWizardStoresWhatTheAnalysisReads) {
  const std::string log = m_temp.Str() + "access.log";
  const auto [genStatus, genOut] = RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) +
                                            " --lines 300 --days 3 -o " + ShellQuote(log));
  ASSERT_EQ(genStatus, 0) << genOut;
  const auto [status, out] = Run("profile --new",
                                 "set\t1001\t  Shop \n"
                                 "set\t1011\t http://www.shop.example/ \n"
                                 "set\t1004\tindex.html\n"
                                 "next\n"
                                 "# Back from an empty path shows no message\n"
                                 "back\n"
                                 "next\n"
                                 "set\t1002\t" +
                                     log +
                                     "\n"
                                     "next\n"
                                     "set\t1093\tAll activity\n"
                                     "next\n"
                                     "next\n"
                                     "finish\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_EQ(out,
            "dialog\tProfile Properties\n"
            "closed\tProfile Properties\tok\n"
            "saved\t" +
                Profiles() + "1.pfl\n");
  const std::string pfl = Read(Profiles() + "1.pfl");
  EXPECT_TRUE(Has(pfl, "Name=Shop")) << pfl;
  EXPECT_TRUE(Has(pfl, "Domain=www.shop.example")) << pfl;
  EXPECT_TRUE(Has(pfl, "Type=0")) << pfl;

  const auto [analyzeStatus, totals] = RunShell(
      "TZ=UTC " + ShellQuote(ToolPath("analyze")) + " --db " + ShellQuote(m_temp.Str() + "t.db") +
      " --totals " + ShellQuote(Profiles() + "1.pfl") + " 2>/dev/null");
  ASSERT_EQ(analyzeStatus, 0) << totals;
  EXPECT_NE(totals.find("total\t300\t"), std::string::npos) << totals;
}

TEST_F(PageScriptProfileTest, WizardButtonsAndTimeRange) {
  const auto [status, out] = Run("profile --new",
                                 "set\t1011\tshop.example\n"
                                 "set\t1004\tindex.htm\n"
                                 "next\n"
                                 "set\t1002\t/var/log/a.log\n"
                                 "next\n"
                                 "set\t1093\tLast <n> full days\n"
                                 "set\t1270\t0\n"
                                 "back\n"
                                 "set\t1270\t7\n"
                                 "next\n"
                                 "next\n"
                                 "finish\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_EQ(out,
            "dialog\tProfile Properties\n"
            "message\tQuorvex\tEnter an integer between 1 and 1000.\n"
            "focus\tTime Range\t1270\n"
            "closed\tProfile Properties\tok\n"
            "saved\t" +
                Profiles() + "1.pfl\n");
  const std::string pfl = Read(Profiles() + "1.pfl");
  EXPECT_TRUE(Has(pfl, "Name=New Profile")) << pfl;
  EXPECT_TRUE(Has(pfl, "Type=7")) << pfl;
  EXPECT_TRUE(Has(pfl, "PeriodCount=7")) << pfl;

  // General has no Back; "ok" is no wizard step.
  const auto [backStatus, backOut] = Run("profile --new", "back\n");
  EXPECT_EQ(backStatus, 1);
  EXPECT_EQ(Stderr(), "pagescript: line 1: the page shows no \"back\" button\n");
}

TEST_F(PageScriptProfileTest, EditCancelKeepsTheFileAndOkSavesIt) {
  const std::string path =
      WriteProfile("shop.pfl", "Domain=quorvex-sample.example", "CreateSiteOverlay=1");
  const std::string before = Read(path);
  const auto [cancelStatus, cancelOut] = Run("profile " + ShellQuote(path),
                                             "set\t1001\tOther\n"
                                             "cancel\n");
  ASSERT_EQ(cancelStatus, 0) << Stderr();
  EXPECT_EQ(cancelOut, "dialog\tProfile Properties\nclosed\tProfile Properties\tcancel\n");
  EXPECT_EQ(Read(path), before);

  const auto [status, out] = Run("profile " + ShellQuote(path),
                                 "page\tTracking\n"
                                 "ok\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_EQ(out,
            "dialog\tProfile Properties\n"
            "closed\tProfile Properties\tok\n"
            "saved\t" +
                path + "\n");
  EXPECT_TRUE(Has(Read(path), "CreateSiteOverlay=0")) << Read(path);
}

TEST_F(PageScriptProfileTest, CopyStoresTheNextFreeNumber) {
  const std::string path = WriteProfile("1.pfl", "Domain=www.shop.example");
  const auto [status, out] = Run("profile --copy " + ShellQuote(path), "ok\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_EQ(out,
            "dialog\tProfile Properties\n"
            "closed\tProfile Properties\tok\n"
            "saved\t" +
                Profiles() + "2.pfl\n");
  const std::string copy = Read(Profiles() + "2.pfl");
  EXPECT_TRUE(Has(copy, "Name=Copy of Shop")) << copy;
  EXPECT_TRUE(Has(copy, "Domain=www.shop.example")) << copy;
  EXPECT_TRUE(Has(Read(path), "Name=Shop"));
}

}  // namespace
}  // namespace qvx
