// The click overlay's marks and the page information bar, computed without a browser or window
// from a report built in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "ReportViewer/core/LinkLabel.h"
#include "ReportViewer/core/OverlayScript.h"
#include "ReportViewer/core/PageInfo.h"
#include "ReportViewer/core/ReportData.h"
#include "ReportViewer/core/ViewerRules.h"

namespace qvx::viewer {
namespace {

// The site that the full addresses in these tests are matched against. indexFileName lets
// "/index.htm" stand for "/", and pageExtensions separates pages from files such as images.
void SetSite(CReportData& report) {
  report.domain = "www.example.org";
  report.siteUrl = "http://www.example.org";
  report.pageExtensions = "htm html php";
  report.indexFileName = "index.htm";
}

// Calling this again for a key already in the report overwrites both figures. The reference lets a
// test hang links, referrers or engines on the page.
CPageNode& AddPage(CReportData& report, const char* key, int64_t views) {
  CPageNode& page = *report.FindOrAddPage(key);
  page.pageViews = views;
  page.count = views;
  return page;
}

TEST(Overlay, LinkLabels) {
  CReportData report;
  SetSite(report);
  report.queryMode = 1;
  CPageNode& home = AddPage(report, "/", 200);
  // With 200 views, 25 clicks are 12.5 %: the label shows this rounded to 13%, the tooltip with
  // two decimals.
  home.FindOrAddNode(home.nextPages, "/products/")->count = 25;
  home.FindOrAddNode(home.nextPages, "/a.php?x=1&y=<2>")->count = 40;
  CPageNode& one = AddPage(report, "/one.htm", 1);
  one.FindOrAddNode(one.nextPages, "/two.htm")->count = 1;
  AddPage(report, "/empty.htm", 0);
  CPageNode& crafted = AddPage(report, "/crafted.htm", 10);
  // Counts that do not come from normal counting: a negative one, and one whose percentage does
  // not fit into 64 bits.
  crafted.FindOrAddNode(crafted.nextPages, "/minus.htm")->count = -5;
  crafted.FindOrAddNode(crafted.nextPages, "/huge.htm")->count = INT64_MAX;

  struct Case {
    const char* page;
    const char* link;
    const char* label;  // null: no mark
    const char* colour = nullptr;
    const char* padding = nullptr;
    const char* tooltip = nullptr;
  };
  // The expected colours fit green and blue parts of 255 - 200 * 13 / 20 = 125 (0x7d) for 13 % and
  // 55 (0x37) for 20 %; 100 % goes no further and a negative share stays white. An unclicked link
  // on a recorded page gets 0%, even when that page has no views, while a start page that is
  // unrecorded, no page or foreign gives no mark. A file of the own site under https is unmarked
  // rather than external. INT64_MAX clicks on 10 views would be ten times the largest value, so
  // the label stops at that value.
  const Case cases[] = {
      {"http://www.example.org/", "http://www.example.org/products/index.htm", "13%", "#ff7d7d",
       "0px 4px 0px 5px", "/products/\n12.50% (25 clicks / 200 page views)"},
      {"http://www.example.org/index.htm#x", "http://www.example.org/products", "13%", "#ff7d7d",
       "0px 4px 0px 5px", "/products/\n12.50% (25 clicks / 200 page views)"},
      {"http://www.example.org/", "http://www.example.org/a.php?x=1&y=<2>", "20%", "#ff3737",
       "0px 6px 0px 7px", "/a.php?x=1&amp;y=&lt;2&gt;\n20.00% (40 clicks / 200 page views)"},
      {"http://www.example.org/", "http://www.example.org/new.htm", "0%", "#ffffff",
       "0px 2px 0px 3px", "/new.htm\n0.00% (0 clicks / 200 page views)"},
      {"http://www.example.org/one.htm", "http://www.example.org/two.htm", "100%", "#ff3737",
       "0px 6px 0px 7px", "/two.htm\n100.00% (1 click / 1 page view)"},
      {"http://www.example.org/", "http://other.example/", "Ext", "#ffffff", "0px 2px 0px 3px",
       "External link"},
      {"http://www.example.org/", "mailto:a@www.example.org", "Ext", "#ffffff", "0px 2px 0px 3px",
       "External link"},
      {"http://www.example.org/", "https://www.example.org/logo.gif", nullptr},
      {"http://www.example.org/empty.htm", "http://www.example.org/", "0%", "#ffffff",
       "0px 2px 0px 3px", "/\n0.00% (0 clicks / 0 page views)"},
      {"http://www.example.org/missing.htm", "http://www.example.org/", nullptr},
      {"http://www.example.org/logo.gif", "http://www.example.org/", nullptr},
      {"http://other.example/", "http://www.example.org/", nullptr},
      {"http://www.example.org/crafted.htm", "http://www.example.org/minus.htm", "-50%", "#ffffff",
       "0px 2px 0px 3px", "/minus.htm\n-50.00% (-5 clicks / 10 page views)"},
      {"http://www.example.org/crafted.htm", "http://www.example.org/huge.htm",
       "9223372036854775807%", "#ff3737", "0px 6px 0px 7px", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " -> " + c.link);
    LinkMark mark;
    const bool marked = GetLinkLabel(&report, c.page, c.link, mark);
    ASSERT_EQ(marked, c.label != nullptr);
    // Rows without a mark leave colour and padding null, so they must not reach the comparisons
    // below.
    if (!marked) continue;
    EXPECT_EQ(mark.label, c.label);
    EXPECT_EQ(mark.colour, c.colour);
    EXPECT_EQ(mark.padding, c.padding);
    // The row with the huge count leaves its tooltip open; only label, colour and padding are
    // fixed there.
    if (c.tooltip != nullptr) {
      EXPECT_EQ(mark.tooltip, c.tooltip);
    }
  }
  LinkMark mark;
  // Without a report not even an external link gets a mark.
  EXPECT_FALSE(GetLinkLabel(nullptr, "http://www.example.org/", "http://other.example/", mark));
}

TEST(Overlay, MarkPlacementAndMarkup) {
  // The mark sits 2 pixels in from the left of the link's line box, at 70 % of its height.
  EXPECT_EQ(MarkLeft(10.0, 5.0), 17);
  // Top 100 plus 70 % of the height 120 - 100, which is 14, plus the scroll offset 30 gives 144.
  EXPECT_EQ(MarkTop(100.0, 120.0, 30.0), 144);
  EXPECT_EQ(MarkTop(100.0, 115.0, 0.0), 111);  // 110.5 rounds up
  LinkMark mark{"13%", "/p/\n12.50% (25 clicks / 200 page views)", 13, "#ff7d7d",
                "0px 4px 0px 5px"};
  // The line break of the tooltip stays a raw newline inside the title attribute, where browsers
  // show it as a second line.
  EXPECT_EQ(MarkDivHtml(mark, 17, 144),
            "<div class=\"QVXOverlayItem\" title=\"/p/\n12.50% (25 clicks / 200 page views)\" "
            "style=\"background:#ff7d7d; padding: 0px 4px 0px 5px; left: 17px; top: 144px;\">"
            "13%</div>");
  EXPECT_EQ(OverlayContainerHtml("<div></div>"), "<div id=\"QVXOverlayDiv\"><div></div></div>");

  CReportData report;
  SetSite(report);
  // Both lookups of "/" yield the same page, so the node lands in that page's own nextPages; 1
  // click on 4 views is the 25% expected below.
  AddPage(report, "/", 4).FindOrAddNode(report.FindOrAddPage("/")->nextPages, "/a.htm")->count = 1;
  // Each box holds address, left, top, bottom, and the horizontal and vertical scroll offsets. The
  // empty address and the image must produce no markup.
  const std::vector<LinkBox> links = {{"http://www.example.org/a.htm", 10, 100, 120, 5, 30},
                                      {"", 0, 0, 10, 0, 0},
                                      {"http://www.example.org/i.gif", 0, 0, 10, 0, 0},
                                      {"http://x.example/", 1.4, 0, 10, 0, 0}};
  // Marks follow the order of the links. The last box gives 1.4 + 2 = 3.4, rounded to left 3, and
  // 70 % of its height 10 gives top 7.
  EXPECT_EQ(OverlayMarksHtml(&report, "http://www.example.org/", links),
            "<div class=\"QVXOverlayItem\" title=\"/a.htm\n25.00% (1 click / 4 page views)\" "
            "style=\"background:#ff3737; padding: 0px 6px 0px 7px; left: 17px; top: 144px;\">"
            "25%</div>"
            "<div class=\"QVXOverlayItem\" title=\"External link\" style=\"background:#ffffff; "
            "padding: 0px 2px 0px 3px; left: 3px; top: 7px;\">Ext</div>");
  // The page is not in the report, so even the external link stays unmarked and the result is
  // empty.
  EXPECT_EQ(OverlayMarksHtml(&report, "http://www.example.org/other.htm", links), "");
  const std::string style = OverlayStyleText();
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(style.rfind(".QVXOverlayItem {color:black; ", 0), 0u);
  EXPECT_NE(style.find("z-index: 2147483647;"), std::string::npos);
  EXPECT_NE(style.find("opacity:0.75;"), std::string::npos);
  EXPECT_EQ(style.back(), '}');
}

// A page of 200 views: 50 direct, 30 more from other sites, previous pages and engines.
CReportData& BarReport(CReportData& report) {
  SetSite(report);
  CPageNode& page = AddPage(report, "/", 200);
  page.visitors = 1234;
  // An empty text is a value of its own in these node lists: here a visit without a referrer, in
  // nextPages a page where the visit ended, and in a phrase list a search whose phrase is unknown.
  page.FindOrAddNode(page.referrers, "")->count = 50;
  page.FindOrAddNode(page.referrers, "http://a.example/")->count = 30;
  // The totals are set by hand and must agree with the nodes: 50 + 30 here, and 10 + 30 for the
  // engines further down. A changed count needs its total changed too.
  page.referrerTotal = 80;
  page.FindOrAddNode(page.prevPages, "/b.htm")->count = 20;
  page.prevTotal = 20;
  page.FindOrAddNode(page.nextPages, "")->count = 70;
  page.FindOrAddNode(page.nextPages, "/c.htm")->count = 90;
  CSENode& google = *page.FindOrAddSearchEngine("Google");
  google.FindOrAddPhrase("")->count = 4;
  google.FindOrAddPhrase("red shoes")->count = 6;
  google.count = 10;
  page.FindOrAddSearchEngine("Big Engine")->count = 30;
  page.searchTotal = 40;
  return report;
}

// Flattens each item to "depth kind text", so that a whole tree can be compared, and printed on
// failure, as one vector.
std::vector<std::string> TreeLines(const std::vector<PageInfoTreeItem>& items) {
  std::vector<std::string> lines;
  for (const auto& item : items) {
    lines.push_back(std::to_string(item.depth) + " " + std::to_string(item.kind) + " " + item.text);
  }
  return lines;
}

// Column lines come before row lines, so a list with headings but no rows differs from an empty
// one. at() throws if a row has fewer than two cells, which fails the test instead of reading past
// the end.
std::vector<std::string> ListLines(const PageInfoListContents& list) {
  std::vector<std::string> lines;
  for (const auto& column : list.columns) {
    lines.push_back("column " + column.title + " " + std::to_string(column.width));
  }
  for (const auto& row : list.rows) lines.push_back(row.at(0) + " | " + row.at(1));
  return lines;
}

TEST(Overlay, InformationBarTree) {
  CReportData report;
  BarReport(report);
  // Each share is taken of the page's 200 views, not of the referrer total: 50 direct are 25 %, 20
  // internal 10 %, 30 external 15 % and 40 from engines 20 %. The engines do not appear in the
  // order they were added.
  EXPECT_EQ(TreeLines(PageInfoTree(report, "/")),
            (std::vector<std::string>{"0 1 Summary", "0 2 Referrers", "1 3 Direct (25.00%)",
                                      "1 4 Internal (10.00%)", "1 5 External (15.00%)",
                                      "1 6 Search Engines (20.00%)", "2 7 Big Engine (15.00%)",
                                      "2 7 Google (5.00%)", "0 8 Next Pages"}));
  // A page the report does not have: the same items, every figure 0.
  EXPECT_EQ(TreeLines(PageInfoTree(report, "/none.htm")),
            (std::vector<std::string>{"0 1 Summary", "0 2 Referrers", "1 3 Direct (0.00%)",
                                      "1 4 Internal (0.00%)", "1 5 External (0.00%)",
                                      "1 6 Search Engines (0.00%)", "0 8 Next Pages"}));
  // An empty key means no page at all and gives no items, unlike an unknown page, which keeps the
  // fixed ones.
  EXPECT_TRUE(PageInfoTree(report, "").empty());

  const auto items = PageInfoTree(report, "/");
  // The result is an index into items, found by the bare engine name although the item's text also
  // carries the percentage.
  EXPECT_EQ(FindPageInfoItem(items, kInfoEngine, "Google"), 7);
  EXPECT_EQ(FindPageInfoItem(items, kInfoEngine, "Big Engine"), 6);
  EXPECT_EQ(FindPageInfoItem(items, kInfoEngine, "Bing"), -1);
  EXPECT_EQ(FindPageInfoItem(items, kInfoNextPages, ""), 8);
  EXPECT_EQ(EngineNameOfItem("Big Engine (15.00%)"), "Big Engine");
  // The first argument is the layout that PageInfoList reports. For layout 0 the text column fits
  // 400 - 70 - 40 = 290; at width 120 that would leave only 10, and the expected 50 acts as a
  // lower bound.
  EXPECT_EQ(DefaultListColumnWidths(0, 400), (std::vector<int32_t>{70, 290}));
  EXPECT_EQ(DefaultListColumnWidths(0, 120), (std::vector<int32_t>{70, 50}));
  EXPECT_EQ(DefaultListColumnWidths(1, 400), (std::vector<int32_t>{120, 70}));
}

TEST(Overlay, InformationBarLists) {
  CReportData report;
  BarReport(report);
  struct Case {
    int32_t kind;
    const char* engine;
    std::vector<std::string> lines;
  };
  // Kinds 0 and 9 lie outside the item kinds 1 to 8 and give no columns, while an unknown engine
  // keeps its headings and has no rows. The phrases and next pages were added smallest first, so
  // their expected order shows sorting by falling count. Internal pages are stored as keys and
  // shown with the site's address in front.
  const Case cases[] = {
      {kInfoSummary,
       "",
       {"column Metric 150", "column Value 70", "Page views | 200", "Visitors | 1,234"}},
      {kInfoReferrers,
       "",
       {"column Referrers 150", "column Views 70", "Direct | 50", "Internal | 20", "External | 30",
        "Search Engines | 40"}},
      {kInfoDirect, "", {"column Views 70", "column Referrer 150", "50 | Direct (no referrer)"}},
      {kInfoInternal,
       "",
       {"column Views 70", "column Referrer 150", "20 | http://www.example.org/b.htm"}},
      {kInfoExternal, "", {"column Views 70", "column Referrer 150", "30 | http://a.example/"}},
      {kInfoSearchEngines,
       "",
       {"column Views 70", "column Search Engine 150", "30 | Big Engine", "10 | Google"}},
      {kInfoEngine,
       "Google",
       {"column Views 70", "column Search Phrase 150", "6 | red shoes", "4 | Phrase Not Provided"}},
      {kInfoEngine, "Bing", {"column Views 70", "column Search Phrase 150"}},
      {kInfoNextPages,
       "",
       {"column Views 70", "column Page 150", "90 | http://www.example.org/c.htm",
        "70 | None (exit page)"}},
      {0, "", {}},
      {9, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const PageInfoListContents list = PageInfoList(report, "/", c.kind, c.engine);
    EXPECT_EQ(ListLines(list), c.lines);
    // Kinds 0 and 9 have no layout to check. The first two kinds put the text in column 0 and use
    // layout 1; the others lead with the views, which moves the text to column 1.
    if (!list.columns.empty()) {
      EXPECT_EQ(list.layout, c.kind <= kInfoReferrers ? 1 : 0);
      EXPECT_EQ(list.textColumn, c.kind <= kInfoReferrers ? 0u : 1u);
    }
  }
  EXPECT_TRUE(PageInfoList(report, "", kInfoSummary, "").columns.empty());
  // An unknown page still gets its summary, with zeros, just as it keeps its items in the tree.
  EXPECT_EQ(ListLines(PageInfoList(report, "/none.htm", kInfoSummary, "")),
            (std::vector<std::string>{"column Metric 150", "column Value 70", "Page views | 0",
                                      "Visitors | 0"}));
}

TEST(Overlay, InformationBarShowsFiftyRowsAndOthers) {
  // 60 referrers with counts 100 down to 41 (texts in the opposite order, so the list's text
  // order is not the count order).
  for (const int direct : {-1, 75}) {
    SCOPED_TRACE(direct);
    CReportData report;
    SetSite(report);
    CPageNode& page = AddPage(report, "/", 1000);
    for (int i = 0; i < 60; ++i) {
      const std::string text = i == direct - 41 ? std::string() : "http://r" + std::to_string(i);
      page.FindOrAddNode(page.referrers, text)->count = 41 + i;
    }
    const PageInfoListContents list = PageInfoList(report, "/", kInfoExternal, "");
    // The empty referrer keeps its place among the first 50 but shows no row.
    const std::size_t shown = direct < 0 ? 50 : 49;
    // Asserted rather than expected, because the lines below index up to rows[shown].
    ASSERT_EQ(list.rows.size(), shown + 1);
    EXPECT_EQ(list.rows[0][0], "100");
    // The first 50 counts run from 100 down to 51 in both passes. Were the empty referrer's place
    // given to the next one, the second pass would end at 50.
    EXPECT_EQ(list.rows[shown - 1][0], "51");
    // The ten counts left over add up to 455. The 75 of the hidden empty referrer is not part of
    // this sum.
    EXPECT_EQ(list.rows[shown],
              (std::vector<std::string>{
                  std::to_string(41 + 42 + 43 + 44 + 45 + 46 + 47 + 48 + 49 + 50), "Others"}));
  }
}

TEST(Overlay, WindowRules) {
  CReportData report;
  SetSite(report);
  EXPECT_EQ(ViewerWindowTitle(nullptr), "Quorvex Report Viewer");
  report.title = "Report for Demo shop";
  EXPECT_EQ(ViewerWindowTitle(&report), "Report for Demo shop - Quorvex Report Viewer");
  EXPECT_EQ(OpenFailureMessage("/x/a.qvxr", "File not found"),
            "Cannot open report /x/a.qvxr\n\nFile not found");
  // SetSite stores the address without a final slash, so the slash has to come from the function.
  EXPECT_EQ(SiteUrlWithSlash(report), "http://www.example.org/");

  // The start page is a file of the package's own folder.
  qvx::test::TempDir temp;
  temp.WriteFile("index.htm", "<html></html>");
  // This file really exists, so its rejection below is due to the subfolder in the name and not to
  // a missing file.
  temp.WriteFile("sub/page.htm", "<html></html>");
  const std::string package = temp.Str() + "report.qvxr";
  // No start page name is set yet, and the package's folder alone must not count as a start page.
  EXPECT_EQ(ReportStartPage(package, report), "");
  report.htmlStartPageName = "index.htm";
  EXPECT_EQ(ReportStartPage(package, report), temp.Str() + "index.htm");
  // A name that is missing, is a folder, lies in a subfolder or leads out of the package's folder
  // gives no start page.
  for (const char* name : {"missing.htm", "sub", "sub/page.htm", "../index.htm", ".."}) {
    report.htmlStartPageName = name;
    EXPECT_EQ(ReportStartPage(package, report), "") << name;
  }

  // Views run from 10 to 39, so the 25 most viewed pages are those with 15 to 39, /p129 down to
  // /p105. The key without a leading slash has 13 views and falls outside. The temporary string
  // behind c_str() lives until the AddPage call has ended.
  for (int i = 0; i < 30; ++i) {
    AddPage(report, i == 3 ? "nokey.htm" : ("/p" + std::to_string(100 + i)).c_str(), 10 + i);
  }
  const std::vector<std::string> entries = AddressBoxEntries(report, "/tmp/r/index.htm");
  // Three fixed entries come first: a blank one, the start page and the site's address. Without a
  // start page there are two, as checked further down.
  ASSERT_EQ(entries.size(), 3u + 25u);
  EXPECT_EQ(entries[0], " ");
  EXPECT_EQ(entries[1], "/tmp/r/index.htm");
  EXPECT_EQ(entries[2], "http://www.example.org/");
  EXPECT_EQ(entries[3], "http://www.example.org/p129");
  EXPECT_EQ(entries.back(), "http://www.example.org/p105");
  EXPECT_EQ(AddressBoxEntries(report, "").size(), 2u + 25u);
  // With the other pages gone, the key without a leading slash makes the list and must still be
  // joined to the site with one.
  report.pages.RemoveAll();
  AddPage(report, "nokey.htm", 1);
  EXPECT_EQ(AddressBoxEntries(report, "").back(), "http://www.example.org/nokey.htm");

  // Only the last part of the path counts, in any letter case, with .htm, .html or no extension,
  // after either kind of slash and without the query. A folder of that name, or a longer file
  // name, does not match.
  EXPECT_TRUE(IsOverlaySwitchUrl("file:///tmp/r/Click_Overlay.htm"));
  EXPECT_TRUE(IsOverlaySwitchUrl("file:///tmp/r/click_overlay"));
  EXPECT_TRUE(IsOverlaySwitchUrl("C:\\r\\SITE_OVERLAY.HTML?x=1"));
  EXPECT_TRUE(IsOverlaySwitchUrl("Site_Overlay.htm"));
  EXPECT_FALSE(IsOverlaySwitchUrl("file:///tmp/r/Click_Overlays.htm"));
  EXPECT_FALSE(IsOverlaySwitchUrl("file:///tmp/Click_Overlay.htm/x.htm"));
  EXPECT_TRUE(IsWebAddress("HTTP://example.org/"));
  EXPECT_TRUE(IsWebAddress("https://example.org/"));
  // Both slashes after an http or https scheme are required; other schemes are refused even when
  // they are well formed.
  EXPECT_FALSE(IsWebAddress("file:///etc/passwd"));
  EXPECT_FALSE(IsWebAddress("smb://host/share"));
  EXPECT_FALSE(IsWebAddress("http:/x"));
}

// What passes between the page's script and the marks: the links read back, and page texts that
// reach script text only as string literals.
TEST(Overlay, ScriptTexts) {
  std::vector<LinkBox> links;
  // The first line holds the horizontal and vertical scroll offsets, and each further line an
  // address with left, top and bottom. The offsets are copied into every box, and numbers may be
  // negative, fractional or written with an exponent.
  ASSERT_TRUE(
      ParseLinkBoxes("0\t120.5\nhttp://a.example/x\t10\t20.25\t38\n"
                     "http://a.example/y?q=1\t-3\t1e2\t116",
                     links));
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].href, "http://a.example/x");
  EXPECT_EQ(links[0].top, 20.25);
  EXPECT_EQ(links[1].left, -3);
  EXPECT_EQ(links[1].top, 100);
  EXPECT_EQ(links[1].scrollTop, 120.5);
  // A page without links is valid input. The two boxes of the previous call must be gone, so the
  // vector is replaced and not appended to.
  EXPECT_TRUE(ParseLinkBoxes("0\t0", links));
  EXPECT_TRUE(links.empty());
  // In turn: no text, a missing offset, an offset that is no number, a line with too few fields,
  // one with too many, and one with a malformed number. A valid first line does not rescue the
  // text.
  for (const char* bad :
       {"", "0", "x\t0", "0\t0\nhttp://a/\t1\t2", "0\t0\nh\t1\t2\t3\t4", "0\t0\nh\t1\tnan?\t3"}) {
    EXPECT_FALSE(ParseLinkBoxes(bad, links)) << bad;
    EXPECT_TRUE(links.empty());
  }

  const std::pair<const char*, const char*> literals[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c</script>", "\"a\\\"b\\\\c</script>\""},
      {"line\nnext\ttab\x7f", "\"line\\nnext\\u0009tab\\u007f\""},
      {"caf\xc3\xa9 \xe2\x80\xa8", "\"caf\\u00e9 \\u2028\""},
      {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},
      {"bad\xff\xc3(\xed\xa0\x80", "\"bad\\ufffd\\ufffd(\\ufffd\\ufffd\\ufffd\""},
  };
  for (const auto& [text, literal] : literals) EXPECT_EQ(JsonStringLiteral(text), literal) << text;

  // A crafted href ends up inside the literal, never as script.
  const std::string script = InsertMarksScript("<div title=\"x\"></div>\"); alert(1); (\"");
  EXPECT_NE(script.find("\"<div id=\\\"QVXOverlayDiv\\\"><div title=\\\"x\\\"></div>\\\"); "
                        "alert(1); (\\\"</div>\")"),
            std::string::npos)
      << script;
  // The flag reaches the page as the argument of a function that the script defines and calls at
  // once.
  EXPECT_NE(CollectLinksScript(false).find("})(false)"), std::string::npos);
  EXPECT_NE(StatusTextScript().find("window.qvxStatusText.postMessage"), std::string::npos);
}

}  // namespace
}  // namespace qvx::viewer
