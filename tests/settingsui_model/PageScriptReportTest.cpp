// The page script runner on the Options dialog's Report pages and the profile's Report page, on
// fresh data roots: what OK stores in Main.cfg and the profile file, and what the next report
// run (analyze --report as the batch mode runs it) and pfltool make of a profile stored so. The
// unit tests run the scripts headless; the window tests run each one headless and again through
// the windows, with the same transcript and stored files, and check the windows' result.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "PageScriptFixture.h"
#include "tables/CustomReportTable.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;
using test::ToolPath;

// The value of key in the section of an INI text, or "" when missing.
std::string Value(const std::string& text, const std::string& section, const std::string& key) {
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

// Runs headless, or (the window tests) headless and again through the windows.
class PageScriptReportTest : public test::PageScriptFixture,
                             public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    PageScriptFixture::SetUp();
    m_windows = GetParam();
  }
  std::string Pfl() const { return DataRoot() + "Profiles/shop.pfl"; }
  // Stores the profile of a small held-in log with the given [Report] keys.
  void StoreProfile(const std::string& report) const {
    m_temp.WriteFile("data/Profiles/shop.pfl",
                     "[Profile]\nName=Shop\n[General]\nIndexFile=index.htm\nDomain=shop.example\n"
                     "[Logs]\nSource=0\nFilePath=" +
                         test::TestDataPath("logs/apache-combined.log") + "\n[Report]\n" + report);
  }
  // Runs the script on the stored profile's Edit command; the transcript.
  std::string Edit(const std::string& script) {
    const auto [status, out] = Run(script, "profile " + ShellQuote(Pfl()));
    EXPECT_EQ(status, 0) << Stderr();
    EXPECT_TRUE(out.ends_with("closed\tProfile Properties\tok\nsaved\t" + Pfl() + "\n")) << out;
    return out;
  }
  // analyze --report --command-line on the stored profile; the paths of its finished reports.
  std::vector<std::string> ReportRun() const {
    const std::string err = m_temp.Str() + "analyze.txt";
    const auto [status, out] =
        RunShell(ShellQuote(ToolPath("analyze")) + " --workers 1 --report --command-line " +
                 ShellQuote(Pfl()) + " 2>" + ShellQuote(err));
    EXPECT_EQ(status, 0) << Read(err);
    std::vector<std::string> written;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("written\t", 0) == 0) written.push_back(line.substr(8));
    }
    return written;
  }
};

TEST_P(PageScriptReportTest, WebServerChartModesAndDashboard) {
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
  EXPECT_EQ(out.find("line\t1421\t2\t"), std::string::npos) << out;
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

TEST_P(PageScriptReportTest, TableLimitsAreRefusedAtTheDaysFirst) {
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

TEST_P(PageScriptReportTest, LocalDestinationSwitchedToPDFIsWrittenThere) {
  const std::string out = m_temp.Str() + "out";
  StoreProfile("Dest=0\nDirPath=" + out + "\n");
  const std::string transcript = Edit("page\tReport\nselect\t1152\tPDF\nshow\t1083\nok\n");
  EXPECT_NE(transcript.find("control\t1083\t1\t1\t" + out + "/Report.pdf\n"), std::string::npos)
      << transcript;
  const std::string pfl = Read(Pfl());
  EXPECT_EQ(Value(pfl, "Report", "DirPath"), out + "/Report.pdf") << pfl;
  EXPECT_EQ(Value(pfl, "Report", "ReportFormat"), "1") << pfl;

  EXPECT_EQ(ReportRun(), std::vector<std::string>{out + "/Report.pdf"});
  EXPECT_EQ(Read(out + "/Report.pdf").substr(0, 5), "%PDF-");
}

TEST_P(PageScriptReportTest, OwnContentsWithTheSummaryTableAlone) {
  StoreProfile("Dest=0\nDirPath=" + m_temp.Str() + "out/\n");
  const std::string transcript = Edit(
      "page\tReport\nset\t1097\t1\nclick\t1098\nclick\t1096\n"
      "toggle\t1094\tGeneral Statistics > Summary > Summary\nok\nok\n");
  EXPECT_NE(transcript.find("dialog\tReport Contents\nclosed\tReport Contents\tok\n"),
            std::string::npos)
      << transcript;
  EXPECT_EQ(Value(Read(Pfl()), "Report", "CustomReportContents"), "1");
  const auto [status, items] =
      RunShell(ShellQuote(ToolPath("pfltool")) + " items " + ShellQuote(Pfl()));
  ASSERT_EQ(status, 0);
  std::vector<std::string> shown;
  std::istringstream lines(items);
  for (std::string line; std::getline(lines, line);) {
    if (line.find('1', line.find('\t')) != std::string::npos) shown.push_back(line);
  }
  EXPECT_EQ(shown, std::vector<std::string>{std::string(kSummaryTableId) + "\t1\t0\t0"}) << items;
}

TEST_P(PageScriptReportTest, MultipleDestinationsWriteBothReports) {
  const std::string out = m_temp.Str() + "out/";
  StoreProfile("Dest=0\nDirPath=" + out + "\n");
  // A folder line, then a CSV file line.
  const std::string folder = "click\t1029\nset\t1083\t" + out + "html\nok\n";
  const std::string csv = "click\t1029\nselect\t1152\tCSV\nset\t1083\t" + out + "stats.csv\nok\n";
  const std::string transcript =
      Edit("page\tReport\nselect\t1148\tMultiple\n" + folder + csv + "show\t1170\nok\n");
  EXPECT_NE(transcript.find("line\t1170\t0\t1\t"), std::string::npos) << transcript;
  const std::string pfl = Read(Pfl());
  EXPECT_EQ(Value(pfl, "Report", "Dest"), "3") << pfl;
  EXPECT_EQ(Value(pfl, "Report", "ReportDestCount"), "2") << pfl;

  EXPECT_EQ(ReportRun().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_regular_file(out + "html/index.htm"));
  EXPECT_NE(Read(out + "stats.csv").find("Summary"), std::string::npos);
}

#ifdef QVX_PAGESCRIPT_WINDOWS
INSTANTIATE_TEST_SUITE_P(Windows, PageScriptReportTest, ::testing::Values(true));
#else
INSTANTIATE_TEST_SUITE_P(Headless, PageScriptReportTest, ::testing::Values(false));
#endif

}  // namespace
}  // namespace qvx
