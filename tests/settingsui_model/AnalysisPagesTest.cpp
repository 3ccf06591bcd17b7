// The Analysis option pages: their checks in order with texts and focus, the enabling rules, the
// ignore-list editor and the copy in and out of the program options.
#include <gtest/gtest.h>

#include "PageFixture.h"
#include "settingsui/model/AnalysisPages.h"
#include "settingsui/model/NetworkPages.h"

namespace qvx {
namespace {

using Page = CTimeDateOptionsPage;

class AnalysisPagesTest : public test::PageFixture {};

// Shows the round trip the page tests rely on: CopyIn takes the options into the page, Load fills
// the controls, Save checks them and takes them back, CopyOut writes to the options. Save returns
// a refusal, so a false result means the input was accepted.
TEST_F(AnalysisPagesTest, SessionTimeoutRange) {
  CGeneralOptionsPage page(m_host);
  page.CopyIn(*m_program);
  page.Load();
  EXPECT_EQ(page.Find(CGeneralOptionsPage::kIdSessionTimeout)->text, "30");
  // One step outside each end of the range; the loop further down takes the ends themselves, which
  // are accepted.
  for (const char* text : {"0", "100001"}) {
    page.TypeText(CGeneralOptionsPage::kIdSessionTimeout, text);
    const auto refusal = page.Save(false);
    ASSERT_TRUE(refusal) << text;
    EXPECT_EQ(refusal->message, "Enter an integer between 1 and 100000.");
    EXPECT_EQ(refusal->focusId, CGeneralOptionsPage::kIdSessionTimeout);
    // A refusal leaves the text alone, so the user can correct it instead of typing it again.
    EXPECT_EQ(page.Find(CGeneralOptionsPage::kIdSessionTimeout)->text, text) << "kept as typed";
  }
  for (const char* text : {"1", "100000"}) {
    page.TypeText(CGeneralOptionsPage::kIdSessionTimeout, text);
    EXPECT_FALSE(page.Save(false)) << text;
  }
  page.SetCheck(CGeneralOptionsPage::kIdCountSpidersAsVisitors, true);
  page.SetCheck(CGeneralOptionsPage::kIdTruncateReferrerAfterSharp, false);
  ASSERT_FALSE(page.Save(false));
  page.CopyOut(*m_program);
  // The value is that of the last accepted text, 100000 from the loop above.
  EXPECT_EQ(m_program->options.UserExpireMinutes, 100000);
  EXPECT_TRUE(m_program->options.CountSpidersAsVisitors);
  EXPECT_FALSE(m_program->options.TruncateReferrerAfterSharp);
  EXPECT_TRUE(m_program->options.TruncateFileAfterQuestion) << "untouched default kept";
}

// A stored value out of range stays as it is while its page is never shown, and is refused once
// the page was shown. (Minutes and days are held in range when Main.cfg is read.)
TEST_F(AnalysisPagesTest, StoredOutOfRangeValueRefusedOnlyWhenShown) {
  // Three kinds of bad value: minutes below the range, an offset that is no number, and a thread
  // count above its range.
  m_temp.WriteFile("data/Config/Main.cfg",
                   "[General]\nUserExpireMinutes=0\nTimeOffset=abc\n[DNS]\nDNSThreads=99999\n");
  // The options must be read again before the pages are built, or they would still hold the values
  // from before the file was written.
  Reload();
  CDNSOptionsPage dns(m_host, *m_program);
  // Without Load in between, the copy in and out passes 99999 through unchecked, so saving other
  // pages does not alter or block on this one.
  dns.CopyIn(*m_program);
  dns.CopyOut(*m_program);
  EXPECT_EQ(m_program->options.DNSThreads, 99999);
  // From here the page counts as shown, and the same 99999 fails the check against 1 to 5000.
  dns.Load();
  const auto refusal = dns.Save(false);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->message, "Enter an integer between 1 and 5000.");
  // The stored 0 was already raised to 1 on reading, so no page had to refuse it.
  EXPECT_EQ(m_program->options.UserExpireMinutes, 1);
  CTimeDateOptionsPage date(m_host);
  date.CopyIn(*m_program);
  date.Load();
  EXPECT_FALSE(date.Save(false)) << "a damaged offset reads as 0";
}

TEST_F(AnalysisPagesTest, DateAndTimeChecksInOrder) {
  struct Case {
    const char* offset;
    const char* format;
    bool systemFormat;
    const char* message;  // nullptr: accepted
    int focus;
  };
  const Case cases[] = {
      {"24.5", "DD/MM/YYYY", false, "Enter a number between -24 and 24.", Page::kIdTimeOffset},
      {"x", "dd.mm.yy", false, "Enter a number.", Page::kIdTimeOffset},
      {"-24", "DD/MM/YYYY", false, "Invalid date format", Page::kIdDateFormat},
      {"24", "  ", true, "Please enter date format", Page::kIdDateFormat},
      {"0", "dd.MM.yyyy", true, "Invalid date format", Page::kIdDateFormat},
      {"5.5", "dd.mm.yy", false, nullptr, 0},
      {"5.5", "m/d/yyyy", true, nullptr, 0},
  };
  for (const Case& c : cases) {
    // A fresh page for each case, with nothing copied out, keeps one case's input from reaching
    // the next.
    CTimeDateOptionsPage page(m_host);
    page.CopyIn(*m_program);
    page.Load();
    page.SetCheck(Page::kIdCustomTimeOffset, true);
    page.TypeText(Page::kIdTimeOffset, c.offset);
    page.SetCheck(c.systemFormat ? Page::kIdSystemDateFormat : Page::kIdCustomDateFormat, true);
    // With the system format chosen this edit is disabled, yet the text is still set and still
    // checked by Save.
    page.TypeText(Page::kIdDateFormat, c.format);
    const auto refusal = page.Save(false);
    if (c.message == nullptr) {
      EXPECT_FALSE(refusal) << c.offset << " " << c.format;
    } else {
      ASSERT_TRUE(refusal) << c.offset << " " << c.format;
      EXPECT_EQ(refusal->message, c.message);
      EXPECT_EQ(refusal->focusId, c.focus);
    }
  }
}

// The page offers system and custom as a pair of choices, while the options hold only the system
// flag; choosing custom therefore stores false. The edit beside each pair is enabled only while
// custom is chosen.
TEST_F(AnalysisPagesTest, DateAndTimeStoredInverted) {
  CTimeDateOptionsPage page(m_host);
  page.CopyIn(*m_program);
  page.Load();
  // After load the edits follow the stored defaults (system zone and format).
  EXPECT_FALSE(page.Find(Page::kIdTimeOffset)->enabled);
  EXPECT_FALSE(page.Find(Page::kIdDateFormat)->enabled);
  page.SetCheck(Page::kIdCustomTimeOffset, true);
  EXPECT_TRUE(page.Find(Page::kIdTimeOffset)->enabled);
  // Ticking one choice clears its partner.
  EXPECT_FALSE(page.Find(Page::kIdSystemTimeZone)->check);
  page.SetCheck(Page::kIdCustomDateFormat, true);
  EXPECT_TRUE(page.Find(Page::kIdDateFormat)->enabled);
  // Going back to the system format makes this the last choice, which is why SystemDateFormat ends
  // up true below while SystemTimeZone ends up false.
  page.SetCheck(Page::kIdSystemDateFormat, true);
  EXPECT_FALSE(page.Find(Page::kIdDateFormat)->enabled);
  // Blanks around the number are accepted, and the file gets it with three decimals: " 5.5 " is
  // written as 5.500.
  page.TypeText(Page::kIdTimeOffset, " 5.5 ");
  page.ChooseEntry(Page::kIdFirstDayOfWeek, 1);
  ASSERT_FALSE(page.Save(false));
  page.CopyOut(*m_program);
  EXPECT_FALSE(m_program->options.SystemTimeZone);
  EXPECT_TRUE(m_program->options.SystemDateFormat);
  EXPECT_TRUE(m_program->options.FirstDayOfWeek);
  ASSERT_TRUE(m_program->SaveAll());
  const std::string cfg = MainCfg();
  EXPECT_NE(cfg.find("TimeOffset=5.500"), std::string::npos);
  EXPECT_NE(cfg.find("SystemTimeZone=0"), std::string::npos);
  EXPECT_NE(cfg.find("FirstDayOfWeek=1"), std::string::npos);
}

// Each line is trimmed and empty ones are dropped, while order and duplicates stay. In the first
// case the blanks around a.example go, the empty line between the two CRLFs gives nothing, and
// b.example needs no line end.
TEST_F(AnalysisPagesTest, IgnoreListEditorSplitsLines) {
  struct Case {
    const char* typed;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"  a.example \r\n\r\nb.example", {"a.example", "b.example"}},
      {"a\nb\n  \na\n", {"a", "b", "a"}},  // LF alone cuts too; duplicates stay
      {"", {}},
  };
  for (const Case& c : cases) {
    // The editor starts with an entry so that each case also proves replacement: typing nothing
    // must leave an empty list, not "old".
    CIgnoreListDlg editor(m_host, "prompt", {"old"});
    editor.Load();
    editor.TypeText(CIgnoreListDlg::kIdEntries, c.typed);
    ASSERT_FALSE(editor.Save(false));
    EXPECT_EQ(editor.entries, c.entries) << c.typed;
  }
  CIgnoreListDlg editor(m_host, "prompt", {"x", "y"});
  editor.Load();
  // Entries are joined by a bare LF with none after the last.
  EXPECT_EQ(editor.Find(CIgnoreListDlg::kIdEntries)->text, "x\ny");
  EXPECT_EQ(editor.Find(CIgnoreListDlg::kIdPrompt)->text, "prompt");
}

TEST_F(AnalysisPagesTest, IgnoreListsPage) {
  using P = CIgnoreListsOptionsPage;
  // The list has an entry while its use box is off, so contents and use are separate settings.
  m_program->options.ignoreLists.hostEntries = {"keep.example"};
  P page(m_host);
  page.CopyIn(*m_program);
  page.Load();
  EXPECT_FALSE(page.Find(P::kIdEditHostList)->enabled);
  EXPECT_FALSE(page.Find(P::kIdEditReferrerList)->enabled);
  page.SetCheck(P::kIdUseHostList, true);
  EXPECT_TRUE(page.Find(P::kIdEditHostList)->enabled);

  // Cancelling the editor keeps the list; OK replaces it.
  m_host.onSubPage = [](CPageModel& editor, const std::string&) {
    // The handler plays the user inside the editor; its return value is the button pressed, false
    // for Cancel and true for OK.
    editor.TypeText(CIgnoreListDlg::kIdEntries, "typed.example");
    return false;
  };
  page.Click(P::kIdEditHostList);
  EXPECT_EQ(page.hostEntries, std::vector<std::string>{"keep.example"});
  m_host.onSubPage = [](CPageModel& editor, const std::string&) {
    // The second editor opens with the page's list, which shows that the text typed before
    // cancelling was not kept anywhere.
    EXPECT_EQ(editor.Find(CIgnoreListDlg::kIdEntries)->text, "keep.example");
    editor.TypeText(CIgnoreListDlg::kIdEntries, "keep.example\r\n*.bot.example");
    return true;
  };
  page.Click(P::kIdEditHostList);
  // The host records each sub-page with its title, and the last event belongs to the click just
  // made.
  EXPECT_EQ(m_host.events.back(), "page|Host Ignore List");
  // Unticking the box disables the button but keeps the list.
  page.SetCheck(P::kIdUseHostList, false);
  EXPECT_FALSE(page.Find(P::kIdEditHostList)->enabled);
  ASSERT_FALSE(page.Save(false));
  // Both parts are written independently: the use flag goes out as false and the edited list goes
  // out whole, ready for when the box is ticked again.
  page.CopyOut(*m_program);
  EXPECT_FALSE(m_program->options.UseHostIgnoreList);
  EXPECT_EQ(m_program->options.ignoreLists.hostEntries,
            (std::vector<std::string>{"keep.example", "*.bot.example"}));
}

// Only the outer blanks go, since the inner ones separate the extensions: "  HTM Php  " becomes
// "htm php".
TEST_F(AnalysisPagesTest, FilesPageStoresTrimmedLowerCase) {
  CFilesOptionsPage page(m_host);
  page.CopyIn(*m_program);
  page.Load();
  EXPECT_EQ(page.Find(CFilesOptionsPage::kIdImageExts)->text, "gif jpg jpeg png");
  page.TypeText(CFilesOptionsPage::kIdPageExts, "  HTM Php  ");
  page.TypeText(CFilesOptionsPage::kIdDownloadExts, "ZIP");
  ASSERT_FALSE(page.Save(false));
  page.CopyOut(*m_program);
  EXPECT_EQ(m_program->options.PageExts, "htm php");
  EXPECT_EQ(m_program->options.DownloadExts, "zip");
}

// Help works on pages that were neither copied in nor loaded.
TEST_F(AnalysisPagesTest, PagesAnswerHelpWithTheirTopics) {
  CGeneralOptionsPage general(m_host);
  CFilesOptionsPage files(m_host);
  CTimeDateOptionsPage date(m_host);
  CIgnoreListsOptionsPage ignore(m_host);
  // The element type is spelled out because pointers to four different classes give no common type
  // to deduce.
  for (CPageModel* page : std::initializer_list<CPageModel*>{&general, &files, &date, &ignore}) {
    page->Help();
  }
  // Comparing the whole event list also proves that each page asks for one topic only and that
  // building the pages records nothing.
  EXPECT_EQ(m_host.events,
            (std::vector<std::string>{
                "help|options_analysis_general.htm", "help|options_analysis_files.htm",
                "help|options_analysis_dateandtime.htm", "help|options_analysis_ignorelists.htm"}));
}

}  // namespace
}  // namespace qvx
