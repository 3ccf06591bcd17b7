// The page script runner on the Options dialog's Report pages and the profile's Report page, on
// fresh data roots: what OK stores in Main.cfg and the profile file.
#include <gtest/gtest.h>

#include "PageScriptFixture.h"

namespace qvx {
namespace {

class PageScriptReportTest : public test::PageScriptFixture {
 protected:
  // The value of key in the section of an INI text, or "" when missing.
  static std::string Value(const std::string& text, const std::string& section,
                           const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '[') inSection = line == "[" + section + "]";
      if (inSection && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "";
  }
};

TEST_F(PageScriptReportTest, WebServerChartModesAndDashboard) {
  const auto [status, out] = Run(
      "page\tWeb Server\n"
      "show\t1421\n"
      "click\t1403\n"
      "show\t1408\n"
      "click\t1029\n"
      "select\t1348\t#6\n"
      "ok\n"
      "show\t1408\n"
      "ok\n"
      "ok\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_NE(out.find("control\t1421\t1\t1\tHTML5\n"
                     "line\t1421\t0\t-\tImage\n"
                     "line\t1421\t1\t-\tHTML5\n"),
            std::string::npos)
      << out;
  // The added table is the dashboard's last line and its last stored item.
  const auto countBefore = [&] {
    std::size_t at = out.find("control\t1408");
    std::size_t lines = 0;
    for (at = out.find('\n', at) + 1; out.compare(at, 9, "line\t1408") == 0;
         at = out.find('\n', at) + 1) {
      ++lines;
    }
    return lines;
  }();
  const std::string cfg = Read(Config("Main.cfg"));
  const std::string count = Value(cfg, "DynamicReportDashboard", "ItemCount");
  ASSERT_EQ(count, std::to_string(countBefore + 1)) << cfg;
  EXPECT_NE(Value(cfg, "DynamicReportDashboard", "Item" + std::to_string(countBefore)), "");
  EXPECT_EQ(Value(cfg, "WebServer", "DynamicReportChartMode"), "2");
}

TEST_F(PageScriptReportTest, TableLimitsAreRefusedAtTheDaysFirst) {
  const auto [status, out] = Run(
      "page\tItems\n"
      "set\t1012\t0\n"
      "set\t1026\t0\n"
      "ok\n"
      "set\t1026\t10\n"
      "set\t1012\t10\n"
      "ok\n");
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_NE(out.find("message\tQuorvex\tEnter an integer between 1 and 10000.\n"
                     "focus\tItems\t1026\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Value(Read(Config("Main.cfg")), "General", "MaxReportItems"), "10");
}

TEST_F(PageScriptReportTest, LocalDestinationSwitchedToPDFStoresTheFile) {
  const std::string out = m_temp.Str() + "out";
  m_temp.WriteFile("data/Profiles/shop.pfl",
                   "[Profile]\nName=Shop\n[General]\nIndexFile=index.htm\nDomain=shop.example\n"
                   "[Logs]\nSource=0\nFilePath=/var/log/a.log\n[Report]\nDest=0\nDirPath=" +
                       out + "\n");
  const auto [status, transcript] =
      Run("page\tReport\n"
          "select\t1152\tPDF\n"
          "show\t1083\n"
          "ok\n",
          "profile " + test::ShellQuote(DataRoot() + "Profiles/shop.pfl"));
  ASSERT_EQ(status, 0) << Stderr();
  EXPECT_NE(transcript.find("control\t1083\t1\t1\t" + out + "/Report.pdf\n"), std::string::npos)
      << transcript;
  const std::string pfl = Read(DataRoot() + "Profiles/shop.pfl");
  EXPECT_EQ(Value(pfl, "Report", "DirPath"), out + "/Report.pdf") << pfl;
  EXPECT_EQ(Value(pfl, "Report", "ReportFormat"), "1") << pfl;
}

}  // namespace
}  // namespace qvx
