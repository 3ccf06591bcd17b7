/*
 * Checks the PDF writer through the tagged text it hands to its renderer, so nearly all tests run
 * without making a PDF. Render drives a whole report with a renderer that keeps the text, and Body
 * cuts out the part between the report's head and its end. The tests look at what is left out, how
 * rows and widths are written, which options come first, and how values with line breaks are kept
 * from acting as tags. The last ones cover the error texts and the limit on table lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "WriterFixture.h"
#include "foundation/options/ReportLanguages.h"
#include "foundation/run/TextException.h"
#include "profile/reports/ReportFormat.h"
#include "report/builders/FRReportBuilder.h"
#include "report/builders/PDFReportBuilder.h"

namespace qvx {
namespace {

using test::SplitLines;
using test::Tags;

class PDFReportBuilder : public test::WriterFixture {
 protected:
  // Runs the writer through a whole report and returns the text handed to the renderer.
  template <class Fill>
  std::string Render(Fill fill, const CReportFormat* format = nullptr) {
    CPDFReportBuilder w;
    SetUpWriter(w);
    w.ApplyReportFormat(format);
    std::string text;
    // This renderer keeps the text and reports success. Since it also checks both paths, each test
    // that uses Render proves that the output path and the template under the data root are passed
    // on.
    w.SetPdfRenderer([&](const std::string& t, const std::string& path, const std::string& tpl) {
      EXPECT_EQ(path, m_temp.Str() + "out/Report.pdf");
      EXPECT_EQ(tpl, DataRoot() + "Template/Report.frt");
      text = t;
      return true;
    });
    w.BeginReport(m_temp.Str() + "out/Report.pdf");
    fill(w);
    w.FinishReport();
    EXPECT_TRUE(w.GetLines().empty()) << "the lines are not held twice while rendering";
    return text;
  }
  // The lines between /ReportBegin and ReportEnd.
  static std::vector<std::string> Body(const std::string& text) {
    // Needs the tag [/ReportBegin] in the text. The last line must be [ReportEnd] and is left out
    // of the result.
    auto lines = SplitLines(text);
    auto begin = std::find(lines.begin(), lines.end(), "[/ReportBegin]");
    EXPECT_EQ(lines.back(), "[ReportEnd]");
    return std::vector<std::string>(begin + 1, lines.end() - 1);
  }
};

TEST_F(PDFReportBuilder, TablesWithoutDataRowsAndChartsWithoutPointsLeaveNothing) {
  const std::string text = Render([](CReportBuilder& w) {
    // Title, summary and solid rows do not count as data, and a chart with a series but no point
    // counts as empty. The tags expected below therefore hold no category or section either.
    w.BeginTable("Cat", "Sec", "T", "G1", kItemTable, 2, {});
    const std::vector<std::string> cells = {"a", "b"};
    w.AddRow(kRowTitle, cells, {}, false);
    w.AddRow(kRowSummary, cells, {}, false);
    w.AddSolidRow("solid", false);
    w.EndTable();
    CChart* chart = w.AddChart("Cat", "Sec2", "C", "G2", kItemChart, kChartBar, "");
    ASSERT_NE(chart, nullptr);
    chart->SetOptions("x", "y", 0, true, false, 0);
    chart->AddSeries("s", kAutoChartColor);
    w.EndChart();
  });
  // Lines end in a carriage return alone; a line feed anywhere would be an error.
  EXPECT_EQ(text.back(), '\r');
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(Tags(SplitLines(text)),
            (std::vector<std::string>{
                "PDFOptions", "PDFPageSize", "PDFShowContents", "PDFEmbedFonts", "/PDFOptions",
                "ReportBegin", "ReportProfileName", "ReportDomainName", "ReportTitle",
                "ReportGenerationTime", "ReportTimeRange", "/ReportBegin", "ReportEnd"}));
}

TEST_F(PDFReportBuilder, RowsWidthsAndCells) {
  CTranslationTable blankThousands;
  // With a blank as the thousands separator, FormatInteger(1234) gives "1&nbsp;234", which must
  // reach the text unchanged.
  ASSERT_TRUE(AddTranslation(blankThousands, '\x01', "Report", "ThousandSeparator", " "));
  std::string text;
  {
    CPDFReportBuilder w;
    SetUpWriter(w);
    w.LoadLanguage(blankThousands);
    w.SetPdfRenderer([&](const std::string& t, const std::string&, const std::string&) {
      text = t;
      return true;
    });
    w.BeginReport(m_temp.Str() + "Report.pdf");
    w.BeginTable("Cat\x05", "Sec", "Top\t10\x05", "G1", kItemTable, 3, {});
    // Tabs separate the cells of a row, so the tab inside "a\tb" has to go and the cell becomes
    // "ab". A table title stands alone on its line and keeps its tab.
    const std::vector<std::string> cells = {"a\tb", "x<br>y", w.FormatInteger(1234)};
    w.AddRow(kRowTitle, cells, {}, false);
    w.AddRow(kRowAlternating, cells, {}, true);
    w.AddRow(kRowAlternating, cells, {}, false);
    // The row kind 9 is still written as a data row, here [TableRow1] after the [TableRow2] before
    // it.
    w.AddRow(9, cells, {}, false);
    w.AddSolidRow("one<br>two", true);
    w.EndTable();
    // A new table starts with Row1 again and writes its own widths.
    w.BeginTable("Cat\x05", "Sec", "Second", "G2", kItemTable, 2, {});
    // Widths are written once, before the first row, although both rows pass them; the first table
    // had none and got a 0 for each column. The table has two columns, so the third cell of each
    // row is dropped.
    const std::vector<std::string> widths = {"70%", "30%"};
    w.AddRow(kRowAlternating, cells, widths, false);
    w.AddRow(kRowAlternating, cells, widths, false);
    w.EndTable();
    w.FinishReport();
  }
  // Both tables share a category and a section, so their opening and closing tags appear once
  // around the two.
  const std::vector<std::string> want = {"[CategoryBegin]",
                                         "[CategoryTitle]Cat",
                                         "[/CategoryBegin]",
                                         "[SectionBegin]",
                                         "[SectionTitle]Sec",
                                         "[/SectionBegin]",
                                         "[TableBegin]",
                                         "[TableTitle]Top\t10",
                                         "[TableColumnCount]3",
                                         "[/TableBegin]",
                                         "[TableWidths]0\t0\t0",
                                         "[TableTitleRow]ab\tx<br>y\t1&nbsp;234",
                                         "[TableRow1]ab\tx<br >y\t1&nbsp;234",
                                         "[TableRow2]ab\tx<br>y\t1&nbsp;234",
                                         "[TableRow1]ab\tx<br>y\t1&nbsp;234",
                                         "[TableSolidRow]one<br >two",
                                         "[TableEnd]",
                                         "[TableBegin]",
                                         "[TableTitle]Second",
                                         "[TableColumnCount]2",
                                         "[/TableBegin]",
                                         "[TableWidths]70%\t30%",
                                         "[TableRow1]ab\tx<br>y",
                                         "[TableRow2]ab\tx<br>y",
                                         "[TableEnd]",
                                         "[SectionEnd]",
                                         "[CategoryEnd]"};
  EXPECT_EQ(Body(text), want);
}

TEST_F(PDFReportBuilder, PageSizeLineOnlyForLetterAndA4) {
  // A page size and two switches with the option lines they should give, in order. Page size 2
  // gives no [PDFPageSize] line.
  struct Case {
    int32_t pageSize;
    bool showContents, embedFonts;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {0, true, false, {"[PDFPageSize]Letter", "[PDFShowContents]1", "[PDFEmbedFonts]0"}},
      {1, false, true, {"[PDFPageSize]A4", "[PDFShowContents]0", "[PDFEmbedFonts]1"}},
      {2, false, false, {"[PDFShowContents]0", "[PDFEmbedFonts]0"}},
  };
  for (const Case& c : cases) {
    CReportFormat format;
    format.ReportFormat = CReportFormat::kPDF;
    // Makes the writer use the values of this format; the check after the loop leaves it unset and
    // gets the program options instead.
    format.CustomPDFReportFormat = true;
    format.PDFPageSize = c.pageSize;
    format.PDFShowContents = c.showContents;
    format.PDFEmbedFonts = c.embedFonts;
    const auto lines = SplitLines(Render([](CReportBuilder&) {}, &format));
    std::vector<std::string> want = {"[PDFOptions]"};
    want.insert(want.end(), c.options.begin(), c.options.end());
    want.push_back("[/PDFOptions]");
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + want.size()), want);
  }
  // Without settings of its own the format takes the program options.
  m_options->PDFPageSize = 1;
  CReportFormat plain;
  plain.ReportFormat = CReportFormat::kPDF;
  EXPECT_EQ(SplitLines(Render([](CReportBuilder&) {}, &plain))[1], "[PDFPageSize]A4");
}

TEST_F(PDFReportBuilder, ValuesCannotEndTheReportOrSetOptions) {
  // Each value carries a line break followed by a tag. Written as it is, the part after the break
  // would start a line of its own and be read as a command.
  m_profile->Name = "x\r\n[ReportEnd]\r[PDFPageSize]A4";
  const std::string text = Render([](CReportBuilder& w) {
    w.BeginTable("C\r\n[CategoryEnd]", "S\n[SectionEnd]", "T\r[TableEnd]", "G", kItemTable, 1, {});
    const std::vector<std::string> cells = {"v\r\n[ReportEnd]"};
    w.AddRow(kRowAlternating, cells, {}, true);
    w.EndTable();
    CChart* chart = w.AddChart("C", "S", "chart\n[ReportEnd]", "G", kItemChart, kChartPie, "");
    chart->SetOptions("x\n[ChartEnd]", "y", 0, true, false, 0);
    chart->AddSeries("s\r[ReportEnd]", kAutoChartColor);
    chart->AddPoint(1, 2, "p\n[ReportEnd]", kAutoChartColor);
    w.EndChart();
  });
  const auto lines = SplitLines(text);
  // A tag that got through would raise one of the counts below, and any other torn-off piece would
  // start a line without a bracket.
  for (const std::string& l : lines) EXPECT_EQ(l.front(), '[') << l;
  const auto tags = Tags(lines);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "ReportEnd"), 1);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "PDFPageSize"), 1);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "ChartEnd"), 1);
  // Each character of a break becomes a blank, so "\r\n" leaves two of them and the tag stays
  // inside the cell.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[TableRow1]v  [ReportEnd]"), lines.end());
}

TEST_F(PDFReportBuilder, FailuresEndInTheirTexts) {
  // Gives the text of the error, whether it comes from BeginReport, which creates the folder, or
  // from FinishReport, which renders.
  auto run = [&](CPDFReportBuilder& w, const std::string& path) -> std::string {
    SetUpWriter(w);
    try {
      w.BeginReport(path);
      w.FinishReport();
    } catch (const CTextException& e) {
      return e.Text();
    }
    return "no error";
  };
  {
    // The chart library renders, but the data root holds no template.
    CPDFReportBuilder w;
    EXPECT_EQ(run(w, m_temp.Str() + "Report.pdf"), "Error saving " + m_temp.Str() + "Report.pdf");
    EXPECT_FALSE(std::filesystem::exists(m_temp.Str() + "Report.pdf"));
  }
  {
    CPDFReportBuilder w;
    w.SetPdfRenderer(
        [](const std::string&, const std::string&, const std::string&) { return false; });
    // A renderer that returns false gives the same text as a failed library call.
    EXPECT_EQ(run(w, m_temp.Str() + "Report.pdf"), "Error saving " + m_temp.Str() + "Report.pdf");
  }
  {
    CPDFReportBuilder w;
    m_temp.WriteFile("file", "x");
    EXPECT_EQ(run(w, m_temp.Str() + "file/sub/Report.pdf"),
              "Cannot create folder " + m_temp.Str() + "file/sub/");
  }
}

TEST_F(PDFReportBuilder, OneTableLineTooManyStopsBeforeRendering) {
  CPDFReportBuilder w;
  SetUpWriter(w);
  bool rendered = false;
  w.SetPdfRenderer([&](const std::string&, const std::string&, const std::string&) {
    rendered = true;
    return true;
  });
  w.BeginReport(m_temp.Str() + "Report.pdf");
  w.BeginTable("C", "S", "T", "G", kItemTable, 1, {});  // 4 lines, then TableWidths
  const std::vector<std::string> cell = {"1"};
  // The table's four opening lines, its widths and its end make 6 lines, so 153'594 rows would
  // fill the limit of 153'600 exactly. One row more gives 153'601; the category and section lines
  // are not counted.
  for (int i = 0; i < 153'600 - 6 + 1; ++i) w.AddRow(kRowAlternating, cell, {}, false);
  w.EndTable();
  EXPECT_EQ(w.GetCountedLines(), 153'601);
  try {
    w.FinishReport();
    FAIL() << "no error";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.Text(), kReportTooLargeText);
  }
  // The limit is checked before the renderer is called, so an oversized report never reaches it.
  EXPECT_FALSE(rendered);
}

}  // namespace
}  // namespace qvx
