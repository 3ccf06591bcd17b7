// reportdemo end to end: the three outputs of the plain and the hostile demo.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../common/FileSizeLimit.h"
#include "../../common/Shell.h"
#include "../../common/TempDir.h"
#include "WriterFixture.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;

// Each test gets its own temporary folder through m_temp, so the file names the tests pass to Out
// cannot clash with those of another test.
class ReportDemo : public test::TempDirTest {
 protected:
  // Runs reportdemo; its exit status.
  int Demo(const std::string& args) {
    // args reach the shell as they stand, so a caller must quote whatever holds blanks or shell
    // signs. What the program prints is dropped here; tests that check the text call RunShell
    // themselves.
    return RunShell(ShellQuote(test::ToolPath("reportdemo")) + " " + args + " 2>&1").first;
  }
  // Puts name straight behind m_temp.Str() with no slash between, so that string has to end with
  // one.
  std::string Out(const std::string& name) const { return m_temp.Str() + name; }
};

// What a reader of the tagged text finds: categories, sections, tables and their row counts.
std::vector<std::string> Structure(const std::string& text) {
  // Only tag names and row counts are kept, never the texts. That is why the plain and the hostile
  // demo can be compared for equality although their titles and cells differ.
  std::vector<std::string> out;
  std::size_t pos = 0;
  std::string_view line, tag, value;
  int rows = -1;
  while (NextTaggedLine(text, pos, line)) {
    if (!ParseTagLine(line, tag, value)) continue;
    if (tag == "CategoryBegin" || tag == "SectionBegin" || tag == "ChartBegin" ||
        tag == "ReportEnd") {
      // The copy is needed: tag is a view into text, while the result outlives the loop.
      out.emplace_back(tag);
    } else if (tag == "TableBegin") {
      rows = 0;
    } else if (tag.starts_with("TableRow") || tag == "TableTitleRow" || tag == "TableSummaryRow" ||
               tag == "TableSolidRow") {
      // Title, summary and solid rows count as well as data rows: a title row, two data rows and a
      // summary row give "table 4". The prefix test takes in both TableRow1 and TableRow2.
      ++rows;
    } else if (tag == "TableEnd") {
      out.push_back("table " + std::to_string(rows));
    }
  }
  return out;
}

// True when a data row of the tagged text (either row style) holds exactly these cells.
bool HasDataRow(const std::vector<std::string>& lines, const std::string& cells) {
  // Compares whole lines, so a row with a further cell or a longer number does not match. Either
  // style is accepted because the style follows the row's place in the table, which these tests do
  // not care about.
  return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
           return l == "[TableRow1]" + cells || l == "[TableRow2]" + cells;
         }) != lines.end();
}

TEST_F(ReportDemo, PdfTextMatchesTheGoldenTextAndHostileTextsKeepItsShape) {
  ASSERT_EQ(Demo("--format pdftext " + Out("plain.txt")), 0);
  ASSERT_EQ(Demo("--format pdftext --hostile " + Out("hostile.txt")), 0);
  const std::string plain = test::TempDir::ReadFile(Out("plain.txt"));
  const std::string hostile = test::TempDir::ReadFile(Out("hostile.txt"));
  ASSERT_FALSE(plain.empty());
  // The PDF text ends its lines with a bare carriage return. The check also makes the replacement
  // below exact: each newline in lf then stands for one carriage return, so the golden file can be
  // kept as ordinary text lines.
  EXPECT_EQ(plain.find('\n'), std::string::npos);
  EXPECT_EQ(plain.back(), '\r');
  std::string lf = plain;
  std::replace(lf.begin(), lf.end(), '\r', '\n');
  EXPECT_EQ(lf, test::TempDir::ReadFile(test::TestDataPath("report/demo-pdftext.golden")))
      << "the demo's PDF text changed; compare with tests/data/report/demo-pdftext.golden";
  // Whatever else the golden text holds: a count grouped by the demo language's blank, which
  // the renderer keeps as one word, and a cell that reads like a template place.
  const auto lines = test::SplitLines(plain);
  EXPECT_TRUE(HasDataRow(lines, "[ReportTitle]\t1&nbsp;234"));
  EXPECT_TRUE(HasDataRow(lines, "Hits\t1&nbsp;234&nbsp;567"));

  EXPECT_EQ(hostile.find('\n'), std::string::npos);
  const auto shape = Structure(plain);
  // Equal shapes alone would also hold for two empty lists; the fixed counts rule that out.
  EXPECT_EQ(std::count(shape.begin(), shape.end(), "CategoryBegin"), 4);
  EXPECT_EQ(std::count(shape.begin(), shape.end(), "ChartBegin"), 5);
  EXPECT_EQ(Structure(hostile), shape);
  // A line break let through from a hostile text would start a line without a tag and fail here.
  for (const std::string& l : test::SplitLines(hostile)) EXPECT_EQ(l.front(), '[') << l;
}

TEST_F(ReportDemo, PackageHoldsOneDeflatedEntryOfTagLines) {
  // The blank after --hostile belongs to the flag, as the path is appended directly to it.
  for (const std::string flag : {"", "--hostile "}) {
    // The test does not create the plain and hostile folders, so the program has to make them
    // before it saves.
    const std::string path = Out(flag.empty() ? "plain/Report.qvxr" : "hostile/Report.qvxr");
    ASSERT_EQ(Demo("--format qvxr " + flag + path), 0);
    const std::string q = ShellQuote(path);
    // Lists bare entry names, one to a line, so the equality also proves that there is no second
    // entry.
    EXPECT_EQ(RunShell("unzip -Z1 " + q).second, "Report.dat\n");
    EXPECT_EQ(RunShell("unzip -tq " + q).first, 0);
    const std::string info = RunShell("zipinfo -v " + q).second;
    // The verbose listing is long; the check is cut to the rest of this one line so that the word
    // elsewhere cannot satisfy it.
    const auto method = info.find("compression method:");
    ASSERT_NE(method, std::string::npos);
    EXPECT_NE(info.substr(method, info.find('\n', method) - method).find("deflated"),
              std::string::npos);
    const std::string entry = RunShell("unzip -p " + q + " Report.dat").second;
    // rfind with start 0 can match only at the very beginning, which makes it a prefix test.
    EXPECT_EQ(entry.rfind("[FormatVersion]1.0\n", 0), 0u);
    // Lines end with a newline in the package, unlike the carriage returns of the PDF text.
    EXPECT_EQ(entry.find('\r'), std::string::npos);
    const auto lines = test::SplitLines(entry);
    for (const std::string& l : lines) EXPECT_EQ(l.front(), '[') << flag << l;
    // The package keeps counts raw (the report viewer formats them) and the bracket text as
    // written.
    if (flag.empty()) {
      EXPECT_TRUE(HasDataRow(lines, "[ReportTitle]\t1234")) << entry;
    }
    // Every table is kept, with or without data rows.
    const auto shape = Structure(entry);
    // Table entries are the lower-case ones written by Structure. There are seven here, one more
    // than the CSV test lists.
    EXPECT_EQ(std::count_if(shape.begin(), shape.end(),
                            [](const std::string& s) { return s.starts_with("table"); }),
              7);
  }
}

TEST_F(ReportDemo, CsvModuleReadsEveryRowWithItsTablesColumnCount) {
  // The script lies outside the test data folder, hence the step up in the path.
  const std::string check =
      "python3 " + ShellQuote(test::TestDataPath("../report/check_demo_csv.py"));
  ASSERT_EQ(Demo("--format csv " + Out("plain.csv")), 0);
  ASSERT_EQ(Demo("--format csv --hostile " + Out("hostile.csv")), 0);
  const auto result = RunShell(check + " " + Out("plain.csv") + " " + Out("hostile.csv"));
  EXPECT_EQ(result.first, 0) << result.second;
  const std::string tables =
      "Visitors per month 3 14\nSummary 2 7\nHits per day 3 8\nTop pages 4 7\n"
      "Visitor paths 2 3\nReferring sites 2 5\n";
  // The same table lines must follow both file names, so a hostile text that split a row or added
  // a cell would change the second half.
  EXPECT_EQ(result.second, Out("plain.csv") + "\n" + tables + Out("hostile.csv") + "\n" + tables);
}

TEST_F(ReportDemo, LanguageFileTranslatesTitlesAndSeparators) {
  // The translation keeps the %s, where the program puts the time; the expected line below shows
  // the time itself untranslated.
  const auto lng = m_temp.WriteFile("Deutsch.lng",
                                    "[Report]\nThousandSeparator=\" \"\n\"Visitors\"=\"Besucher\"\n"
                                    "\"Generated on %s\"=\"Erstellt am %s\"\n");
  ASSERT_EQ(Demo("--format pdftext --language " + ShellQuote(lng.string()) + " " + Out("de.txt")),
            0);
  const auto lines = test::SplitLines(test::TempDir::ReadFile(Out("de.txt")));
  const auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("[CategoryTitle]Besucher"));
  EXPECT_TRUE(has("[ReportGenerationTime]Erstellt am Sat Feb 01, 2025 - 08:30:00"));
  EXPECT_TRUE(has("[TableRow1]Hits\t1&nbsp;234&nbsp;567"));

  // The thousands separator a language file sets replaces the demo's blank; a file that sets
  // none keeps it.
  struct Case {
    std::string language;
    std::string hits;
  };
  for (const Case& c :
       {Case{"[Report]\nThousandSeparator=\",\"\n", "Hits\t1,234,567"},
        Case{"[Report]\n\"Visitors\"=\"Besucher\"\n", "Hits\t1&nbsp;234&nbsp;567"}}) {
    // Both rounds write the same two files, so each round's result has to replace the one before.
    const auto file = m_temp.WriteFile("Other.lng", c.language);
    ASSERT_EQ(
        Demo("--format pdftext --language " + ShellQuote(file.string()) + " " + Out("other.txt")),
        0);
    EXPECT_TRUE(HasDataRow(test::SplitLines(test::TempDir::ReadFile(Out("other.txt"))), c.hits))
        << c.language;
  }
}

TEST_F(ReportDemo, FailuresEndWithTheirTextAndLeaveNoPackage) {
  const std::string tool = test::ToolPath("reportdemo");
  const std::string path = Out("out/Report.qvxr");
  const std::string errors = Out("errors.txt");
  // Made beforehand so that the run fails at saving and not at the folder, and so that is_empty
  // below has a folder to look at.
  fs::create_directories(m_temp.Path() / "out");
  // The limit of 8 KiB is smaller than the hostile package, so writing breaks off midway. The
  // callback must run in a process of its own, because execl replaces the process that calls it.
  const int rc = test::RunWithFileSizeLimit(8 * 1024, [&] {
    // The callback can hand back only a number, so the error text goes through a file. It lies
    // beside the out folder, not in it, to keep the emptiness check meaningful.
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::execl(tool.c_str(), "reportdemo", "--format", "qvxr", "--hostile", path.c_str(), nullptr);
    // Reached only when execl fails; 98 then differs from the expected 1 and shows that the
    // program never started.
    return 98;
  });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(test::TempDir::ReadFile(errors), "reportdemo: Error saving " + path + "\n");
  // An empty folder means that no partly written file under another name is left either.
  EXPECT_TRUE(fs::is_empty(m_temp.Path() / "out"));

  m_temp.WriteFile("file", "x");
  // The parent of the target is a regular file, so no folder can be made in its place.
  EXPECT_EQ(RunShell(ShellQuote(tool) + " --format csv " + Out("file/Report.csv") + " 2>&1").second,
            "reportdemo: Cannot create folder " + Out("file/") + "\n");
  // Wrong usage, here an unknown format and then a missing output path, ends with 2, while a
  // failed save ends with 1.
  EXPECT_EQ(Demo("--format xls " + Out("x")), 2);
  EXPECT_EQ(Demo("--format csv"), 2);
}

}  // namespace
}  // namespace qvx
