/*
 * Checks filter masks, from the helpers that compare one text with one mask up to whole hits and
 * visits matched by CFilter. The larger tests are tables whose label is printed when a case fails.
 * Hit cases start from a common base record, change it and run the same filter over its parsed,
 * packed and stored forms; visit cases do so for a live visit and its stored copy. FilterEnv
 * supplies the context with places, search engines and profile settings, which the cases of one
 * test share.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FilterTestEnv.h"
#include "foundation/text/TextUtils.h"
#include "profile/filters/Filter.h"
#include "profile/filters/FilterMasks.h"
#include "records/HitRecord.h"
#include "records/PackedHit.h"
#include "records/StoredRecords.h"
#include "records/VisitRecord.h"

namespace qvx {
namespace {

// The OS and browser cases rest on this text: it must be named linux and Firefox, and Firefox 120
// when the version is included.
constexpr char kFirefox[] =
    "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0";
// The spider cases expect the name Googlebot for this agent. With the spider flag set, its OS
// matches * but not Win*, and its browser counts as empty.
constexpr char kGooglebot[] =
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
// Named "iOS%VersionSep%17" by the packaged rules: a system name with a version.
constexpr char kIPhone[] =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.4 Mobile/15E148 Safari/604.1";

TEST(FilterMasks, MaskLanguage) {
  test::FakeProfile profile;
  // The one file behind %TrackedFiles%: /buy.htm matches the macro, while /a.htm does not match
  // even the lone percent sign that stands for it.
  profile.tracked = {"/buy.htm"};
  // Wrapping the call in a function lets one table hold helpers with different parameters.
  struct Case {
    const char* what;
    std::function<bool()> test;
    bool expected;
  };
  // A long run of stars is costly for a matcher that backtracks at each of them, so this case also
  // guards against a test that practically never ends.
  const std::string longMask(20000, '*');
  // Lists split at blanks, and quotes hold an item together: Paris New York unquoted is three
  // items, none equal to New York. After the mask, MatchFileMask takes the case flag, the
  // include-query flag, the query and the file kind, where 1 answers %PageFiles%, 2 answers %Down
  // and 3 is an image. Number ranges include both ends, so 500-1000 holds 500 and 1000 but not
  // 1001, and a bound too large for 64 bits is clamped, so that 99999999999999999999999- still
  // holds INT64_MAX.
  const std::vector<Case> cases = {
      // Quoted lists.
      {"quoted item holds a blank",
       [] { return MatchQuotedMaskList("Paris \"New York\"", "New York", false); }, true},
      {"the same words unquoted do not",
       [] { return MatchQuotedMaskList("Paris New York", "New York", false); }, false},
      {"empty quoted item matches empty", [] { return MatchQuotedMaskList("a \"\"", "", false); },
       true},
      {"unclosed quote runs to the end",
       [] { return MatchQuotedMaskList("\"new y*", "New York", false); }, true},
      {"lone quote is an empty item", [] { return MatchQuotedMaskList("\"", "x", false); }, false},
      {"quote inside an item is literal", [] { return MatchQuotedMaskList("a\"b", "a\"b", true); },
       true},
      {"case flag honoured", [] { return MatchQuotedMaskList("paris", "Paris", true); }, false},
      // File lists and the file test.
      {"item without slash skips the root",
       [&] { return MatchFileMask("/index.htm", &profile, "index.htm", false, false, "", 1); },
       true},
      {"item with slash from the root",
       [&] { return MatchFileMask("/index.htm", &profile, "/index.htm", false, false, "", 1); },
       true},
      {"star item over folders",
       [&] { return MatchFileMask("/a/b.htm", &profile, "*.htm", false, false, "", 1); }, true},
      {"bare name does not reach into folders",
       [&] { return MatchFileMask("/a/b.htm", &profile, "b.htm", false, false, "", 1); }, false},
      {"folder matches its index file",
       [&] { return MatchFileMask("/dir/", &profile, "/dir/index.htm", false, false, "", 1); },
       true},
      {"query joined with include query",
       [&] { return MatchFileMask("/a.php", &profile, "/a.php?id=5", false, true, "id=5", 1); },
       true},
      {"query ignored without include query",
       [&] { return MatchFileMask("/a.php", &profile, "/a.php?id=5", false, false, "id=5", 1); },
       false},
      {"page macro on a page",
       [&] { return MatchFileMask("/a.htm", &profile, "%PageFiles%", false, false, "", 1); }, true},
      {"page macro on an image",
       [&] { return MatchFileMask("/a.gif", &profile, "%pagefiles%", false, false, "", 3); },
       false},
      {"beginning of a macro name counts",
       [&] { return MatchFileMask("/a.zip", &profile, "%Down", false, false, "", 2); }, true},
      {"kind macro without a kind is a mask",
       [&] {
         // With an unknown kind the macro is not expanded; its text is compared with the path like
         // any other mask, so a page that matches under kind 1 fails here.
         return MatchFileMask("/a.htm", &profile, "%PageFiles%", false, false, "",
                              kFileKindUnknown);
       },
       false},
      {"tracked-files macro",
       [&] { return MatchFileMask("/buy.htm", &profile, "%TrackedFiles%", false, false, "", 1); },
       true},
      {"tracking-image macro",
       [&] {
         // The macro is the second item behind x, so macros have to be recognised item by item and
         // not just when they are the whole mask.
         return MatchFileMask("/img/qvx_tracker.gif", &profile, "x %TrackingImage%", false, false,
                              "", 3);
       },
       true},
      {"lone percent asks the tracked files",
       [&] { return MatchFileMask("/a.htm", &profile, "%", false, false, "", 1); }, false},
      {"file test case flag",
       [&] { return MatchFileMask("/A.htm", &profile, "a.htm", true, false, "", 1); }, false},
      {"no profile: macros never match",
       [] { return MatchFileMask("/buy.htm", nullptr, "%TrackedFiles%", false, false, "", 1); },
       false},
      {"long mask and text",
       [&] {
         // With the query included, the tested text is the path, a question mark and the query:
         // 5000 + 1 + 5000 = 10001 characters.
         return MatchFileMask(std::string(5000, 'a'), &profile, longMask, false, true,
                              std::string(5000, 'b'), 1);
       },
       true},
      // Query parameters.
      {"name alone matches the bare name", [] { return MatchQueryParamMask("id", "id", false); },
       true},
      {"name alone matches an empty value",
       [] { return MatchQueryParamMask("id", "x=1&id=", false); }, true},
      {"name alone does not match a value", [] { return MatchQueryParamMask("id", "id=5", false); },
       false},
      {"id=* over id=5", [] { return MatchQueryParamMask("id=*", "id=5", false); }, true},
      {"id=* over bare id", [] { return MatchQueryParamMask("id=*", "id", false); }, true},
      {"id=* over x=1&id=", [] { return MatchQueryParamMask("id=*", "x=1&id=", false); }, true},
      {"question mark separates too; blanks trimmed",
       [] { return MatchQueryParamMask("id=5", "a=1? id = 5 ", false); }, true},
      {"empty query never matches", [] { return MatchQueryParamMask("*", "", false); }, false},
      {"empty names are skipped", [] { return MatchQueryParamMask("*=5", "&=5", false); }, false},
      {"case flag on the value", [] { return MatchQueryParamMask("q=ABC", "q=abc", true); }, false},
      // Pair masks.
      {"engine alone", [] { return MatchPairMask("Google;", "Google", "anything"); }, true},
      {"phrase alone", [] { return MatchPairMask(" ; log*", "Bing", "log analyzer"); }, true},
      {"both, case ignored",
       [] { return MatchPairMask("google ; LOG ANALYZER", "Google", "log analyzer"); }, true},
      {"other engine", [] { return MatchPairMask("Google;log*", "Bing", "log analyzer"); }, false},
      {"no semicolon: engine only", [] { return MatchPairMask("Goo*", "Google", "x"); }, true},
      {"empty mask: empty phrase only", [] { return MatchPairMask("", "Google", ""); }, true},
      // Empty-aware values.
      {"%Empty% matches empty", [] { return MatchMaskOrEmpty("", "%empty%"); }, true},
      {"%Empty% does not match text", [] { return MatchMaskOrEmpty("x", "%Empty%"); }, false},
      {"star matches empty", [] { return MatchMaskOrEmpty("", "*"); }, true},
      {"value is one mask, not a list", [] { return MatchMaskOrEmpty("a", "a b"); }, false},
      // Number ranges.
      {"-500 holds 0", [] { return MatchNumberRange("-500", 0); }, true},
      {"-500 holds 500", [] { return MatchNumberRange("-500", 500); }, true},
      {"-500 not 501", [] { return MatchNumberRange("-500", 501); }, false},
      {"500- holds 500", [] { return MatchNumberRange("500-", 500); }, true},
      {"500- holds the largest", [] { return MatchNumberRange("500- ", INT64_MAX); }, true},
      {"500- not 499", [] { return MatchNumberRange("500-", 499); }, false},
      {"500-1000 both ends",
       [] { return MatchNumberRange("500-1000", 500) && MatchNumberRange("500-1000", 1000); },
       true},
      {"500-1000 not 1001", [] { return MatchNumberRange("500-1000", 1001); }, false},
      {"500 exactly", [] { return MatchNumberRange(" 500", 500) && !MatchNumberRange("500", 501); },
       true},
      {"abc is 0", [] { return MatchNumberRange("abc", 0) && !MatchNumberRange("abc", 1); }, true},
      {"lone dash is 0 to the largest", [] { return MatchNumberRange("-", 7); }, true},
      {"huge bounds saturate",
       [] { return MatchNumberRange("99999999999999999999999-", INT64_MAX); }, true},
      {"most negative bound", [] { return MatchNumberRange("-99999999999999999999999", -5); },
       true},
      // Substring test.
      {"value inside the mask", [] { return MaskContainsValue("US UK", "UK"); }, true},
      {"empty value never", [] { return MaskContainsValue("US UK", ""); }, false},
  };
  // EXPECT_EQ lets the loop go on after a failure, so one broken rule does not hide the others.
  for (const Case& c : cases) EXPECT_EQ(c.test(), c.expected) << c.what;
}

// A hit as the reader and classifier leave it, changed per case.
std::unique_ptr<HitRecord> BaseHit() {
  auto hit = std::make_unique<HitRecord>();
  hit->Clear();
  hit->time = 13 * 3600 + 5;  // Thursday 1970-01-01 13:00:05
  SetField(hit->clientHost, "www.example.com");
  // Name and address belong to the same client. A host mask may match either, as *.EXAMPLE.com and
  // 1.2.3.* do, and the address also selects the place registered in the test environment.
  hit->clientAddress = ParseIPv4("1.2.3.4", false);
  SetField(hit->uriStem, "/docs/index.htm");
  SetField(hit->query, "id=5&lang=en");
  SetField(hit->referrer, "http://ref.example.net/page?x=1#top");
  SetField(hit->userAgent, kFirefox);
  SetField(hit->method, "GET");
  SetField(hit->virtualHost, "Shop.Example.com");
  // The blank matters: as a list, the mask john smith is two items and neither equals the user, so
  // the mask has to be quoted to match.
  SetField(hit->user, "john smith");
  SetField(hit->server, "web01");
  hit->status = 304;
  hit->port = 8080;
  hit->timeTaken = 750;
  // This is the kind that %PageFiles% asks for; without a known kind the macro would be compared
  // as plain text.
  hit->fileKind = 1;
  return hit;
}

// The function in change edits the base hit and is called without a check, so a case with nothing
// to edit passes an empty lambda. The one in tune sets filter options, may be left null and is
// tested before the call.
struct HitCase {
  const char* what;
  int32_t field;
  const char* mask;
  std::function<void(HitRecord&)> change;
  bool expected;
  std::function<void(CFilter&)> tune = nullptr;
};

// Sets just the field and the mask. The remaining options keep their defaults, under which a
// filter is enabled, ignores case and leaves out versions. Each call returns a new filter, so no
// match cache is carried over.
CFilter SingleFilter(int32_t field, const char* mask) {
  CFilter f;
  f.Filter = field;
  f.Mask = mask;
  return f;
}

// Every case is run on the parsed hit, the packed hit and, where the stored rule is the same
// in list mode, on the stored hit.
TEST(FilterMatch, HitFieldsOnParsedPackedAndStoredHits) {
  test::FilterEnv env;
  // The values are country, state, city and organization. The first place has no state and the
  // second no city or organization, which serves the cases where an empty value must not match. GB
  // is also expected to match the mask DE UK through an alias.
  env.Place("1.2.3.4", {"GB", "", "New York", "Acme Widgets"});
  env.Place("5.6.7.8", {"US", "NY", "", ""});
  auto none = [](HitRecord&) {};
  auto spider = [](HitRecord& h) {
    SetField(h.userAgent, kGooglebot);
    h.isSpider = 1;
  };
  // The agent stays Firefox, and the two flags together give the name Firefox Prefetcher. With
  // isSpider alone this agent has no spider name, and even * fails.
  auto prefetch = [](HitRecord& h) {
    h.isSpider = 1;
    h.reservedFlag = 1;
  };
  // The returned lambda copies both pointers, since the parameters are gone when it runs; the
  // literals they point to live on. A null dotted form sets the address to 0, which leaves the
  // domain ending as the source of the country, such as DE for host.example.de.
  auto host = [](const char* text, const char* dotted) {
    return [=](HitRecord& h) {
      SetField(h.clientHost, text);
      h.clientAddress = dotted ? ParseIPv4(dotted, false) : 0;
    };
  };
  auto iPhone = [](HitRecord& h) { SetField(h.userAgent, kIPhone); };
  auto withVersion = [](CFilter& f) { f.IncludeVersion = true; };
  auto caseSensitive = [](CFilter& f) { f.CaseSensitive = true; };
  const std::vector<HitCase> cases = {
      {"host name", kFilterHost, "*.EXAMPLE.com", none, true},
      {"host through its dotted address", kFilterHost, "1.2.3.*", none, true},
      {"anonymised host not retried", kFilterHost, "1.2.3.4", host("1.2.3.x", "1.2.3.4"), false},
      {"host list, no match", kFilterHost, "a b c", none, false},
      {"file with index", kFilterFile, "docs/index.htm", none, true},
      {"file query joined", kFilterFile, "/docs/index.htm?id=5*", none, true,
       [](CFilter& f) { f.IncludeQuery = true; }},
      {"page macro", kFilterFile, "%PageFiles%", none, true},
      {"referrer kept whole", kFilterReferrer, "*?x=1#top", none, true},
      {"referrer case flag", kFilterReferrer, "HTTP://*", none, false, caseSensitive},
      {"status list", kFilterStatusCode, "200 304", none, true},
      {"status is case-sensitive digits", kFilterStatusCode, "3*", none, true},
      {"status 0 is empty", kFilterStatusCode, "0", [](HitRecord& h) { h.status = 0; }, false},
      {"OS of a browser", kFilterOs, "linux", none, true},
      {"OS star matches a spider", kFilterOs, "*", spider, true},
      {"OS Win* not a spider", kFilterOs, "Win*", spider, false},
      {"OS without version", kFilterOs, "iOS", iPhone, true},
      {"OS without version, numbered mask", kFilterOs, "iOS 17", iPhone, false},
      {"OS with version", kFilterOs, "ios 17", iPhone, true, withVersion},
      {"OS with version, bare mask", kFilterOs, "iOS", iPhone, false, withVersion},
      {"OS marker never seen", kFilterOs, "*VersionSep*", iPhone, false, withVersion},
      {"OS named without a marker, with version", kFilterOs, "linux", none, true, withVersion},
      {"browser without version", kFilterBrowser, "firefox", none, true},
      {"browser without version, numbered mask", kFilterBrowser, "Firefox 120", none, false},
      {"browser with version", kFilterBrowser, "Firefox 120", none, true, withVersion},
      {"browser with version, bare mask", kFilterBrowser, "Firefox", none, false, withVersion},
      {"unknown agent tested raw", kFilterBrowser, "something*",
       [](HitRecord& h) { SetField(h.userAgent, "SomethingOdd 1.0"); }, true},
      {"browser of a spider is empty", kFilterBrowser, "Googlebot*", spider, false},
      {"spider name", kFilterSpider, "googlebot", spider, true},
      {"spider on a browser", kFilterSpider, "*", none, false},
      {"prefetcher name", kFilterSpider, "Firefox Prefetcher", prefetch, true},
      {"spider flag without prefetch", kFilterSpider, "*", [](HitRecord& h) { h.isSpider = 1; },
       false},
      {"device in the mask", kFilterDeviceType, "Mobile Desktop", none, true},
      {"device of a spider", kFilterDeviceType, "Mobile Desktop", spider, false},
      {"weekday", kFilterDayOfWeek, "Monday Thursday", none, true},
      {"weekday before 1970", kFilterDayOfWeek, "Wednesday", [](HitRecord& h) { h.time = -1; },
       true},
      {"hour", kFilterHourOfDay, "12 13", none, true},
      {"hour before 1970", kFilterHourOfDay, "23", [](HitRecord& h) { h.time = -1; }, true},
      {"visitor level on a hit", kFilterVisitorFile, "*", none, false},
      {"virtual domain ci", kFilterVirtualDomain, "shop.example.com", none, true},
      {"method substring", kFilterMethod, "GET,POST", none, true},
      {"empty method", kFilterMethod, "GET", [](HitRecord& h) { h.method[0] = 0; }, false},
      {"quoted user", kFilterAuthenticatedUser, "\"john smith\"", none, true},
      {"unquoted user words", kFilterAuthenticatedUser, "john smith", none, false},
      {"empty user", kFilterAuthenticatedUser, "*", [](HitRecord& h) { h.user[0] = 0; }, false},
      {"query parameter", kFilterQuery, "lang=e*", none, true},
      {"country through an alias", kFilterCountry, "DE UK", none, true},
      {"country of a generic domain", kFilterCountry, "US", host("host.example.com", nullptr),
       true},
      {"country of a country domain", kFilterCountry, "DE", host("host.example.de", nullptr), true},
      {"no country for a dotted host", kFilterCountry, "US UK", host("9.9.9.9", "9.9.9.9"), false},
      {"no country for an unknown code", kFilterCountry, "ZZ", host("a.zz", nullptr), false},
      {"state", kFilterState, "CA NY", host("h", "5.6.7.8"), true},
      {"empty state", kFilterState, "CA NY", none, false},
      {"city quoted", kFilterCity, "Boston \"new york\"", none, true},
      {"city unquoted words", kFilterCity, "New York", none, false},
      {"empty city", kFilterCity, "*", host("h", "5.6.7.8"), false},
      {"organization", kFilterOrganization, "acme*", none, true},
      {"user agent value", kFilterUserAgent, "*FIREFOX*", none, true},
      {"user agent is one value", kFilterUserAgent, "x *", none, false},
      {"port list", kFilterPort, "443 8080", none, true},
      {"time taken", kFilterTimeTaken, "500-1000", none, true},
      {"time taken exact", kFilterTimeTaken, "751", none, false},
      {"server", kFilterServer, "WEB*", none, true},
      {"unbalanced quote mask", kFilterCity, "\"New York", none, true},
      {"dash mask", kFilterHost, "-", none, false},
      {"percent mask", kFilterFile, "%", none, false},
      {"field type outside the table", 99, "*", none, false},
  };
  // Field types whose stored rule in list mode is the same as on a hit.
  auto sameStored = [](int32_t field) {
    // These fields read values already resolved in the stored record and have rules of their own.
    // For example, an agent with no known browser is tested raw on a parsed hit, but a stored hit
    // without a browser name does not fall back to its agent. StoredHitListAndExactModes covers
    // them.
    return field != kFilterOs && field != kFilterSpider && field != kFilterDeviceType &&
           field != kFilterCountry && field != kFilterState && field != kFilterCity &&
           field != kFilterOrganization && field != kFilterBrowser;
  };
  for (const HitCase& c : cases) {
    // Built anew for each case, so that one case's change cannot leak into the next.
    auto hit = BaseHit();
    c.change(*hit);
    CFilter filter = SingleFilter(c.field, c.mask);
    if (c.tune) c.tune(filter);
    EXPECT_EQ(filter.MatchHit(*hit, env.context), c.expected) << c.what;
    PackedHitPtr packed = PackHitRecord(*hit);
    // The first filter already holds caches from the parsed hit. A new one has to work out its
    // answer from the packed hit alone, so a field lost in packing cannot hide behind a cached
    // value.
    CFilter fresh = SingleFilter(c.field, c.mask);
    if (c.tune) c.tune(fresh);
    EXPECT_EQ(fresh.MatchPackedHit(*packed, env.context), c.expected) << c.what << " (packed)";
    if (sameStored(c.field)) {
      const StoredHitRecord stored =
          MakeStoredHit(*packed, env.NamesOf(packed->UserAgent()), env.Interner());
      // Host, address and place are not taken from the stored hit but from a visitor record, built
      // here from the same changed hit.
      const StoredVisitorInfo visitor = env.VisitorOf(hit->clientHost, hit->clientAddress);
      // The last argument chooses list mode, where the mask is split into items as on a parsed
      // hit; true would select exact mode.
      EXPECT_EQ(filter.MatchStoredHit(visitor, stored, env.context, false), c.expected)
          << c.what << " (stored)";
    }
  }
}

TEST(FilterMatch, CachesLookUpOnlyOnChangeAndFollowTheHit) {
  test::FilterEnv env;
  // Two addresses in different countries make a stale cache visible, because it would give the
  // wrong answer and not just a wrong count.
  env.Place("1.2.3.4", {"DE", "", "", ""});
  env.Place("5.6.7.8", {"FR", "", "", ""});
  CFilter country = SingleFilter(kFilterCountry, "DE");
  auto hit = BaseHit();
  EXPECT_TRUE(country.MatchHit(*hit, env.context));
  // The same hit again has to be answered from the cache, so the count stays at 1.
  EXPECT_TRUE(country.MatchHit(*hit, env.context));
  EXPECT_EQ(env.geo.lookups, 1);
  hit->clientAddress = ParseIPv4("5.6.7.8", false);
  EXPECT_FALSE(country.MatchHit(*hit, env.context));
  EXPECT_EQ(env.geo.lookups, 2);
  // A cleared cache looks up again.
  country.ResetMatchCache();
  // The hit and the answer are the same as before, so the step of the count from 2 to 3 is the
  // sole sign that the cache was emptied.
  EXPECT_FALSE(country.MatchHit(*hit, env.context));
  EXPECT_EQ(env.geo.lookups, 3);

  // The agent cache follows the user agent, and only this filter's kind is looked up.
  CFilter browser = SingleFilter(kFilterBrowser, "Firefox");
  EXPECT_TRUE(browser.MatchHit(*hit, env.context));
  // A browser filter has no use for the OS, and the null pointer shows that it was not looked up.
  EXPECT_EQ(browser.cachedOs, nullptr);
  SetField(hit->userAgent, kGooglebot);
  EXPECT_FALSE(browser.MatchHit(*hit, env.context));
  // The changed agent brought a spider lookup as well, although the filter asks for a browser.
  EXPECT_NE(browser.cachedSpider, nullptr);
  // Going back to the first agent shows that the cache is tied to the current agent and does not
  // keep the failed answer.
  SetField(hit->userAgent, kFirefox);
  EXPECT_TRUE(browser.MatchHit(*hit, env.context));
}

TEST(FilterMatch, GroupsCombineTheirEnabledCriteria) {
  test::FilterEnv env;
  auto hit = BaseHit();
  auto group = [](int32_t mode, std::vector<CFilter> criteria) {
    CFilter g;
    g.FilterCriteria = mode;
    g.Criteria = std::move(criteria);
    return g;
  };
  // POST fails on the GET hit, so a group of GET and this criterion can match only if disabled
  // criteria are really skipped.
  CFilter disabled = SingleFilter(kFilterMethod, "POST");
  disabled.Enabled = false;
  struct Case {
    const char* what;
    CFilter filter;
    bool expected;
  };
  std::vector<Case> cases;
  cases.push_back({"all match",
                   group(kFilterHitGroup, {SingleFilter(kFilterMethod, "GET"),
                                           SingleFilter(kFilterStatusCode, "304")}),
                   true});
  cases.push_back({"one fails",
                   group(kFilterHitGroup, {SingleFilter(kFilterMethod, "GET"),
                                           SingleFilter(kFilterStatusCode, "200")}),
                   false});
  cases.push_back({"a disabled criterion is skipped",
                   group(kFilterHitGroup, {SingleFilter(kFilterMethod, "GET"), disabled}), true});
  // A group left without an enabled criterion matches nothing; it is not treated as a condition
  // that holds trivially. The empty group follows the same rule.
  cases.push_back({"all disabled matches nothing", group(kFilterHitGroup, {disabled}), false});
  cases.push_back({"empty group", group(kFilterHitGroup, {}), false});
  // A visit group needs a whole visit, so a single hit fails it even with the mask *.
  cases.push_back({"visit group on a hit",
                   group(kFilterVisitGroup, {SingleFilter(kFilterVisitorFile, "*")}), false});
  // The criterion itself fits the hit, so the false result can come only from the unknown mode.
  cases.push_back({"unknown mode", group(5, {SingleFilter(kFilterMethod, "GET")}), false});
  for (Case& c : cases) {
    EXPECT_EQ(c.filter.MatchHit(*hit, env.context), c.expected) << c.what;
    PackedHitPtr packed = PackHitRecord(*hit);
    // Unlike in the field test, the same filter goes on to the packed hit, so the answer must also
    // hold after an earlier match.
    EXPECT_EQ(c.filter.MatchPackedHit(*packed, env.context), c.expected) << c.what;
  }
}

// A stored hit with the given browser, spider flag and visitor values.
TEST(FilterMatch, StoredHitListAndExactModes) {
  test::FilterEnv env;
  // With the marker turned into a blank, the tested name is Firefox, a blank and 10000 nines,
  // 10008 characters in all. The mask Firefox 9*9 needs the text beyond the blank.
  const std::string longBrowser = "Firefox%VersionSep%" + std::string(10000, '9');
  StoredHitRecord hit;
  hit.path = "/docs/a.htm";
  hit.referrer = "http://ref.example/?q=1";
  hit.userAgent = "curl/8";
  // The marker separates name and version: the short form is Google Chrome, the full one Google
  // Chrome 122. The spider name of this hit is left unset, so a spider filter fails on it even
  // with *.
  hit.browser = "Google Chrome%VersionSep%122";
  hit.os = "Windows 10";
  hit.deviceType = "Desktop";
  hit.user = "john smith";
  hit.virtualHost = "Shop";
  hit.status = 200;
  hit.port = 443;
  // Referrer, OS and browser stay unset here, which gives the %Empty% cases something to match.
  StoredHitRecord spiderHit;
  spiderHit.spider = "Googlebot";
  spiderHit.spiderHit = 1;
  spiderHit.userAgent = kGooglebot;
  StoredHitRecord longHit;
  longHit.browser = longBrowser.c_str();
  StoredHitRecord iPhoneHit;
  iPhoneHit.userAgent = kIPhone;
  iPhoneHit.browser = "Safari%VersionSep%17";
  iPhoneHit.os = "iOS%VersionSep%17";
  StoredVisitorInfo visitor;
  visitor.host = "www.example.com";
  visitor.address = ParseIPv4("1.2.3.4", false);
  visitor.country = "UK";
  visitor.city = "New York";
  // Left at its defaults, for a visitor whose country and city are unknown.
  StoredVisitorInfo nowhere;
  struct Case {
    const char* what;
    // The table holds references, so the hits and visitors must be named objects declared before
    // it; a temporary would be gone by the time the loop runs.
    const StoredHitRecord& hit;
    const StoredVisitorInfo& visitor;
    int32_t field;
    const char* mask;
    bool exact;
    bool expected;
    bool includeVersion = false;
  };
  // List mode splits the mask, so x *.example.com matches by its second item; exact mode takes the
  // same text as one value and fails. In exact mode %Empty% matches an absent value, while a list
  // filter on the country fails there. Versions differ too: exact mode accepts the cut name and
  // the whole one, ios as well as iOS 17, without IncludeVersion, while list mode accepts one or
  // the other depending on that option.
  const std::vector<Case> cases = {
      {"host list", hit, visitor, kFilterHost, "x *.example.com", false, true},
      {"host exact is one value", hit, visitor, kFilterHost, "x *.example.com", true, false},
      {"host exact through the dotted form", hit, visitor, kFilterHost, "1.2.3.4", true, true},
      {"file exact is the file, ci", hit, visitor, kFilterFile, "/DOCS/A.HTM", true, true},
      {"file exact does not skip the root", hit, visitor, kFilterFile, "a.htm", true, false},
      {"referrer exact, empty", spiderHit, visitor, kFilterReferrer, "%Empty%", true, true},
      {"status exact", hit, visitor, kFilterStatusCode, "200 304", true, false},
      {"status list", hit, visitor, kFilterStatusCode, "200 304", false, true},
      {"port exact", hit, visitor, kFilterPort, "44?", true, true},
      {"OS stored name", hit, visitor, kFilterOs, "windows*", false, true},
      {"OS exact empty", spiderHit, visitor, kFilterOs, "%Empty%", true, true},
      {"OS list without version", iPhoneHit, visitor, kFilterOs, "iOS", false, true},
      {"OS list without version, numbered mask", iPhoneHit, visitor, kFilterOs, "iOS 17", false,
       false},
      {"OS list with version", iPhoneHit, visitor, kFilterOs, "iOS 17", false, true, true},
      {"OS list with version, bare mask", iPhoneHit, visitor, kFilterOs, "iOS", false, false, true},
      {"OS exact, cut name", iPhoneHit, visitor, kFilterOs, "ios", true, true},
      {"OS exact, whole name", iPhoneHit, visitor, kFilterOs, "iOS 17", true, true},
      {"OS exact, marker never seen", iPhoneHit, visitor, kFilterOs, "*VersionSep*", true, false},
      {"browser list without version", hit, visitor, kFilterBrowser, "Google Chrome", false, true},
      {"browser list with version", hit, visitor, kFilterBrowser, "Google Chrome 122", false, true,
       true},
      {"browser exact, cut name", hit, visitor, kFilterBrowser, "google chrome", true, true},
      {"browser exact, whole name", hit, visitor, kFilterBrowser, "Google Chrome 122", true, true},
      {"browser of a spider is empty", spiderHit, visitor, kFilterBrowser, "%Empty%", true, true},
      {"browser over 8 KB", longHit, visitor, kFilterBrowser, "Firefox 9*9", false, true, true},
      {"no browser: the user agent", hit, visitor, kFilterBrowser, "curl*", false, false},
      {"spider name", spiderHit, visitor, kFilterSpider, "Google*", true, true},
      {"no spider name", hit, visitor, kFilterSpider, "*", false, false},
      {"device substring", hit, visitor, kFilterDeviceType, "Mobile Desktop", false, true},
      {"country substring", hit, visitor, kFilterCountry, "DE UK", false, true},
      {"no country, list", hit, nowhere, kFilterCountry, "%Empty%", false, false},
      {"no country, exact %Empty%", hit, nowhere, kFilterCountry, "%empty%", true, true},
      {"city quoted", hit, visitor, kFilterCity, "\"New York\"", false, true},
      {"city exact", hit, visitor, kFilterCity, "new york", true, true},
      {"no city", hit, nowhere, kFilterCity, "*", true, false},
      {"user exact", hit, visitor, kFilterAuthenticatedUser, "JOHN SMITH", true, true},
      {"user agent exact", spiderHit, visitor, kFilterUserAgent, "*googlebot*", true, true},
      {"virtual domain exact", hit, visitor, kFilterVirtualDomain, "shop x", true, false},
  };
  for (const Case& c : cases) {
    // A new filter for each case keeps cached values of one stored hit away from the next.
    CFilter f = SingleFilter(c.field, c.mask);
    f.IncludeVersion = c.includeVersion;
    EXPECT_EQ(f.MatchStoredHit(c.visitor, c.hit, env.context, c.exact), c.expected) << c.what;
  }
}

// A visit of packed hits: (path, query, kind, status).
struct HitSpec {
  const char* path;
  const char* query;
  int32_t kind;
  int32_t status;
};

// Packs the hits in the given order and appends them to one visit. An empty list is allowed and
// gives a visit without hits, which the cases with no page use.
std::unique_ptr<VisitRecord> MakeVisit(const std::vector<HitSpec>& specs, const char* referrer,
                                       bool spiderVisit = false) {
  auto visit = std::make_unique<VisitRecord>();
  bool first = true;
  for (const HitSpec& s : specs) {
    PackedHitValues values;
    values.path = s.path;
    values.query = s.query;
    values.fileKind = s.kind;
    values.status = s.status;
    // The referrer goes to the opening hit alone; later hits get an empty one, and the visit keeps
    // its own copy below.
    values.referrer = first ? referrer : "";
    AppendPackedHit(PackHitValues(values), *visit, first);
    first = false;
  }
  // The copy goes into the chunks of the visit's own hit list, so the text stays with the visit
  // and does not depend on the caller's string.
  visit->visitReferrer = CopyTextInto(referrer, visit->hitList.chunks);
  visit->spiderVisit = spiderVisit;
  return visit;
}

TEST(FilterMatch, VisitFieldsOnLiveAndStoredVisits) {
  test::FilterEnv env;
  // The engine is Google and the phrase log analyzer: the plus sign has to be decoded to a blank
  // before the phrase is compared.
  const char* google = "https://www.google.com/search?q=log+analyzer&hl=en";
  // The order decides the entry and exit pages. The image in front is no page, so the entry is
  // /landing.htm. From the end, the style sheet is no page and /buy.htm follows, while
  // /missing.htm is a page with status 404.
  const std::vector<HitSpec> hits = {{"/img/logo.gif", "", 3, 200},
                                     {"/landing.htm", "utm=ad", 1, 200},
                                     {"/missing.htm", "", 1, 404},
                                     {"/buy.htm", "item=7", 1, 200},
                                     {"/style.css", "", 0, 200}};
  auto visit = MakeVisit(hits, google);
  auto plain = MakeVisit(hits, "http://blog.example.org/post?id=1");
  // Same hits and referrer as the first visit, so the spider flag alone makes the difference.
  auto bot = MakeVisit(hits, google, true);
  auto empty = MakeVisit({}, "");
  struct Case {
    const char* what;
    const VisitRecord& visit;
    int32_t field;
    const char* mask;
    bool expected;
    // What the filter wants: 0 takes any result, 1 organic and 2 paid. The landing value next to
    // it is what the fake profile answers for the visit, so wanted 1 against answer 2 fails, and
    // so does 2 against 1.
    int32_t resultType = 0;
    int32_t landing = 0;
    bool includeQuery = false;
  };
  // An engine mask has two parts around the semicolon, and an empty part is not tested: google;
  // ignores the phrase and ;log* ignores the engine. Yet ;* fails for the blog referrer, since no
  // engine was found there. With no page in the visit, the entry page is an empty text that *
  // matches, whereas a filter on any file has no hit to test and fails.
  const std::vector<Case> cases = {
      {"any file", *visit, kFilterVisitorFile, "buy.htm", true},
      {"any file by kind", *visit, kFilterVisitorFile, "%ImageFiles%", true},
      {"entry page skips the image", *visit, kFilterVisitorEntryPage, "/landing.htm", true},
      {"entry page with query", *visit, kFilterVisitorEntryPage, "/landing.htm?utm=*", true, 0, 0,
       true},
      {"page macro is a plain mask for entry pages", *visit, kFilterVisitorEntryPage, "%PageFiles%",
       false},
      {"exit page skips errors and non-pages", *visit, kFilterVisitorExitPage, "buy.htm", true},
      {"no page: empty entry", *empty, kFilterVisitorEntryPage, "*", true},
      {"no page: nothing to name", *empty, kFilterVisitorFile, "*", false},
      {"referrer", *plain, kFilterVisitorReferrer, "http://blog.example.org/*", true},
      {"engine and phrase", *visit, kFilterVisitorSearchEngine, "Google;log analyzer", true},
      {"engine only", *visit, kFilterVisitorSearchEngine, "google;", true},
      {"phrase only", *visit, kFilterVisitorSearchEngine, ";log*", true},
      {"no engine", *plain, kFilterVisitorSearchEngine, ";*", false},
      {"organic wanted, paid visit", *visit, kFilterVisitorSearchEngine, "*", false, 1, 2},
      {"paid wanted, paid visit", *visit, kFilterVisitorSearchEngine, "*", true, 2, 2},
      {"paid wanted, engine matched only", *visit, kFilterVisitorSearchEngine, "*", false, 2, 1},
      {"engine name", *visit, kFilterVisitorSearchEngineName, "GOOGLE", true},
      {"phrase", *visit, kFilterVisitorSearchPhrase, "log analyzer", true},
      {"hit level on a visit", *visit, kFilterHost, "*", false},
      {"spider visit, include or exclude alike", *bot, kFilterVisitorFile, "*", false},
  };
  for (const Case& c : cases) {
    CFilter f = SingleFilter(c.field, c.mask);
    f.SearchResultType = c.resultType;
    f.IncludeQuery = c.includeQuery;
    // The profile is shared by all rounds, so the answer is set for every case; otherwise a paid
    // answer would carry over to the next one.
    env.profile.landingAnswer = c.landing;
    EXPECT_EQ(f.MatchVisit(c.visit, env.context), c.expected) << c.what;

    // The same visit as stored: engine text with its paid-search character.
    std::vector<StoredHitRecord> stored;
    for (const PackedHit* h = c.visit.hitList.head; h != nullptr; h = h->next) {
      // The agent names are left empty, because the visit fields in this table depend on files,
      // referrer and search values and not on the browser or OS.
      stored.push_back(MakeStoredHit(*h, {}, env.Interner()));
    }
    const CSearchEngineNode* engine = nullptr;
    std::string phrase;
    std::string engineText;
    // The engine pointer is used only after success. For a referrer that is no search, the engine
    // text stays empty, and the stored visit has no engine, like the live one.
    if (GetSearchPhrase(env.engines, c.visit.visitReferrer, &engine, nullptr, phrase)) {
      // The paid-search state is one character in front of the name, counted up from the blank: 0
      // gives a blank, 1 an exclamation mark and 2 a double quote, so a paid visit is stored as a
      // double quote followed by Google.
      engineText = std::string(1, static_cast<char>(' ' + c.landing)) + engine->name;
    }
    const StoredVisitRecord sv = MakeStoredVisit(c.visit, engineText, phrase, env.Interner());
    // The expected value is the same as for the live visit, so the stored form must not lose
    // anything these fields need.
    EXPECT_EQ(f.MatchStoredVisit(sv, stored, env.context, false), c.expected)
        << c.what << " (stored)";
  }
  // A spider visit passes once spiders count as visitors.
  env.profile.spidersCount = true;
  // This comes after the table because the setting changes the shared profile, and the spider case
  // in the table expects false.
  EXPECT_TRUE(SingleFilter(kFilterVisitorFile, "*").MatchVisit(*bot, env.context));
}

TEST(FilterMatch, StoredVisitExactMode) {
  test::FilterEnv env;
  StoredVisitRecord visit;
  // The leading double quote is character 34, two above the blank at 32, and so means result type
  // 2. It is not part of the name: the masks google and Goo* both match.
  visit.searchEngine = "\"Google";  // paid
  // A null phrase counts as empty, so %Empty% matches it.
  visit.searchPhrase = nullptr;
  // Both hits are pages, so the first is the entry page and the second the exit page. Their letter
  // case differs from the masks to show that exact mode still ignores case.
  std::vector<StoredHitRecord> hits(2);
  hits[0].path = "/Landing.htm";
  hits[0].fileKind = 1;
  hits[1].path = "/x.htm";
  hits[1].fileKind = 1;
  struct Case {
    const char* what;
    int32_t field;
    const char* mask;
    bool expected;
    int32_t resultType = 0;
  };
  // Exact mode reads the mask as one value: /a.htm /landing.htm fails as a whole, although its
  // second part names the entry page. The engine masks have no semicolon and so test the engine
  // alone, together with the wanted result type: the stored 2 satisfies 2 and fails 1.
  const std::vector<Case> cases = {
      {"referrer empty", kFilterVisitorReferrer, "%EMPTY%", true},
      {"entry page one value ci", kFilterVisitorEntryPage, "/landing.htm", true},
      {"entry page not a list", kFilterVisitorEntryPage, "/a.htm /landing.htm", false},
      {"exit page", kFilterVisitorExitPage, "/X.HTM", true},
      {"paid from the stored character", kFilterVisitorSearchEngine, "google", true, 2},
      {"organic wanted", kFilterVisitorSearchEngine, "google", false, 1},
      {"phrase empty", kFilterVisitorSearchPhrase, "%Empty%", true},
      {"engine name", kFilterVisitorSearchEngineName, "Goo*", true},
  };
  for (const Case& c : cases) {
    CFilter f = SingleFilter(c.field, c.mask);
    f.SearchResultType = c.resultType;
    EXPECT_EQ(f.MatchStoredVisit(visit, hits, env.context, true), c.expected) << c.what;
  }
  // No engine is set in this visit. The phrase filter fails even with *, which otherwise matches
  // an empty text, while the visit above had an engine and its null phrase matched %Empty%.
  StoredVisitRecord organic;
  EXPECT_FALSE(SingleFilter(kFilterVisitorSearchPhrase, "*")
                   .MatchStoredVisit(organic, hits, env.context, true));
}

}  // namespace
}  // namespace qvx
