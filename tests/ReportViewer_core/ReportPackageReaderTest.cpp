// CReportPackageReader on packages written by Python's zipfile: line ends and long lines, the
// header rules, the page tables, crafted counts, and the texts of every failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "PackageText.h"
#include "ReportViewer/core/ReportPackageReader.h"
#include "report/text/TaggedText.h"

namespace qvx::viewer {
namespace {

using namespace qvx::viewer::test;
using qvx::test::TempDir;

// The report of a package holding text, and the error text Open left (starting from "start").
struct Opened {
  // Null when Open failed.
  std::unique_ptr<CReportData> report;
  std::string error;
};

Opened OpenText(const TempDir& temp, const std::string& text) {
  const std::string path = temp.Str() + "report.qvxr";
  WritePackage(temp, path, text);
  Opened opened;
  // A text that Open does not set itself, so a test can tell an error text left alone from one
  // that was written or cleared.
  opened.error = "start";
  CReportPackageReader reader;
  // The reader ends with this function while the report lives on in the result, so the report must
  // not depend on the reader.
  opened.report = reader.Open(path, opened.error);
  return opened;
}

int64_t Count(const CReportStrList& list, const char* text) {
  const CReportStrNode* node = FindReportNode(list, text);
  // Stands for a missing node, to keep it apart from a node whose count is 0; the tests use no
  // such count themselves.
  return node != nullptr ? node->count : -999;
}

TEST(ReportPackageReader, LinesAndHeaderCases) {
  const std::string page = Visual(Section("/a.htm", Table("Summary", Row("Hits", "7"))));
  // 14 is the length of the tag with its brackets.
  const std::string longTitle(5000 - 14, 'x');  // "[SectionTitle]" + this is 5,000 characters
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // expected error text, or null for a report
    // Called only when error is null, so the rows that expect a failure leave it empty.
    std::function<void(const CReportData&)> check;
  };
  // The row without ReportEnd cuts the text at 120 characters, which is inside the ReportPageExts
  // line: the domain and the index file name are complete by then, so the missing end alone must
  // make it fail.
  const std::vector<Case> cases = {
      {"LF line ends", PackageText(kSiteHeader, page), nullptr,
       [](const CReportData& r) { EXPECT_EQ(r.FindPage("/a.htm")->pageViews, 7); }},
      {"CR LF, CR and LF mixed",
       "[FormatVersion]1.0\r\n[ReportBegin]\r[ReportDomainName]www.example.org\n"
       "[ReportIndexFileName]index.htm\r\n[/ReportBegin]\r\r\n" +
           Visual(Section("/a.htm", Table("Summary", Row("Hits", "7")))) + "[ReportEnd]\r",
       nullptr, [](const CReportData& r) { EXPECT_EQ(r.FindPage("/a.htm")->pageViews, 7); }},
      {"untagged text before FormatVersion",
       "\n  \nsome text [Title]\n[Unknown]x\n" + PackageText(kSiteHeader, page), nullptr,
       [](const CReportData& r) { EXPECT_EQ(r.GetPageCount(), 1u); }},
      {"a 5,000-character line is read as 4,094 characters and then the rest",
       PackageText(kSiteHeader, Visual("[SectionBegin]\n[SectionTitle]" + longTitle +
                                       "\n[/SectionBegin]\n[SectionEnd]\n")),
       nullptr,
       [&](const CReportData& r) {
         // Returns from this lambda only, which is enough to keep the next line from using a null
         // head.
         ASSERT_EQ(r.GetPageCount(), 1u);
         // The tag takes 14 of the 4,094 characters, leaving a title of 4,080. The other 906
         // characters arrive as a line without a tag and must not change the title or add a page.
         EXPECT_EQ(std::string(r.pages.Head()->text), longTitle.substr(0, 4094 - 14));
       }},
      {"a known tag before FormatVersion", "[ReportBegin]\n" + PackageText(kSiteHeader, page),
       "Incorrect format of the file", nullptr},
      {"version 1.0 with a blank", "[FormatVersion]1.0 \n" + PackageText(kSiteHeader, page),
       "Unsupported format of the file. A newer version of the program is required to open this "
       "file.",
       nullptr},
      {"version 2.0", "[FormatVersion]2.0\n[ReportEnd]\n",
       "Unsupported format of the file. A newer version of the program is required to open this "
       "file.",
       nullptr},
      {"no ReportEnd", PackageText(kSiteHeader, page).substr(0, 120),
       "Incorrect format of the file", nullptr},
      {"no domain", PackageText("[ReportIndexFileName]index.htm\n", page),
       "Incorrect format of the file", nullptr},
      {"an empty domain", PackageText("[ReportDomainName]\n[ReportIndexFileName]index.htm\n", page),
       "Incorrect format of the file", nullptr},
      {"no index file name", PackageText("[ReportDomainName]www.example.org\n", page),
       "Incorrect format of the file", nullptr},
      {"scheme in capitals, mixed-case host and a trailing slash",
       PackageText("[ReportDomainName]HTTP://WWW.Example.ORG/\n[ReportIndexFileName]i.htm\n"
                   "[ReportLowerCaseUrls]true\n[ReportLowerCaseQueries]True\n"
                   "[ReportShowFileQueryParameters] 4\n[ReportFileQueryParameters]id sid\n"
                   "[ReportHTMLIndexPageName]index.htm\n",
                   ""),
       nullptr,
       [](const CReportData& r) {
         // The scheme and the trailing slash are taken off and the host is put in lower case; the
         // site URL is then the scheme, also in lower case, and the domain.
         EXPECT_EQ(r.domain, "www.example.org");
         EXPECT_EQ(r.siteUrl, "http://www.example.org");
         EXPECT_TRUE(r.lowerCaseUrls);
         EXPECT_FALSE(r.lowerCaseQueries);  // only exactly "true"
         // The blank before the 4 in the header is skipped.
         EXPECT_EQ(r.queryMode, 4);
         EXPECT_EQ(r.queryParameters, "id sid");
         EXPECT_EQ(r.htmlStartPageName, "index.htm");
       }},
      {"the bare host",
       PackageText("[ReportDomainName]WWW.Example.ORG\n[ReportIndexFileName]i.htm\n", ""), nullptr,
       [](const CReportData& r) {
         EXPECT_EQ(r.domain, "www.example.org");
         // Without a scheme in the header, http is assumed.
         EXPECT_EQ(r.siteUrl, "http://www.example.org");
         // The value when the header does not name a query mode.
         EXPECT_EQ(r.queryMode, 1);
       }},
      {"https keeps its scheme",
       PackageText("[ReportDomainName]https://shop.example//\n[ReportIndexFileName]i.htm\n", ""),
       nullptr,
       [](const CReportData& r) {
         EXPECT_EQ(r.domain, "shop.example/");  // only one trailing "/" goes
         EXPECT_EQ(r.siteUrl, "https://shop.example/");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    const Opened opened = OpenText(temp, c.text);
    if (c.error != nullptr) {
      // A failure must give no report at all, not one filled in halfway.
      EXPECT_EQ(opened.report, nullptr);
      EXPECT_EQ(opened.error, c.error);
    } else {
      // The check below dereferences the report, so a null one has to end the test here.
      ASSERT_NE(opened.report, nullptr) << opened.error;
      // Success leaves the caller's error text untouched.
      EXPECT_EQ(opened.error, "start");
      c.check(*opened.report);
    }
  }
}

// The lines of text, each CR, LF or CR LF ending one (the reference the reader must match).
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // With no line end left, find_first_of gives npos, and min turns that into the end of the
    // text, so a last line without a line end is kept.
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    lines.push_back(text.substr(start, end - start));
    // CR LF is skipped as one line end, and anything else as a single character. "a\r\n\n\rb"
    // therefore gives "a", "", "" and "b". At the end of the text the compare finds no CR LF, and
    // start moves past the end, which ends the loop.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

TEST(ReportPackageReader, CrLfSplitAcrossChunksIsOneLineEnd) {
  TempDir temp;
  const std::size_t chunk = CReportPackageReader::kChunkSize;
  std::string text;
  // A line whose CR is the last byte of the first chunk and whose LF is the first of the next.
  while (text.size() + 4000 < chunk - 1) text += std::string(3999, 'a') + "\n";
  // The loop stops with at most 4,000 characters to go, so the line of b's stays below the 4,094
  // that fit into the buffer and comes back whole. The CR lands at index chunk - 1, the last byte
  // of the first chunk.
  text += std::string(chunk - 1 - text.size(), 'b') + "\r\nafter\n";
  // Checks the text itself: if the CR LF did not lie across the boundary, the test would pass
  // without testing it.
  ASSERT_EQ(text.substr(chunk - 1, 2), "\r\n");
  // A line that runs from the second chunk into the third.
  while (text.size() + 4000 < 2 * chunk - 10) text += std::string(3999, 'c') + "\r\n";
  // The d's fill up to 10 bytes before the second boundary, so the 20 e's lie half on each side of
  // it. The whole line has at most 4,020 characters and again fits into the buffer.
  text += std::string(2 * chunk - 10 - text.size(), 'd') + std::string(20, 'e');
  // After the CR LF, the LF and the CR each end an empty line, because LF CR is not a pair; "last"
  // has no line end.
  text += "\r\n\n\rlast";
  const std::string path = temp.Str() + "lines.qvxr";
  WritePackage(temp, path, text);

  CReportPackageReader reader;
  std::string error;
  // OpenEntry and ReadLine are used directly, since this text has no tags and Open would refuse
  // it.
  ASSERT_TRUE(reader.OpenEntry(path, error));
  std::vector<std::string> lines;
  // Room for 4,094 characters and the ending null.
  char buffer[4095];
  while (const char* line = reader.ReadLine(buffer, sizeof buffer)) lines.emplace_back(line);
  const std::vector<std::string> expected = SplitLines(text);
  // The last four lines are the one ending in e's, two empty ones and "last"; this makes sure that
  // the reference splitter sees them that way too.
  ASSERT_EQ(expected.end()[-4].back(), 'e');
  EXPECT_EQ(lines.size(), expected.size());
  // Compared as one condition, so that a failure does not print both long lists of lines.
  EXPECT_TRUE(lines == expected);
}

TEST(ReportPackageReader, LongLinesComeInPiecesAndNulEndsALine) {
  TempDir temp;
  const std::string path = temp.Str() + "long.qvxr";
  // The NUL is added as a string of length 1, because a literal converted to std::string would end
  // at it.
  WritePackage(
      temp, path,
      std::string(5000, 'x') + "\n" + std::string(4094, 'y') + "\nz" + std::string(1, '\0') + "w");
  CReportPackageReader reader;
  std::string error;
  ASSERT_TRUE(reader.OpenEntry(path, error));
  char buffer[4095];
  std::vector<std::string> lines;
  while (const char* line = reader.ReadLine(buffer, sizeof buffer)) lines.emplace_back(line);
  // A line of exactly 4,094 characters fills the buffer; its line end then ends an empty line.
  const std::vector<std::string> expected = {
      std::string(4094, 'x'), std::string(906, 'x'), std::string(4094, 'y'), "", "z", "w"};
  // The 5,000 x's come as 4,094 and 906. The NUL separates "z" from "w" just as a line end would,
  // and "w" is returned although nothing ends it.
  EXPECT_TRUE(lines == expected);
}

TEST(ReportPackageReader, KnowsEveryTagTheWriterWrites) {
  TempDir temp;
  const std::string demo = temp.Str() + "demo.qvxr";
  ASSERT_EQ(qvx::test::RunShell(qvx::test::ShellQuote(qvx::test::ToolPath("reportdemo")) +
                                " --format qvxr --hostile " + qvx::test::ShellQuote(demo))
                .first,
            0);
  std::set<std::string> known;
  for (const PackageTagName& tag : kPackageTags) known.insert(tag.name);
  // The set drops duplicates, so equal sizes mean that each name stands in the table only once.
  EXPECT_EQ(known.size(), kPackageTagCount);
  CReportPackageReader reader;
  std::string error;
  ASSERT_TRUE(reader.OpenEntry(demo, error));
  char buffer[CReportPackageReader::kLineSize];
  std::set<std::string> written;
  while (const char* line = reader.ReadLine(buffer, sizeof buffer - 1)) {
    std::string_view tag;
    std::string_view value;
    // Each line of the demo package has to carry a tag, even with the hostile texts in it; a text
    // that broke a line in two would show up here.
    ASSERT_TRUE(ParseTagLine(line, tag, value)) << line;
    // The tag is only a view, so the set takes its own copy before the next ReadLine overwrites
    // the buffer.
    written.emplace(tag);
  }
  // Keeps the check below from passing just because few or no tags were read.
  EXPECT_GT(written.size(), 20u);
  // A tag that the writer gains must be added to kPackageTags as well, or this fails as soon as
  // the demo uses it.
  for (const std::string& tag : written) EXPECT_EQ(known.count(tag), 1u) << tag;
}

TEST(ReportPackageReader, PageTables) {
  // Next to plain rows, the tables hold a count after a blank, an unknown summary row, a repeated
  // referrer, a row of another level with a third column, a negative count, one that is no number,
  // and a summary row among the search phrases.
  const std::string tables =
      Table("Summary", Row("Hits", "200") + Row("Visitors", " 120") + Row("Other", "5")) +
      Table("Referrers", Row("", "50") + Row("http://a.example/", "3") +
                             Row("http://a.example/", "5") + Row("http://b.example/", "22")) +
      Table("PrevPages", Row("/", "9") + "[TableRow2]/b.htm\t4\textra\n" + Row("/c.htm", "-5")) +
      Table("NextPages", Row("", "30") + Row("/products/", "25") + Row("/x.htm", "abc")) +
      Table("SearchEngines", Row("before", "99") + "[TableSolidRow]Google\n" + Row("shoes", "4") +
                                 Row("", "2") + Row("shoes", "6") + "[TableSolidRow]Bing\n" +
                                 "[TableSummaryRow]Total\t1000\n" + Row("boots", "1")) +
      Table("Unknown", Row("Hits", "1000")) + Table("Summary", Row("Hits", "1"), 1);
  // Neither a section with an empty title nor one outside the VisualReport category may make a
  // page.
  const std::string body =
      Visual(Section("/", tables) + Section("", Table("Summary", Row("Hits", "3")))) +
      Category("Pages", Section("/other.htm", Table("Summary", Row("Hits", "3"))));
  TempDir temp;
  const Opened opened = OpenText(temp, PackageText(kSiteHeader, body));
  ASSERT_NE(opened.report, nullptr) << opened.error;
  const CReportData& report = *opened.report;
  EXPECT_EQ(report.GetPageCount(), 1u);  // no page from an untitled section or another category
  const CPageNode& page = *report.FindPage("/");
  EXPECT_EQ(page.pageViews, 200);  // the table of one column and the unknown table are not read
  EXPECT_EQ(page.count, 200);
  EXPECT_EQ(page.visitors, 120);
  // A referrer listed twice keeps its later count; the total has both.
  EXPECT_EQ(Count(page.referrers, "http://a.example/"), 5);
  EXPECT_EQ(page.referrerTotal, 50 + 3 + 5 + 22);
  // The row is read although its tag is TableRow2, and its third column is ignored.
  EXPECT_EQ(Count(page.prevPages, "/b.htm"), 4);
  EXPECT_EQ(Count(page.prevPages, "/c.htm"), -5);
  // A negative count is kept and lowers the total: 9 + 4 - 5 = 8.
  EXPECT_EQ(page.prevTotal, 9 + 4 - 5);
  // The empty text is an item of its own and can be looked up like any other.
  EXPECT_EQ(Count(page.nextPages, ""), 30);
  // A count that is no number reads as 0, but the item is still added; a missing one would give
  // -999.
  EXPECT_EQ(Count(page.nextPages, "/x.htm"), 0);
  // Phrases before the first engine are dropped; a repeated phrase keeps its later count while
  // the engine and the page add both.
  EXPECT_EQ(FindReportNode(page.searchEngines, "before"), nullptr);
  // The list hands out its nodes as the base type; the cast is right because the nodes in
  // searchEngines are CSENode objects, which carry the phrases.
  const auto& google = static_cast<const CSENode&>(*FindReportNode(page.searchEngines, "Google"));
  EXPECT_EQ(Count(google.phrases, "shoes"), 6);
  EXPECT_EQ(Count(google.phrases, ""), 2);
  // 4 + 2 + 6, with both rows for "shoes".
  EXPECT_EQ(google.count, 12);
  // The summary row with 1000 stands under Bing but is not added to it.
  EXPECT_EQ(FindReportNode(page.searchEngines, "Bing")->count, 1);
  // 12 for Google and 1 for Bing; neither the 99 before the first engine nor the 1000 of the
  // summary row is in it.
  EXPECT_EQ(page.searchTotal, 13);
}

TEST(ReportPackageReader, CraftedCountsStayAtTheLargestValue) {
  // Twenty digits are one more than the largest 64-bit count has, so reading them must stop at the
  // limit and not wrap round.
  const std::string nines(20, '9');
  const std::string tables =
      Table("Summary", Row("Hits", nines) + Row("Visitors", "-" + nines)) +
      Table("Referrers", Row("a", "9223372036854775800") + Row("b", "100")) +
      Table("SearchEngines", "[TableSolidRow]E\n" + Row("p", nines) + Row("q", "1"));
  TempDir temp;
  const Opened opened = OpenText(temp, PackageText(kSiteHeader, Visual(Section("/", tables))));
  ASSERT_NE(opened.report, nullptr) << opened.error;
  const CPageNode& page = *opened.report->FindPage("/");
  EXPECT_EQ(page.pageViews, INT64_MAX);
  EXPECT_EQ(page.visitors, INT64_MIN);
  // The first count is 7 below the largest value, so adding 100 would overflow; the sum stays at
  // the limit.
  EXPECT_EQ(page.referrerTotal, INT64_MAX);
  // Here the count is at the limit already, and the 1 that follows must not turn the sum negative.
  EXPECT_EQ(page.searchTotal, INT64_MAX);
  EXPECT_EQ(FindReportNode(page.searchEngines, "E")->count, INT64_MAX);
  EXPECT_EQ(ParseReportCount("9223372036854775807"), INT64_MAX);
  // Control characters and blanks before the sign are skipped, and the x ends the number. The
  // smallest value is read exactly, although its digits alone are too large for a positive count.
  EXPECT_EQ(ParseReportCount("\t\x01 -9223372036854775808x"), INT64_MIN);
  EXPECT_EQ(ParseReportCount("+12abc"), 12);
  EXPECT_EQ(ParseReportCount("abc"), 0);
  // A byte above 127 is not skipped like a blank. Where char is signed it is negative, and a plain
  // comparison with the blank would skip it and give 5. The literal is split because the hex
  // escape would otherwise take in the 5.
  EXPECT_EQ(ParseReportCount("\x80"
                             "5"),
            0);
}

TEST(ReportPackageReader, FilesThatAreNoReport) {
  TempDir temp;
  CReportPackageReader reader;
  std::string error;
  EXPECT_EQ(reader.Open(temp.Str() + "missing.qvxr", error), nullptr);
  EXPECT_EQ(error, "File not found");

  error.clear();
  // The text would be a tagged report, but the file is not a ZIP package.
  temp.WriteFile("text.qvxr", "[FormatVersion]1.0\n[ReportEnd]\n");
  EXPECT_EQ(reader.Open(temp.Str() + "text.qvxr", error), nullptr);
  EXPECT_EQ(error, "Incorrect format of the file");

  error.clear();
  temp.WriteFile("empty.qvxr", "");
  EXPECT_EQ(reader.Open(temp.Str() + "empty.qvxr", error), nullptr);
  EXPECT_EQ(error, "Incorrect format of the file");

  // A package without the entry: no reason of the reader's own (the caller's text stays).
  const std::string other = temp.Str() + "other.qvxr";
  // The name differs from Report.dat only in case, so this also shows that the entry is looked up
  // by its exact name.
  WritePackage(temp, other, PackageText(kSiteHeader, ""), "report.dat");
  error.clear();
  EXPECT_EQ(reader.Open(other, error), nullptr);
  EXPECT_EQ(error, "");
  // A second try with a text already set, to tell "left alone" from "set to empty".
  error = "kept";
  EXPECT_EQ(reader.Open(other, error), nullptr);
  EXPECT_EQ(error, "kept");

  // A folder is a file error, not a package of the wrong format.
  error.clear();
  EXPECT_EQ(reader.Open(temp.Str(), error), nullptr);
  EXPECT_EQ(error, "");

  // The same reader still opens a good package afterwards.
  const std::string good = temp.Str() + "good.qvxr";
  // A header and no category at all are enough for a report.
  WritePackage(temp, good, PackageText(kSiteHeader, ""));
  // The failures above must leave nothing behind in the reader that stops the next Open.
  EXPECT_NE(reader.Open(good, error), nullptr);
}

}  // namespace
}  // namespace qvx::viewer
