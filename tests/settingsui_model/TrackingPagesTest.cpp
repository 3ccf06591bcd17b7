// The Tracking page with its "Tracked File" editor, and the "Paid Search And Goals" sheet with
// the Landing Page and Goal editors.
#include <gtest/gtest.h>

#include "ProfilePageFixture.h"
#include "settingsui/model/SheetModel.h"
#include "settingsui/model/TrackingPages.h"

namespace qvx {
namespace {

using Page = CTrackingProfilePage;
using Landing = CLandingPagePage;
using test::LineTexts;
using test::MessageOf;

// Drives the page models without windows. The fixture's m_host stands in for the dialogs: its
// callbacks play the user inside an opened editor or sheet, its answers are given to questions,
// and its events record what was asked.
class TrackingPagesTest : public test::ProfilePageFixture {
 protected:
  std::vector<std::string> Engines() const {
    return SearchEngineNames(m_program->options.searchEngines);
  }
  // Answers the next sub-page by typing text into the tracked-file editor.
  void TypeTracked(const std::string& text) {
    // The text is captured by value because the callback runs later, inside a Click, when the
    // string passed to TypeTracked may already be gone. Returning true accepts the editor, so the
    // page takes over the typed name.
    m_host.onSubPage = [text](CPageModel& editor, const std::string& caption) {
      EXPECT_EQ(caption, "Tracked File");
      editor.TypeText(CEditTrackingDlg::kIdFile, text);
      return true;
    };
  }
};

TEST_F(TrackingPagesTest, TrackedFilesAreSorted) {
  Page page(m_host, Engines());
  page.Load();
  // The list is still empty here, so there is no line that Edit could open.
  EXPECT_FALSE(page.Find(Page::kIdEdit)->enabled);
  TypeTracked("zeta.htm");
  page.Click(Page::kIdAdd);
  TypeTracked(" alpha.htm ");
  page.Click(Page::kIdAdd);
  // Bound by reference, not copied: the checks further down read the same control again after more
  // clicks and edits.
  const ControlState& list = *page.Find(Page::kIdList);
  EXPECT_EQ(LineTexts(list), (std::vector<std::string>{"alpha.htm", "zeta.htm"}));
  EXPECT_EQ(list.selection, 0);
  EXPECT_EQ(test::MenuCommands(page.Find(Page::kIdMore)->menu),
            test::MenuCommands(CheckListMenu193()));

  // An edited line moves to its place and keeps its check.
  page.ToggleLine(Page::kIdList, 0);
  TypeTracked("omega.htm");
  page.DoubleClickLine(Page::kIdList, 0);
  EXPECT_EQ(LineTexts(list), (std::vector<std::string>{"omega.htm", "zeta.htm"}));
  EXPECT_EQ(list.lines[0].check, 0);

  // Blanks only keep the editor open.
  m_host.onSubPage = [](CPageModel& editor, const std::string&) {
    editor.TypeText(CEditTrackingDlg::kIdFile, "  ");
    // Save returns something only when it refuses; an accepted save gives an empty result. That is
    // why success is tested with ASSERT_FALSE elsewhere.
    const auto refusal = editor.Save(false);
    EXPECT_EQ(MessageOf(refusal), "Please enter tracked file name");
    EXPECT_EQ(refusal->caption, "Tracking");
    return false;
  };
  // The callback returned false, which counts as leaving the editor without accepting it, so the
  // list keeps its two lines.
  page.Click(Page::kIdAdd);
  EXPECT_EQ(list.lines.size(), 2u);

  ASSERT_FALSE(page.Save(false));
  ASSERT_EQ(page.trackedFiles.size(), 2u);
  EXPECT_EQ(page.trackedFiles[0].FileMask, "omega.htm");
  EXPECT_FALSE(page.trackedFiles[0].Enabled);
  EXPECT_EQ(page.trackedFiles[1].FileMask, "zeta.htm");

  // Earlier events are dropped so that the whole event list can be compared with the one question.
  // The answer has to be queued before the click, because the question is asked during it.
  m_host.events.clear();
  m_host.answers = {true};
  page.Click(Page::kIdDelete);
  EXPECT_EQ(m_host.events,
            std::vector<std::string>{"question|Tracking|Delete the tracked file?|yes"});
  EXPECT_EQ(LineTexts(list), std::vector<std::string>{"zeta.htm"});
}

TEST_F(TrackingPagesTest, SearchEngineNamesOnceIgnoringCase) {
  // The order matters as well: LandingPageEditor relies on Google being entry 0 and Bing entry 1.
  EXPECT_EQ(Engines(), (std::vector<std::string>{"Google", "Bing"}));
}

TEST_F(TrackingPagesTest, LandingPageEditor) {
  Landing editor(m_host, Engines());
  editor.Load();
  // A new landing page starts with the parameter ticked and the file name off.
  EXPECT_TRUE(editor.Find(Landing::kIdUseParameter)->check);
  EXPECT_FALSE(editor.Find(Landing::kIdUseFileName)->check);
  EXPECT_FALSE(editor.Find(Landing::kIdFileName)->enabled);
  EXPECT_EQ(editor.Find(Landing::kIdSearchEngine)->selection, 0);

  struct Case {
    bool useFile;
    const char* file;
    bool useParameter;
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {true, " ", true, "src", "Please enter file name"},
      {true, "/a.htm", true, " ", "Please enter query parameter name"},
      {false, "/a.htm", false, "src", "Please enter file name and/or query parameter name"},
      {false, "/a.htm", true, " src ", ""},
  };
  // One editor serves all cases, so each turn sets every field again. A ticked field must not be
  // blank, an unticked one is ignored whatever its text: the third case has both texts filled in
  // and is still refused, the fourth passes and trims " src " to "src". An accepted save compares
  // as an empty message.
  for (const Case& c : cases) {
    editor.SetCheck(Landing::kIdUseFileName, c.useFile);
    editor.TypeText(Landing::kIdFileName, c.file);
    editor.SetCheck(Landing::kIdUseParameter, c.useParameter);
    editor.TypeText(Landing::kIdParameterName, c.name);
    editor.TypeText(Landing::kIdParameterValue, "ad");
    EXPECT_EQ(MessageOf(editor.Save(false)), c.message) << c.file << "|" << c.name;
  }
  // The unticked file name is emptied; the parameter-only page's description.
  EXPECT_EQ(editor.page.FileName, "");
  EXPECT_EQ(editor.page.QueryParameterName, "src");
  editor.SetCheck(Landing::kIdUseParameter, false);
  editor.SetCheck(Landing::kIdUseFileName, true);
  ASSERT_FALSE(editor.Save(false));
  EXPECT_EQ(editor.page.QueryParameterValue, "");  // unticking the parameter clears its value

  CLandingPage stored;
  stored.QueryParameterName = "src";
  stored.SearchEngine = "bi";
  Landing again(m_host, Engines());
  // The page must be set before Load, which fills the controls from it.
  again.page = stored;
  again.Load();
  EXPECT_EQ(again.Find(Landing::kIdSearchEngine)->selection, 1);  // "Bing" begins with "bi"
  again.ChooseEntry(Landing::kIdSearchEngine, 0);
  ASSERT_FALSE(again.Save(false));
  // The star stands where a file name would be, the parameter shows without a value, and the
  // engine is the newly chosen entry 0.
  EXPECT_EQ(again.page.GetDescription(), "*?src; Google");
}

TEST_F(TrackingPagesTest, PaidSearchAndGoalsSheet) {
  CConversionGoal zeta;
  zeta.Name = "Zeta";
  zeta.FileMask = "/z.htm";
  CConversionGoal beta;
  beta.Name = "beta";
  beta.FileMask = "/b.htm";
  beta.Enabled = false;
  Page page(m_host, Engines());
  // Passed in unsorted on purpose, so that an index into page.goals tells whether the sheet has
  // written its sorted list back.
  page.goals = {zeta, beta};
  page.Load();
  EXPECT_FALSE(page.Find(Page::kIdCustomize)->enabled);
  page.SetCheck(Page::kIdPaidSearchAndGoals, true);
  ASSERT_TRUE(page.Find(Page::kIdCustomize)->enabled);

  // Cancel discards what was done on both pages.
  m_host.onSheet = [](CSheetModel& sheet) {
    EXPECT_EQ(sheet.Caption(), "Paid Search And Goals");
    EXPECT_FALSE(sheet.ShowTab(1));
    sheet.ShownPage().Click(kCmdCheckAll);
    return false;
  };
  page.Click(Page::kIdCustomize);
  // Beta is still at index 1 and still disabled: neither the sorting nor the ticking done in the
  // cancelled sheet reached the page.
  EXPECT_FALSE(page.goals[1].Enabled);

  m_host.onSheet = [this](CSheetModel& sheet) {
    EXPECT_FALSE(sheet.ShowTab(1));
    CPageModel& goals = sheet.ShownPage();
    EXPECT_EQ(LineTexts(*goals.Find(CGoalsProfilePage::kIdList)),
              (std::vector<std::string>{"beta", "Zeta"}));
    // Set from inside the sheet callback, since the goal editor opens while the sheet is still
    // being shown.
    m_host.onSubPage = [](CPageModel& editor, const std::string& caption) {
      EXPECT_EQ(caption, "Goal");
      // The same open editor is refused twice and then corrected. The name is checked before the
      // file mask, so each refusal names one field.
      editor.TypeText(CGoalPage::kIdName, " ");
      EXPECT_EQ(MessageOf(editor.Save(false)), "Please enter goal name");
      editor.TypeText(CGoalPage::kIdName, "Alpha ");
      editor.TypeText(CGoalPage::kIdFileMask, " ");
      EXPECT_EQ(MessageOf(editor.Save(false)), "Please enter file name");
      editor.TypeText(CGoalPage::kIdFileMask, "/a.htm");
      return true;
    };
    goals.Click(CGoalsProfilePage::kIdAdd);
    m_host.answers = {true};
    // After the addition the lines are Alpha, beta, Zeta, so index 2 is Zeta. Deleting it leaves
    // the two goals checked below.
    goals.SelectLine(CGoalsProfilePage::kIdList, 2);
    goals.Click(CGoalsProfilePage::kIdDelete);
    return true;
  };
  page.Click(Page::kIdCustomize);
  ASSERT_EQ(page.goals.size(), 2u);
  EXPECT_EQ(page.goals[0].Name, "Alpha");
  EXPECT_EQ(page.goals[1].Name, "beta");
  EXPECT_FALSE(page.goals[1].Enabled);
  // Searched for rather than compared whole, because the events were not cleared in this test.
  EXPECT_NE(
      std::find(m_host.events.begin(), m_host.events.end(), "question|Goal|Delete the goal?|yes"),
      m_host.events.end());

  // Unticking the switch keeps both lists.
  page.SetCheck(Page::kIdPaidSearchAndGoals, false);
  ASSERT_FALSE(page.Save(false));
  EXPECT_FALSE(page.PaidSearchAndGoals);
  EXPECT_EQ(page.goals.size(), 2u);
}

}  // namespace
}  // namespace qvx
