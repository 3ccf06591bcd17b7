// The Profile Properties sheet's copy of a profile and what is taken back from it: the domain's
// cleaning, the sample site's overlay, the program's defaults the pages start from.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../common/OptionsFixture.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/settings/ProfileProperties.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

// Checks how a profile is copied for editing in the property pages and how the edited copy is
// written back. The fixture tests build a CProfile from the program's options and pass it to
// MakeProfilePageCopy. They then either inspect the copy or change it and hand it to
// TakeBackProfilePageCopy, which updates the original profile. Domain cleaning is checked first on
// its own, because the sample-site rule later depends on its result.
constexpr char kPages[] = "C27F4A14-1588-48A2-A8C5-402D714BDB63";

TEST(ProfileProperties, DomainIsCleaned) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"http://www.shop.example/", "www.shop.example"},
      {"  http://www.shop.example///  ", "www.shop.example"},
      {"http:// shop.example /", "shop.example"},
      {"http://http://shop.example", "shop.example"},
      {"shop.example/blog//", "shop.example/blog"},
      {"   ", ""},
      {"http://", ""},
      {"///", ""},
      {"https://secure.example/", "https://secure.example"},
      {"HTTP://upper.example", "HTTP://upper.example"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanProfileDomain(c.typed), c.stored) << c.typed;
}

class ProfilePropertiesTest : public test::OptionsFixture {
 protected:
  // The base set-up must come first because the program options are built on Prog(). A failed
  // ASSERT here ends the test before its body runs, so no test works with missing table
  // definitions.
  void SetUp() override {
    OptionsFixture::SetUp();
    m_program = std::make_unique<CProgramOptions>(Prog());
    m_program->LoadAll();
    ASSERT_TRUE(LoadBuiltinTableDefinitions(m_program->tableDefinitions.tables, nullptr));
    m_program->reportContents.SetDefaults();
  }
  // Call it after SetUp, and after changing program options the new profile is meant to see.
  CProfile NewProfile() const { return CProfile(m_program->options, &m_program->tableDefinitions); }

  std::unique_ptr<CProgramOptions> m_program;
};

// Three destinations that all ask for the site overlay, the main one listing the other two.
void AskOverlayEverywhere(CProfile& edited) {
  edited.mainReportDest.Dest = CReportDest::kSeveral;
  edited.mainReportDest.CreateSiteOverlay = true;
  edited.reportDests.assign(2, CReportDest());
  for (CReportDest& dest : edited.reportDests) dest.CreateSiteOverlay = true;
}

TEST_F(ProfilePropertiesTest, SampleDomainSwitchesTheOverlayOffInEveryDestination) {
  struct Case {
    const char* domain;
    bool overlayKept;
  };
  const Case cases[] = {
      {"http://www.quorvex-sample.example/", false},
      {" quorvex-demo.example// ", false},
      {"www.shop.example", true},
      {"https://quorvex-sample.example", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    CProfile profile = NewProfile();
    CProfile edited = MakeProfilePageCopy(profile, *m_program);
    edited.Domain = c.domain;
    AskOverlayEverywhere(edited);
    TakeBackProfilePageCopy(edited, profile);
    EXPECT_EQ(profile.mainReportDest.CreateSiteOverlay, c.overlayKept);
    // Stops here on a wrong size, since the loop below would pass without checking anything if the
    // list were empty.
    ASSERT_EQ(profile.reportDests.size(), 2u);
    for (const CReportDest& dest : profile.reportDests) {
      EXPECT_EQ(dest.CreateSiteOverlay, c.overlayKept);
    }
  }
}

TEST_F(ProfilePropertiesTest, PagesStartFromTheProgramsDefaults) {
  COptions& options = m_program->options;
  options.ReportEmailSubject = "Program subject";
  options.ReportEmailBody = "Program body";
  options.ReportEmailArchiveName = "program";
  m_program->dashboardItems.items = {kPages};
  // The program hides the table and the profile shows it, so the result tells which of the two was
  // used.
  m_program->reportContents.SetItemShown(kPages, "Table", false);

  CProfile profile = NewProfile();
  profile.CustomReportContents = false;
  profile.reportContents.SetItemShown(kPages, "Table", true);
  profile.mainReportDest.Dest = CReportDest::kEmail;
  // Without custom mail contents, the old subject and archive flag set below must give way to the
  // program's values.
  profile.mainReportDest.CustomMailContents = false;
  profile.mainReportDest.EmailSubject = "old";
  profile.mainReportDest.EmailDoNotSendArchive = true;
  // A list left over from an earlier several-sources choice is not shown to the pages.
  profile.logSources.assign(1, CLogSource());
  profile.LoadBalancedLogs = true;

  // The call also writes to the profile it is given, not just to the copy it returns.
  const CProfile edited = MakeProfilePageCopy(profile, *m_program);
  // Taken over before the sheet opens, so a cancelled sheet keeps it too.
  EXPECT_FALSE(profile.reportContents.IsItemShown(kPages, "Table"));
  EXPECT_FALSE(edited.reportContents.IsItemShown(kPages, "Table"));
  EXPECT_EQ(edited.mainReportDest.EmailSubject, "Program subject");
  EXPECT_EQ(edited.mainReportDest.EmailBody, "Program body");
  EXPECT_EQ(edited.mainReportDest.EmailArchiveName, "program");
  EXPECT_FALSE(edited.mainReportDest.EmailDoNotSendArchive);
  EXPECT_EQ(edited.mainReportDest.dashboard.items, m_program->dashboardItems.items);
  EXPECT_TRUE(edited.logSources.empty());
  EXPECT_FALSE(edited.LoadBalancedLogs);

  // The profile's own contents are left alone.
  CProfile custom = NewProfile();
  // With both custom flags set, neither the program's report contents nor its mail texts replace
  // the profile's own.
  custom.CustomReportContents = true;
  custom.reportContents.SetItemShown(kPages, "Table", true);
  custom.mainReportDest.CustomMailContents = true;
  custom.mainReportDest.EmailSubject = "Own subject";
  const CProfile customEdited = MakeProfilePageCopy(custom, *m_program);
  EXPECT_TRUE(custom.reportContents.IsItemShown(kPages, "Table"));
  EXPECT_EQ(customEdited.mainReportDest.EmailSubject, "Own subject");
}

TEST_F(ProfilePropertiesTest, ValuesComeBackTrimmedAndNormalised) {
  CProfile profile = NewProfile();
  CProfile edited = MakeProfilePageCopy(profile, *m_program);
  edited.Name = "  Shop  ";
  edited.IndexFile = " index.php ";
  // With kSeveral as the main source, the list and the load-balancing flag must both come back,
  // unlike the leftover list in the test above.
  edited.mainLogSource.Source = CLogSource::kSeveral;
  edited.logSources.assign(2, CLogSource());
  edited.LoadBalancedLogs = true;
  // A folder destination keeps its path, trimmed of blanks but not of its final slash. The mail
  // address belongs to another kind of destination and comes back empty.
  edited.mainReportDest.Dest = CReportDest::kFolder;
  edited.mainReportDest.DirPath = "  /srv/reports/  ";
  edited.mainReportDest.EmailTo = "left@over.example";
  edited.TimeRangeType = 1;
  edited.filters.assign(1, CFilter());
  edited.ShowReport = false;

  TakeBackProfilePageCopy(edited, profile);
  EXPECT_EQ(profile.Name, "Shop");
  EXPECT_EQ(profile.IndexFile, "index.php");
  EXPECT_EQ(profile.logSources.size(), 2u);
  EXPECT_TRUE(profile.LoadBalancedLogs);
  EXPECT_EQ(profile.mainReportDest.DirPath, "/srv/reports/");
  EXPECT_EQ(profile.mainReportDest.EmailTo, "");
  EXPECT_EQ(profile.TimeRangeType, 1);
  EXPECT_EQ(profile.filters.size(), 1u);
  EXPECT_FALSE(profile.ShowReport);
}

}  // namespace
}  // namespace qvx
