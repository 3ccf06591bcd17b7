// The HTML writer: template reading, page planning, Menu.js, the date picker, rows and bars,
// escaping, old-file deletion and its failures, on a small template of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "WriterFixture.h"
#include "foundation/run/TextException.h"
#include "profile/reports/ReportFormat.h"
#include "report/builders/HTMLReportBuilder.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Every section marks its output, so a test sees what was written where.
constexpr char kTemplate[] =
    "[Files]\nTree.js\nMissing.css\n"
    "[Header]\n<h>%CategoryTitle%|%TimeRange%|%DatePicker%</h>\n"
    "[Footer]\n<f>\n"
    "[SectionHeader]\n<s id=%SectionName%>%SectionTitle%\n"
    "[SectionFooter]\n</s>\n"
    "[TableHeader]\n<t>%TableTitle%\n"
    "[TableFooter]\n</t>\n"
    "[TableTitleRow]\nT:%Cells%\n"
    "[TableRow1]\nR1:%Cells%\n"
    "[TableRow2]\nR2:%Cells%\n"
    "[TableSummaryRow]\nS:%Cells%\n"
    "[TableSolidRow]\nO:%Text%\n"
    "[TableCell]\n(%Text%%CellWidthParam%)\n"
    "[TableChartBarCell]\n{%FullBarWidth%,%FilledBarWidth%,%EmptyBarWidth%}\n"
    "[Chart]\n<c %ChartFile%>\n"
    "[Information]\n<i>%Text%</i>\n"
    "[ContentsFile]\n<toc %ContentsScriptFile%>\n"
    "[IndexFile]\n<index %ContentsFile% %DefaultCategoryFile%>\n"
    "[SinglePageCategoryHeader]\n<cat %CategoryName%>\n"
    "[SinglePageCategoryFooter]\n</cat>\n";

// Gives each test a small template and an output folder of its own. Tests that write more than one
// report into the same folder empty it in between, as files of the earlier report would otherwise
// be counted as new ones.
class HTMLWriter : public test::WriterFixture {
 protected:
  // Of the two files the template names under [Files], only Tree.js is created. Missing.css stays
  // absent, so each report made with this template also shows that a missing file does not stop
  // it.
  void SetUp() override {
    WriterFixture::SetUp();
    m_temp.WriteFile("tpl/Report.tpl", kTemplate);
    m_temp.WriteFile("tpl/Tree.js", "// tree");
    m_options->ShowReportInIEInternetZone = false;
  }
  // A writer of the test template in the given layouts.
  std::unique_ptr<CHTMLReportBuilder> Make(int layout = 0, int categoryLayout = 0, int style = 0) {
    auto w = std::make_unique<CHTMLReportBuilder>();
    SetUpWriter(*w);
    w->SetTemplateFolder(m_temp.Str() + "tpl");
    // Layout 0 writes separate pages below index_files and 1 puts everything into index.htm. With
    // layout 0, a category layout of 0 gives each section a page and 1 gives each category one.
    // Style 1 turns on the bars inside tables.
    w->Layout = layout;
    w->CategoryLayout = categoryLayout;
    w->Style = style;
    return w;
  }
  std::string Out() const { return m_temp.Str() + "out/"; }
  // Pages, menu and pictures go here, while index.htm stands one level up. Pictures are put here
  // even when the whole report is a single page.
  std::string Files() const { return Out() + "index_files/"; }
  std::string Read(const std::string& path) const { return test::TempDir::ReadFile(path); }
  // The names of the files directly in a folder, sorted.
  static std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    // The file system lists names in no fixed order, so they are sorted before a test compares
    // them with a list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // One table of one data row.
  static void Table(CReportBuilder& w, const std::string& category, const std::string& section,
                    const std::string& cell = "x") {
    // The single data row is what keeps the table, and with it its section and page, from being
    // left out as empty.
    w.BeginTable(category, section, "Tbl", "G", kItemTable, 1, {});
    const std::vector<std::string> cells = {cell};
    w.AddRow(kRowAlternating, cells, {}, true);
    w.EndTable();
  }
};

TEST_F(HTMLWriter, TemplateSectionsAndTheirPrecedence) {
  // A template text, whether translations exist, and the header text and chart width that should
  // result. A width of 600 is the default, used where the template sets none.
  struct Case {
    const char* text;
    bool translated;
    const char* header;
    int chartWidth;
  };
  // The plain cases fix how sections are found: blanks around lines go, empty lines are dropped,
  // the first section of a name wins, an unknown one ends the section before it, and names must
  // match in case. A width is read as a leading number, so "-12px" gives -12 and "abc" gives 0. In
  // the last case the empty translated width still beats the plain 10, which leaves the default of
  // 600.
  const Case cases[] = {
      {"  [Header]  \n   <a>  \n\n\t<b>\n", false, "<a>\n<b>\n", 600},
      {"[Header]\n<a>\n[Header]\n<b>\n", false, "<a>\n", 600},
      {"[Header\n<x>\n[Header]junk\n<a>\n", false, "<a>\n", 600},
      {"<before>\n[Header]\n<a>\n[Unknown]\n<u>\n", false, "<a>\n", 600},
      {"[ChartWidth]\nabc\n", false, "", 0},
      {"[ChartWidth]\n-12px\n[ChartHeight]\n5\n", false, "", -12},
      {"[header]\n<a>\n", false, "", 600},
      // A translated section wins wherever it stands, but only with a translation.
      {"[Header]\n<plain>\n[Translated.Header]\n<tr>\n", true, "<tr>\n", 600},
      {"[Translated.Header]\n<tr>\n[Header]\n<plain>\n", true, "<tr>\n", 600},
      {"[Header]\n<plain>\n[Translated.Header]\n<tr>\n", false, "<plain>\n", 600},
      {"[Translated.Header]\n<tr>\n[Translated.Header]\n<tr2>\n", true, "<tr>\n", 600},
      {"[ChartWidth]\n10\n[Translated.ChartWidth]\n[Translated.Header]\n<t>\n", true, "<t>\n", 600},
  };
  for (const Case& c : cases) {
    CHTMLReportBuilder w;
    // Set before the text is loaded, because the loaded template already holds the section chosen
    // between plain and translated.
    w.HasTranslations = c.translated;
    w.LoadTemplateText(c.text);
    EXPECT_EQ(w.GetTemplate().text[HTMLTemplate::kHeader], c.header) << c.text;
    EXPECT_EQ(w.GetTemplate().chartWidth, c.chartWidth) << c.text;
  }
  CHTMLReportBuilder w;
  w.LoadTemplateText("[Files]\na.js\n\nb.css\n[ChartFont]\nDejaVu Sans\nOther\n");
  // The file list keeps one name per line without the empty line, while the chart font keeps just
  // its first line.
  EXPECT_EQ(w.GetTemplate().text[HTMLTemplate::kFiles], "a.js\nb.css");
  EXPECT_EQ(w.GetTemplate().text[HTMLTemplate::kChartFont], "DejaVu Sans");
}

TEST_F(HTMLWriter, VisitorsPagesAndAnchorsInBothCategoryLayouts) {
  struct Case {
    int categoryLayout;
    std::vector<std::string> pages;
    const char* menu;
  };
  // The menu follows the order in which the tables were written, Countries before Cities, and the
  // category node links to its first section. With a page per category, the sections become
  // anchors on that page.
  const Case cases[] = {
      {0,
       {"Cities.htm", "Countries.htm"},
       "f1 = ContentsTree.AddNode(null, \"Visitors\", \"Countries.htm\");\n"
       "ContentsTree.AddNode(f1, \"Countries\", \"Countries.htm\");\n"
       "ContentsTree.AddNode(f1, \"Cities\", \"Cities.htm\");\n"},
      {1,
       {"Visitors.htm"},
       "f1 = ContentsTree.AddNode(null, \"Visitors\", \"Visitors.htm\");\n"
       "ContentsTree.AddNode(f1, \"Countries\", \"Visitors.htm#Countries\");\n"
       "ContentsTree.AddNode(f1, \"Cities\", \"Visitors.htm#Cities\");\n"},
  };
  for (const Case& c : cases) {
    // Without this, the pages of the first case would still be listed in the second.
    fs::remove_all(Out());
    auto w = Make(0, c.categoryLayout);
    w->BeginReport(Out());
    Table(*w, "Visitors", "Countries");
    Table(*w, "Visitors", "Cities");
    w->FinishReport();
    std::vector<std::string> pages;
    for (const std::string& f : List(Files())) {
      // The menu, the contents page and the copied script are not report pages.
      if (f != "Menu.js" && f != "TOC.htm" && f != "Tree.js") pages.push_back(f);
    }
    EXPECT_EQ(pages, c.pages);
    const std::string menu = Read(Files() + "Menu.js");
    EXPECT_NE(menu.find(c.menu), std::string::npos) << menu;
    // The start page is the one of the first section written. It is also the last name in the
    // sorted list in both cases, which is why back() finds it.
    EXPECT_EQ(Read(Out() + "index.htm"),
              "<index index_files/TOC.htm index_files/" + c.pages.back() + ">\n");
    if (c.categoryLayout == 1) {
      const std::string page = Read(Files() + "Visitors.htm");
      EXPECT_NE(page.find("<s id=Countries>Countries\n<t>Tbl"), std::string::npos) << page;
      EXPECT_NE(page.find("<s id=Cities>Cities"), std::string::npos);
    }
  }
}

TEST_F(HTMLWriter, PageOrderAndNamesThatRepeat) {
  auto w = Make(0, 1);
  w->BeginReport(Out());
  Table(*w, "A", "One");
  Table(*w, "B", "Two");
  Table(*w, "a", "Three");  // same group as A, ignoring case: a page of its own after A
  Table(*w, "A", "Hits");
  Table(*w, "A", "hits");  // another section whose identifier repeats: anchor hits2
  w->FinishReport();
  const std::string menu = Read(Files() + "Menu.js");
  const std::vector<std::string> expected = {"f1 = ContentsTree.AddNode(null, \"A\", \"A.htm\");",
                                             "ContentsTree.AddNode(f1, \"One\", \"A.htm#One\");",
                                             "ContentsTree.AddNode(f1, \"Hits\", \"A.htm#Hits\");",
                                             "ContentsTree.AddNode(f1, \"hits\", \"A.htm#hits2\");",
                                             "f2 = ContentsTree.AddNode(null, \"B\", \"B.htm\");"};
  // Each search starts where the last one ended, so the lines must stand in this order. "Hits" was
  // written after B's "Two" but has to appear before the node f2, since the sections of a category
  // are gathered.
  std::size_t at = 0;
  for (const std::string& line : expected) {
    const std::size_t found = menu.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << menu;
    at = found;
  }
  EXPECT_NE(Read(Files() + "A.htm").find("Three"), std::string::npos) << "a, A: one page";

  // Pages whose names give the same identifier: the second is P_2.
  fs::remove_all(Out());
  auto pages = Make(0, 0);
  pages->BeginReport(Out());
  Table(*pages, "X", "P!");
  Table(*pages, "Y", "P?");
  pages->FinishReport();
  const std::string menu2 = Read(Files() + "Menu.js");
  EXPECT_NE(menu2.find("AddNode(f1, \"P!\", \"P_.htm\");"), std::string::npos) << menu2;
  EXPECT_NE(menu2.find("AddNode(f2, \"P?\", \"P_2.htm\");"), std::string::npos) << menu2;
}

TEST_F(HTMLWriter, MenuScriptEscapesItsTexts) {
  auto w = Make(0, 0);
  w->BeginReport(Out());
  // The two texts need different treatment. In a menu text, quotes and angle brackets become HTML
  // references, so a quote cannot end the script string, and a backslash is doubled. In a file
  // name the backslash becomes an underscore.
  Table(*w, "C\"<x>", "Back\\slash");
  w->FinishReport();
  const std::string menu = Read(Files() + "Menu.js");
  EXPECT_NE(menu.find("AddNode(null, \"C&quot;&lt;x&gt;\", \"Back_slash.htm\");"),
            std::string::npos)
      << menu;
  EXPECT_NE(menu.find("AddNode(f1, \"Back\\\\slash\", \"Back_slash.htm\");"), std::string::npos)
      << menu;
}

TEST_F(HTMLWriter, ThreePeriodReportMenuAndDatePicker) {
  // Each entry is a title and a file name prefix with \x01 between them; the first period has no
  // prefix. "bad entry" lacks the separator and must not show up in the date picker.
  const std::vector<std::string> periods = {"Whole\x01", "Week\x01Last7Days", "bad entry",
                                            "Month\x01Last30Days"};
  PagePlan plan;
  for (int p = 0; p < 3; ++p) {
    auto w = Make(0, 0);
    w->MultiPeriod = true;
    w->LaterPeriod = p > 0;
    // The index counts all entries of the list, the bad one too, so the third report is entry 3
    // and not 2.
    w->PeriodIndex = p == 2 ? 3 : p;
    w->PeriodList = &periods;
    // The second report runs from day 9 to day 10 after 1 January 1970, which the picker shows as
    // 01/10/1970 - 01/11/1970.
    w->PeriodStart = 86400 * (10 - p);
    w->PeriodEnd = 86400 * (11 - p);
    if (p == 0) {
      w->BeginReport(Out());
      Table(*w, "Visitors", "Countries");
    } else {
      w->BeginPeriodReport(Out(), p == 1 ? "Last7Days" : "Last30Days");
      // The later periods write no tables here. The plan saved from the first period gives them
      // the same pages, so a link from one period to another finds its page even where there is no
      // data. The plan has to be replayed between beginning and finishing the report.
      w->ReplayPagePlan(plan);
    }
    w->FinishReport();
    // Saved after the first report is finished and before a later period needs it.
    if (p == 0) w->SavePagePlan(plan);
  }
  // Each period has its own menu, contents page and report page, told apart by the prefix; Tree.js
  // is there once and shared.
  EXPECT_EQ(List(Files()), (std::vector<std::string>{
                               "Countries.htm", "Last30Days-Countries.htm", "Last30Days-Menu.js",
                               "Last30Days-TOC.htm", "Last7Days-Countries.htm", "Last7Days-Menu.js",
                               "Last7Days-TOC.htm", "Menu.js", "TOC.htm", "Tree.js"}));
  EXPECT_EQ(Read(Files() + "Last7Days-Menu.js"),
            "ContentsTree = new CTree(\"ContentsTree\");\n"
            "ContentsTree.bAutoClose = true;\n"
            "ContentsTree.stTarget = \"Main\";\n"
            "f1 = ContentsTree.AddNode(null, \"Visitors\", \"Last7Days-Countries.htm\");\n"
            "ContentsTree.AddNode(f1, \"Countries\", \"Last7Days-Countries.htm\");\n"
            "query = window.location.search;\n"
            "if (query.substring(0, 1) == \"?\") query = query.substring(1);\n"
            "if (query != \"\") {\n"
            "pNode = ContentsTree.GetLastNodeByURL(query);\n"
            "if (pNode) pNode.pParent.bOpen = true; }\n"
            "document.write(ContentsTree.GetHTMLCode());");
  // The current period is the selected entry and shows its dates. The others link to the same
  // section in their own period, and the section without data says so instead of being left out.
  EXPECT_EQ(Read(Files() + "Last7Days-Countries.htm"),
            "<h>Visitors|Time range: |&nbsp;<script type=\"text/javascript\">\n"
            "function DatePickerChanged(DatePickerSelect) {\n"
            "var st = DatePickerSelect.options[DatePickerSelect.selectedIndex].value;"
            "if (st!='') {\n"
            "window.location.href=st;\n"
            "window.parent.frames['TOC'].location.href=st.substr(0,st.lastIndexOf('-')+1) + "
            "'TOC.htm?' + st;\n"
            "}\n"
            "} </script>\n"
            "<select class=\"DatePicker\" onChange=\"javascript: DatePickerChanged(this);\">"
            "<option value=\"Countries.htm\">Whole</option>"
            "<option selected>Week (01/10/1970 - 01/11/1970)</option>"
            "<option value=\"Last30Days-Countries.htm\">Month</option></select></h>\n"
            "<s id=Countries>Countries\n"
            "<i>No data available for the selected time range.</i>\n"
            "</s>\n<f>\n");
  EXPECT_EQ(Read(Files() + "Last7Days-TOC.htm"), "<toc Last7Days-Menu.js>\n");
}

TEST_F(HTMLWriter, RowsCellWidthsAndInlineBars) {
  struct Case {
    int64_t largest;
    std::vector<int64_t> values;
    const char* bars;
  };
  // Each bar is written as full, filled and empty width, with 200 as the full width here. The
  // value 50 of 100 gives 101 filled and 100 empty. Neither part falls to 0: a full bar still has
  // 1 empty, and the value 0 still has 1 filled. A largest value of 0 draws full bars.
  const Case cases[] = {
      {100, {100, 50}, "{200,200,1}{200,101,100}"},
      {0, {1, 7}, "{200,200,1}{200,200,1}"},
      {1000, {0, 1}, "{200,1,200}{200,1,200}"},
  };
  for (const Case& c : cases) {
    auto w = Make(0, 0, 1);
    EXPECT_EQ(w->GetOption("InlineTableBarCharts"), "1");
    w->BeginReport(Out());
    w->BeginTable("C", "S", "T", "G", kItemTable, 2, {});
    // Passes the largest value before the first row is added, since each row's bar is scaled
    // against it.
    w->SetLayoutValues(0, c.largest);
    const std::vector<std::string> title = {"Page", "Visits"};
    w->AddRow(kRowTitle, title, {}, true);
    for (int64_t v : c.values) {
      // The table has two columns; the third cell is not shown but carries the number for the bar.
      // Had the bar used the visible 9, a value of 50 would not give the 101 expected above.
      const std::vector<std::string> cells = {"p", "9", std::to_string(v)};
      w->AddRow(kRowAlternating, cells, {}, true);
    }
    w->EndTable();
    w->FinishReport();
    const std::string page = Read(Files() + "S.htm");
    std::string bars;
    // Collects the bars in page order. Braces mark them because the template uses braces in the
    // bar cell alone.
    for (std::size_t at = 0; (at = page.find('{', at)) != std::string::npos; ++at) {
      bars += page.substr(at, page.find('}', at) - at + 1);
    }
    EXPECT_EQ(bars, c.bars) << page;
    // The bar stands after the bar column's cell; in the title row that cell spans it.
    EXPECT_NE(page.find("T:(Page width=\"17%\" colspan=\"2\")\n(Visits"), std::string::npos)
        << page;
    EXPECT_NE(page.find("R1:(p)\n{"), std::string::npos);
    EXPECT_NE(page.find("R2:(p)\n{"), std::string::npos);
  }
  // A template's bar wider than 999 pixels is written as a plain number, never grouped like a
  // figure ("1,200" would not be a width).
  {
    fs::remove_all(Out());
    // Writes the template anew with a wider bar, which the writer made next reads. The value 1000
    // is half of 2000, so the 1200 pixels split into 601 and 600.
    m_temp.WriteFile("tpl/Report.tpl", std::string(kTemplate) + "[TableChartBarWidth]\n1200\n");
    auto wide = Make(0, 0, 1);
    wide->BeginReport(Out());
    wide->BeginTable("C", "S", "T", "G", kItemTable, 2, {});
    wide->SetLayoutValues(0, 2000);
    const std::vector<std::string> cells = {"p", "9", "1000"};
    wide->AddRow(kRowAlternating, cells, {}, true);
    wide->EndTable();
    wide->FinishReport();
    const std::string page = Read(Files() + "S.htm");
    EXPECT_NE(page.find("{1200,601,600}"), std::string::npos) << page;
    // Puts the usual template back, since the writers made further down read the same file.
    m_temp.WriteFile("tpl/Report.tpl", kTemplate);
  }
  // Without widths the first row's cells share 100 % by their lengths; later rows get none.
  fs::remove_all(Out());
  auto w = Make();
  w->BeginReport(Out());
  w->BeginTable("C", "S", "T", "G", kItemTable, 2, {});
  // "Page" has 4 letters and "Visits" 6, so the first row gets widths of 40 % and 60 %.
  for (const std::vector<std::string>& cells :
       {std::vector<std::string>{"Page", "Visits"}, std::vector<std::string>{"/a", "1"}}) {
    w->AddRow(kRowAlternating, cells, {}, true);
  }
  w->EndTable();
  w->FinishReport();
  const std::string page = Read(Files() + "S.htm");
  EXPECT_NE(page.find("R1:(Page width=\"40%\")\n(Visits width=\"60%\")\n"), std::string::npos)
      << page;
  EXPECT_NE(page.find("R2:(/a)\n(1)\n"), std::string::npos) << page;
  EXPECT_EQ(Make()->GetOption("InlineTableBarCharts"), "0");
}

TEST_F(HTMLWriter, TablesAndChartsWithoutDataAreLeftOut) {
  auto w = Make(0, 1);
  w->BeginReport(Out());
  // This category gets a heading, a summary and a solid row but no data row, so it must have no
  // page at all. "Full" has one table with data and keeps its page, without the empty table and
  // the empty chart.
  w->BeginTable("Empty", "Headings", "T", "G1", kItemTable, 1, {});
  const std::vector<std::string> title = {"Title"};
  w->AddRow(kRowTitle, title, {}, true);
  w->AddRow(kRowSummary, title, {}, true);
  w->AddSolidRow("solid", true);
  w->EndTable();
  Table(*w, "Full", "Data");
  w->BeginTable("Full", "Headings only", "T", "G2", kItemTable, 1, {});
  w->AddRow(kRowTitle, title, {}, true);
  w->EndTable();
  CChart* chart = w->CreateChart("Full", "Chart", "Empty chart", "G3", kItemChart, 2, "");
  ASSERT_NE(chart, nullptr);
  chart->AddSeries("S", 0x2FFFFFF);
  w->EndChart();
  w->FinishReport();
  // One page for the category with data, next to the menu, the contents page and the script; no
  // picture is written for the empty chart.
  EXPECT_EQ(List(Files()), (std::vector<std::string>{"Full.htm", "Menu.js", "TOC.htm", "Tree.js"}));
  const std::string page = Read(Files() + "Full.htm");
  EXPECT_EQ(page.find("Headings only"), std::string::npos) << page;
  EXPECT_EQ(page.find("Empty chart"), std::string::npos) << page;
}

TEST_F(HTMLWriter, ChartPicturesGetUniqueNames) {
  auto w = Make(1);
  w->BeginReport(Out());
  // Both titles turn into the file name Hits_day, as the slash and the blank each become an
  // underscore. The second picture must get a number, or it would replace the first.
  for (const char* title : {"Hits/day", "Hits day"}) {
    CChart* chart = w->CreateChart("C", "S", title, "G", kItemChart, 1, "");
    ASSERT_NE(chart, nullptr);
    chart->SetOptions("x", "y", 0, false, false, 0);
    chart->AddSeries("S", 0x2FFFFFF);
    chart->AddPoint(1, 5, "a", 0x2FFFFFF);
    chart->AddPoint(2, 7, "b", 0x2FFFFFF);
    w->EndChart();
  }
  w->FinishReport();
  EXPECT_TRUE(fs::exists(Files() + "Hits_day.png"));
  EXPECT_TRUE(fs::exists(Files() + "Hits_day2.png"));
  const std::string page = Read(Out() + "index.htm");
  // The single page stands above index_files, so its link to the picture has to name that folder.
  EXPECT_NE(page.find("<c index_files/Hits_day2.png>"), std::string::npos) << page;
}

// The file without its PNG tIME chunk (the moment of writing); other files stay whole.
std::string WithoutPngTime(const std::string& file) {
  // Anything without the 8-byte PNG signature is returned as it is, so the caller can pass pages
  // and scripts too.
  if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return file;
  std::string kept = file.substr(0, 8);
  std::size_t pos = 8;
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, thus 12 bytes
  // plus the length. A tIME chunk holds 7 bytes of data, so 19 bytes are skipped.
  while (pos + 12 <= file.size()) {
    std::size_t length = 0;
    // The length is stored with its highest byte first. The cast keeps bytes above 127 from
    // turning negative.
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(file[pos + i]);
    if (file.compare(pos + 4, 4, "tIME") != 0) kept.append(file, pos, 12 + length);
    pos += 12 + length;
  }
  return kept;
}

TEST_F(HTMLWriter, ChartsDrawnByWorkersGiveTheFilesOfChartsDrawnInTurn) {
  const int types[] = {kChartLine, kChartBar, kChartPie, kChartHorizontalBar, kChartMultiLine};
  for (int layout : {0, 1}) {
    std::vector<std::string> folders;
    // With 0 workers the charts are drawn in turn, which gives the files that the run with 4
    // workers is measured against. Each run has a folder of its own so that both are still there
    // for the comparison.
    for (int workers : {0, 4}) {
      auto w = Make(layout);
      w->ChartWorkers = workers;
      const std::string out =
          m_temp.Str() + "out" + std::to_string(layout) + "-" + std::to_string(workers) + "/";
      w->BeginReport(out);
      for (int i = 0; i < 20; ++i) {
        Table(*w, "Cat" + std::to_string(i % 3), "Sec" + std::to_string(i));
        const int type = types[i % 5];
        // Dividing by 2 gives each title to two charts, for example "Chart 0" to the first and
        // second. Their pictures need numbered names, and the numbers must not depend on which
        // worker finishes first.
        CChart* chart = w->CreateChart("Cat" + std::to_string(i % 3), "Sec" + std::to_string(i),
                                       "Chart " + std::to_string(i / 2), "G" + std::to_string(i),
                                       kItemChart, type, "");
        ASSERT_NE(chart, nullptr);
        chart->SetOptions("Day", "Hits", i % 2, i % 3 == 0, i % 4 == 0, 0);
        // One to three series and a growing number of points make the charts take different
        // amounts of work, so workers are likely to finish out of order.
        for (int s = 0; s < 1 + i % 3; ++s) {
          chart->AddSeries("S" + std::to_string(s), kAutoChartColor);
          for (int p = 0; p < 5 + i; ++p) {
            chart->AddPoint(type == kChartHorizontalBar ? 10 + p * s + i : 46327 + p,
                            type == kChartHorizontalBar ? -p : 10 + (p * 7 + s * 3 + i) % 13,
                            "item " + std::to_string(p), kAutoChartColor);
          }
        }
        w->EndChart();
      }
      w->FinishReport();
      // Every picture is saved once the report is finished, before the writer ends.
      int pictures = 0;
      for (const auto& e : fs::recursive_directory_iterator(out)) {
        pictures += e.path().extension() == ".png" && fs::file_size(e.path()) > 0;
      }
      EXPECT_EQ(pictures, 20) << out;
      folders.push_back(out);
    }
    std::vector<std::string> names;
    // Names relative to the folder can be read from both runs. The folder of the run in turn
    // supplies the list.
    for (const auto& e : fs::recursive_directory_iterator(folders[0])) {
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folders[0]).string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.ends_with(".png"); }),
              20);
    for (const std::string& name : names) {
      const std::string inTurn = WithoutPngTime(Read(folders[0] + name));
      // An empty text is refused, so that two empty files cannot pass as equal.
      EXPECT_FALSE(inTurn.empty()) << name;
      EXPECT_EQ(inTurn, WithoutPngTime(Read(folders[1] + name)))
          << "layout " << layout << " " << name;
    }
  }
}

// A picture that cannot be saved (here a folder holds its name) ends the report with one
// "Error saving" naming it; drawn in turn, no chart after it is drawn and no page is written.
TEST_F(HTMLWriter, TheFirstPictureThatCannotBeSavedEndsTheReport) {
  for (int workers : {0, 4}) {
    SCOPED_TRACE(workers);
    fs::remove_all(Out());
    auto w = Make(0);
    w->ChartWorkers = workers;
    w->BeginReport(Out());
    // Blocks the fourth of the twelve pictures, with three charts before it and eight after it.
    fs::create_directories(Files() + "Chart_3.png");
    std::string error;
    ::testing::internal::CaptureStderr();
    // The block covers both the charts and FinishReport, because a picture drawn by a worker can
    // fail after the call that handed it over has returned.
    try {
      for (int i = 0; i < 12; ++i) {
        Table(*w, "Cat", "Sec" + std::to_string(i));
        CChart* chart =
            w->CreateChart("Cat", "Sec" + std::to_string(i), "Chart " + std::to_string(i),
                           "G" + std::to_string(i), kItemChart, kChartBar, "");
        chart->SetOptions("x", "y", 0, false, false, 0);
        chart->AddSeries("S", kAutoChartColor);
        chart->AddPoint(1, 5 + i, "a", kAutoChartColor);
        w->EndChart();
      }
      w->FinishReport();
    } catch (const CTextException& e) {
      error = e.what();
    }
    // The failure is reported by the exception alone; nothing may be printed besides it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error, "Error saving " + Files() + "Chart_3.png");
    // Checked just for drawing in turn: with workers, later charts may already be drawn when the
    // failure is noticed.
    if (workers == 0) {
      EXPECT_TRUE(fs::exists(Files() + "Chart_2.png"));
      EXPECT_FALSE(fs::exists(Files() + "Chart_4.png"));
      EXPECT_FALSE(fs::exists(Out() + "index.htm"));
    }
  }
}

TEST_F(HTMLWriter, SoftBreaks) {
  const std::string letters(120, 'a');
  std::string punct = std::string(55, 'b') + "/" + std::string(64, 'c');
  struct Case {
    std::string text;
    std::string expected;
  };
  // Text without punctuation is broken after 81 characters, so 120 letters become 81 and 39. In
  // the second long text the slash is the 56th character and has 64 letters after it, so the break
  // comes right behind the slash instead.
  const Case cases[] = {
      {"short text", "short text"},
      {letters, std::string(81, 'a') + " " + std::string(39, 'a')},
      {punct, std::string(55, 'b') + "/ " + std::string(64, 'c')},
      {std::string(100, 'd') + "&nbsp;", std::string(100, 'd') + "&nbsp;"},
      // Punctuation with fewer than 20 characters after it, and under 10 left at 81: no break.
      {std::string(70, 'e') + "/" + std::string(15, 'f'),
       std::string(70, 'e') + "/" + std::string(15, 'f')},
      {std::string(85, 'e') + "/" + std::string(15, 'f'),
       std::string(81, 'e') + " " + std::string(4, 'e') + "/" + std::string(15, 'f')},
  };
  for (const Case& c : cases) EXPECT_EQ(InsertSoftBreaks(c.text), c.expected) << c.text;
  // Two-byte characters are never split: the blank falls after the 81st character.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xc3\xa9";
  const std::string broken = InsertSoftBreaks(wide);
  // 81 characters of two bytes each put the blank at byte 162. The size below shows that there is
  // one blank and that nothing was lost.
  EXPECT_EQ(broken.find(' '), 162u);
  EXPECT_EQ(broken.size(), wide.size() + 1);
}

TEST_F(HTMLWriter, OldFilesDeletedOnlyWhenSafe) {
  // Sets up the folder afresh for each case: a page, a picture and a menu that a deletion should
  // remove, and a text file that must survive it.
  const auto plant = [&] {
    fs::remove_all(Out());
    for (const char* name : {"old.htm", "old.png", "X-Menu.js", "keep.txt"}) {
      m_temp.WriteFile(std::string("out/index_files/") + name, "old");
    }
  };
  struct Direct {
    const char* extension;
    bool deleted;
  };
  // One plain extension and five that hold a wildcard or a path separator, or name nothing. A
  // refused extension stops the whole deletion, so the picture and the menu stay as well, although
  // their names do not depend on it.
  for (const Direct& c : {Direct{".htm", true}, Direct{".", false}, Direct{".*", false},
                          Direct{"", false}, Direct{"*", false}, Direct{".h/m", false}}) {
    plant();
    DeleteOldReportFiles(Files(), c.extension);
    for (const char* name : {"old.htm", "old.png", "X-Menu.js"}) {
      EXPECT_EQ(fs::exists(Files() + name), !c.deleted) << c.extension << " " << name;
    }
    // Checked for the accepted extension too: files of other kinds in the folder are not touched.
    EXPECT_TRUE(fs::exists(Files() + "keep.txt"));
  }
  // Through the writer: gone before the new report writes; a later time range deletes nothing.
  struct Writer {
    bool laterPeriod;
    const char* extension;
    bool deleted;
  };
  for (const Writer& c :
       {Writer{false, ".htm", true}, Writer{true, ".htm", false}, Writer{false, ".*", false}}) {
    plant();
    auto w = Make();
    w->DeleteOldFiles = true;
    w->LaterPeriod = c.laterPeriod;
    w->PageExtension = c.extension;
    // The report is begun and not finished, so the checks below show that the old files go at the
    // start. A later time range must leave them, since they may be the pages of the periods
    // written before it.
    w->BeginReport(Out());
    EXPECT_EQ(fs::exists(Files() + "old.png"), !c.deleted) << c.laterPeriod << c.extension;
    EXPECT_EQ(fs::exists(Files() + "old.htm"), !c.deleted) << c.laterPeriod << c.extension;
  }
}

TEST_F(HTMLWriter, HostileTextsAreEscapedAndOnlyWebLinksLink) {
  auto w = Make(1);
  m_profile->Name = "<script>x</script>";
  w->BeginReport(Out());
  w->BeginTable("C", "S", "<b>T</b>", "G", kItemTable, 3, {});
  // With the last argument of AddRow false, links made by the writer stay markup, yet the image
  // tag in the first cell must be escaped in the same row. The script address must not become a
  // link, while the web address does, with its quotes written as references.
  const std::vector<std::string> cells = {
      "<img src=x onerror=alert(1)>", w->FormatLink("javascript:alert(1)", false, false, 0),
      w->FormatReferrer("http://ok.example/?a=1&b=\"2\"", 0, "", 0)};
  w->AddRow(kRowAlternating, cells, {}, false);
  w->AddSolidRow("<script>alert(2)</script>&amp;", false);
  w->EndTable();
  w->FinishReport();
  const std::string page = Read(Out() + "index.htm");
  EXPECT_EQ(page.find("<img"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script"), std::string::npos) << page;
  EXPECT_EQ(page.find("href=\"javascript"), std::string::npos) << page;
  // The &amp; that was already a reference is not escaped a second time.
  EXPECT_NE(page.find("&lt;script&gt;alert(2)&lt;/script&gt;&amp;"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"http://ok.example/?a=1&b=&quot;2&quot;\" target=\"_blank\" "
                      "rel=\"nofollow\">"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<t>&lt;b&gt;T&lt;/b&gt;"), std::string::npos);
  // A tag with the shape of the writer's own links is still escaped when its address is not a web
  // address. In the second text &nbsp;, <br> and </a> are kept, and the single & becomes &amp;.
  EXPECT_EQ(KeepWriterMarkup("<a href=\"javascript:x\" target=\"_blank\" rel=\"nofollow\">"),
            "&lt;a href=&quot;javascript:x&quot; target=&quot;_blank&quot; "
            "rel=&quot;nofollow&quot;&gt;");
  EXPECT_EQ(KeepWriterMarkup("a&nbsp;b &c <br></a>"), "a&nbsp;b &amp;c <br></a>");
}

TEST_F(HTMLWriter, LinksWithApostrophesOrBackquotesStayLinks) {
  // Many real addresses hold an apostrophe (titles of encyclopedia pages): they link like any
  // other, the character written as a reference inside the attribute, and no markup shows as
  // text.
  struct Case {
    const char* name;
    bool referrer;  // a referrer cell, else a page cell
    const char* text;
    const char* link;
  };
  // Inside the attribute the apostrophe is written as &#39; and the backquote as &#96;, while the
  // visible text keeps the character itself. The longer addresses also get a <wbr>; the short one
  // with the backquote has none.
  const Case cases[] = {
      {"referrer with an apostrophe", true, "http://en.example/wiki/Hitchhiker's_Guide",
       "<a href=\"http://en.example/wiki/Hitchhiker&#39;s_Guide\" target=\"_blank\" "
       "rel=\"nofollow\">http://en.example/wiki/<wbr>Hitchhiker's_Guide</a>"},
      {"referrer with a backquote", true, "http://b.example/a`b",
       "<a href=\"http://b.example/a&#96;b\" target=\"_blank\" rel=\"nofollow\">"
       "http://b.example/a`b</a>"},
      {"page with an apostrophe", false, "/don't.html",
       "<a href=\"http://www.shop.example/don&#39;t.html\" target=\"_blank\" "
       "rel=\"nofollow\">http://www.shop.example/<wbr>don't.html</a>"},
  };
  for (const Case& c : cases) {
    auto w = Make(1);
    w->BeginReport(Out());
    w->BeginTable("C", "S", "T", "G", kItemTable, 1, {});
    // A page is given as a path and FormatLink puts the shop's host before it; a referrer is
    // already a whole address.
    const std::vector<std::string> cells = {c.referrer ? w->FormatReferrer(c.text, 0, "", 0)
                                                       : w->FormatLink(c.text, false, false, 0)};
    w->AddRow(kRowAlternating, cells, {}, false);
    w->EndTable();
    w->FinishReport();
    const std::string page = Read(Out() + "index.htm");
    EXPECT_NE(page.find(c.link), std::string::npos) << c.name << "\n" << page;
    // An escaped tag here would mean that the writer did not recognise its own link and showed its
    // markup as text.
    EXPECT_EQ(page.find("&lt;a"), std::string::npos) << c.name << "\n" << page;
  }
}

TEST_F(HTMLWriter, LongLinksWrapWithoutAVisibleBlank) {
  // Page and referrer links in a table: the browser may wrap them after the host, yet the text
  // shows the address exactly.
  auto w = Make(1);
  w->BeginReport(Out());
  w->BeginTable("C", "S", "T", "G", kItemTable, 2, {});
  const std::vector<std::string> cells = {
      w->FormatLink("/products/tents/summit-4.html", false, false, 0),
      w->FormatReferrer("http://www.search.example/results?q=tents", 0, "", 0)};
  w->AddRow(kRowAlternating, cells, {}, false);
  w->EndTable();
  w->FinishReport();
  const std::string page = Read(Out() + "index.htm");
  // The <wbr> lets the browser wrap the line at that place without showing anything there.
  for (const std::string shown : {"http://www.shop.example/<wbr>products/tents/summit-4.html</a>",
                                  "http://www.search.example/<wbr>results?q=tents</a>"}) {
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
  }
  // A blank after the host would also allow a wrap, but it would show and change the address when
  // copied.
  EXPECT_EQ(page.find(".example/ "), std::string::npos) << page;
}

TEST_F(HTMLWriter, BadTemplatesAndFoldersFailCleanly) {
  // No template at all.
  auto none = Make();
  none->SetTemplateFolder(m_temp.Str() + "nowhere");
  // The missing template is already noticed by BeginReport.
  try {
    none->BeginReport(Out());
    FAIL();
  } catch (const CTextException& e) {
    EXPECT_STREQ(e.what(), "Cannot open HTML template file");
  }
  // A template of one section: the report is still written, the missing file skipped.
  m_temp.WriteFile(
      "tpl/Report.tpl",
      "[Files]\nMissing.js\n../Report.tpl\n[TableCell]\n%Text%\n[TableRow1]\n%Cells%\n");
  auto sparse = Make();
  sparse->BeginReport(Out());
  Table(*sparse, "C", "S");
  sparse->FinishReport();
  // Neither listed file arrives: one does not exist, and "../Report.tpl" lies outside the template
  // folder's own files. There is no contents page or index either, since the template has no
  // sections for them.
  EXPECT_EQ(List(Files()), (std::vector<std::string>{"Menu.js", "S.htm"}));
  // The cell section gives "x" and a line end, and the row section adds a second line end.
  EXPECT_EQ(Read(Files() + "S.htm"), "x\n\n");
}

TEST_F(HTMLWriter, UnwritableFolderGivesCannotCreateFile) {
  m_temp.WriteFile("out/index_files/S.htm/blocker", "");  // a folder where the page goes
  auto w = Make();
  // Beginning the report and adding the table stay outside the try block: pages are written by
  // FinishReport, so that is where the blocked page fails.
  w->BeginReport(Out());
  Table(*w, "C", "S");
  try {
    w->FinishReport();
    FAIL();
  } catch (const CTextException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + Files() + "S.htm");
  }
}

}  // namespace
}  // namespace qvx
