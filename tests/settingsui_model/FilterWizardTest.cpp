// The filter editor: the field table, the Filter page's value editors and checks, the Filter
// Type page's modes and criteria, and the lists behind the editors.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "../common/GermanLocale.h"
#include "FilterFixture.h"
#include "profile/filters/Filter.h"
#include "records/HitRecord.h"

namespace qvx {
namespace {

using Page = CFilterPage;
using Type = CFilterTypePage;
using test::LineTexts;
using test::MessageOf;
using test::TickedBoxes;
using test::TickedLines;

// Drives the filter wizard's page models by setting controls and stepping the sheet, then checks
// texts, ticks, refusals and the filter that comes out. Tests of a value editor alone go through
// ValuePage, which loads one type with one stored text. Tests of the flow between pages use a
// CFilterWizard, whose criteria and mode are filled in before its sheet starts. Sheets opened from
// a page run inside the click, so their answers have to be queued first. The box ids here stand in
// value order, not numeric order: 1108 holds the first value and 1099 the second.
constexpr std::initializer_list<int> kBoxes = {1108, 1099, 1100, 1101, 1102,
                                               1103, 1104, 1105, 1106, 1107};

class FilterWizardTest : public test::FilterFixture {
 protected:
  // A Filter page outside a wizard, loaded for type with value.
  std::unique_ptr<Page> ValuePage(int32_t type, const std::string& value) {
    // The null third argument is what puts the page outside a wizard, so type and value come from
    // the two fields set next.
    auto page = std::make_unique<Page>(m_host, m_lists, nullptr);
    page->fieldType = type;
    page->value = value;
    // Load comes after both fields are set, because the editor and the control contents that the
    // tests read depend on them.
    page->Load();
    return page;
  }
  // Sets three fields and leaves the others at CFilter's defaults. A criterion made with enabled
  // false starts as an unticked line in the criteria list.
  static CFilter Criterion(int32_t type, const std::string& mask, bool enabled = true) {
    CFilter c;
    c.Filter = type;
    c.Mask = mask;
    c.Enabled = enabled;
    return c;
  }
};

TEST_F(FilterWizardTest, FieldTableCoversTheOfferedTypesBothWays) {
  const auto rows = FilterFieldRows();
  ASSERT_EQ(rows.size(), 27u);
  // Sets drop duplicates, so sizes equal to the row count prove that no radio and no type occurs
  // twice and that the lookup works one to one in both directions.
  std::set<int> radios;
  std::set<int32_t> types;
  for (const FilterFieldRow& row : rows) {
    radios.insert(row.radioId);
    types.insert(row.type);
    // Asserted rather than expected, since the next line dereferences the result.
    ASSERT_NE(FindFilterFieldByRadio(row.radioId), nullptr);
    EXPECT_EQ(FindFilterFieldByRadio(row.radioId)->type, row.type);
    EXPECT_EQ(FindFilterFieldByType(row.type)->radioId, row.radioId);
  }
  EXPECT_EQ(radios.size(), 27u);
  EXPECT_EQ(types.size(), 27u);
  // A sum of 0 means that neither type has a row, so the Filter Type page has no radio for them.
  EXPECT_EQ(types.count(23) + types.count(24), 0u);
  EXPECT_EQ(FindFilterFieldByRadio(1433)->type, kFilterHost);
  EXPECT_EQ(FindFilterFieldByRadio(1461)->type, kFilterServer);

  // Type 18 chosen on the Filter Type page, built, and opened again.
  CFilterWizard wizard(m_host, m_lists, kNewFilterCaption);
  CSheetModel& sheet = wizard.Sheet();
  sheet.Start();
  Type& type = wizard.TypePage();
  EXPECT_EQ(type.Find(1457)->label, "Visitors by the specified search engine/phrase");
  EXPECT_TRUE(type.Find(1432)->check);  // a new filter starts on File
  type.SetCheck(1457, true);
  // Next gives back a refusal, so a false result means the step was accepted. The assertion ends
  // the test here because what follows needs the second page.
  ASSERT_FALSE(sheet.Next());
  Page& value = wizard.ValuePage();
  EXPECT_EQ(value.Editor(), FilterEditor::EnginePhrase);
  value.TypeText(Page::kIdEngine, "Google");
  value.TypeText(Page::kIdValue, "tents");
  // Entry 2 of the list is "Paid", and the same index ends up in SearchResultType.
  value.ChooseEntry(Page::kIdSearchType, 2);
  ASSERT_FALSE(sheet.Finish());
  const CFilter built = wizard.Build();
  EXPECT_EQ(built.Filter, kFilterVisitorSearchEngine);
  // The two edits are joined into one mask with "; " between them: "Google" and "tents" become
  // "Google; tents".
  EXPECT_EQ(built.Mask, "Google; tents");
  EXPECT_EQ(built.SearchResultType, 2);

  CFilterWizard again(m_host, m_lists, kEditFilterCaption);
  // The stored filter goes in before Start, so that the first page opens on its radio, 1457, and
  // not on the File radio of a new filter.
  again.FillFrom(built);
  again.Sheet().Start();
  EXPECT_TRUE(again.TypePage().Find(1457)->check);
  EXPECT_FALSE(again.TypePage().Find(1432)->check);
}

TEST_F(FilterWizardTest, EditorsLoadAndSaveTheirValueTexts) {
  struct Case {
    int32_t type;
    std::string stored;
    FilterEditor editor;
    std::vector<std::pair<int, std::string>> texts;  // edits as loaded
    std::vector<int> boxes;                          // ticked value boxes
    std::vector<std::string> lines;                  // ticked check-list lines
    // The text after loading and saving without a change by the user. It may differ from the
    // stored one in order, case, repeats and spacing.
    std::string saved;
  };
  // The rows show what a round trip normalises. "PATCH GET get" ticks two boxes, as the repeat in
  // other case falls on GET, and comes back in box order as "GET PATCH". "us de" comes back as "DE
  // US", in capitals and in the order of the country names, Germany before United States. "debug"
  // gains its "=", and spaces around a name or value go away, while the File text keeps its double
  // space.
  const std::vector<Case> cases = {
      {kFilterFile, "/a.htm  /b/*", FilterEditor::Text, {{1062, "/a.htm  /b/*"}}, {}, {},
       "/a.htm  /b/*"},
      {kFilterOs, "Windows *", FilterEditor::List, {{1063, "Windows *"}}, {}, {}, "Windows *"},
      // The first value sits in 1108, the second in 1099; saved in list order.
      {kFilterDayOfWeek, "Monday Sunday", FilterEditor::Checks, {}, {1108, 1099}, {},
       "Sunday Monday"},
      {kFilterMethod, "PATCH GET get", FilterEditor::Checks, {}, {1108, 1106}, {}, "GET PATCH"},
      {kFilterDeviceType, "Mobile", FilterEditor::Checks, {}, {1100}, {}, "Mobile"},
      {kFilterQuery, " utm_source = newsletter ", FilterEditor::NameValue,
       {{1178, "utm_source"}, {1179, "newsletter"}}, {}, {}, "utm_source=newsletter"},
      {kFilterQuery, "debug", FilterEditor::NameValue, {{1178, "debug"}, {1179, ""}}, {}, {},
       "debug="},
      {kFilterVisitorSearchEngine, "Google ;hiking boots", FilterEditor::EnginePhrase,
       {{1066, "Google"}, {1179, "hiking boots"}}, {}, {}, "Google; hiking boots"},
      {kFilterCountry, "us de", FilterEditor::CheckList, {}, {}, {"Germany", "United States"},
       "DE US"},
      {kFilterState, "NY ca", FilterEditor::CheckList, {}, {}, {"California", "New York"},
       "CA NY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // A new page for each row keeps ticks and texts of one case out of the next.
    auto page = ValuePage(c.type, c.stored);
    EXPECT_EQ(page->Editor(), c.editor);
    for (const auto& [id, text] : c.texts) {
      EXPECT_TRUE(page->Find(id)->shown) << id;
      EXPECT_EQ(page->Find(id)->text, text) << id;
    }
    // TickedBoxes walks the ids in the order of kBoxes and skips hidden boxes, so the expected
    // lists must be written in value order: 1108 before 1099.
    EXPECT_EQ(TickedBoxes(*page, kBoxes), c.boxes);
    // Checked for the other editors too, where no line of the check list may be ticked.
    EXPECT_EQ(TickedLines(*page->Find(Page::kIdCheckList)), c.lines);
    // An empty message stands for no refusal. The saved value is compared only after that, because
    // a refused Save leaves the old value in place.
    ASSERT_EQ(MessageOf(page->Save(false)), "");
    EXPECT_EQ(page->value, c.saved);
  }

  // "a=b=c": everything after the first "=" is the value, which Finish then refuses.
  auto query = ValuePage(kFilterQuery, "a=b=c");
  EXPECT_EQ(query->Find(Page::kIdName)->text, "a");
  EXPECT_EQ(query->Find(Page::kIdValue)->text, "b=c");
  const auto refusal = query->Save(false);
  EXPECT_EQ(MessageOf(refusal), "Please enter valid parameter value");
  EXPECT_EQ(refusal->focusId, Page::kIdValue);

  // "%Empty%" names no country: nothing is ticked (not Portugal's "pt"), so Finish refuses it
  // instead of storing another filter.
  auto empty = ValuePage(kFilterCountry, "%Empty%");
  EXPECT_TRUE(TickedLines(*empty->Find(Page::kIdCheckList)).empty());
  EXPECT_EQ(MessageOf(empty->Save(false)), "Enter filter criteria");
  // The refused Save did not touch the stored text, so nothing is lost by opening such a filter.
  EXPECT_EQ(empty->value, "%Empty%");
}

TEST_F(FilterWizardTest, LayoutFollowsTheType) {
  // The layout is settled at Load, so the test builds a new page for each type instead of changing
  // the type of a loaded one.
  auto page = ValuePage(kFilterFile, "");
  EXPECT_EQ(page->Find(Page::kIdDescription)->text,
            "Filter log information by accessed file. You can use wildcards and separate "
            "multiple file names with spaces:");
  EXPECT_EQ(page->Find(Page::kIdExample)->text, "Example: /order.htm  /main/*.htm  /info/*");
  EXPECT_TRUE(page->Find(Page::kIdCaseSensitive)->shown);
  EXPECT_TRUE(page->Find(Page::kIdIncludeQuery)->shown);
  EXPECT_FALSE(page->Find(Page::kIdIncludeVersion)->shown);
  EXPECT_FALSE(page->Find(Page::kIdSearchType)->shown);
  EXPECT_FALSE(page->Find(Page::kIdList)->shown);

  page = ValuePage(kFilterTimeTaken, "");
  EXPECT_EQ(page->Find(Page::kIdDescription)->text,
            "Filter log information by time taken to process request, in milliseconds. You can "
            "specify a single value or an interval:");
  page = ValuePage(kFilterHost, "");
  EXPECT_EQ(page->Find(Page::kIdExample)->text, "Example: *.example.net");

  page = ValuePage(kFilterMethod, "");
  EXPECT_FALSE(page->Find(Page::kIdExample)->shown);
  // Nine methods fill nine of the ten boxes: the first sits in 1108, the ninth in 1106, and the
  // tenth box, 1107, stays hidden.
  EXPECT_EQ(page->Find(1108)->label, "GET");
  EXPECT_EQ(page->Find(1106)->label, "PATCH");
  EXPECT_FALSE(page->Find(1107)->shown);
  page = ValuePage(kFilterDeviceType, "");
  // 1100 is the third box and 1101 the fourth, so this pair of checks fixes the number of device
  // types at three.
  EXPECT_TRUE(page->Find(1100)->shown);
  EXPECT_FALSE(page->Find(1101)->shown);

  page = ValuePage(kFilterVisitorSearchEngine, "");
  // The edit is shared between editors: it holds the phrase here and the parameter value for a
  // query filter, so its label has to change with the type.
  EXPECT_EQ(page->Find(Page::kIdValue)->label, "Phrase:");
  EXPECT_EQ(page->Find(Page::kIdEngine)->entries, (std::vector<std::string>{"Google", "Bing"}));
  EXPECT_EQ(page->Find(Page::kIdSearchType)->entries,
            (std::vector<std::string>{"Organic and paid", "Organic", "Paid"}));

  page = ValuePage(kFilterCountry, "");
  // Sorted by name, although the domain table starts with uk and us. "Commercial" is missing
  // because com is no country.
  EXPECT_EQ(LineTexts(*page->Find(Page::kIdCheckList)),
            (std::vector<std::string>{"Germany", "Portugal", "United Kingdom", "United States"}));
  page->Click(Page::kIdSelectAll);
  ASSERT_FALSE(page->Save(false));
  // The codes are written in the order of the lines, which is by name and not by code.
  EXPECT_EQ(page->value, "DE PT UK US");
  page->Click(Page::kIdClearAll);
  EXPECT_TRUE(TickedLines(*page->Find(Page::kIdCheckList)).empty());
  page = ValuePage(kFilterState, "");
  EXPECT_EQ(page->Find(Page::kIdCheckList)->lines.size(), 51u);
}

TEST_F(FilterWizardTest, ValueChecksAndTheirFocus) {
  struct Case {
    int32_t type;
    std::vector<std::pair<int, std::string>> typed;
    std::string message;
    // The control that the refusal sends the focus to.
    int focus;
  };
  // Editors made of boxes or a check list name no single control to go to.
  const int none = PageRefusal::kNoFocus;
  // The "=" and ";" rows guard the stored form, which is split at these characters: a name "a=b"
  // with value "c" would read back as "a" and "b=c". A name of one space counts as empty even when
  // a value is given, and the focus then goes to the name.
  const std::vector<Case> cases = {
      {kFilterQuery, {{1178, "a=b"}, {1179, "c"}}, "Please enter valid parameter name", 1178},
      {kFilterQuery, {{1178, "a"}, {1179, "b=c"}}, "Please enter valid parameter value", 1179},
      {kFilterQuery, {{1178, " "}, {1179, "x"}}, "Enter filter criteria", 1178},
      {kFilterVisitorSearchEngine,
       {{1066, "Goo;gle"}, {1179, "x"}},
       "Please enter valid search engine name (the ; character cannot be used in the search "
       "engine name)",
       1066},
      {kFilterVisitorSearchEngine,
       {{1066, "Google"}, {1179, "a;b"}},
       "Please enter valid search phrase (the ; character cannot be used in the search phrase)",
       1179},
      {kFilterVisitorSearchEngine, {}, "Enter filter criteria", 1066},
      {kFilterFile, {{1062, "   "}}, "Enter filter criteria", 1062},
      {kFilterBrowser, {}, "Enter filter criteria", 1063},
      {kFilterMethod, {}, "Enter filter criteria", none},
      {kFilterState, {}, "Enter filter criteria", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + " " + std::to_string(c.type));
    auto page = ValuePage(c.type, "");
    // Rows without typed texts test the page just as it loads from an empty value.
    for (const auto& [id, text] : c.typed) page->TypeText(id, text);
    const auto refusal = page->Save(false);
    // Asserted, because the next line reads the refusal and needs one to be there.
    ASSERT_EQ(MessageOf(refusal), c.message);
    EXPECT_EQ(refusal->focusId, c.focus);
    // Going back checks nothing.
    EXPECT_FALSE(page->Save(true));
  }
}

TEST_F(FilterWizardTest, BackFromAnEmptyValueAndTheTypePicked) {
  CFilterWizard wizard(m_host, m_lists, kNewFilterCaption);
  CSheetModel& sheet = wizard.Sheet();
  sheet.Start();
  // In single mode the value is still to come on the second page, so the first one offers no
  // Finish.
  EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kNext);
  ASSERT_FALSE(sheet.Next());
  EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kBack | CSheetModel::kFinish);
  // The refusal leaves the Filter page shown, which is why Back can be tested from there.
  EXPECT_EQ(MessageOf(sheet.Finish()), "Enter filter criteria");
  ASSERT_FALSE(sheet.Back());
  EXPECT_EQ(sheet.Shown(), 0);
  // A type changed on the first page is picked up when the Filter page shows again.
  wizard.TypePage().SetCheck(1434, true);
  wizard.TypePage().SetCheck(Type::kIdExclude, true);
  ASSERT_FALSE(sheet.Next());
  EXPECT_EQ(wizard.ValuePage().Editor(), FilterEditor::NameValue);
  // Despite its name the field holds 1 for Exclude, the same coding as FilterType.
  EXPECT_EQ(wizard.ValuePage().include, 1);
}

TEST_F(FilterWizardTest, MultipleModesKeepTheirListsAndChecks) {
  CFilterWizard wizard(m_host, m_lists, kNewFilterCaption);
  Type& type = wizard.TypePage();
  // Both lists and the mode are set before Start, so the page opens in hit mode with its criteria
  // in place. The disabled File criterion becomes an unticked line.
  type.hitCriteria = {Criterion(kFilterMethod, "GET"), Criterion(kFilterFile, "*.css", false)};
  type.visitorCriteria = {Criterion(kFilterVisitorEntryPage, "/")};
  type.mode = kFilterHitGroup;
  CSheetModel& sheet = wizard.Sheet();
  sheet.Start();
  // One list control serves both group modes, so this reference shows whichever criteria belong to
  // the current mode.
  const ControlState& list = *type.Find(Type::kIdList);
  EXPECT_EQ(type.Find(Type::kIdListLabel)->text, "You can specify multiple hit filter criteria:");
  EXPECT_EQ(LineTexts(list), (std::vector<std::string>{"File: *.css", "Method: GET"}));
  // A group has no value of its own to enter on a second page, so the first page offers Finish at
  // once.
  EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kFinish);
  EXPECT_FALSE(type.Find(1432)->shown);
  type.ToggleLine(Type::kIdList, 0);  // File on

  // The entries are 0 for a single filter, 1 for hit criteria and 2 for visitor criteria.
  type.ChooseEntry(Type::kIdMode, 2);
  EXPECT_EQ(type.Find(Type::kIdListLabel)->text,
            "You can specify multiple visitor filter criteria:");
  EXPECT_EQ(LineTexts(list), std::vector<std::string>{"Entry Page: /"});
  type.ToggleLine(Type::kIdList, 0);  // Entry page off
  // The list still has a line, but unticked criteria do not count towards the one that is
  // required.
  EXPECT_EQ(MessageOf(sheet.Finish()), "Please specify at least one filter criteria");

  type.ChooseEntry(Type::kIdMode, 1);
  // File was ticked before the mode changed twice, so its tick proves that checks are kept for
  // both lists and not just the criteria.
  EXPECT_EQ(TickedLines(list), (std::vector<std::string>{"File: *.css", "Method: GET"}));
  type.ChooseEntry(Type::kIdMode, 2);
  EXPECT_TRUE(TickedLines(list).empty());
  type.ChooseEntry(Type::kIdMode, 0);
  EXPECT_TRUE(type.Find(1432)->shown);
  EXPECT_FALSE(list.shown);
  // Back in single mode the page needs the Filter page again, so Finish gives way to Next.
  EXPECT_EQ(sheet.WizardButtons(), CSheetModel::kNext);
}

TEST_F(FilterWizardTest, TypePageChecksAndTheFiltersItBuilds) {
  CFilterWizard wizard(m_host, m_lists, kNewFilterCaption);
  Type& type = wizard.TypePage();
  CSheetModel& sheet = wizard.Sheet();
  sheet.Start();
  // Hit mode with an empty list, the plainest way to have no criterion.
  type.ChooseEntry(Type::kIdMode, 1);
  auto refusal = sheet.Finish();
  EXPECT_EQ(MessageOf(refusal), "Please specify at least one filter criteria");
  EXPECT_EQ(refusal->focusId, Type::kIdList);

  // A criterion added in hit mode: File (the Filter Criteria page's start), then its value.
  Answer([](CSheetModel& s) {
    EXPECT_EQ(s.Caption(), "New Criteria");
    EXPECT_TRUE(s.ShownPage().Find(1432)->check);
    // A visitor field is hidden while hit criteria are edited, so the two kinds cannot be mixed in
    // one group.
    EXPECT_FALSE(s.ShownPage().Find(1453)->shown);
    s.ShownPage().SetCheck(1437, true);
    EXPECT_FALSE(s.Next());
    // ShownPage is asked again after Next, since it now gives the Filter page. 1108 is the GET box
    // for the Method type.
    s.ShownPage().SetCheck(1108, true);
    return true;
  });
  // The click runs the whole criteria sheet before it returns, so the new line can be checked
  // right after it.
  type.Click(Type::kIdAdd);
  EXPECT_EQ(LineTexts(*type.Find(Type::kIdList)), std::vector<std::string>{"Method: GET"});
  EXPECT_FALSE(type.Find(Type::kIdDescription)->enabled);
  type.SetCheck(Type::kIdDescriptionOn, true);
  EXPECT_TRUE(type.Find(Type::kIdDescription)->enabled);
  // Two spaces count as an empty description. The text is trimmed, as the " GET only " typed
  // further down shows, which is stored as "GET only".
  type.TypeText(Type::kIdDescription, "  ");
  refusal = sheet.Finish();
  EXPECT_EQ(MessageOf(refusal), "Please enter filter description");
  EXPECT_EQ(refusal->focusId, Type::kIdDescription);
  type.TypeText(Type::kIdDescription, " GET only ");
  ASSERT_FALSE(sheet.Finish());
  CFilter built = wizard.Build();
  EXPECT_EQ(built.FilterCriteria, kFilterHitGroup);
  EXPECT_EQ(built.FilterName, "GET only");
  ASSERT_EQ(built.Criteria.size(), 1u);
  EXPECT_EQ(built.Criteria[0].Mask, "GET");
  EXPECT_EQ(built.Criteria[0].FilterType, 0);

  // Without the description box the name stays empty.
  type.SetCheck(Type::kIdDescriptionOn, false);
  // The description text is still in the edit; the unticked box alone keeps it out of the built
  // filter.
  ASSERT_FALSE(sheet.Finish());
  EXPECT_EQ(wizard.Build().FilterName, "");
}

TEST_F(FilterWizardTest, CriteriaAddEditAndDelete) {
  CFilterWizard wizard(m_host, m_lists, kEditFilterCaption);
  Type& type = wizard.TypePage();
  type.visitorCriteria = {Criterion(kFilterVisitorEntryPage, "/a"),
                          Criterion(kFilterVisitorExitPage, "/z", false)};
  type.mode = kFilterVisitGroup;
  wizard.Sheet().Start();
  const ControlState& list = *type.Find(Type::kIdList);

  // Visitor mode starts a new criterion on "Visitors accessed the specified file".
  Answer([](CSheetModel& s) {
    EXPECT_TRUE(s.ShownPage().Find(1453)->check);
    EXPECT_FALSE(s.ShownPage().Find(1432)->shown);
    return false;
  });
  type.Click(Type::kIdAdd);
  // The queued answer was false, a Cancel, so the list still has its two lines.
  EXPECT_EQ(list.lines.size(), 2u);

  // The unticked Exit Page criterion, edited into "Entry Page: /0", moves first and stays
  // unticked.
  ASSERT_EQ(LineTexts(list), (std::vector<std::string>{"Entry Page: /a", "Exit Page: /z"}));
  Answer([](CSheetModel& s) {
    EXPECT_EQ(s.Caption(), "Edit Criteria");
    EXPECT_TRUE(s.ShownPage().Find(1455)->check);
    s.ShownPage().SetCheck(1454, true);
    EXPECT_FALSE(s.Next());
    // Changing the field from Exit Page to Entry Page keeps the value that was entered before.
    EXPECT_EQ(s.ShownPage().Find(CFilterPage::kIdText)->text, "/z");
    s.ShownPage().TypeText(CFilterPage::kIdText, " /0 ");
    return true;
  });
  type.DoubleClickLine(Type::kIdList, 1);
  EXPECT_EQ(LineTexts(list), (std::vector<std::string>{"Entry Page: /0", "Entry Page: /a"}));
  // The edited line moved from 1 to 0, because "/0" sorts before "/a", and the selection went with
  // it.
  EXPECT_EQ(list.selection, 0);
  // The check belongs to the criterion and not to the position, so it has to move along when the
  // list is sorted again.
  EXPECT_EQ(list.lines[0].check, 0);
  EXPECT_EQ(list.lines[1].check, 1);

  // Drops what was recorded so far, so that the comparison below sees the question alone.
  m_host.events.clear();
  m_host.answers = {true};
  type.Click(Type::kIdDelete);
  EXPECT_EQ(m_host.events,
            std::vector<std::string>{"question|Filters|Delete the criteria?|yes"});
  EXPECT_EQ(LineTexts(list), std::vector<std::string>{"Entry Page: /a"});
  EXPECT_EQ(list.selection, 0);
}

TEST_F(FilterWizardTest, ListsBehindTheEditors) {
  // OS: rule order, each name once and as the matcher sees it (without its version); a name
  // with a group reference only from a rule that stops the scan.
  EXPECT_EQ(m_lists.systems, (std::vector<std::string>{"Windows", "Android", "Linux"}));
  // Here the order is by name and not by rule. The chromium rule also yields Chrome, which is
  // listed once, and curl gets no entry.
  EXPECT_EQ(m_lists.browsers, (std::vector<std::string>{"Chrome", "Firefox"}));
  // Sorted without regard to case: by plain byte order "Googlebot" would come before "bingbot".
  // The rule whose name ends in a group reference is left out.
  EXPECT_EQ(m_lists.spiders, (std::vector<std::string>{"bingbot", "Googlebot"}));
  EXPECT_EQ(m_lists.engines, (std::vector<std::string>{"Google", "Bing"}));
  ASSERT_EQ(m_lists.countries.size(), 4u);  // the alias gb is left out
  EXPECT_EQ(m_lists.countries[0].code, "DE");
  EXPECT_EQ(m_lists.countries[0].name, "Germany");
  ASSERT_EQ(m_lists.states.size(), 51u);
  for (const CodeName& state : m_lists.states) {
    // The skipped codes stand in one string, so a code that is not found there was rightly kept.
    EXPECT_EQ(std::string(kSkippedStateCodes).find(state.code), std::string::npos) << state.code;
  }
  EXPECT_EQ(FilterMethods().size(), 9u);
}

TEST_F(FilterWizardTest, WeekdaysAreTheMatchersInAGermanDesktop) {
  test::GermanLocale german(m_temp.Str());
  if (!german.Active()) GTEST_SKIP() << "no German locale available";
  // The locale is in force: the C library names Sunday in German.
  std::tm sunday{};
  // "%A" reads the weekday field alone, so the rest of the date can stay zero.
  sunday.tm_wday = 0;
  char name[32];
  ASSERT_GT(std::strftime(name, sizeof name, "%A", &sunday), 0u);
  ASSERT_STREQ(name, "Sonntag");

  auto page = ValuePage(kFilterDayOfWeek, "");
  // Copied into a vector because an initializer list cannot be indexed.
  const std::vector<int> boxes = kBoxes;
  FilterMatchContext context;
  auto hit = std::make_unique<HitRecord>();
  for (int day = 0; day < 7; ++day) {
    const std::string label = page->Find(boxes[static_cast<std::size_t>(day)])->label;
    EXPECT_EQ(label, kWeekdayNames[static_cast<std::size_t>(day)]);
    // A filter of that one box matches a hit of that day: 1970-01-04 was a Sunday.
    page->SetCheck(boxes[static_cast<std::size_t>(day)], true);
    ASSERT_FALSE(page->Save(false));
    // Unticked again after saving, so that the next round's mask holds one day and not a growing
    // list.
    page->SetCheck(boxes[static_cast<std::size_t>(day)], false);
    CFilter filter;
    filter.Filter = kFilterDayOfWeek;
    filter.Mask = page->value;
    hit->Clear();
    // Day 0 of the epoch was a Thursday, so Sunday is day 3. For Sunday this gives 3 * 86400 +
    // 3600 = 262800, one o'clock on 4 January 1970.
    hit->time = (3 + day) * 86400 + 3600;
    EXPECT_TRUE(filter.MatchHit(*hit, context)) << label;
    // The same hour one day later must fail, which shows that the mask names a single day. After
    // Saturday this wraps round to the next Sunday.
    hit->time += 86400;
    EXPECT_FALSE(filter.MatchHit(*hit, context)) << label;
  }
}

}  // namespace
}  // namespace qvx
