/*
 * Checks what CProfile decides about hits and visits: acceptance through ignore lists and filters,
 * tracked files, landing pages, conversion goals, and the clearing of filter caches. The fixture
 * loads the packaged rule tables, adds a fake geolocation lookup and two ignore lists to the
 * options, and builds the profile on top of them. Hit makes one unpacked record and Visit a record
 * holding a list of packed hits, and these are passed to the profile's methods. Tests change
 * options and profile fields between calls and expect the next answer to follow, so a loop that
 * alters them must set them again for each case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "FilterTestEnv.h"
#include "foundation/options/IgnoreLists.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"
#include "records/PackedHit.h"
#include "records/StoredRecords.h"
#include "records/VisitRecord.h"

namespace qvx {
namespace {

// A type of 0 makes an include filter and 1 an exclude filter.
CFilter Single(int32_t field, const char* mask, int32_t type = 0, bool enabled = true) {
  CFilter f;
  f.Filter = field;
  f.Mask = mask;
  f.FilterType = type;
  f.Enabled = enabled;
  return f;
}

// A null dotted address is stored as 0, which leaves the host text as the only thing the host list
// can match.
std::unique_ptr<HitRecord> Hit(const char* host, const char* dotted, const char* file,
                               const char* referrer = "") {
  auto hit = std::make_unique<HitRecord>();
  hit->Clear();
  SetField(hit->clientHost, host);
  hit->clientAddress = dotted != nullptr ? ParseIPv4(dotted, false) : 0;
  SetField(hit->uriStem, file);
  SetField(hit->referrer, referrer);
  SetField(hit->method, "GET");
  hit->status = 200;
  hit->fileKind = 1;
  return hit;
}

class ProfileAcceptanceTest : public test::PackagedOptionsTest {
 protected:
  // The base SetUp must run first because it creates m_options and fills its rule tables. The
  // entries must be in place before the two Build calls, which work from the same lists object.
  void SetUp() override {
    PackagedOptionsTest::SetUp();
    m_options->geoIPLookup = &m_geo;
    IgnoreLists& lists = m_options->ignoreLists;
    lists.hostEntries = {"10.9.8.7", "*.crawler.example", "*.scan.example"};
    lists.referrerEntries = {"http://spam.example/*", "http://exact.example/page"};
    BuildHostIgnoreList(lists);
    BuildReferrerIgnoreList(lists);
    m_options->UseHostIgnoreList = true;
    m_options->UseReferrerIgnoreList = true;
    // The profile is built on the fixture's own options object, so switches flipped later through
    // m_options affect its answers.
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
  }

  // The hit's answer, checked to be the same for its packed copy.
  bool Accepted(const HitRecord& hit) {
    const bool answer = m_profile->IsHitAccepted(hit);
    PackedHitPtr packed = PackHitRecord(hit);
    EXPECT_EQ(m_profile->IsPackedHitAccepted(*packed), answer) << hit.uriStem;
    return answer;
  }

  // The options keep a raw pointer to this object. Declaring it before m_profile means the profile
  // is destroyed first.
  test::FakeGeo m_geo;
  std::unique_ptr<CProfile> m_profile;
};

TEST_F(ProfileAcceptanceTest, IgnoreListsAndHitFilters) {
  struct Case {
    const char* what;
    std::vector<CFilter> filters;
    std::function<std::unique_ptr<HitRecord>()> hit;
    bool accepted;
    std::function<void(COptions&)> tune = nullptr;
  };
  auto plain = [] { return Hit("www.example.com", "1.2.3.4", "/a.htm"); };
  // The returned lambda captures by value because host and dotted are parameters of the outer
  // call, which has ended by the time the case runs.
  auto ofHost = [](const char* host, const char* dotted) {
    return [=] { return Hit(host, dotted, "/a.htm"); };
  };
  // Host "h" with no address matches no host entry, so the result depends on the referrer alone.
  auto ofReferrer = [](const char* referrer) {
    return [=] { return Hit("h", nullptr, "/a.htm", referrer); };
  };
  const std::vector<Case> cases = {
      {"nothing ignores, no filters", {}, plain, true},
      {"host entry through the numeric address",
       {},
       ofHost("resolved.example.net", "10.9.8.7"),
       false},
      {"anonymised host not retried", {}, ofHost("10.9.8.x", "10.9.8.7"), true},
      {"host mask, letter case ignored", {}, ofHost("Bot1.CRAWLER.example", nullptr), false},
      {"host list switched off",
       {},
       ofHost("10.9.8.7", "10.9.8.7"),
       true,
       [](COptions& o) { o.UseHostIgnoreList = false; }},
      {"referrer prefix", {}, ofReferrer("http://spam.example/any/thing"), false},
      {"referrer exact", {}, ofReferrer("http://exact.example/page"), false},
      {"exact entry does not prefix", {}, ofReferrer("http://exact.example/page2"), true},
      {"referrer cut before the test",
       {},
       ofReferrer("http://exact.example/page?x=1"),
       false,
       [](COptions& o) { o.TruncateReferrerAfterQuestion = true; }},
      {"referrer not cut", {}, ofReferrer("http://exact.example/page?x=1"), true},
      {"referrer list switched off",
       {},
       ofReferrer("http://spam.example/"),
       true,
       [](COptions& o) { o.UseReferrerIgnoreList = false; }},
      {"only an exclude filter, not matching", {Single(kFilterFile, "*.gif", 1)}, plain, true},
      {"only an exclude filter, matching", {Single(kFilterFile, "*.htm", 1)}, plain, false},
      {"second include matches",
       {Single(kFilterFile, "*.gif"), Single(kFilterHost, "www.*")},
       plain,
       true},
      {"no include matches",
       {Single(kFilterFile, "*.gif"), Single(kFilterHost, "x")},
       plain,
       false},
      {"visitor-level include leaves hits alone",
       {Single(kFilterVisitorFile, "*.gif")},
       plain,
       true},
      {"disabled include does not reject", {Single(kFilterFile, "*.gif", 0, false)}, plain, true},
      {"exclude after a matching include",
       {Single(kFilterFile, "*.htm"), Single(kFilterHost, "www.*", 1)},
       plain,
       false},
      {"ignored hit with a matching include",
       {Single(kFilterFile, "*.htm")},
       ofHost("10.9.8.7", "10.9.8.7"),
       false},
  };
  for (const Case& c : cases) {
    // The switches are put back before each case, so a change made by one tune function cannot
    // leak into the next.
    m_options->UseHostIgnoreList = m_options->UseReferrerIgnoreList = true;
    m_options->TruncateReferrerAfterQuestion = false;
    if (c.tune) c.tune(*m_options);
    m_profile->filters = c.filters;
    EXPECT_EQ(Accepted(*c.hit()), c.accepted) << c.what;
  }
}

// A visit of packed hits: (path, query, kind, status).
std::unique_ptr<VisitRecord> Visit(
    const std::vector<std::tuple<const char*, const char*, int32_t>>& hits,
    const char* referrer = "", bool spider = false) {
  auto visit = std::make_unique<VisitRecord>();
  bool first = true;
  // An empty list gives a visit without hits, which the landing-page and goal tests use as an edge
  // case.
  for (const auto& [path, query, kind] : hits) {
    PackedHitValues values;
    values.path = path;
    values.query = query;
    values.fileKind = kind;
    values.status = 200;
    // The flag is true for the first hit only, which is how the append call is told that the visit
    // begins here.
    AppendPackedHit(PackHitValues(values), *visit, first);
    first = false;
  }
  // The referrer text is copied into the visit's own chunks, so it lives as long as the visit and
  // does not depend on the argument.
  visit->visitReferrer = CopyTextInto(referrer, visit->hitList.chunks);
  visit->spiderVisit = spider;
  return visit;
}

TEST_F(ProfileAcceptanceTest, VisitFiltersAndTheSpiderRule) {
  auto visit = Visit({{"/a.htm", "", 1}, {"/b.gif", "", 3}});
  auto bot = Visit({{"/a.htm", "", 1}}, "", true);
  // The gif is the second hit, so a visitor-level file filter may match on a hit other than the
  // entry page. The "*.zip" include would reject the visit if it counted here.
  m_profile->filters = {Single(kFilterVisitorFile, "*.gif"), Single(kFilterFile, "*.zip")};
  EXPECT_TRUE(m_profile->IsVisitAccepted(*visit));  // the hit-level include takes no part
  m_profile->filters = {Single(kFilterVisitorFile, "*.zip")};
  EXPECT_FALSE(m_profile->IsVisitAccepted(*visit));
  // An exclude that does not match, with no include beside it, lets the visit through: the entry
  // page is /a.htm.
  m_profile->filters = {Single(kFilterVisitorEntryPage, "*.zip", 1)};
  EXPECT_TRUE(m_profile->IsVisitAccepted(*visit));
  // Without filters even a spider visit is accepted, since the spider rule acts only through
  // visitor-level filters.
  m_profile->filters.clear();
  EXPECT_TRUE(m_profile->IsVisitAccepted(*bot));

  // A spider visit fails every visitor-level filter: an include rejects it, an exclude spares it.
  struct Case {
    int32_t filterType;
    bool custom;
    int32_t mode;
    bool option;
    bool accepted;
  };
  // The mode counts only when custom settings are on: 1 treats spiders as visitors, 2 does not,
  // and 0 falls back to the program option. So {0, true, 2, true} rejects although the option is
  // on, while {0, false, 1, false} ignores the mode and follows the option. Once spiders count as
  // visitors the filter matches normally, and the exclude in {1, false, 0, true} rejects.
  const Case cases[] = {{0, false, 0, false, false}, {1, false, 0, false, true},
                        {0, false, 0, true, true},   {1, false, 0, true, false},
                        {0, true, 1, false, true},   {0, true, 2, true, false},
                        {0, true, 0, true, true},    {0, false, 1, false, false}};
  for (const Case& c : cases) {
    // The mask "*" matches whatever file the visit holds, so the result turns on the spider rule
    // alone.
    m_profile->filters = {Single(kFilterVisitorFile, "*", c.filterType)};
    m_profile->CustomAnalysisSettings = c.custom;
    m_profile->analysisSettings.iCountSpidersAsVisitors = c.mode;
    m_options->CountSpidersAsVisitors = c.option;
    EXPECT_EQ(m_profile->IsVisitAccepted(*bot), c.accepted)
        << c.filterType << c.custom << c.mode << c.option;
  }
}

TEST_F(ProfileAcceptanceTest, TrackedFilesAndTrackingImage) {
  m_profile->IndexFile = "index.htm";
  // The first value is the enabled flag. An entry without a leading slash stands for a file in the
  // root, so about.htm matches /about.htm but not /x/about.htm.
  m_profile->trackedFiles = {{true, "about.htm"}, {true, "/docs/index.htm"}, {false, "*.zip"}};
  struct Case {
    const char* file;
    bool tracked;
  };
  // "/docs/" is completed with the index file to /docs/index.htm and matches, while "/docs" has no
  // trailing slash and is left as it is. Letter case matters, and the disabled "*.zip" entry
  // matches nothing.
  const Case cases[] = {{"/about.htm", true}, {"/x/about.htm", false}, {"/docs/", true},
                        {"/docs", false},     {"/a.zip", false},       {"", false},
                        {"/About.htm", false}};
  for (const Case& c : cases) EXPECT_EQ(m_profile->IsTrackedFile(c.file), c.tracked) << c.file;
  m_profile->trackedFiles.clear();
  EXPECT_FALSE(m_profile->IsTrackedFile("/about.htm"));
  EXPECT_FALSE(m_profile->IsTrackedFile(std::string(5000, '/')));

  m_profile->trackingImage = "/qvx_tracker.gif";
  EXPECT_FALSE(m_profile->IsTrackingImage("/qvx_tracker.gif"));  // tracking code off
  m_profile->UseTrackingCode = true;
  // The query or fragment is cut off before the end of the path is compared with the image name,
  // so the image may sit in any folder.
  EXPECT_TRUE(m_profile->IsTrackingImage("/img/qvx_tracker.gif?v=1"));
  EXPECT_TRUE(m_profile->IsTrackingImage("/qvx_tracker.gif#x"));
  // The image name must end the path; text after it that is neither query nor fragment breaks the
  // match.
  EXPECT_FALSE(m_profile->IsTrackingImage("/qvx_tracker.gif.bak"));
  EXPECT_FALSE(m_profile->IsTrackingImage("tracker.gif"));
  EXPECT_FALSE(m_profile->IsTrackingImage("/QVX_tracker.gif"));
  m_profile->trackingImage.clear();
  EXPECT_FALSE(m_profile->IsTrackingImage("/a.htm"));  // an empty path names no file
}

TEST_F(ProfileAcceptanceTest, LandingPageEntries) {
  // The answers are graded: 0 when the search engine does not match, 1 when the engine matches but
  // the entry page does not, and 2 when both match.
  CLandingPage page;
  page.FileName = "/offer*.htm";
  page.QueryParameterName = "src";
  page.QueryParameterValue = "ad*";
  page.SearchEngine = "Google";
  struct Case {
    const char* what;
    std::function<void(CLandingPage&)> change;
    const char* file;
    const char* query;
    const char* engine;
    int32_t expected;
  };
  auto same = [](CLandingPage&) {};
  // File and parameter must both match when both are set, and an empty one is left out of the
  // test. The first case passes a file that still carries its query, which must be cut before
  // "/offer*.htm" can match it.
  const std::vector<Case> cases = {
      {"file and parameter", same, "/offer1.htm?src=ad7", "src=ad7", "Google", 2},
      {"engine letter case", same, "/offer1.htm", "src=ad7", "GOOGLE", 2},
      {"parameter fails", same, "/offer1.htm", "src=mail", "Google", 1},
      {"file fails", same, "/other.htm", "src=ad7", "Google", 1},
      {"no engine", same, "/offer1.htm", "src=ad7", "", 0},
      {"other engine", same, "/offer1.htm", "src=ad7", "Bing", 0},
      {"parameter alone", [](CLandingPage& p) { p.FileName.clear(); }, "/x", "src=ad", "Google", 2},
      {"parameter alone fails", [](CLandingPage& p) { p.FileName.clear(); }, "/x", "q=1", "Google",
       1},
      {"empty value: any value", [](CLandingPage& p) { p.QueryParameterValue.clear(); },
       "/offer.htm", "src=mail", "Google", 2},
      {"file alone", [](CLandingPage& p) { p.QueryParameterName.clear(); }, "/offer2.htm", "",
       "Google", 2},
      {"parameter case flag",
       [](CLandingPage& p) {
         p.QueryParameterCaseSensitive = true;
         p.QueryParameterValue = "AD";
       },
       "/offer.htm", "src=ad", "Google", 1},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so an emptied field does not carry over to the next one.
    CLandingPage p = page;
    c.change(p);
    EXPECT_EQ(p.MatchVisitEntry(c.file, c.query, c.engine, *m_profile), c.expected) << c.what;
  }

  // The profile tries its enabled pages on the visit's first page.
  auto visit = Visit({{"/logo.gif", "", 3}, {"/offer.htm", "src=ad1", 1}});
  EXPECT_EQ(m_profile->MatchLandingPages(*visit, "Google"), 0);  // no landing pages
  m_profile->landingPages = {page};
  EXPECT_EQ(m_profile->MatchLandingPages(*visit, "Google"), 0);  // PaidSearchAndGoals off
  m_profile->PaidSearchAndGoals = true;
  // The first hit is an image of kind 3, so an answer of 2 shows that it was passed over in favour
  // of /offer.htm.
  EXPECT_EQ(m_profile->MatchLandingPages(*visit, "Google"), 2);
  EXPECT_EQ(m_profile->MatchLandingPages(*visit, "Bing"), 0);
  CLandingPage other = page;
  other.FileName = "/nothing.htm";
  m_profile->landingPages = {other};
  EXPECT_EQ(m_profile->MatchLandingPages(*visit, "Google"), 1);
  // The first page alone gives 1, yet the result is 2: the search goes on past an engine-only
  // match and the best answer wins.
  m_profile->landingPages = {other, page};
  EXPECT_EQ(m_profile->MatchLandingPages(*visit, "Google"), 2);
  // With the second page disabled only the engine-only match of the first remains, so the answer
  // drops back to 1.
  m_profile->landingPages[1].Enabled = false;
  EXPECT_EQ(m_profile->MatchLandingPages(*visit, "Google"), 1);
  auto images = Visit({{"/offer.gif", "src=ad1", 3}});
  other.FileName = "/offer.gif";
  m_profile->landingPages = {other};
  EXPECT_EQ(m_profile->MatchLandingPages(*images, "Google"), 2);  // no page: the first hit
  auto empty = Visit({});
  // A visit without hits has no entry to test, but the engine still matches, hence 1 and not 0.
  EXPECT_EQ(m_profile->MatchLandingPages(*empty, "Google"), 1);
}

TEST_F(ProfileAcceptanceTest, ConversionGoals) {
  // This mask has no leading slash and still matches the path /thanks.htm.
  CConversionGoal buy;
  buy.Name = "Purchase";
  buy.FileMask = "thanks.htm";
  CConversionGoal signup;
  signup.Name = "Signup";
  signup.FileMask = "/join.php?plan=*";
  // With the query included, the mask is compared with path and query joined by a question mark:
  // /join.php and plan=pro give /join.php?plan=pro.
  signup.IncludeQuery = true;
  m_profile->conversionGoals = {buy, signup};
  auto visit = Visit({{"/a.htm", "", 1}, {"/join.php", "plan=pro", 1}});
  auto buyer = Visit({{"/thanks.htm", "", 1}});
  auto none = Visit({});
  std::vector<StoredHitRecord> stored(1);
  stored[0].path = "/join.php";
  stored[0].query = "plan=pro";
  stored[0].fileKind = 1;
  struct Case {
    // The case holds a reference, so the visits created above must stay alive while the table is
    // used.
    const VisitRecord& visit;
    const char* name;
    bool reached;
  };
  // An empty name asks whether any enabled goal was reached; otherwise only the goal of that name
  // counts, with letter case ignored.
  const Case cases[] = {{*visit, "", true},          {*visit, "SIGNUP", true},
                        {*visit, "Purchase", false}, {*buyer, "purchase", true},
                        {*buyer, "Signup", false},   {*none, "", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(m_profile->IsGoalReached(c.visit, c.name), c.reached) << c.name;
  }
  EXPECT_TRUE(m_profile->IsGoalReachedStored(stored, "signup"));
  EXPECT_FALSE(m_profile->IsGoalReachedStored(stored, "Purchase"));
  EXPECT_FALSE(m_profile->IsGoalReachedStored({}, ""));
  // Purchase is still enabled but was not reached, so with Signup off the empty name finds nothing
  // in either form of the visit.
  m_profile->conversionGoals[1].Enabled = false;
  EXPECT_FALSE(m_profile->IsGoalReached(*visit, ""));
  EXPECT_FALSE(m_profile->IsGoalReachedStored(stored, ""));
}

TEST_F(ProfileAcceptanceTest, ResetClearsEveryFilterCache) {
  m_geo.places[ParseIPv4("1.2.3.4", false)] = {"DE", "", "", ""};
  CFilter group;
  group.FilterCriteria = kFilterHitGroup;
  group.Criteria = {Single(kFilterCountry, "DE")};
  // Both filters would match this hit on the same field, and the plain one stands first so that it
  // settles the answer.
  m_profile->filters = {Single(kFilterCountry, "DE"), group};
  auto hit = Hit("h", "1.2.3.4", "/a.htm");
  // The profile is called directly and not through Accepted, which would evaluate the filters a
  // second time for the packed copy and blur the lookup count.
  EXPECT_TRUE(m_profile->IsHitAccepted(*hit));
  EXPECT_EQ(m_profile->filters[0].cachedCountry, "DE");
  EXPECT_EQ(m_geo.lookups, 1);  // the group is not evaluated once an include matched
  m_profile->ResetFilterCaches();
  EXPECT_TRUE(m_profile->filters[0].cachedCountry.empty());
  // Address 0 is the cleared state of the cache, matching the empty country beside it.
  EXPECT_EQ(m_profile->filters[0].cachedAddress, 0u);
  EXPECT_TRUE(m_profile->IsHitAccepted(*hit));
  // The hit and its address are unchanged, so the second lookup happens because the reset emptied
  // the cache.
  EXPECT_EQ(m_geo.lookups, 2);
}

}  // namespace
}  // namespace qvx
