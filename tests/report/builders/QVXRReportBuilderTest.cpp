/*
 * Drives the QVXR report writer against a temporary folder, unzips the package it produces and
 * compares the text lines of its Report.dat entry. A shared fixture supplies the output path, the
 * reading helpers and a one-row table, while the profile and options it inherits are altered by
 * the tests before a report begins. The cases cover nesting of categories and sections, header
 * fields, escaping of values that hold line breaks or tabs, and failures that must leave the
 * output folder empty. In the content tests the writer lives in an inner block, so it is destroyed
 * before the package is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../common/FileSizeLimit.h"
#include "../../common/Shell.h"
#include "WriterFixture.h"
#include "foundation/options/Options.h"
#include "foundation/run/TextException.h"
#include "profile/settings/Profile.h"
#include "report/builders/QVXRReportBuilder.h"
#include "report/text/TaggedText.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

class QVXRReportBuilder : public test::WriterFixture {
 protected:
  // Only the path is set here; the "out" folder is not created, so a test that needs it beforehand
  // must make it itself.
  void SetUp() override {
    WriterFixture::SetUp();
    m_path = m_temp.Str() + "out/Report.qvxr";
  }
  // With -p, unzip sends the entry's bytes to standard output without file names, so the result
  // can be compared as the entry's text.
  std::string Entry() const {
    return test::RunShell("unzip -p " + test::ShellQuote(m_path) + " Report.dat").second;
  }
  std::vector<std::string> EntryLines() const { return test::SplitLines(Entry()); }
  // The lines after the header, with row values kept.
  std::vector<std::string> BodyLines() const {
    auto lines = EntryLines();
    auto end = std::find(lines.begin(), lines.end(), "[/ReportBegin]");
    return std::vector<std::string>(end + 1, lines.end());
  }
  // Writes one column and one row, which is why each expected table holds "[TableColumnCount]1"
  // and a single "[TableRow1]x".
  void Table(CQVXRReportBuilder& w, const std::string& category, const std::string& section,
             const std::string& title) {
    w.BeginTable(category, section, title, "G", kItemTable, 1, {});
    const std::vector<std::string> cell = {"x"};
    w.AddRow(kRowAlternating, cell, {}, false);
    w.EndTable();
  }

  std::string m_path;
};

TEST_F(QVXRReportBuilder, CategoriesAndSectionsOpenAndCloseOnDemand) {
  {
    CQVXRReportBuilder w;
    SetUpWriter(w);
    w.BeginReport(m_path);  // the folder "out" is created
    Table(w, "C1", "S1", "t1");
    Table(w, "C1", "S1", "t2");
    Table(w, "C1", "S2", "t3");
    Table(w, "C2", "S1", "t4");
    Table(w, "C1", "S1", "t5");  // a category coming back opens again
    w.FinishReport();
  }
  // The expected lines are spelled out in full, so a missing, doubled or misplaced closing line
  // fails the comparison. From S1 to S2 only the section closes; from C1 to C2 the section closes
  // first, then the category, even though both categories name their section S1. Every table
  // starts again at "[TableRow1]", including t2, which directly follows t1 in the same section.
  std::vector<std::string> want;
  auto cat = [&](const std::string& c) {
    want.insert(want.end(), {"[CategoryBegin]", "[CategoryTitle]" + c, "[/CategoryBegin]"});
  };
  auto sec = [&](const std::string& s) {
    want.insert(want.end(), {"[SectionBegin]", "[SectionTitle]" + s, "[/SectionBegin]"});
  };
  auto table = [&](const std::string& t) {
    want.insert(want.end(), {"[TableBegin]", "[TableTitle]" + t, "[TableColumnCount]1",
                             "[/TableBegin]", "[TableRow1]x", "[TableEnd]"});
  };
  cat("C1"), sec("S1"), table("t1"), table("t2");
  want.push_back("[SectionEnd]"), sec("S2"), table("t3");
  want.insert(want.end(), {"[SectionEnd]", "[CategoryEnd]"}), cat("C2"), sec("S1"), table("t4");
  want.insert(want.end(), {"[SectionEnd]", "[CategoryEnd]"}), cat("C1"), sec("S1"), table("t5");
  want.insert(want.end(), {"[SectionEnd]", "[CategoryEnd]", "[ReportEnd]"});
  EXPECT_EQ(BodyLines(), want);
  EXPECT_EQ(Entry().back(), '\n');
  EXPECT_EQ(Entry().find('\r'), std::string::npos);
}

TEST_F(QVXRReportBuilder, ReportWithoutTablesHoldsHeaderAndEndOnly) {
  m_options->PageExts = "htm html php";
  m_options->TruncateFileAfterQuestion = true;
  {
    CQVXRReportBuilder w;
    SetUpWriter(w);
    CReportFormat format;
    format.ReportFormat = CReportFormat::kHTML;
    m_options->HTMLReportIndexPageName = "start";
    m_options->HTMLReportPagesExt = "html";
    w.ApplyReportFormat(&format);
    w.BeginReport(m_path);
    w.FinishReport();
  }
  const auto lines = EntryLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[FormatVersion]1.0");
  EXPECT_EQ(lines[1], "[ReportBegin]");
  const std::vector<std::string> fields(lines.begin() + 2, lines.end());
  // Fields are searched for one by one, so their order in the header stays open. "start" and
  // "html" must come out joined as start.html, and the truncation option shows up as mode 3.
  for (const char* expected :
       {"[ReportProfileName]Shop", "[ReportDomainName]www.shop.example",
        "[ReportIndexFileName]index.htm", "[ReportLowerCaseUrls]false",
        "[ReportLowerCaseQueries]false", "[ReportShowFileQueryParameters]3",
        "[ReportPageExts]htm html php", "[ReportHTMLIndexPageName]start.html"}) {
    EXPECT_NE(std::find(fields.begin(), fields.end(), expected), fields.end()) << expected;
  }
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"[ReportEnd]"}));
  // A prefix test: rfind with position 0 returns 0 only when the line starts with the tag, so the
  // query parameter list must be absent whatever its value.
  for (const std::string& l : lines) EXPECT_NE(l.rfind("[ReportFileQueryParameters]", 0), 0u) << l;
}

TEST_F(QVXRReportBuilder, QueryFieldsFollowTheProfilesOwnSettings) {
  struct Case {
    bool custom;
    int32_t mode;
    bool lowerQueries;
    bool optionTruncates;
    std::string wantMode;
    bool wantList;
  };
  // Without custom settings the profile's mode 2 is ignored and the option decides: 1 when it is
  // off, 3 when it is on. With custom settings, mode 4 is kept although the option is on, while
  // mode 0 with the option on gives 3. The parameter list is expected only in the custom rows.
  const std::vector<Case> cases = {
      {false, 2, true, false, "1", false},
      {false, 2, true, true, "3", false},
      {true, 0, false, true, "3", true},
      {true, 4, true, true, "4", true},
  };
  // Each round writes to the same path, so a later report has to replace the package of the round
  // before.
  for (const Case& c : cases) {
    m_profile->CustomAnalysisSettings = c.custom;
    m_profile->analysisSettings.iShowFileQueryParameters = c.mode;
    m_profile->analysisSettings.bConvertFileQueriesToLowerCase = c.lowerQueries;
    m_profile->analysisSettings.stFileQueryParameters = "id page";
    m_options->TruncateFileAfterQuestion = c.optionTruncates;
    {
      CQVXRReportBuilder w;
      SetUpWriter(w);
      w.LowerCaseUrls = true;
      w.BeginReport(m_path);
      w.FinishReport();
    }
    const auto lines = EntryLines();
    auto has = [&](const std::string& l) {
      return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_TRUE(has("[ReportShowFileQueryParameters]" + c.wantMode)) << c.custom << c.mode;
    EXPECT_EQ(has("[ReportFileQueryParameters]id page"), c.wantList);
    // The first two cases ask for lower-case queries but lack custom settings, so they expect
    // false; only the last case has both and expects true.
    EXPECT_TRUE(has(std::string("[ReportLowerCaseQueries]") +
                    (c.custom && c.lowerQueries ? "true" : "false")));
    EXPECT_TRUE(has("[ReportLowerCaseUrls]true"));
  }
}

TEST_F(QVXRReportBuilder, ValuesCannotBreakTheirLine) {
  m_profile->Name = "Sh\top\r\n[ReportEnd]";
  {
    CQVXRReportBuilder w;
    SetUpWriter(w);
    w.BeginReport(m_path);
    w.BeginTable("Cat\nX", "Sec", "Top\t10\n[TableEnd]", "G", kItemTable, 3, {});
    // The cells cover a tab inside a value, a literal "%0D" beside real line breaks, and a byte
    // that is not valid UTF-8. In the output the literal "%0D" stays as it is, the real breaks
    // become %0D%0A, and the bad byte becomes U+FFFD.
    const std::vector<std::string> cells = {"a\tb", "x%0D\r\n[ReportEnd]", "\xff"};
    const std::vector<std::string> widths = {"10%", "20%", "70%"};
    w.AddRow(9, cells, widths, true);  // an unknown kind is a first-style row
    w.AddRow(kRowAlternating, cells, {}, false);
    w.AddRow(kRowAlternating, cells, {}, false);
    w.AddSolidRow("solid\rrow", false);
    w.EndTable();
    w.FinishReport();
  }
  const auto lines = EntryLines();
  // A raw break before ordinary text would start a line without a bracket. A break before
  // "[ReportEnd]" would still pass here, which is why that line is also counted below.
  for (const std::string& l : lines) EXPECT_EQ(l.front(), '[') << l;
  const auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("[ReportProfileName]Sh\top[ReportEnd]"));  // header values lose CR and LF only
  EXPECT_TRUE(has("[CategoryTitle]Cat%0AX"));
  EXPECT_TRUE(has("[TableTitle]Top%0910%0A[TableEnd]"));
  EXPECT_TRUE(has("[TableRow1]a%09b\tx%0D%0D%0A[ReportEnd]\t\xEF\xBF\xBD"));
  EXPECT_TRUE(has("[TableRow2]a%09b\tx%0D%0D%0A[ReportEnd]\t\xEF\xBF\xBD"));
  EXPECT_TRUE(has("[TableSolidRow]solid%0Drow"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[ReportEnd]"), 1);
  EXPECT_EQ(lines.back(), "[ReportEnd]");
  const auto body = BodyLines();
  // Of the three cell rows, the unknown kind takes the first style and the two alternating ones
  // take one style each, hence two "[TableRow1]" lines.
  EXPECT_EQ(std::count_if(body.begin(), body.end(),
                          [](const std::string& l) { return l.rfind("[TableRow1]", 0) == 0; }),
            2);
}

TEST_F(QVXRReportBuilder, FailuresEndInTheirTextsAndLeaveNoPackage) {
  {
    CQVXRReportBuilder w;
    SetUpWriter(w);
    // "file" is a regular file, so no folder can be made beneath it.
    m_temp.WriteFile("file", "x");
    const std::string underFile = m_temp.Str() + "file/sub/Report.qvxr";
    try {
      w.BeginReport(underFile);
      FAIL() << "no error";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.Text(), "Cannot create folder " + m_temp.Str() + "file/sub/");
    }
  }
  {
    CQVXRReportBuilder w;  // a folder that takes no files
    SetUpWriter(w);
    try {
      w.BeginReport("/proc/Report.qvxr");
      FAIL() << "no error";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.Text(), "Cannot create file /proc/Report.qvxr");
    }
  }
  // A write that fails half-way: the rest is dropped and finishing reports it.
  fs::create_directories(m_temp.Path() / "out");
  // The result tells the outcomes apart: 0 for the expected text, 2 for another text, 1 when
  // finishing throws nothing. Starting the report and writing the rows stay outside the try block,
  // because the error is expected from FinishReport and not earlier.
  const int rc = test::RunWithFileSizeLimit(32 * 1024, [&] {
    CQVXRReportBuilder w;
    SetUpWriter(w);
    w.BeginReport(m_path);
    test::WriteManyRows(w, 20000);
    try {
      w.FinishReport();
    } catch (const CTextException& e) {
      return e.Text() == "Error saving " + m_path ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(fs::is_empty(m_temp.Path() / "out"));
  // A writer dropped before finishing leaves nothing either.
  {
    CQVXRReportBuilder w;
    SetUpWriter(w);
    w.BeginReport(m_path);
    Table(w, "C", "S", "T");
  }
  // Checked after the block, since the unfinished output has to be gone once the writer is
  // destroyed.
  EXPECT_TRUE(fs::is_empty(m_temp.Path() / "out"));
}

}  // namespace
}  // namespace qvx
