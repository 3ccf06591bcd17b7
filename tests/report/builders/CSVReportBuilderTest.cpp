/*
 * Runs the CSV writer through whole reports and compares the file on disk with the expected text,
 * byte for byte. The fixture supplies the path and the header that each finished report starts
 * with. The tests go through the writer in its order of calls, from BeginReport over tables and
 * charts to FinishReport, and then force failures when the folder or file is created and when the
 * data is saved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../common/FileSizeLimit.h"
#include "WriterFixture.h"
#include "foundation/run/TextException.h"
#include "report/builders/CSVReportBuilder.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

class CSVReportBuilder : public test::WriterFixture {
 protected:
  std::string Path() const { return m_temp.Str() + "out/Report.csv"; }
  // The line with the generation time is quoted because it holds a comma; the time range has none
  // and stays plain.
  std::string Header() const {
    return "Report for Shop\r\n\"Generated on Fri Jan 02, 1970 - 00:00:00\"\r\n"
           "Time range: 01/01/1970 00:00:00 - 01/01/1970 23:59:59\r\n\r\n";
  }
};

TEST_F(CSVReportBuilder, TablesInReportOrderWithOneFieldPerColumn) {
  {
    // The block ends the writer before the file is read, so the comparison sees what is left once
    // the writer is gone.
    CCSVReportBuilder w;
    SetUpWriter(w);
    w.BeginReport(Path());  // the folder "out" is created
    w.BeginTable("Pages\x05", "Top", "Top pages\x05", "G1", kItemTable, 3, {});
    const std::vector<std::string> title = {"Page", "Hits", "Size"};
    w.AddRow(kRowTitle, title, {}, false);
    const std::vector<std::string> cells = {"/a,b", "", "say \"hi\""};
    w.AddRow(kRowAlternating, cells, {}, false);
    // One row covers three rules: &nbsp; becomes a blank, a leading blank forces quotes, and the
    // last argument of AddRow decides about <br>. With true the tag is text of the data and comes
    // out as "<br >"; with false it is a line break of the writer and becomes " | ".
    const std::vector<std::string> breaks = {"x<br>y", "1&nbsp;234", " lead"};
    w.AddRow(kRowSecondStyle, breaks, {}, true);
    w.AddRow(kRowSummary, breaks, {}, false);
    w.AddSolidRow("one<br>two", false);
    w.EndTable();
    // Charts are accepted and leave nothing.
    CChart* chart = w.AddChart("Pages\x05", "Top", "Chart", "G1", kItemChart, kChartPie, "");
    ASSERT_NE(chart, nullptr);
    chart->AddSeries("s", kAutoChartColor);
    chart->AddPoint(1, 2, "p", kAutoChartColor);
    EXPECT_TRUE(chart->IsEmpty());
    w.EndChart();
    // A table of headings only is left out.
    w.BeginTable("Empty", "S", "Nothing", "G2", kItemTable, 1, {});
    w.AddRow(kRowTitle, title, {}, false);
    w.EndTable();
    w.FinishReport();
  }
  // The mark \x05 at the end of the category and the title is dropped, and the section name "Top"
  // is not written at all.
  const std::string want = Header() +
                           "Pages\r\n\r\n"
                           "Top pages\r\n"
                           "Page,Hits,Size\r\n"
                           "\"/a,b\",,\"say \"\"hi\"\"\"\r\n"
                           "x<br >y,1 234,\" lead\"\r\n"
                           "x | y,1 234,\" lead\"\r\n"
                           "one | two\r\n"
                           "\r\n"
                           "\r\n";
  EXPECT_EQ(test::TempDir::ReadFile(Path()), want);
}

TEST_F(CSVReportBuilder, ReportWithoutTablesHasTheHeaderOnly) {
  {
    CCSVReportBuilder w;
    SetUpWriter(w);
    w.BeginReport(Path());
    w.FinishReport();
  }
  EXPECT_EQ(test::TempDir::ReadFile(Path()), Header());
}

TEST_F(CSVReportBuilder, FailuresEndInTheirTexts) {
  auto begin = [&](const std::string& path) -> std::string {
    CCSVReportBuilder w;
    SetUpWriter(w);
    try {
      w.BeginReport(path);
    } catch (const CTextException& e) {
      return e.Text();
    }
    return "no error";
  };
  // A plain file stands where a folder is needed, and below a folder stands where the file is
  // needed.
  m_temp.WriteFile("file", "x");
  EXPECT_EQ(begin(m_temp.Str() + "file/sub/Report.csv"),
            "Cannot create folder " + m_temp.Str() + "file/sub/");
  fs::create_directories(m_temp.Path() / "folder.csv");
  EXPECT_EQ(begin(m_temp.Str() + "folder.csv"),
            "Cannot create file " + m_temp.Str() + "folder.csv");

  // A write that fails half-way ends the report with an error and leaves no cut-off file.
  fs::create_directories(m_temp.Path() / "out");
  // The results keep the outcomes apart: 0 for the expected text, 2 for another text, 1 for no
  // error at all.
  const int rc = test::RunWithFileSizeLimit(32 * 1024, [&] {
    CCSVReportBuilder w;
    SetUpWriter(w);
    w.BeginReport(Path());
    test::WriteManyRows(w, 20000);
    try {
      w.FinishReport();
    } catch (const CTextException& e) {
      return e.Text() == "Error saving " + Path() ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(fs::exists(Path()));
}

}  // namespace
}  // namespace qvx
