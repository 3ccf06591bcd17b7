// HTML reports of reportdemo as headless Chromium builds them: the contents tree, the tree
// opened at a later time range's page, the DOM of every page of the hostile demo in every
// layout, and the plain demo's texts shown as written. Skipped where Chromium is not installed.
#include <gtest/gtest.h>

#include <string>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"
#include "WriterFixture.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;

class HTMLReportBrowser : public test::TempDirTest {
 protected:
  int Demo(const std::string& args, const std::string& out) {
    return RunShell(ShellQuote(test::ToolPath("reportdemo")) + " --format html " + args + " " +
                    ShellQuote(m_temp.Str() + out) + " 2>&1")
        .first;
  }
};

TEST_F(HTMLReportBrowser, TreeAndHostileDomInEveryLayout) {
  const auto [found, chromium] = RunShell("command -v chromium");
  if (found != 0) GTEST_SKIP() << "chromium is not installed";
  std::string browser = chromium;
  while (!browser.empty() && (browser.back() == '\n' || browser.back() == '\r')) browser.pop_back();

  ASSERT_EQ(Demo("--periods 3", "periods"), 0);
  struct Layout {
    const char* args;
    const char* folder;
  };
  const Layout layouts[] = {
      {"--layout multi --category-layout multi --style standard", "h-mm"},
      {"--layout multi --category-layout single --style wide", "h-ms"},
      {"--layout single --style wide", "h-s"},
  };
  std::string checks;
  for (const Layout& l : layouts) {
    ASSERT_EQ(Demo(std::string(l.args) + " --hostile", l.folder), 0) << l.args;
    checks += " " + ShellQuote(std::string("hostile:") + m_temp.Str() + l.folder);
  }
  const std::string files = m_temp.Str() + "periods/index_files/";
  checks += " " + ShellQuote("demo:" + m_temp.Str() + "periods");
  checks += " " + ShellQuote("tree:" + files + "TOC.htm:General,Summary,Pages,Top pages," +
                             "Referrers,Visitors,Click Overlay");
  checks += " " + ShellQuote("tree:" + files +
                             "Last7Days-TOC.htm?Last7Days-Referring_sites.htm:Referring sites");
  const auto [status, output] =
      RunShell("python3 " + ShellQuote(test::TestDataPath("../report/check_html_dom.py")) + " " +
               ShellQuote(browser) + " " + ShellQuote(m_temp.Str()) + checks + " 2>&1");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("OK "), std::string::npos) << output;
}

}  // namespace
}  // namespace qvx
