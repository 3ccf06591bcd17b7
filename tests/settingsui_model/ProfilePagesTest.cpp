// The Profile Properties sheet as models: the wizard's buttons and its Back rule, the tabs'
// checks, reloading a page shown again, and the copy back into the profile.
#include <gtest/gtest.h>

#include "MnemonicCheck.h"
#include "ProfilePageFixture.h"
#include "app/core/settings/ProfileProperties.h"
#include "settingsui/model/LogFilesPage.h"
#include "settingsui/model/ProfileAnalysisPages.h"
#include "settingsui/model/ProfileGeneralPage.h"
#include "settingsui/model/ProfilePages.h"
#include "settingsui/model/TimeRangePage.h"
#include "settingsui/model/TrackingPages.h"

namespace qvx {
namespace {

using Sheet = CSheetModel;
using test::MessageOf;

class ProfilePagesTest : public test::ProfilePageFixture {};

// Walks the whole sheet once: page 0 is General, 1 Log Files, 2 Time Range, 3 and 4 Tracking and
// Filters, 5 Report. Next, Back and Finish return a refusal or nothing, so ASSERT_FALSE means the
// page accepted.
TEST_F(ProfilePagesTest, WizardWalk) {
  CProfile profile = NewProfile();
  profile.Name = "New Profile";
  // The pages work on this copy. The profile itself changes only when the copy is taken back at
  // the end.
  CProfile edited = MakeProfilePageCopy(profile, *m_program);
  CProfilePages pages(m_host, edited, *m_program, Sheet::Mode::Wizard);
  Sheet& sheet = pages.Sheet();
  EXPECT_EQ(sheet.Caption(), "Profile Properties");
  EXPECT_EQ(sheet.Shown(), 0);
  EXPECT_EQ(sheet.WizardButtons(), Sheet::kNext);

  CPageModel& general = sheet.ShownPage();
  general.TypeText(CGeneralProfilePage::kIdName, "  Shop ");
  // The name passes despite its blanks, so the refusal is about the next empty field. A refused
  // Next leaves the same page shown, and the test goes on typing into it.
  EXPECT_EQ(MessageOf(sheet.Next()), "Please enter domain name");
  general.TypeText(CGeneralProfilePage::kIdDomain, " http://www.shop.example/ ");
  general.TypeText(CGeneralProfilePage::kIdIndexFile, "index.html");
  ASSERT_FALSE(sheet.Next());
  EXPECT_EQ(sheet.WizardButtons(), Sheet::kBack | Sheet::kNext);

  // Back from Log Files with an empty path: no message, what was typed stays.
  CPageModel& logFiles = sheet.ShownPage();
  logFiles.TypeText(CLogFilesProfilePage::kIdHTTPPath, "typed");
  EXPECT_EQ(MessageOf(sheet.Next()), "Please enter log file name");
  // Back goes through with the empty file path that Next refused one line earlier.
  EXPECT_FALSE(sheet.Back());
  EXPECT_EQ(sheet.Shown(), 0);
  ASSERT_FALSE(sheet.Next());
  EXPECT_EQ(logFiles.Find(CLogFilesProfilePage::kIdHTTPPath)->text, "typed");
  logFiles.TypeText(CLogFilesProfilePage::kIdFilePath, m_temp.Str() + "access.log");
  ASSERT_FALSE(sheet.Next());

  // Time Range checks on Back too.
  CPageModel& timeRange = sheet.ShownPage();
  const auto& types = pages.TimeRange().EntryTypes();
  // This is a position in the list of types, not the type itself: ChooseEntry takes the row, while
  // the profile stores the value 7 found at that row.
  const auto days = std::find(types.begin(), types.end(), 7) - types.begin();
  timeRange.ChooseEntry(CTimeRangeProfilePage::kIdType, static_cast<int>(days));
  timeRange.TypeText(CTimeRangeProfilePage::kIdCount, "0");
  // 0 lies just below the range of 1 to 1000. Unlike on Log Files, Back is refused here and page 2
  // stays shown.
  EXPECT_EQ(MessageOf(sheet.Back()), "Enter an integer between 1 and 1000.");
  EXPECT_EQ(sheet.Shown(), 2);
  timeRange.TypeText(CTimeRangeProfilePage::kIdCount, "7");
  ASSERT_FALSE(sheet.Next());

  // Tracking and Filters are middle pages; Report is the last page: Back and Finish.
  EXPECT_EQ(sheet.WizardButtons(), Sheet::kBack | Sheet::kNext);
  ASSERT_FALSE(sheet.Next());
  EXPECT_EQ(sheet.WizardButtons(), Sheet::kBack | Sheet::kNext);
  ASSERT_FALSE(sheet.Next());
  EXPECT_EQ(sheet.WizardButtons(), Sheet::kBack | Sheet::kFinish);
  // Nothing was typed on the Report page, so the values a new profile starts with must pass its
  // checks.
  ASSERT_FALSE(sheet.Finish());
  // The values travel in two steps, and the order matters: CopyBack moves them from the pages to
  // the edited copy, then TakeBackProfilePageCopy moves them from the copy to the profile.
  pages.CopyBack(edited);
  TakeBackProfilePageCopy(edited, profile);
  EXPECT_EQ(profile.Name, "Shop");
  EXPECT_EQ(profile.Domain, "www.shop.example");
  EXPECT_EQ(profile.IndexFile, "index.html");
  EXPECT_EQ(profile.mainLogSource.FilePath, m_temp.Str() + "access.log");
  // The text typed for the HTTP path is not stored, because the log is given by its file path.
  EXPECT_EQ(profile.mainLogSource.HTTPPath, "");
  // The two sevens are unrelated: this one is the type chosen from the list, the next is the count
  // typed in the box.
  EXPECT_EQ(profile.TimeRangeType, 7);
  EXPECT_EQ(profile.PeriodCount, 7);
}

TEST_F(ProfilePagesTest, TabsCheckThePageLeftAndReloadOnReturn) {
  // Name, domain, index file and log path are filled in beforehand, so that the only refusals are
  // those the test provokes by its typing.
  CProfile profile = NewProfile();
  profile.Name = "Shop";
  profile.Domain = "www.shop.example";
  profile.IndexFile = "index.htm";
  profile.mainLogSource.FilePath = "/var/log/a.log";
  CProfile edited = MakeProfilePageCopy(profile, *m_program);
  CProfilePages pages(m_host, edited, *m_program, Sheet::Mode::Tabs);
  Sheet& sheet = pages.Sheet();
  // A page never shown is not made and gives back what it was given.
  EXPECT_FALSE(sheet.IsMade(3));

  sheet.ShownPage().TypeText(CGeneralProfilePage::kIdName, " ");
  // A single blank counts as no name. Leaving for tab 2 is refused, and the sheet stays on tab 0.
  EXPECT_EQ(MessageOf(sheet.ShowTab(2)), "Please enter profile name");
  EXPECT_EQ(sheet.Shown(), 0);
  sheet.ShownPage().TypeText(CGeneralProfilePage::kIdName, "Shop 2");
  ASSERT_FALSE(sheet.ShowTab(1));
  CPageModel& logFiles = sheet.ShownPage();
  logFiles.TypeText(CLogFilesProfilePage::kIdFilePath, "/var/log/b.log");
  ASSERT_FALSE(sheet.ShowTab(0));
  // Shown again, a page reloads from its members: a typed but unsaved text would go, a saved
  // one stays.
  pages.LogFiles().source.FilePath = "/var/log/c.log";
  // The member was changed directly while the page was hidden, and the box last held b.log. Only a
  // reload on showing can make c.log appear.
  ASSERT_FALSE(sheet.ShowTab(1));
  EXPECT_EQ(logFiles.Find(CLogFilesProfilePage::kIdFilePath)->text, "/var/log/c.log");
  logFiles.TypeText(CLogFilesProfilePage::kIdFilePath, "");
  // Finish checks the page shown, as a change of tab does. After the refusal the page can still be
  // corrected and finished.
  EXPECT_EQ(MessageOf(sheet.Finish()), "Please enter log file name");
  logFiles.TypeText(CLogFilesProfilePage::kIdFilePath, "/var/log/d.log");
  ASSERT_FALSE(sheet.Finish());
  pages.CopyBack(edited);
  TakeBackProfilePageCopy(edited, profile);
  EXPECT_EQ(profile.Name, "Shop 2");
  EXPECT_EQ(profile.mainLogSource.FilePath, "/var/log/d.log");
}

// The sample domain alone has to switch the overlay off, without the user opening the Report page.
TEST_F(ProfilePagesTest, SampleDomainTurnsTheSiteOverlayOff) {
  CProfile profile = NewProfile();
  profile.Name = "Demo";
  profile.Domain = "quorvex-sample.example";
  profile.IndexFile = "index.htm";
  profile.mainLogSource.FilePath = "/var/log/a.log";
  profile.mainReportDest.CreateSiteOverlay = true;
  CProfile edited = MakeProfilePageCopy(profile, *m_program);
  CProfilePages pages(m_host, edited, *m_program, Sheet::Mode::Tabs);
  // The flag is already set when the sheet has just been made from the profile, before any typing.
  EXPECT_TRUE(pages.General().sampleDomain);
  ASSERT_FALSE(pages.Sheet().Finish());
  pages.CopyBack(edited);
  TakeBackProfilePageCopy(edited, profile);
  // The profile started with the overlay on, so the false comes from the trip through the pages.
  EXPECT_FALSE(profile.mainReportDest.CreateSiteOverlay);
}

TEST_F(ProfilePagesTest, MnemonicsAreDistinctOnEachPage) {
  using test::ExpectDistinctMnemonics;
  using test::kWizardKeys;
  CProfile profile = NewProfile();
  CProfile edited = MakeProfilePageCopy(profile, *m_program);
  CProfilePages pages(m_host, edited, *m_program, Sheet::Mode::Wizard);
  for (std::size_t i = 0; i < pages.Sheet().Count(); ++i) {
    // Load is called on each page directly. Walking with Next would be refused on the first page,
    // as this profile has no name or domain.
    pages.Sheet().Page(i).Load();
    ExpectDistinctMnemonics(pages.Sheet().Page(i), "page " + std::to_string(i), kWizardKeys);
  }
  // The Log Files page shows one kind of location at a time.
  CLogFilesProfilePage& logFiles = pages.LogFiles();
  // The count comes from the list itself, so a kind added to the page is covered without a change
  // here.
  const int kinds = static_cast<int>(logFiles.Find(CLogFilesProfilePage::kIdKind)->entries.size());
  for (int kind = 0; kind < kinds; ++kind) {
    logFiles.ChooseEntry(CLogFilesProfilePage::kIdKind, kind);
    ExpectDistinctMnemonics(logFiles, "log files, kind " + std::to_string(kind), kWizardKeys);
  }
  // These dialogs are not wizard pages, so they are checked without kWizardKeys, and as
  // constructed, without Load.
  ExpectDistinctMnemonics(CApacheLogFormatPage(m_host), "apache");
  ExpectDistinctMnemonics(CFileProfileAnalysisPage(m_host), "files");
  ExpectDistinctMnemonics(CProcessingProfileAnalysisPage(m_host), "processing");
  ExpectDistinctMnemonics(CTimeDateProfileAnalysisPage(m_host), "date and time");
  ExpectDistinctMnemonics(CEditTrackingDlg(m_host), "tracked file");
  ExpectDistinctMnemonics(CLandingPagePage(m_host, {}), "landing page");
  ExpectDistinctMnemonics(CGoalPage(m_host), "goal");
  ExpectDistinctMnemonics(CLandingPagesProfilePage(m_host, {}), "landing pages");
  ExpectDistinctMnemonics(CGoalsProfilePage(m_host), "goals");
}

}  // namespace
}  // namespace qvx
