// The Filters page: the sorted list and its array, the filter wizard's Add and Edit, Delete,
// table mode, the profile sheet's fifth page, and stored filters the editor cannot show.
#include <gtest/gtest.h>

#include "FilterFixture.h"
#include "app/core/settings/ProfileProperties.h"
#include "settingsui/model/FiltersPage.h"
#include "settingsui/model/ProfilePages.h"

namespace qvx {
namespace {

using Page = CFiltersProfilePage;
using Type = CFilterTypePage;
using test::LineTexts;
using test::MessageOf;

// Works the Filters page through its list and buttons and compares the lines shown with the filter
// array behind them. Filters are put into the page's elements before Load, which sorts them, and
// Save writes the checks back to them. Add and Edit run a filter wizard inside the click, so an
// answer that acts as the user is queued beforehand. The last test puts the page into the profile
// sheet and follows the filters back into the profile they came from.
CFilter Single(int32_t field, const std::string& mask, int32_t filterType = 0) {
  CFilter f;
  f.Filter = field;
  f.Mask = mask;
  f.FilterType = filterType;
  return f;
}

class FiltersPageTest : public test::FilterFixture {
 protected:
  // Answers the next filter wizard: the field radio, the include or exclude radio, then text
  // typed into the Filter page's edit.
  void AnswerSingle(int radio, int includeRadio, int edit, const std::string& text) {
    // Captures by copy, because the answer runs later, when the page opens its wizard and the text
    // passed in may be gone.
    Answer([=](CSheetModel& sheet) {
      sheet.ShownPage().SetCheck(radio, true);
      sheet.ShownPage().SetCheck(includeRadio, true);
      // The radios are set before Next, as the second page takes its editor from the chosen field.
      EXPECT_FALSE(sheet.Next());
      sheet.ShownPage().TypeText(edit, text);
      return true;
    });
  }
};

TEST_F(FiltersPageTest, ListIsSortedAndFollowedByTheArray) {
  Page page(m_host, m_program->options);
  // Given out of order on purpose of the sort: Load has to bring both the lines and the array into
  // the order of the texts.
  page.elements = {Single(kFilterStatusCode, "4*", 1), Single(kFilterFile, "*.htm"),
                   Single(kFilterHost, "*.example.net")};
  page.elements[0].Enabled = false;
  page.Load();
  const ControlState& list = *page.Find(Page::kIdList);
  // The text sorts as shown, so "Exclude" comes before "Include", and within the includes File
  // comes before Host.
  EXPECT_EQ(LineTexts(list), (std::vector<std::string>{"Exclude - Status Code: 4*",
                                                       "Include - File: *.htm",
                                                       "Include - Host: *.example.net"}));
  EXPECT_EQ(list.lines[0].check, 0);
  // Line and element of the same index belong together; the status code filter is first in both.
  EXPECT_EQ(page.elements[0].Mask, "4*");
  EXPECT_EQ(list.selection, 0);
  EXPECT_EQ(page.Find(Page::kIdText)->text,
            "You can specify which information from log files to analyze. By default (if no "
            "include filters are specified) all data is included.");
  EXPECT_EQ(page.HelpTopic(), "profileproperties_filters.htm");

  // Add: "New Filter" on File, include; the line goes to its place, selected and ticked.
  Answer([](CSheetModel& sheet) {
    EXPECT_EQ(sheet.Caption(), "New Filter");
    EXPECT_EQ(sheet.Title(0), "Filter Type");
    EXPECT_TRUE(sheet.ShownPage().Find(1432)->check);
    EXPECT_TRUE(sheet.ShownPage().Find(Type::kIdInclude)->check);
    EXPECT_FALSE(sheet.Next());
    sheet.ShownPage().TypeText(CFilterPage::kIdText, " /a.htm ");
    return true;
  });
  page.Click(Page::kIdAdd);
  // "*" sorts before "/", so the new filter lands behind "*.htm" and ahead of Host, at index 2.
  // The spaces typed around the name are gone.
  EXPECT_EQ(LineTexts(list)[2], "Include - File: /a.htm");
  EXPECT_EQ(list.selection, 2);
  EXPECT_EQ(list.lines[2].check, 1);

  // Edit: the unticked exclude filter becomes an include Referrer filter, moves and stays
  // unticked.
  Answer([](CSheetModel& sheet) {
    EXPECT_EQ(sheet.Caption(), "Edit Filter");
    EXPECT_TRUE(sheet.ShownPage().Find(1436)->check);
    EXPECT_TRUE(sheet.ShownPage().Find(Type::kIdExclude)->check);
    sheet.ShownPage().SetCheck(1435, true);
    sheet.ShownPage().SetCheck(Type::kIdInclude, true);
    EXPECT_FALSE(sheet.Next());
    // The mask survives the change of field from Status Code to Referrer, ready to be edited.
    EXPECT_EQ(sheet.ShownPage().Find(CFilterPage::kIdText)->text, "4*");
    sheet.ShownPage().TypeText(CFilterPage::kIdText, "http*://*");
    return true;
  });
  page.DoubleClickLine(Page::kIdList, 0);
  EXPECT_EQ(LineTexts(list), (std::vector<std::string>{"Include - File: *.htm",
                                                       "Include - File: /a.htm",
                                                       "Include - Host: *.example.net",
                                                       "Include - Referrer: http*://*"}));
  EXPECT_EQ(list.selection, 3);
  EXPECT_EQ(list.lines[3].check, 0);

  // Cancel leaves everything as it was.
  Answer([](CSheetModel& sheet) {
    sheet.ShownPage().SetCheck(1433, true);
    return false;
  });
  // Edit works on the selected line, still the Referrer filter at index 3. The wizard's change to
  // Host is dropped with the Cancel.
  page.Click(Page::kIdEdit);
  EXPECT_EQ(LineTexts(list)[3], "Include - Referrer: http*://*");

  // Delete asks first.
  m_host.events.clear();
  m_host.answers = {true};
  page.SelectLine(Page::kIdList, 0);
  page.Click(Page::kIdDelete);
  EXPECT_EQ(m_host.events, std::vector<std::string>{"question|Filters|Delete the filter?|yes"});

  // Saving copies the checks into Enabled and keeps the list's order.
  page.ToggleLine(Page::kIdList, 0);
  ASSERT_FALSE(page.Save(false));
  ASSERT_EQ(page.elements.size(), 3u);
  EXPECT_EQ(page.elements[0].Mask, "/a.htm");
  EXPECT_FALSE(page.elements[0].Enabled);
  // The Referrer filter was unticked from the start, as the disabled status code filter, and comes
  // through the edit and the save that way.
  EXPECT_FALSE(page.elements[2].Enabled);
  EXPECT_EQ(page.elements[2].Filter, kFilterReferrer);
  EXPECT_EQ(page.elements[2].FilterType, 0);
}

TEST_F(FiltersPageTest, TableModeChangesOnlyTheTextAndTheHelp) {
  // The third argument turns on table mode.
  Page page(m_host, m_program->options, true);
  page.Load();
  EXPECT_TRUE(page.TableMode());
  EXPECT_EQ(page.Find(Page::kIdText)->text,
            "You can specify which information to show in the table. By default (if no include "
            "filters are specified) all data is included.");
  page.Help();
  EXPECT_EQ(m_host.events, std::vector<std::string>{"help|custom_tables_and_charts.htm#filters"});
}

TEST_F(FiltersPageTest, StoredFiltersTheEditorCannotShow) {
  Page page(m_host, m_program->options);
  CFilter phrase = Single(kFilterVisitorSearchPhrase, "tents");
  // The bytes FF and FE do not occur in UTF-8, so this mask shows whether text that cannot be
  // decoded passes through unchanged.
  CFilter odd = Single(kFilterCity, "M\xFCnchen \xFF\xFE");
  CFilter group;
  group.FilterCriteria = kFilterHitGroup;
  for (int i = 0; i < 200; ++i) group.Criteria.push_back(Single(kFilterPort, std::to_string(i)));
  group.FilterName = "Ports";
  page.elements = {phrase, odd, group};
  page.Load();
  const ControlState& list = *page.Find(Page::kIdList);
  ASSERT_EQ(list.lines.size(), 3u);
  // Sorting has moved the city filter ahead of the search phrase, so the indices below follow the
  // lines and not the order given above.
  EXPECT_EQ(list.lines[0].text, "Include - City: M\xFCnchen \xFF\xFE");
  EXPECT_EQ(list.lines[1].text, "Include - Visitors by Search Phrase: tents");
  EXPECT_EQ(list.lines[2].text, "Ports");  // a named group shows its name alone

  // Type 24 opens with no radio chosen and no Next until one is.
  Answer([](CSheetModel& sheet) {
    for (const FilterFieldRow& row : FilterFieldRows()) {
      EXPECT_FALSE(sheet.ShownPage().Find(row.radioId)->check) << row.radioId;
    }
    // With no field chosen there is no editor to go on to, and as this is a single filter there is
    // no Finish either.
    EXPECT_EQ(sheet.WizardButtons(), 0);
    sheet.ShownPage().SetCheck(1453, true);
    EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kNext);
    return false;
  });
  // Opens the search phrase filter. The answer cancels, so the radio it tried is not kept.
  page.DoubleClickLine(Page::kIdList, 1);

  // The group of 200 criteria opens with its list and finishes unchanged.
  Answer([](CSheetModel& sheet) {
    EXPECT_EQ(sheet.ShownPage().Find(Type::kIdList)->lines.size(), 200u);
    EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kFinish);
    return true;
  });
  page.DoubleClickLine(Page::kIdList, 2);
  EXPECT_EQ(list.lines[2].text, "Ports");

  // The odd names open in the text edit and come back as they were.
  Answer([](CSheetModel& sheet) {
    // Next and Finish without typing: the mask passes through the edit and back with no change by
    // the user.
    EXPECT_FALSE(sheet.Next());
    return true;
  });
  page.DoubleClickLine(Page::kIdList, 0);

  page.ToggleLine(Page::kIdList, 1);
  ASSERT_FALSE(page.Save(false));
  EXPECT_EQ(page.elements[0].Mask, "M\xFCnchen \xFF\xFE");
  // The phrase filter has no radio in the editor, yet its check can still be changed and saved in
  // the list.
  EXPECT_FALSE(page.elements[1].Enabled);
  EXPECT_EQ(page.elements[2].Criteria.size(), 200u);
  m_host.answers = {true};
  page.Click(Page::kIdDelete);
  EXPECT_EQ(list.lines.size(), 2u);
}

TEST_F(FiltersPageTest, FifthPageOfTheProfileSheet) {
  CProfile profile = NewProfile();
  profile.Name = "Shop";
  profile.Domain = "www.shop.example";
  profile.IndexFile = "index.htm";
  profile.mainLogSource.FilePath = "/var/log/a.log";
  profile.filters = {Single(kFilterHost, "b*"), Single(kFilterFile, "*.htm")};
  // The sheet works on this copy, so the profile itself stays as it is until the copy is taken
  // back.
  CProfile edited = MakeProfilePageCopy(profile, *m_program);
  CProfilePages pages(m_host, edited, *m_program, CSheetModel::Mode::Wizard);
  CSheetModel& sheet = pages.Sheet();
  ASSERT_EQ(sheet.Count(), 6u);
  // Titles count from 0, so index 4 is the fifth page, reached by the four steps that follow.
  EXPECT_EQ(sheet.Title(4), "Filters");
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(sheet.Next());
  // A sixth page follows, so Next is offered here and Finish is not among the buttons.
  EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kBack | CSheetModel::kNext);
  AnswerSingle(1436, Type::kIdExclude, CFilterPage::kIdText, "3*");
  sheet.ShownPage().Click(Page::kIdAdd);
  ASSERT_FALSE(sheet.Finish());
  // Two steps in this order: the pages' contents go into the copy, then the copy goes into the
  // profile.
  pages.CopyBack(edited);
  TakeBackProfilePageCopy(edited, profile);
  ASSERT_EQ(profile.filters.size(), 3u);
  // The host filter was stored first but ends up last, so the profile receives the page's sorted
  // order.
  EXPECT_EQ(profile.filters[0].GetDescription(true), "Exclude - Status Code: 3*");
  EXPECT_EQ(profile.filters[1].GetDescription(true), "Include - File: *.htm");
  EXPECT_EQ(profile.filters[2].GetDescription(true), "Include - Host: b*");
}

}  // namespace
}  // namespace qvx
