// qvxrdump end to end: the demo package of reportdemo, a package with a visual page, the
// failures, and the memory a package with a million ordinary rows takes to read.
#include <gtest/gtest.h>

#include <string>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "PackageText.h"

namespace qvx::viewer {
namespace {

using namespace qvx::viewer::test;
using qvx::test::RunShell;
using qvx::test::ShellQuote;
using qvx::test::TempDir;
using qvx::test::ToolPath;

// Runs qvxrdump with args; its status and standard output (standard error after "ERR:").
std::pair<int, std::string> Dump(const TempDir& temp, const std::string& args) {
  // Standard error goes to a file of its own, so that it can be told from standard output; each
  // call overwrites the file of the call before.
  const std::string errors = temp.Str() + "stderr.txt";
  // The arguments reach the shell as they stand, so callers quote the paths in them.
  auto result = RunShell(ShellQuote(ToolPath("qvxrdump")) + " " + args + " 2>" + errors);
  const std::string err = TempDir::ReadFile(errors);
  // Because error text is appended, a test that compares the whole second value also checks that
  // nothing was written to standard error.
  if (!err.empty()) result.second += "ERR:" + err;
  return result;
}

TEST(QvxrDump, DemoPackageAndFailures) {
  TempDir temp;
  const std::string demo = temp.Str() + "demo.qvxr";
  ASSERT_EQ(
      RunShell(ShellQuote(ToolPath("reportdemo")) + " --format qvxr " + ShellQuote(demo)).first, 0);
  const auto [status, out] = Dump(temp, ShellQuote(demo));
  EXPECT_EQ(status, 0) << out;
  // Only these lines are looked for, so the demo may print others too. It has no visual page,
  // hence the count of 0.
  for (const char* line : {"title\tReport for Demo shop\n", "domain\twww.shop.example\n",
                           "site\thttp://www.shop.example\n", "index\tindex.html\n",
                           "start\tindex.htm\n", "pages\t0\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }

  EXPECT_EQ(Dump(temp, ShellQuote(temp.Str() + "missing.qvxr")),
            std::make_pair(1, std::string("ERR:error\tFile not found\n")));
  temp.WriteFile("text.qvxr", "just text\n");
  EXPECT_EQ(Dump(temp, ShellQuote(temp.Str() + "text.qvxr")),
            std::make_pair(1, std::string("ERR:error\tIncorrect format of the file\n")));
  const std::string noEntry = temp.Str() + "noentry.qvxr";
  // The package is a good ZIP without the expected entry. The reader gives no reason for that, so
  // the line ends right after its tab.
  WritePackage(temp, noEntry, "x", "Other.dat");
  EXPECT_EQ(Dump(temp, ShellQuote(noEntry)), std::make_pair(1, std::string("ERR:error\t\n")));
  // A wrong command line ends with status 2, while a package that cannot be read ends with 1.
  EXPECT_EQ(Dump(temp, "--key").first, 2);
  // The x stands where the calls further down pass the number of a tree item.
  EXPECT_EQ(Dump(temp, "--info " + ShellQuote(demo) + " / x").first, 2);
}

TEST(QvxrDump, PagesKeysLabelsAndBar) {
  // The counts are chosen against 200 page views: 50 visits without a referrer are 25%, 30 from
  // another site 15%, 20 from inside the site 10%, and 6 from search engines 3%.
  const std::string tables =
      Table("Summary", Row("Hits", "200") + Row("Visitors", "150")) +
      Table("Referrers", Row("", "50") + Row("http://a.example/\\x", "30")) +
      Table("PrevPages", Row("/b.htm", "20")) +
      Table("NextPages", Row("/products/", "25") + Row("", "10")) +
      Table("SearchEngines", "[TableSolidRow]Google\n" + Row("red%09shoes", "6"));
  TempDir temp;
  const std::string path = temp.Str() + "site.qvxr";
  // The second page has a Summary table without rows, so it is listed with zeros in all its
  // counts.
  WritePackage(temp, path,
               PackageText(kSiteHeader, Visual(Section("/", tables) +
                                               Section("/products/", Table("Summary", "")))));
  // The page line ends with the sums of referrers (50 + 30 = 80), previous pages (20) and search
  // phrases (6). Items come in text order, not in row order, so the empty next page precedes
  // /products/. A backslash is doubled in the output, and query-mode is 1 because the header names
  // none.
  EXPECT_EQ(Dump(temp, ShellQuote(path)).second,
            "title\tExample\n"
            "domain\twww.example.org\n"
            "site\thttp://www.example.org\n"
            "index\tindex.htm\n"
            "start\t\n"
            "lowercase-urls\t0\n"
            "lowercase-queries\t0\n"
            "query-mode\t1\n"
            "query-params\t\n"
            "page-exts\thtm html php\n"
            "pages\t2\n"
            "page\t/\t200\t150\t80\t20\t6\n"
            "referrer\t/\t\t50\n"
            "referrer\t/\thttp://a.example/\\\\x\t30\n"
            "prev\t/\t/b.htm\t20\n"
            "next\t/\t\t10\n"
            "next\t/\t/products/\t25\n"
            "engine\t/\tGoogle\t6\n"
            "phrase\t/\tGoogle\tred%09shoes\t6\n"
            "page\t/products/\t0\t0\t0\t0\t0\n");
  // The image has no page extension from the header, so its key is empty but its line is still
  // printed.
  EXPECT_EQ(Dump(temp, "--key " + ShellQuote(path) +
                           " http://www.example.org/index.htm http://www.example.org/logo.gif")
                .second,
            "http://www.example.org/index.htm\t/\nhttp://www.example.org/logo.gif\t\n");
  // The first URL is the page being viewed and the others are links on it. 25 of 200 is 12.50%,
  // which the short label rounds up to 13%. The image is on the site but is no page, so it gets
  // only "-".
  EXPECT_EQ(Dump(temp, "--label " + ShellQuote(path) +
                           " http://www.example.org/ http://www.example.org/products/"
                           " http://other.example/ http://www.example.org/logo.gif")
                .second,
            "http://www.example.org/products/\t13%\t#ff7d7d\t0px 4px 0px 5px\t/products/\\n12.50% "
            "(25 clicks / 200 page views)\n"
            "http://other.example/\tExt\t#ffffff\t0px 2px 0px 3px\tExternal link\n"
            "http://www.example.org/logo.gif\t-\n");
  // A tree line holds the depth, the item's number and its label. With no number given, the table
  // shown is that of the Summary item.
  EXPECT_EQ(Dump(temp, "--info " + ShellQuote(path) + " http://www.example.org/").second,
            "tree\t0\t1\tSummary\n"
            "tree\t0\t2\tReferrers\n"
            "tree\t1\t3\tDirect (25.00%)\n"
            "tree\t1\t4\tInternal (10.00%)\n"
            "tree\t1\t5\tExternal (15.00%)\n"
            "tree\t1\t6\tSearch Engines (3.00%)\n"
            "tree\t2\t7\tGoogle (3.00%)\n"
            "tree\t0\t8\tNext Pages\n"
            "column\tMetric\n"
            "column\tValue\n"
            "row\tPage views\t200\n"
            "row\tVisitors\t150\n");
  // 7 is the number of the Google item in the tree above. The %09 in the phrase must stay encoded,
  // since a real tab would split the row into one more column.
  const std::string lists =
      Dump(temp, "--info " + ShellQuote(path) + " http://www.example.org/ 7 Google").second;
  EXPECT_NE(lists.find("column\tViews\ncolumn\tSearch Phrase\nrow\t6\tred%09shoes\n"),
            std::string::npos)
      << lists;
  // A URL outside the site has no page, so nothing is printed, not even an error.
  EXPECT_EQ(Dump(temp, "--info " + ShellQuote(path) + " http://other.example/ 8").second, "");
}

// Peak memory (kB, GNU time) of qvxrdump reading a package.
long PeakKilobytes(const TempDir& temp, const std::string& package) {
  // The figure goes to a file of its own, because the tool's standard output is thrown away and
  // its errors would mix with a figure on standard error.
  const std::string report = temp.Str() + "time.txt";
  const auto result =
      RunShell("/usr/bin/time -f %M -o " + ShellQuote(report) + " " +
               ShellQuote(ToolPath("qvxrdump")) + " " + ShellQuote(package) + " >/dev/null");
  EXPECT_EQ(result.first, 0);
  return std::stol(TempDir::ReadFile(report));
}

TEST(QvxrDump, OrdinaryTablesCostNoMemory) {
  if (RunShell("test -x /usr/bin/time").first != 0) GTEST_SKIP() << "GNU time is not installed";
  TempDir temp;
  // This category is placed after the big one, so the reader has to get through all the ordinary
  // rows before it finds the page.
  const std::string page = Visual(
      Section("/", Table("Summary", Row("Hits", "10")) + Table("NextPages", Row("/a.htm", "4"))));
  // The script writes the entry in blocks of 10,000 lines and so never holds the whole text. The
  // size is not known in advance, which is why force_zip64 is set. The template must hold @ROWS@
  // exactly once, or the split does not give two parts.
  temp.WriteFile("make_big.py",
                 "import sys, zipfile\n"
                 "head, tail = open(sys.argv[2]).read().split('@ROWS@')\n"
                 "rows = int(sys.argv[3])\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "    with z.open('Report.dat', 'w', force_zip64=True) as f:\n"
                 "        f.write(head.encode())\n"
                 "        line = '[TableRow1]/some/page/of/the/site/number/%07d.html\\t%d\\n'\n"
                 "        for start in range(0, rows, 10000):\n"
                 "            f.write(''.join(line % (i, i) for i in range(start, min(rows,\n"
                 "                    start + 10000))).encode())\n"
                 "        f.write(tail.encode())\n");
  temp.WriteFile(
      "template.txt",
      PackageText(kSiteHeader,
                  Category("Pages", Section("Top", Table("Top pages", "@ROWS@"))) + page));
  // Both packages come from the same template, so they differ in nothing but the number of rows.
  const auto make = [&](const std::string& name, int rows) {
    const std::string path = temp.Str() + name;
    EXPECT_EQ(
        RunShell("python3 " + ShellQuote(temp.Str() + "make_big.py") + " " + ShellQuote(path) +
                 " " + ShellQuote(temp.Str() + "template.txt") + " " + std::to_string(rows))
            .first,
        0);
    return path;
  };
  const std::string big = make("big.qvxr", 1'000'000);
  const std::string small = make("small.qvxr", 0);
  const auto bigDump = Dump(temp, ShellQuote(big));
  // Shows that the page after the rows was really read, without which a low peak would mean
  // nothing.
  EXPECT_NE(bigDump.second.find("pages\t1\npage\t/\t10\t"), std::string::npos) << bigDump.second;
  const long bigPeak = PeakKilobytes(temp, big);
  const long smallPeak = PeakKilobytes(temp, small);
  std::printf("peak memory: %ld kB with 1,000,000 rows, %ld kB without\n", bigPeak, smallPeak);
  // Subtracting the small package's peak takes out what the program needs anyway. A row is about
  // 61 bytes, so a million of them are about 61 MB of text, and keeping them would go far beyond
  // these 10 MB.
  EXPECT_LE(bigPeak - smallPeak, 10 * 1024);
}

}  // namespace
}  // namespace qvx::viewer
