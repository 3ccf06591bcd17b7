// The Options tree's rules: pages load when first shown, OK checks the pages shown so far in
// tree order, and every page gives its values back.
#include <gtest/gtest.h>

#include "MnemonicCheck.h"
#include "PageFixture.h"
#include "app/core/settings/OptionsChanges.h"
#include "settingsui/model/AnalysisPages.h"
#include "settingsui/model/GeolocationPages.h"
#include "settingsui/model/LogCachePage.h"
#include "settingsui/model/NetworkPages.h"
#include "settingsui/model/OptionsPages.h"

namespace qvx {
namespace {

// Checks how COptionsPages joins the single pages into one tree. Show picks a page, ShownPage
// gives access to it for typing, CheckShownPages stops at the first refusal, and CopyBack writes
// the values to the program options. Pages work with the program together with m_tables, so the
// copies must be taken again after a Reload.
class OptionsPagesTest : public test::PageFixture {
 protected:
  // The base class must run first, because it creates and loads the m_program that the tables are
  // copied from.
  void SetUp() override {
    PageFixture::SetUp();
    m_tables = CopyOptionsTables(*m_program);
  }
  OptionsTableCopies m_tables;
};

using test::ExpectDistinctMnemonics;

TEST_F(OptionsPagesTest, MnemonicsAreDistinctOnEachPage) {
  COptionsPages pages(m_host, *m_program, m_tables);
  for (const auto& entry : pages.Entries()) {
    // An entry can be without a page, so the pointer is tested before use. The sub-pages are not
    // entries of the tree and are built by hand below.
    if (entry.page) ExpectDistinctMnemonics(*entry.page, entry.title);
  }
  ExpectDistinctMnemonics(CGeoIPEntryPage(m_host, m_program->options.domains), "record");
  ExpectDistinctMnemonics(CGeolocationDatabasesPage(m_host), "databases");
  ExpectDistinctMnemonics(CTimeRangeCacheOptionsPage(m_host), "time range");
  ExpectDistinctMnemonics(CPageTitleCacheOptionsPage(m_host), "page title");
  ExpectDistinctMnemonics(COtherSMTPOptionsPage(m_host), "smtp");
  ExpectDistinctMnemonics(CMailContentsPage(m_host), "mail");
}

TEST_F(OptionsPagesTest, TreeOrderAndGroups) {
  COptionsPages pages(m_host, *m_program, m_tables);
  std::vector<std::string> titles;
  for (const auto& entry : pages.Entries()) {
    // A negative parent marks a group, and its pages are indented to make the nesting visible in
    // the flat list.
    titles.push_back(entry.parent < 0 ? entry.title : "  " + entry.title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Analysis", "  General", "  Files", "  Date & Time",
                                              "  Geolocation", "  Ignore Lists", "  Log Cache",
                                              "Report", "  Format", "  Items", "  Tables", "  Contents", "  Web Server", "  Browser", "Network",
                                              "  DNS", "  Proxy", "  E-mail"}));
  EXPECT_EQ(pages.Entries()[static_cast<std::size_t>(pages.Shown())].title, "General");
  // Showing a group leads to its first page, here DNS. A title may be qualified with its group,
  // and a wrong group gives -1 even though the page exists.
  pages.Show(pages.FindEntry("Network"));
  EXPECT_EQ(pages.Shown(), pages.FindEntry("DNS"));
  EXPECT_EQ(pages.FindEntry("Network > Proxy"), pages.FindEntry("Proxy"));
  EXPECT_EQ(pages.FindEntry("Analysis > Proxy"), -1);
}

TEST_F(OptionsPagesTest, OnlyShownPagesAreChecked) {
  // Both values are outside what the pages accept, 99999 threads against a limit of 5000 and port
  // 0 against a minimum of 1, so a check of either page would refuse.
  m_temp.WriteFile("data/Config/Main.cfg", "[DNS]\nDNSThreads=99999\n[Proxy]\nProxyPort=0\n");
  Reload();
  m_tables = CopyOptionsTables(*m_program);
  {
    // Never shown: the stored values go back as they were.
    COptionsPages pages(m_host, *m_program, m_tables);
    EXPECT_FALSE(pages.CheckShownPages());
    pages.CopyBack(*m_program);
    EXPECT_EQ(m_program->options.DNSThreads, 99999);
  }
  COptionsPages pages(m_host, *m_program, m_tables);
  // DNS is visited before Date & Time on purpose, so that the order of visits differs from the
  // tree order that the refusals must follow.
  pages.Show(pages.FindEntry("DNS"));
  pages.Show(pages.FindEntry("Date & Time"));
  pages.ShownPage().TypeText(CTimeDateOptionsPage::kIdDateFormat, "DD/MM/YYYY");
  pages.Show(pages.FindEntry("General"));
  // Date & Time comes before DNS in the tree: its refusal comes first and its page is shown.
  auto refusal = pages.CheckShownPages();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->refusal.message, "Invalid date format");
  EXPECT_EQ(pages.Shown(), pages.FindEntry("Date & Time"));
  // No Show is needed, since the refusal has already brought up Date & Time. With the date format
  // mended, the same check goes on to the thread count that DNS loaded from the file.
  pages.ShownPage().TypeText(CTimeDateOptionsPage::kIdDateFormat, "dd.mm.yy");
  refusal = pages.CheckShownPages();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->entry, pages.FindEntry("DNS"));
  EXPECT_EQ(refusal->refusal.focusId, CDNSOptionsPage::kIdThreads);
  pages.ShownPage().TypeText(CDNSOptionsPage::kIdThreads, "64");
  ASSERT_FALSE(pages.CheckShownPages());
  pages.CopyBack(*m_program);
  EXPECT_EQ(m_program->options.DNSThreads, 64);
  EXPECT_EQ(m_program->options.DateFormat, "dd.mm.yy");
  EXPECT_EQ(m_program->options.ProxyPort, 0) << "the Proxy page was never shown";
}

}  // namespace
}  // namespace qvx
