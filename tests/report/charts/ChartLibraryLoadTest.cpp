// The binding loads the chart library from the program's own folder only, and a failed load is
// tried again by the next chart.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"
#include "report/charts/ChartLibrary.h"
#include "report/charts/HTMLReportChart.h"
#include "report/api/ReportBuilder.h"

namespace qvx {
namespace {

using ChartLibraryLoadTest = test::TempDirTest;

TEST_F(ChartLibraryLoadTest, LooksBesideTheProgramOnlyByAbsolutePath) {
  const std::vector<std::string> candidates = ChartLibraryCandidates();
  ASSERT_FALSE(candidates.empty());
  // This test program is built beside the library.
  EXPECT_EQ(candidates[0], test::ToolPath("libplotvane.so"));
  for (const std::string& path : candidates) EXPECT_EQ(path[0], '/') << path;
  EXPECT_NO_THROW(LoadChartLibrary());
}

TEST_F(ChartLibraryLoadTest, ProgramWithoutTheLibraryFailsAndTriesAgainOnTheNextChart) {
  // A copy of the helper program in a folder of its own, without the library beside it.
  const std::string folder = m_temp.Str() + "bin/";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(test::ToolPath("chart_reload"), folder + "chart_reload");
  const std::string out = m_temp.Str() + "reloaded.png";
  const auto [status, output] = test::RunShell(test::ShellQuote(folder + "chart_reload") + " " +
                                               test::ShellQuote(test::ToolPath("libplotvane.so")) +
                                               " " + test::ShellQuote(out) + " 2>&1");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, "first: Cannot load libplotvane.so\nsecond: drawn\n");
  EXPECT_TRUE(std::filesystem::exists(folder + "libplotvane.so"));
  EXPECT_GT(std::filesystem::file_size(out), 100u);
}

TEST_F(ChartLibraryLoadTest, PdfReportsFailUntilTheLibraryRendersThem) {
  EXPECT_FALSE(CreatePdfFromStream("[ReportBegin]\n", m_temp.Str() + "r.pdf", "", nullptr));
  EXPECT_FALSE(std::filesystem::exists(m_temp.Str() + "r.pdf"));
}

// A writer whose translation marks every text, to see which texts pass through it.
class CMarkingWriter : public CReportBuilder {
 public:
  std::string TranslateAndEncode(const std::string& text) override {
    ++calls;
    return "[" + text + "]";
  }
  int calls = 0;
};

TEST_F(ChartLibraryLoadTest, HtmlChartsTranslateAxisSeriesAndPointTexts) {
  CMarkingWriter writer;
  CHTMLReportChart chart(&writer, kChartMultiLine, false, "Title", false, "");
  chart.SetOptions("x", "y", 0, true, false, 0);
  chart.AddSeries("s", kAutoChartColor);
  chart.AddPoint(1, 2, "p", kAutoChartColor);
  EXPECT_EQ(writer.calls, 4);
  EXPECT_FALSE(chart.IsEmpty());
}

}  // namespace
}  // namespace qvx
