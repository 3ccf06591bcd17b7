// The page model: URLs to page keys under the report's settings, the lists and their sorter, and
// the number texts the overlay and the bar share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportViewer/core/ReportData.h"

namespace qvx::viewer {
namespace {

// Each row gives one URL, the settings it is read under and the key expected for it; an empty key
// means the URL is no page of the site. The rows also fix where case counts: it does for the host
// and the index file name, and does not for the scheme and the page extension.
TEST(PageModel, UrlsToPageKeys) {
  struct Case {
    const char* url;
    // As the rows show, 1 keeps the whole query, 2 keeps just the listed parameters, 3 drops the
    // query and 4 drops the listed ones; 0 and 7 give a key without a query as well.
    int queryMode;
    // Names match without regard to case, and a name that is only part of a listed one counts too:
    // under the list "idx" the query "id=1&c=3" keeps id=1.
    const char* parameters;
    bool lowerCaseUrls;
    bool lowerCaseQueries;
    const char* key;
  };
  const Case cases[] = {
      {"http://www.example.org/", 1, "", false, false, "/"},
      {"http://www.example.org/Dir/index.htm#top", 1, "", true, false, "/dir/"},
      {"http://www.example.org/Dir/index.htm#top", 1, "", false, false, "/Dir/"},
      {"http://www.example.org/dir", 1, "", false, false, "/dir/"},
      {"http://www.example.org/dir?x=1", 1, "", false, false, "/dir/?x=1"},
      {"http://www.example.org/dir/index.htm?x=1", 1, "", false, false, "/dir/?x=1"},
      {"http://www.example.org/dir/Index.htm", 1, "", false, false, "/dir/Index.htm"},
      {"http://www.example.org/a.php?b=2&a=1", 1, "", false, false, "/a.php?b=2&a=1"},
      {"http://www.example.org/a.php?b=2&a=1", 3, "", false, false, "/a.php"},
      {"http://www.example.org/a.php?b=2&a=1", 2, "a", false, false, "/a.php?a=1"},
      {"http://www.example.org/a.php?b=2&a=1", 4, "a", false, false, "/a.php?b=2"},
      {"http://www.example.org/a.php?b=2&a=1", 2, "c", false, false, "/a.php"},
      {"http://www.example.org/a.php?Sid=1", 2, "sid", false, false, "/a.php?Sid=1"},
      {"http://www.example.org/a.php?Sid=1&X=2", 2, "sid", false, true, "/a.php?sid=1"},
      {"http://www.example.org/a.php?id=1&c=3", 2, "idx", false, false, "/a.php?id=1"},
      {"http://www.example.org/a.php?=1&c=3&d", 4, "c", false, false, "/a.php?=1&d"},
      {"http://www.example.org/A.php?B=1", 1, "", true, false, "/a.php?B=1"},
      {"http://www.example.org/a.php?b=2", 0, "", false, false, "/a.php"},
      {"http://www.example.org/a.php?b=2#f", 7, "b", false, false, "/a.php"},
      {"http://www.example.org/logo.gif", 1, "", false, false, ""},
      {"http://www.example.org/logo.gif?x.htm", 1, "", false, false, ""},
      {"http://other.www.example.org/", 1, "", false, false, ""},
      {"http://WWW.example.org/", 1, "", false, false, ""},
      {"ftp://www.example.org/", 1, "", false, false, ""},
      {"HTTPS://www.example.org/x.HTM", 1, "", false, false, "/x.HTM"},
      {"http://www.example.org", 1, "", false, false, ""},
      {"http://www.example.org?q=1", 1, "", false, false, ""},
      {"www.example.org/a.htm", 1, "", false, false, "/a.htm"},
      {"mailto:someone@www.example.org", 1, "", false, false, ""},
      {"javascript:void(0)", 1, "", false, false, ""},
  };
  for (const Case& c : cases) {
    // A new report for each row, so that no setting carries over to the next.
    CReportData report;
    report.domain = "www.example.org";
    report.siteUrl = "http://www.example.org";
    report.pageExtensions = "htm html php";
    report.indexFileName = "index.htm";
    report.queryMode = c.queryMode;
    report.queryParameters = c.parameters;
    report.lowerCaseUrls = c.lowerCaseUrls;
    report.lowerCaseQueries = c.lowerCaseQueries;
    EXPECT_EQ(report.NormalizePageUrl(c.url), c.key)
        << c.url << " mode " << c.queryMode << " list " << c.parameters;
  }
}

TEST(PageModel, KeysAreCutToTheirCapacity) {
  CReportData report;
  report.domain = "d.example";
  // The part before the x's is 17 characters long, so the cut at 1,023 leaves 1,006 of the 2,000
  // x's; with its two slashes the key has 1,008 characters.
  const std::string url = "http://d.example/" + std::string(2000, 'x');
  const std::string key = report.NormalizePageUrl(url);
  // The first 1,023 characters of the URL, and a "/" after the last segment.
  EXPECT_EQ(key, "/" + std::string(1023 - 17, 'x') + "/");
  // The path already has 1,023 characters, which together with the ending null fill a capacity of
  // 1,024.
  std::string path = "/" + std::string(1022, 'x');
  report.StripIndexPageName(path, 1024);
  EXPECT_EQ(path, "/" + std::string(1022, 'x'));  // the added "/" does not fit
  // With the query this is 1,024 characters, but the path before the "?" has only 1,022, so there
  // is room for the "/" once the query is gone.
  path = "/" + std::string(1021, 'x') + "?q";
  report.StripIndexPageName(path, 1024);
  EXPECT_EQ(path, "/" + std::string(1021, 'x') + "/");  // and the query is cut off
}

TEST(PageModel, ListsKeepTextOrderAndTheSorterCountOrder) {
  CReportData report;
  CPageNode* page = report.FindOrAddPage("/");
  // Asking again for the same key must give the same node, because callers fill in its fields
  // through the pointer.
  EXPECT_EQ(report.FindOrAddPage("/"), page);
  EXPECT_EQ(report.GetPageCount(), 1u);
  EXPECT_EQ(CReportStrListSorter(page->referrers).GetSize(), 0u);
  page->FindOrAddNode(page->nextPages, "b")->count = 9;
  EXPECT_EQ(CReportStrListSorter(page->nextPages).GetAt(0)->count, 9);
  page->FindOrAddNode(page->nextPages, "c")->count = 5;
  // The same count as c, which makes the tie that the sorter is checked on below.
  page->FindOrAddNode(page->nextPages, "a")->count = 5;
  EXPECT_EQ(page->FindOrAddNode(page->nextPages, "a")->count, 5);
  std::vector<std::string> texts;
  for (const CReportStrNode* n = page->nextPages.Head(); n != nullptr; n = n->next) {
    texts.emplace_back(n->text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
  // 5, 9, 5 in list order: 9 comes first, and the tie ends as the quick sort leaves it.
  const CReportStrListSorter sorted(page->nextPages);
  // A stable sort would give b, a, c here, so replacing the sort would change the order of equal
  // counts that this test holds to.
  ASSERT_EQ(sorted.GetSize(), 3u);
  EXPECT_STREQ(sorted.GetAt(0)->text, "b");
  EXPECT_STREQ(sorted.GetAt(1)->text, "c");
  EXPECT_STREQ(sorted.GetAt(2)->text, "a");

  CSENode* engine = page->FindOrAddSearchEngine("Google");
  EXPECT_EQ(page->FindOrAddSearchEngine("Google"), engine);
  engine->FindOrAddPhrase("shoes")->count = 3;
  EXPECT_EQ(FindReportNode(engine->phrases, "shoes")->count, 3);
  // The lookup is by exact case and, unlike FindOrAddPhrase, adds nothing: an unknown text gives
  // null.
  EXPECT_EQ(FindReportNode(engine->phrases, "Shoes"), nullptr);
}

TEST(PageModel, NumberTexts) {
  // A total of 0 gives 0.00% instead of a division by zero.
  EXPECT_EQ(PercentText(3, 0), "0.00%");
  EXPECT_EQ(PercentText(25, 200), "12.50%");
  EXPECT_EQ(PercentText(1, 3), "33.33%");
  EXPECT_EQ(CountText(1000), "1,000");
  EXPECT_EQ(CountText(999), "999");
  EXPECT_EQ(CountText(1234567), "1,234,567");
  EXPECT_EQ(CountText(INT64_MAX), "9,223,372,036,854,775,807");
  // The apostrophe stays as it is, so the result suits text and attributes in double quotes, but
  // not attributes in single quotes.
  EXPECT_EQ(EscapeHtmlText("/a?b=1&c=\"<x>\"'"), "/a?b=1&amp;c=&quot;&lt;x&gt;&quot;'");
}

}  // namespace
}  // namespace qvx::viewer
