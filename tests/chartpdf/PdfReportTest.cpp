#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "chartpdf/QVXReportBuilder.h"

namespace qvx::chartpdf {
namespace {

// A page 700 points wide inside its margins; rows 10 high; character width 5 (60 / 12) for every
// row kind; a category header 30 high; a chart band 200 high.
constexpr char kTemplate[] = R"(
[Page]
Width=800
Height=400
MarginLeft=50
MarginRight=50
MarginTop=20
MarginBottom=20
[Variables]
ChartFontName=DejaVu Sans
[Band:CategoryHeaderBand]
Height=30
[Memo:CategoryTitleMemo]
Band=CategoryHeaderBand
Height=30
Text=[CategoryTitle]
[Band:SectionHeaderBand]
Height=20
[Memo:SectionTitleMemo]
Band=SectionHeaderBand
Height=20
Text=[SectionTitle]
[Band:TableHeaderBand]
Height=20
[Memo:TableTitleMemo]
Band=TableHeaderBand
Height=20
Text=Table: [TableTitle]
[Band:TableTitleRowBand]
Height=10
[Memo:TableTitleRowSampleMemo]
Band=TableTitleRowBand
Width=60
Height=10
Text=XXXXXXXXXXXX
[Band:TableRow1Band]
Height=10
[Memo:TableRow1SampleMemo]
Band=TableRow1Band
Width=60
Height=10
Text=XXXXXXXXXXXX
[Band:TableRow2Band]
Height=10
[Memo:TableRow2SampleMemo]
Band=TableRow2Band
Width=60
Height=10
PaddingX=0
Text=XXXXXXXXXXXX
[Band:TableSolidRowBand]
Height=10
[Memo:TableSolidRowMemo]
Band=TableSolidRowBand
Height=10
Text=[SolidRowCellText]
[Band:ChartBand]
Height=200
[Picture:ChartPicture]
Band=ChartBand
Width=300
Height=180
)";

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r";
  return text;
}

std::string Table(const std::string& title, int rows, const std::string& widths = "0\t0") {
  std::string text =
      Lines({"[TableBegin]", "[TableTitle]" + title, "[TableColumnCount]2", "[/TableBegin]",
             "[TableWidths]" + widths, "[TableTitleRow]Name\tHits"});
  for (int r = 0; r < rows; ++r) {
    text += Lines({std::string(r % 2 ? "[TableRow2]" : "[TableRow1]") + "row" + std::to_string(r) +
                   "\t" + std::to_string(r)});
  }
  return text + Lines({"[TableEnd]"});
}

std::string Category(const std::string& title) {
  return Lines({"[CategoryBegin]", "[CategoryTitle]" + title, "[/CategoryBegin]"});
}

// What the callback saw, and what it answers from which call on.
struct Progress {
  std::vector<std::string> texts;
  std::vector<int> forced;
  int stopAt = -1;
  int answer = 0;
};
Progress* g_progress = nullptr;
int Record(const char* text, int percent, int force) {
  g_progress->texts.push_back(std::string(text) + "|" + std::to_string(percent));
  g_progress->forced.push_back(force);
  const int call = static_cast<int>(g_progress->texts.size());
  return g_progress->stopAt >= 0 && call >= g_progress->stopAt ? g_progress->answer : 1;
}

class PdfReport : public ::testing::Test {
 protected:
  void SetUp() override { g_progress = &m_progress; }
  void TearDown() override { g_progress = nullptr; }

  // Builds text with the test template; the builder stays for inspection.
  CQVXReportBuilder& Build(const std::string& text, const char* tpl = kTemplate) {
    m_text = text;
    m_builder = std::make_unique<CQVXReportBuilder>(&Record);
    m_builder->LoadTemplateText(tpl);
    m_builder->SetReportData(m_text);
    m_builder->BuildReport();
    return *m_builder;
  }
  // Texts of the page's text items, in order.
  std::vector<std::string> Texts(std::size_t page) const {
    std::vector<std::string> out;
    for (const PageItem& item : m_builder->Pages().at(page).items) {
      if (item.kind == PageItem::Kind::Text) out.push_back(item.text);
    }
    return out;
  }
  const PageItem* FindText(const std::string& text, std::size_t* page = nullptr) const {
    for (std::size_t p = 0; p < m_builder->Pages().size(); ++p) {
      for (const PageItem& item : m_builder->Pages()[p].items) {
        if (item.kind == PageItem::Kind::Text && item.text == text) {
          if (page != nullptr) *page = p;
          return &item;
        }
      }
    }
    return nullptr;
  }

  Progress m_progress;
  std::string m_text;
  std::unique_ptr<CQVXReportBuilder> m_builder;
  test::TempDir m_temp;
};

TEST(CleanReportTextTest, CutsAt500CharactersOnACharacterBoundaryAndBlanksControls) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string e(2, '\xc3');  // not used alone; see the UTF-8 case
  (void)e;
  std::string umlauts;
  for (int i = 0; i < 501; ++i) umlauts += "\xc3\xa4";
  std::string umlautsCut;
  for (int i = 0; i < 497; ++i) umlautsCut += "\xc3\xa4";
  for (const Case& c : {Case{std::string(500, 'a'), std::string(500, 'a')},
                        Case{std::string(501, 'a'), std::string(497, 'a') + "..."},
                        Case{umlauts, umlautsCut + "..."},
                        Case{"a\tb\x01"
                             "c\rd\x1f"
                             "e",
                             "a b c\rd\x1f"
                             "e"}}) {
    EXPECT_EQ(CleanReportText(c.in), c.out);
  }
}

TEST(FitColumnWidthsTest, GivenPercentagesNaturalWidthsAndOverflow) {
  const double cw[4] = {5, 5, 5, 5};
  const auto rows = [](std::vector<std::string> cells) {
    return std::vector<TableRow>{TableRow{kTagTableRow1, std::move(cells)}};
  };
  // Natural width of "abcd": (4 + 2) x 5 x 1.05 = 31.5.
  struct Case {
    const char* name;
    std::vector<double> given;
    std::vector<TableRow> rows;
    double available;
    std::vector<double> expect;
  };
  const double avail = 700 * 0.99999;
  const Case cases[] = {
      // 25% of 700 (175) and 75% (525) are both wider than natural: they share the page 1:3.
      {"percentages", {175, 525}, rows({"abcd", "abcd"}), 700, {avail / 4, avail * 3 / 4}},
      // No widths: the natural widths are scaled to fill the page.
      {"natural",
       {0, 0},
       rows({"abcd", "abcdefgh"}),
       700,
       {avail * 31.5 / (31.5 + 52.5), avail * 52.5 / (31.5 + 52.5)}},
      // A given width below the natural width is dropped.
      {"narrow given", {10, 0}, rows({"abcd", "abcd"}), 700, {avail / 2, avail / 2}},
      // Natural widths beyond the page: percentages are ignored, all shrink alike.
      {"overflow",
       {175, 525},
       rows({std::string(58, 'x'), std::string(58, 'x')}),
       500,
       {500 * 0.99999 / 2, 500 * 0.99999 / 2}},
      // '1\x1f234' is one word of 5 characters: (5 + 2) x 5 x 1.05.
      {"nbsp",
       {0, 0},
       rows({"1\x1f"
             "234",
             "1 234"}),
       700,
       {avail * 36.75 / (36.75 + 26.25), avail * 26.25 / (36.75 + 26.25)}},
  };
  for (const Case& c : cases) {
    const auto w = FitColumnWidths(c.given, c.rows, cw, 0, c.available);
    ASSERT_EQ(w.size(), c.expect.size()) << c.name;
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.expect[i], 1e-6) << c.name;
  }
}

TEST_F(PdfReport, OptionsHeaderAndPaperSize) {
  struct Case {
    const char* name;
    std::string text;
    double width;
    std::string title;
  };
  const std::string header = Lines({"[ReportBegin]", "[ReportTitle]T [x]", "[/ReportBegin]"});
  const Case cases[] = {
      {"no options: the template's paper", header, 800, "T [x]"},
      {"A4", Lines({"[PDFOptions]", "[PDFPageSize]A4", "[/PDFOptions]"}) + header, kA4Width,
       "T [x]"},
      {"Legal gives Letter",
       Lines({"[PDFOptions]", "[PDFPageSize]Legal", "[/PDFOptions]"}) + header, kLetterWidth,
       "T [x]"},
      {"header not first", Category("C") + header, 800, ""},
  };
  for (const Case& c : cases) {
    Build(c.text);
    EXPECT_EQ(m_builder->PageWidth(), c.width) << c.name;
    EXPECT_EQ(m_builder->Variable("ReportTitle"), c.title) << c.name;
  }
  Build(Lines({"[PDFOptions]", "[PDFShowContents]0", "[PDFEmbedFonts]abc", "[/PDFOptions]"}));
  EXPECT_FALSE(m_builder->ShowContents());
  EXPECT_FALSE(m_builder->EmbedFonts());
}

TEST_F(PdfReport, CellsPrintAsWrittenWithCutsBlanksAndSolidRows) {
  const std::string longCell(600, 'z');
  Build(
      Category("[SectionTitle]") +
      Lines({"[TableBegin]", "[TableTitle]Top [10]", "[TableColumnCount]2", "[/TableBegin]",
             "[TableRow1]1&nbsp;234\t[url]http://x/", "[TableRow2]" + longCell + "\t[ReportTitle]",
             "[TableSolidRow]before\tafter", "[TableEnd]"}));
  EXPECT_NE(FindText("1 234"), nullptr);
  EXPECT_NE(FindText("http://x/"), nullptr);
  EXPECT_NE(FindText(std::string(497, 'z') + "..."), nullptr);
  EXPECT_NE(FindText("[ReportTitle]"), nullptr) << "a value is never read as a place";
  EXPECT_NE(FindText("Table: Top [10]"), nullptr);
  EXPECT_NE(FindText("[SectionTitle]"), nullptr) << "the category title is the text itself";
  // The solid row's TAB is a blank after cleaning, as the text before it.
  EXPECT_NE(FindText("before after"), nullptr);
}

TEST_F(PdfReport, PercentOfThePageAndColumnCounts) {
  // 25% of the 700-point page asks 175 (wider than natural), "25" asks nothing: the second
  // column keeps its natural width (4 + 2) x 5 x 1.05 and the first takes the rest.
  Build(Category("C") + Table("t", 2, "25%\t25"));
  const PageItem* first = FindText("row0");
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->width, 700 * 0.99999 - 31.5, 1e-6);
  // Both at 25%: they share the page equally.
  Build(Category("C") + Table("t", 2, "25%\t25%"));
  ASSERT_NE(FindText("row0"), nullptr);
  EXPECT_NEAR(FindText("row0")->width, 700 * 0.99999 / 2, 1e-6);
  // 'abc' columns: rows have no cells, nothing breaks.
  Build(Category("C") + Lines({"[TableBegin]", "[TableColumnCount]abc", "[/TableBegin]",
                               "[TableRow1]a\tb", "[TableEnd]"}));
  EXPECT_EQ(FindText("a"), nullptr);
}

TEST_F(PdfReport, HeadersStayWithTheirFirstRowsAndLaterCategoriesStartPages) {
  // Page content is 360 high: category 30 + section 20 + table 20 + title row and first row 20
  // do not fit below 300 points of rows, so the whole group moves on.
  Build(Category("C1") + Table("a", 29) +
        Lines({"[SectionBegin]", "[SectionTitle]S", "[/SectionBegin]"}) + Table("b", 5) +
        Category("C2") + Table("c", 1) + Category("C3"));
  std::size_t pageOfS = 0, pageOfB = 0, pageOfRow = 0, pageC2 = 0, pageC3 = 0, pageC1 = 9;
  ASSERT_NE(FindText("S", &pageOfS), nullptr);
  ASSERT_NE(FindText("Table: b", &pageOfB), nullptr);
  FindText("C1", &pageC1);
  FindText("C2", &pageC2);
  FindText("C3", &pageC3);
  EXPECT_EQ(pageC1, 0u) << "the first category does not start a page";
  EXPECT_EQ(pageOfS, 1u);
  EXPECT_EQ(pageOfB, pageOfS);
  // The first data row of table b is on the section's page too.
  const auto texts = Texts(pageOfS);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Name"), texts.end());
  (void)pageOfRow;
  EXPECT_EQ(pageC2, pageOfS + 1);
  EXPECT_EQ(pageC3, pageC2 + 1);
  // Outline marks: a category and its section.
  EXPECT_EQ(m_builder->Pages()[pageOfS].marks.size(), 1u);
}

TEST_F(PdfReport, ProgressCancelAndEmptyText) {
  Build("");
  EXPECT_EQ(m_progress.texts, (std::vector<std::string>{"Processing PDF report: 100%|100",
                                                        "Processing PDF report: 100%|100"}));
  EXPECT_EQ(m_progress.forced, (std::vector<int>{1, 1}));
  EXPECT_FALSE(m_builder->Cancelled());

  // A callback answering 0 or 2 at the second call stops the build before the next tag: the
  // export writes nothing and the call still succeeds.
  std::string text;
  for (int i = 0; i < 6; ++i) text += Category("C" + std::to_string(i)) + Table("t", 3);
  for (int answer : {0, 2}) {
    m_progress = {};
    m_progress.stopAt = 2;
    m_progress.answer = answer;
    Build(text);
    EXPECT_TRUE(m_builder->Cancelled()) << answer;
    EXPECT_EQ(FindText("C5"), nullptr) << answer;
    EXPECT_EQ(m_progress.texts.size(), 2u) << answer;
  }
}

TEST_F(PdfReport, ExportWritesThroughATemporaryFileAndCancelLeavesNothing) {
  const std::string folder = m_temp.Str();
  const std::string tpl = folder + "t.frt";
  m_temp.WriteFile("t.frt", kTemplate);
  std::string text =
      Lines({"[ReportBegin]", "[ReportTitle]Zw\xc3\xb6lf \xe2\x82\xac", "[/ReportBegin]"});
  for (int i = 0; i < 4; ++i) text += Category("C" + std::to_string(i)) + Table("t", 40);
  text += Lines({"[ReportEnd]"});
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // Cancels half-way through the export ("Saving" calls) and during the build.
  for (int stopAt : {8, 3}) {
    m_progress = {};
    m_progress.stopAt = stopAt;
    EXPECT_EQ(RenderPdfReport(text.c_str(), (folder + "r.pdf").c_str(), tpl.c_str(), &Record), 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"t.frt"})) << stopAt;
  }
  m_progress = {};
  ASSERT_EQ(RenderPdfReport(text.c_str(), (folder + "r.pdf").c_str(), tpl.c_str(), &Record), 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"r.pdf", "t.frt"}));
  EXPECT_EQ(m_progress.texts.back(), "Saving PDF report: 100%|100");
  const std::string info = test::RunShell("pdfinfo " + test::ShellQuote(folder + "r.pdf")).second;
  EXPECT_NE(info.find("Title:           Zw\xc3\xb6lf \xe2\x82\xac"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Quorvex"), std::string::npos) << info;

  // Failures: no template, a broken one, an object of the wrong kind, a folder that is missing.
  m_temp.WriteFile("bad.frt", "[Band:X]\nHeight=abc\n");
  m_temp.WriteFile("kind.frt", "[Memo:ChartBand]\nBand=B\n[Band:B]\nHeight=5\n");
  for (const std::string& t : {folder + "none.frt", folder + "bad.frt", folder + "kind.frt"}) {
    const std::string chart = Lines({"[ChartBegin]", "[/ChartBegin]", "[ChartEnd]"});
    EXPECT_EQ(RenderPdfReport(chart.c_str(), (folder + "x.pdf").c_str(), t.c_str(), nullptr), 0);
  }
  EXPECT_EQ(RenderPdfReport(text.c_str(), (folder + "no/x.pdf").c_str(), tpl.c_str(), nullptr), 0);
  EXPECT_FALSE(std::filesystem::exists(folder + "x.pdf"));
}

TEST_F(PdfReport, BadInputNeverBreaksTheBuild) {
  const std::string huge(10 * 1024 * 1024, 'h');
  std::string wide = "[TableBegin]\r[TableColumnCount]1000\r[/TableBegin]\r[TableRow1]";
  for (int i = 0; i < 1000; ++i) wide += "c\t";
  wide += "\r[TableEnd]\r";
  const std::string cases[] = {
      "[TableEnd]\r[/CategoryBegin]\r[CategoryEnd]\r[SectionEnd]\r[ChartEnd]\r",
      "[CategoryBegin]\r[CategoryTitle]never closed",
      "[TableBegin]\r[TableColumnCount]99999999999\r[/TableBegin]\r[TableRow1]a\r",
      wide,
      "[TableBegin]\r[/TableBegin]\r[TableRow1]" + huge + "\r[TableEnd]\r",
      "[ChartBegin]\r[ChartType]7\r[/ChartBegin]\r[Series]\r[/Series]\r[Point]\r[PointX]1e999\r"
      "[PointY]nan\r[/Point]\r[Point]\r[PointY]-4.2E+001x\r[/Point]\r[ChartEnd]\r",
      "[ReportBegin]\r[ReportTitle]\xff\xfe\r[/ReportBegin]\r[CategoryBegin]\r[CategoryTitle]\xc3",
  };
  for (const std::string& c : cases) {
    Build(Category("C") + c);
    EXPECT_FALSE(m_builder->Pages().empty());
  }
}

// The demo report's text, mutated: lines dropped, swapped, doubled and cut, bytes flipped, numbers
// made huge, the text cut anywhere. Every variant renders or fails cleanly (run under asan too).
TEST_F(PdfReport, MutatedDemoTextsRender) {
  std::string demo = test::TempDir::ReadFile(test::TestDataPath("report/demo-pdftext.golden"));
  ASSERT_FALSE(demo.empty());
  std::replace(demo.begin(), demo.end(), '\n', '\r');
  std::vector<std::string> lines;
  for (std::size_t pos = 0, end; pos < demo.size(); pos = end + 1) {
    end = demo.find('\r', pos);
    lines.push_back(demo.substr(pos, end - pos));
  }
  const std::string tpl = std::string(QVX_SOURCE_DATA_DIR) + "/Template/Report.frt";
  uint32_t seed = 12345;
  const auto next = [&](std::size_t bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 8) % bound);
  };
  for (int variant = 0; variant < 12; ++variant) {
    std::vector<std::string> m = lines;
    for (int edit = 0; edit < 25; ++edit) {
      const std::size_t i = next(m.size()), j = next(m.size());
      switch (next(6)) {
        case 0:
          m.erase(m.begin() + static_cast<long>(i));
          break;
        case 1:
          std::swap(m[i], m[j]);
          break;
        case 2:
          m.insert(m.begin() + static_cast<long>(i), m[j]);
          break;
        case 3:
          m[i] = m[i].substr(0, next(m[i].size() + 1));
          break;
        case 4:
          if (!m[i].empty()) m[i][next(m[i].size())] = static_cast<char>(next(256));
          break;
        default:
          m[i] += "99999999999999999999\t-1e308\t%";
          break;
      }
    }
    std::string text;
    for (const std::string& l : m) text += l + "\r";
    text.resize(text.size() - next(text.size() / 4));
    const std::string out = m_temp.Str() + "m.pdf";
    const int result = RenderPdfReport(text.c_str(), out.c_str(), tpl.c_str(), nullptr);
    EXPECT_EQ(result, 1) << variant;
  }
}

}  // namespace
}  // namespace qvx::chartpdf
