/*
 * Drives the option pages for report format, item limits, the web server, the browser and the
 * dashboard as plain models. A test makes a page on the fake host, loads it, acts on controls by
 * id and looks at what Save returns: nothing, or a refusal with a message and the control to
 * focus. Where the program's options matter, CopyIn comes before Load and CopyOut after an
 * accepted Save. Dialogs are answered by the host's onSubPage callback or by queued choices and
 * answers, which must be in place before the click.
 */
#include <gtest/gtest.h>

#include "PageFixture.h"
#include "ProfilePageFixture.h"
#include "settingsui/model/DashboardPages.h"
#include "settingsui/model/ReportOptionsPages.h"
#include "foundation/text/TextUtils.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

using test::MessageOf;

class ReportOptionsPagesTest : public test::PageFixture {};

TEST_F(ReportOptionsPagesTest, HTMLFormatRefusesExtensionsAndIndexNamesWithPathMarks) {
  using Page = CReportHTMLFormatOptionsPage;
  // The focus is compared only after a refusal, so -1 merely marks the rows that are accepted.
  struct Case {
    const char* ext;
    const char* index;
    const char* message;
    int focus;
  };
  const Case cases[] = {
      {"html", "index", "", -1},
      {" php ", "start", "", -1},
      {".html", "index", "Please enter valid page extension", Page::kIdPagesExt},
      {"htm?", "index", "Please enter valid page extension", Page::kIdPagesExt},
      {"  ", "index", "Please enter valid page extension", Page::kIdPagesExt},
      {"htm", "a\\b", "Please enter valid index page name without extension",
       Page::kIdIndexPageName},
      {"htm", "index.htm", "Please enter valid index page name without extension",
       Page::kIdIndexPageName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + c.index);
    // Each row gets a fresh page, so a text refused in one row cannot influence the next.
    Page page(m_host);
    page.Load();
    page.TypeText(Page::kIdPagesExt, c.ext);
    page.TypeText(Page::kIdIndexPageName, c.index);
    const auto refusal = page.Save(false);
    EXPECT_EQ(MessageOf(refusal), c.message);
    if (refusal) {
      EXPECT_EQ(refusal->focusId, c.focus);
    }
    if (!refusal) {
      // An accepted extension is stored without its outer blanks: " php " becomes "php".
      EXPECT_EQ(page.values.HTMLReportPagesExt, TrimCopy(c.ext));
    }
  }
}

TEST_F(ReportOptionsPagesTest, FormatPageTitleLanguagesAndFormatDialogs) {
  // The language list is made from the names of these files, with "English" in front although it
  // has no file here.
  m_temp.WriteFile("data/Languages/Deutsch.lng", "[Report]\n");
  m_temp.WriteFile("data/Languages/Espanol.lng", "[Report]\n");
  using Page = CReportFormatOptionsPage;
  Page page(m_host);
  page.CopyIn(*m_program);
  page.ReportLanguage = "Francais";  // its file was removed
  page.Load();
  const ControlState& languages = *page.Find(Page::kIdLanguage);
  EXPECT_EQ(languages.entries, (std::vector<std::string>{"English", "Deutsch", "Espanol"}));
  // The stored language is not in the list, so the first entry is selected. The next Save then
  // replaces "Francais" by "English".
  EXPECT_EQ(languages.selection, 0);
  // A blank title passes while unticked and is refused once ticked.
  page.TypeText(Page::kIdTitle, "  ");
  // The title box is off until the custom title is ticked, and a blank text in a box that is off
  // is not checked.
  EXPECT_FALSE(page.Find(Page::kIdTitle)->enabled);
  EXPECT_EQ(MessageOf(page.Save(false)), "");
  EXPECT_EQ(page.ReportLanguage, "English");
  page.SetCheck(Page::kIdCustomTitle, true);
  EXPECT_TRUE(page.Find(Page::kIdTitle)->enabled);
  EXPECT_EQ(MessageOf(page.Save(false)), "Please enter report title");

  // The stored name selects the first entry it begins, case ignored.
  Page stored(m_host);
  stored.ReportLanguage = "deu";
  stored.Load();
  // "deu" begins "Deutsch", which is entry 1 after "English".
  EXPECT_EQ(stored.Find(Page::kIdLanguage)->selection, 1);

  // The HTML dialog's values come back only after its OK.
  m_host.onSubPage = [](CPageModel& sub, const std::string&) {
    sub.TypeText(CReportHTMLFormatOptionsPage::kIdPagesExt, " php ");
    return true;
  };
  // The callback runs during the click. Its true stands for OK, so the dialog's trimmed value is
  // in page.html right afterwards.
  page.Click(Page::kIdHTMLFormat);
  EXPECT_EQ(page.html.HTMLReportPagesExt, "php");
  m_host.onSubPage = [](CPageModel& sub, const std::string&) {
    sub.TypeText(CReportHTMLFormatOptionsPage::kIdPagesExt, "x");
    return false;
  };
  page.Click(Page::kIdHTMLFormat);
  // This time the callback returned false, so the "x" typed in the dialog is thrown away.
  EXPECT_EQ(page.html.HTMLReportPagesExt, "php");
  EXPECT_EQ(m_host.events.back(), "page|HTML Report Format");
}

TEST_F(ReportOptionsPagesTest, ItemsCheckedInTheirOrderWithThePieMinimum) {
  using Page = CMaxItemsOptionsPage;
  struct Case {
    int id;
    const char* text;
    const char* message;
    int focus;
  };
  // The value 1 is refused for pie sectors but accepted for lines, which shows that only the pie
  // has the higher minimum of 2.
  const Case cases[] = {
      {Page::kIdMaxPieSectorsCount, "1", "Enter an integer between 2 and 10.",
       Page::kIdMaxPieSectorsCount},
      {Page::kIdMaxLinesCount, "1", "", -1},
      {Page::kIdMaxHorizBarCount, "11", "Enter an integer between 1 and 10.",
       Page::kIdMaxHorizBarCount},
      {Page::kIdMaxReportItems, "x", "Enter an integer.", Page::kIdMaxReportItems},
  };
  for (const Case& c : cases) {
    Page page(m_host);
    page.Load();
    page.TypeText(c.id, c.text);
    const auto refusal = page.Save(false);
    EXPECT_EQ(MessageOf(refusal), c.message) << c.id;
    if (refusal) {
      EXPECT_EQ(refusal->focusId, c.focus);
    }
  }
  // Both table limits 0: the days come first.
  Page page(m_host);
  page.Load();
  page.TypeText(Page::kIdMaxReportItems, "0");
  page.TypeText(Page::kIdMaxDailyItems, "0");
  // With both limits at 0 there is a refusal, and the focus tells which box is checked first.
  EXPECT_EQ(page.Save(false)->focusId, Page::kIdMaxDailyItems);
  page.TypeText(Page::kIdMaxDailyItems, "10");
  page.TypeText(Page::kIdMaxReportItems, "10");
  ASSERT_EQ(MessageOf(page.Save(false)), "");
  // Save has only filled the page's members; CopyOut carries them into the program's options.
  page.CopyOut(*m_program);
  EXPECT_EQ(m_program->options.MaxReportItems, 10);
}

TEST_F(ReportOptionsPagesTest, WebServerListsLanguageDefaultAndChartModes) {
  m_temp.WriteFile("data/Languages/Deutsch.lng", "[Report]\n");
  using Page = CWebServerOptionsPage;
  struct Case {
    int32_t storedMode;
    int shown;
    int32_t saved;
  };
  // Each row gives the stored mode, the entry shown for it and the mode saved. Stored 1 and 2 both
  // show "HTML5", and saving writes 2, so an old 1 is turned into 2.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 2}, Case{2, 1, 2}}) {
    Page page(m_host, m_program->tableDefinitions.tables);
    // CopyIn comes first because it would overwrite the values set in the next lines.
    page.CopyIn(*m_program);
    page.DynamicReportChartMode = c.storedMode;
    page.DynamicReportLanguage = "";
    page.DynamicReportDefaultDateRange = 3;
    page.Load();
    EXPECT_EQ(page.Find(Page::kIdChartMode)->entries,
              (std::vector<std::string>{"Image", "HTML5"}));
    EXPECT_EQ(page.Find(Page::kIdChartMode)->selection, c.shown);
    EXPECT_EQ(page.Find(Page::kIdLanguage)->entries,
              (std::vector<std::string>{"Default", "English", "Deutsch"}));
    // An empty language selects "Default" and is saved empty again. With that entry in front,
    // "English" is entry 1 here.
    EXPECT_EQ(page.Find(Page::kIdLanguage)->selection, 0);
    EXPECT_EQ(page.Find(Page::kIdDateRange)->selection, 3);
    ASSERT_FALSE(page.Save(false));
    EXPECT_EQ(page.DynamicReportChartMode, c.saved);
    EXPECT_EQ(page.DynamicReportLanguage, "");
    page.ChooseEntry(Page::kIdLanguage, 1);
    page.ChooseEntry(Page::kIdDateRange, 4);
    ASSERT_FALSE(page.Save(false));
    EXPECT_EQ(page.DynamicReportLanguage, "English");
    EXPECT_EQ(page.DynamicReportDefaultDateRange, 4);
  }
}

TEST_F(ReportOptionsPagesTest, BrowserKeepsTheTypedPathWithTheDefaultBrowser) {
  using Page = CBrowserOptionsPage;
  Page page(m_host);
  page.CopyIn(*m_program);
  page.CustomReportBrowser = true;
  page.ShowReportInIEInternetZone = true;
  page.Load();
  // The box for the Internet zone is not shown, yet the stored setting must come through Save and
  // CopyOut unchanged, as the last check proves.
  EXPECT_FALSE(page.Find(Page::kIdInternetZone)->shown);
  page.TypeText(Page::kIdPath, " ");
  EXPECT_EQ(MessageOf(page.Save(false)), "Please enter browser path");
  // The path is queued before the click, since the chooser takes its answer from the host.
  m_host.choices.push_back("/usr/bin/firefox");
  page.Click(Page::kIdBrowse);
  // The last field is the blank still in the path box: the chooser is opened with the current
  // text.
  EXPECT_EQ(m_host.events.back(), "chooser|Open| ");
  // Back on the default browser, the path box goes off but keeps its text. The path is saved for a
  // later return to the custom browser.
  page.SetCheck(Page::kIdDefaultBrowser, true);
  EXPECT_FALSE(page.Find(Page::kIdPath)->enabled);
  EXPECT_TRUE(page.Find(Page::kIdNewWindow)->enabled);
  ASSERT_FALSE(page.Save(false));
  page.CopyOut(*m_program);
  EXPECT_FALSE(m_program->options.CustomReportBrowser);
  EXPECT_EQ(m_program->options.ReportBrowserPath, "/usr/bin/firefox");
  EXPECT_TRUE(m_program->options.ShowReportInIEInternetZone);
}

// A table for the dashboard tests.
CCustomReportTable Table(const char* id, const char* title, const char* category) {
  // Other fields keep their defaults, so the table is an ordinary one that the dashboard accepts
  // unless a test changes it.
  CCustomReportTable table;
  table.Id = id;
  table.Title = title;
  table.Category = category;
  return table;
}

// Checks which tables can be dashboard items, then how the settings page cleans up, extends,
// reorders and shortens its list.
TEST_F(ReportOptionsPagesTest, DashboardEligibilityAndItsList) {
  TableDefinitionList tables;
  tables.push_back(Table("A", "Pages", "Content"));
  CCustomReportTable pie = Table("P", "Browsers pie", "Visitors");
  // With its table hidden, an item must qualify by its chart. This pie does, and so does the
  // activity chart by date below.
  pie.HideTable = pie.Chart = true;
  pie.ChartType = 1;
  tables.push_back(pie);
  CCustomReportTable activity = Table("D", "Daily", "activity");
  activity.HideTable = activity.Chart = true;
  activity.MainData = kDataActivityByDate;
  tables.push_back(activity);
  CCustomReportTable bars = Table("B", "Bars only", "Visitors");
  // A chart that is neither a pie nor activity by date does not qualify once the table is hidden.
  bars.HideTable = bars.Chart = true;
  tables.push_back(bars);
  CCustomReportTable grouped = Table("G", "Grouped", "Content");
  // Grouping alone keeps a table out of the list.
  grouped.GroupData = kDataCountry;
  tables.push_back(grouped);
  CCustomReportTable disabled = Table("X", "Off", "Content");
  disabled.Enabled = false;
  tables.push_back(disabled);
  tables.push_back(Table("C", "Countries", "visitors"));

  CDashboardItemPage items(m_host, tables);
  items.Load();
  // "Countries" has the category "visitors" and joins "Visitors": the case is ignored and the
  // first spelling is kept.
  EXPECT_EQ(test::LineTexts(*items.Find(CDashboardItemPage::kIdTree)),
            (std::vector<std::string>{"Content", "Pages", "Visitors", "Browsers pie",
                                      "Countries", "activity", "Daily"}));
  EXPECT_EQ(MessageOf(items.Save(false)), "Please select an item");
  items.SelectLine(CDashboardItemPage::kIdTree, 2);
  EXPECT_EQ(MessageOf(items.Save(false)), "Please select an item");
  // A double click on a table is OK; on a category nothing.
  const std::size_t before = m_host.events.size();
  items.DoubleClickLine(CDashboardItemPage::kIdTree, 0);
  EXPECT_EQ(m_host.events.size(), before);
  items.DoubleClickLine(CDashboardItemPage::kIdTree, 1);
  EXPECT_EQ(m_host.events.back(), "ok-requested");

  using Page = CDashboardSettingsPage;
  Page page(m_host, tables);
  // Of these six only "A" and "D" remain after Load, in their stored order: "gone" is unknown, and
  // "B", "G" and "X" do not qualify.
  page.dashboard.items = {"B", "A", "gone", "G", "X", "D"};
  page.Load();
  EXPECT_EQ(page.dashboard.items, (std::vector<std::string>{"A", "D"}));
  EXPECT_EQ(test::LineTexts(*page.Find(Page::kIdList)),
            (std::vector<std::string>{"Pages", "Daily"}));
  // Adding a table: listed last; adding it again changes nothing.
  for (int pass = 0; pass < 2; ++pass) {
    m_host.onSubPage = [](CPageModel& sub, const std::string& caption) {
      EXPECT_EQ(caption, kReportItemCaption);
      sub.SelectLine(CDashboardItemPage::kIdTree, 3);
      return true;
    };
    page.Click(Page::kIdAdd);
  }
  EXPECT_EQ(page.dashboard.items, (std::vector<std::string>{"A", "D", "P"}));
  EXPECT_EQ(page.Find(Page::kIdList)->selection, 2);
  // "P" is already last, so moving down changes nothing. Moving up then swaps it with "D", and it
  // stays selected for the deletion.
  page.Click(Page::kIdMoveDown);
  page.Click(Page::kIdMoveUp);
  EXPECT_EQ(page.dashboard.items, (std::vector<std::string>{"A", "P", "D"}));
  m_host.answers.push_back(true);
  page.Click(Page::kIdDelete);
  EXPECT_EQ(m_host.events.back(), "question|Dashboard|Delete the item?|yes");
  EXPECT_EQ(page.dashboard.items, (std::vector<std::string>{"A", "D"}));
  EXPECT_EQ(page.Find(Page::kIdList)->selection, 0);
}

}  // namespace
}  // namespace qvx
