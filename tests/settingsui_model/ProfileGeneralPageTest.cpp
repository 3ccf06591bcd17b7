// The General profile page: its checks and their order, the sample-domain flag, the "Analysis
// Settings" sheet and "Clear Cache" on a real analysis database file.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/ForkedLock.h"
#include "ProfilePageFixture.h"
#include "engine/database/AnalysisDatabase.h"
#include "settingsui/model/ProfileAnalysisPages.h"
#include "settingsui/model/ProfileGeneralPage.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using Page = CGeneralProfilePage;
using test::MessageOf;

class ProfileGeneralPageTest : public test::ProfilePageFixture {
 protected:
  // A profile saved as "1.pfl" with its analysis database (and journal) in the cache folder.
  CProfile SavedProfile(bool withDatabase) {
    // Must be set before a page copies the profile in, since the database is looked for under this
    // folder. Its file name follows the profile's: "1.pfl" gives "AnalysisCache/1.db".
    m_program->options.LogCacheDir = m_temp.Str() + "cache/";
    CProfile profile = NewProfile();
    profile.Name = "Shop";
    EXPECT_TRUE(profile.SaveToFile(m_temp.Str() + "1.pfl"));
    if (withDatabase) {
      // A few bytes are enough here, as the tests only ask whether the files exist.
      m_temp.WriteFile("cache/AnalysisCache/1.db", "db");
      m_temp.WriteFile("cache/AnalysisCache/1.db-journal", "j");
    }
    return profile;
  }
  std::string Database() const { return m_temp.Str() + "cache/AnalysisCache/1.db"; }
};

TEST_F(ProfileGeneralPageTest, ChecksTrimmedTextsInOrder) {
  struct Case {
    const char* name;
    const char* domain;
    const char* index;
    const char* message;
    int focus;
  };
  // Each refused case leaves the later fields blank too, so the message shows which check comes
  // first: name, then domain, then index page. Blanks and tabs alone count as empty. The last case
  // is accepted, so its focus value is never compared.
  const Case cases[] = {
      {"  ", "", "", "Please enter profile name", Page::kIdName},
      {"Shop", " \t", "", "Please enter domain name", Page::kIdDomain},
      {"Shop", "www.shop.example", "  ", "Please enter index page name", Page::kIdIndexFile},
      {" Shop ", " http://www.shop.example/ ", "index.html", "", PageRefusal::kNoFocus},
  };
  for (const Case& c : cases) {
    // A new page for each case, so no text is carried over from the one before.
    Page page(m_host);
    page.CopyIn(NewProfile());
    page.Load();
    page.TypeText(Page::kIdName, c.name);
    page.TypeText(Page::kIdDomain, c.domain);
    page.TypeText(Page::kIdIndexFile, c.index);
    const auto refusal = page.Save(false);
    EXPECT_EQ(MessageOf(refusal), c.message) << c.name << "|" << c.domain;
    if (refusal) {
      EXPECT_EQ(refusal->focusId, c.focus);
    }
  }
  Page page(m_host);
  EXPECT_EQ(page.Find(Page::kIdDomainHint)->text, "Example: www.example.com");
}

TEST_F(ProfileGeneralPageTest, SampleDomainFlagFollowsTheSavedDomain) {
  CProfile profile = NewProfile();
  profile.Name = "Demo";
  // Name and index page are filled in because Save would otherwise refuse before the flag could be
  // checked.
  profile.IndexFile = "index.htm";
  profile.Domain = " quorvex-sample.example ";
  Page page(m_host);
  page.CopyIn(profile);
  EXPECT_TRUE(page.sampleDomain);
  page.Load();
  page.TypeText(Page::kIdDomain, "www.shop.example");
  EXPECT_TRUE(page.sampleDomain);  // recomputed on save, not while typing
  // Save returns a refusal, so an empty result means that the page was accepted.
  ASSERT_FALSE(page.Save(false));
  EXPECT_FALSE(page.sampleDomain);
  page.TypeText(Page::kIdDomain, " http://www.quorvex-demo.example/ ");
  ASSERT_FALSE(page.Save(false));
  EXPECT_TRUE(page.sampleDomain);
}

// The handler given to the host plays the user while Click runs the sheet, so it must be set
// before the click. Returning true closes the sheet with OK, false with Cancel.
TEST_F(ProfileGeneralPageTest, CustomizeRunsTheAnalysisSettingsSheet) {
  Page page(m_host);
  CProfile profile = NewProfile();
  profile.CustomAnalysisSettings = true;
  page.CopyIn(profile);
  page.Load();
  // "Exclude all" needs no parameters and disables their edit; "Include specified" needs them.
  m_host.onSheet = [](CSheetModel& sheet) {
    EXPECT_EQ(sheet.Count(), 3u);
    EXPECT_EQ(sheet.Title(2), "Date & Time");
    CPageModel& files = sheet.ShownPage();
    files.ChooseEntry(CFileProfileAnalysisPage::kIdQueryMode, 2);
    EXPECT_TRUE(files.Find(CFileProfileAnalysisPage::kIdParameters)->enabled);
    // Leaving a tab checks it first. The refusal keeps the file page shown, so the next steps can
    // correct it, and ShowTab(2) then succeeds.
    EXPECT_EQ(MessageOf(sheet.ShowTab(1)), "Please enter parameters");
    files.ChooseEntry(CFileProfileAnalysisPage::kIdQueryMode, 3);
    EXPECT_FALSE(files.Find(CFileProfileAnalysisPage::kIdParameters)->enabled);
    EXPECT_EQ(files.Find(CFileProfileAnalysisPage::kIdParametersLabel)->text,
              "Parameters to exclude:");
    EXPECT_FALSE(sheet.ShowTab(2));
    CPageModel& time = sheet.ShownPage();
    EXPECT_EQ(time.HelpTopic(), "profileproperties_general.htm#analysis");
    time.SetCheck(CTimeDateProfileAnalysisPage::kIdZoneCustom, true);
    EXPECT_TRUE(time.Find(CTimeDateProfileAnalysisPage::kIdTimeOffset)->enabled);
    time.TypeText(CTimeDateProfileAnalysisPage::kIdTimeOffset, "24.5");
    EXPECT_EQ(MessageOf(sheet.Finish()), "Enter a number between -24 and 24.");
    // The limits themselves are allowed: -24 is accepted where 24.5 was refused.
    time.TypeText(CTimeDateProfileAnalysisPage::kIdTimeOffset, "-24");
    // The date pattern is checked whichever radio is chosen.
    time.SetCheck(CTimeDateProfileAnalysisPage::kIdFormatSystem, true);
    // Three patterns follow: a blank one counts as missing, "dd.MM.yyyy" is refused as invalid,
    // and "d/m/yy" is accepted when the sheet closes.
    time.TypeText(CTimeDateProfileAnalysisPage::kIdDateFormat, " ");
    EXPECT_EQ(MessageOf(sheet.Finish()), "Please enter date format");
    time.TypeText(CTimeDateProfileAnalysisPage::kIdDateFormat, "dd.MM.yyyy");
    EXPECT_EQ(MessageOf(sheet.Finish()), "Invalid date format");
    time.TypeText(CTimeDateProfileAnalysisPage::kIdDateFormat, "d/m/yy");
    return true;
  };
  page.Click(Page::kIdCustomize);
  const AnalysisSettings& s = page.analysisSettings;
  // The stored number is that of the entry chosen last, 3, not the 2 tried before it.
  EXPECT_EQ(s.iShowFileQueryParameters, 3);
  EXPECT_EQ(s.iTimeZone, 2);
  EXPECT_EQ(s.fTimeOffset, -24);
  EXPECT_EQ(s.iDateFormat, 1);
  // The pattern is stored although the system format is the chosen radio, so it is kept next to
  // that choice.
  EXPECT_EQ(s.stDateFormat, "d/m/yy");

  // Cancel keeps the settings; with the switch off the button does nothing.
  m_host.onSheet = [](CSheetModel& sheet) {
    // Changes the entry to 1 before cancelling, so a page that took over the sheet's values anyway
    // would show 1 instead of 3.
    sheet.ShownPage().ChooseEntry(CFileProfileAnalysisPage::kIdQueryMode, 1);
    return false;
  };
  page.Click(Page::kIdCustomize);
  EXPECT_EQ(page.analysisSettings.iShowFileQueryParameters, 3);
  page.SetCheck(Page::kIdCustomAnalysis, false);
  // Forgets the earlier sheets, so that any event found below comes from the click with the switch
  // off.
  m_host.events.clear();
  page.Click(Page::kIdCustomize);
  EXPECT_TRUE(m_host.events.empty());
}

TEST_F(ProfileGeneralPageTest, ClearCache) {
  {  // Never saved: no cache path, the button is off even with caching on.
    Page page(m_host);
    page.CopyIn(NewProfile());
    page.Load();
    EXPECT_TRUE(page.Find(Page::kIdUseAnalysisCache)->check);
    EXPECT_FALSE(page.Find(Page::kIdClearCache)->enabled);
  }
  {  // Saved, but no database file.
    Page page(m_host);
    page.CopyIn(SavedProfile(false));
    page.Load();
    ASSERT_TRUE(page.Find(Page::kIdClearCache)->enabled);
    // The button needs both a saved profile and the cache switch, and follows the switch at once.
    page.SetCheck(Page::kIdUseAnalysisCache, false);
    EXPECT_FALSE(page.Find(Page::kIdClearCache)->enabled);
    page.SetCheck(Page::kIdUseAnalysisCache, true);
    page.Click(Page::kIdClearCache);
    // The exact list shows that no question is asked when there is nothing to remove.
    EXPECT_EQ(m_host.events, std::vector<std::string>{
                                 "message|Cache|There are no cached analysis results for this "
                                 "profile."});
  }
  Page page(m_host);
  page.CopyIn(SavedProfile(true));
  page.Load();
  // The host records a question with its answer at the end, so the checks below add "yes" or "no"
  // to this text.
  const std::string question =
      "question|Cache|Do you wish to remove cached analysis results for this profile?\n\nNote: if "
      "this profile is published on the web server, profile data on the server will be removed "
      "as well.|";
  {  // Another process analysing into it holds its lock: the file stays.
    // The lock lives only in this block, because the last click needs the database to be free
    // again.
    test::ForkedLock lock(GetDatabaseLockPath(Database()));
    ASSERT_TRUE(lock.Held());
    m_host.events.clear();
    // This answer is used up by the next question; the click after the block finds none left and
    // gets "no".
    m_host.answers = {true};
    page.Click(Page::kIdClearCache);
    EXPECT_EQ(m_host.events, (std::vector<std::string>{question + "yes",
                                                       "message|Cache|Cannot clear cache for this "
                                                       "profile."}));
    EXPECT_TRUE(fs::exists(Database()));
  }
  // No is the default answer.
  m_host.events.clear();
  page.Click(Page::kIdClearCache);
  EXPECT_EQ(m_host.events, std::vector<std::string>{question + "no"});
  EXPECT_TRUE(fs::exists(Database()));
  m_host.events.clear();
  m_host.answers = {true};
  page.Click(Page::kIdClearCache);
  // Only the last event is compared here, the question before it having been checked above.
  EXPECT_EQ(m_host.events.back(),
            "message|Cache|Cached analysis results for this profile removed successfully.");
  EXPECT_FALSE(fs::exists(Database()));
  // Clearing takes the journal and the lock file along with the database, so nothing of the old
  // analysis is left beside a new one.
  EXPECT_FALSE(fs::exists(Database() + "-journal"));
  EXPECT_FALSE(fs::exists(GetDatabaseLockPath(Database())));
}

}  // namespace
}  // namespace qvx
