// Filter matching on the hits of the real-server fixture logs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../common/OptionsFixture.h"
#include "../profile/filters/FilterTestEnv.h"
#include "LogTestUtil.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "loginput/GeoIPLocator.h"
#include "loginput/LogReader.h"
#include "profile/filters/Filter.h"
#include "profile/settings/Profile.h"
#include "records/HitClassifier.h"
#include "records/PackedHit.h"
#include "records/StoredRecords.h"

namespace qvx {
namespace {

// The tests pick hits by position: hits[0] and hits[2] are used as known browsers, and hits[1] to
// hits[13] form one visit. The order of this list and the number of hits each log yields are
// therefore part of the tests. A new log belongs at the end, and the total of 70 must change with
// it.
const char* const kFixtureLogs[] = {"apache-combined.log", "apache-combined-vhost.log",
                                    "apache-vcombined.log", "apache-timed.log",
                                    "nginx-combined.log"};

// Every hit of the fixture logs, classified as an analysis would.
std::vector<std::unique_ptr<HitRecord>> ReadFixtureHits(CAgentTable* spiders) {
  std::vector<std::unique_ptr<HitRecord>> hits;
  CHitClassifier classifier("gif jpg png ico", "htm html php", "pdf zip", spiders);
  for (const char* name : kFixtureLogs) {
    CLogReader reader(test::FixedZoneSettings(), test::FormatOf(LogFormat::kAuto), false, true, 0,
                      0);
    reader.OpenLogFile(std::string(QVX_TEST_DATA_DIR) + "/logs/" + name);
    bool end = false;
    int32_t percent = 0;
    int64_t lines = 0;
    // One record is used until a read succeeds, so calls that yield no hit cost no new allocation.
    auto rec = std::make_unique<HitRecord>();
    // Only the end flag stops the loop. A false result from ReadNextHit merely means that this
    // call gave no hit, and a hit delivered together with the end flag is still kept.
    while (!end) {
      if (!reader.ReadNextHit(percent, lines, *rec, end)) continue;
      classifier.ClassifyHit(*rec);
      hits.push_back(std::move(rec));
      // The move leaves rec null, so a new record has to be in place before the next read
      // dereferences it.
      rec = std::make_unique<HitRecord>();
    }
  }
  return hits;
}

// For every field type whose rule is the same for all three forms, a parsed hit, its packed copy
// and its stored record get the same answer from every mask.
TEST(FilterFixtures, ParsedPackedAndStoredHitsAgree) {
  // The environment comes first because its spiders table classifies the hits and its context is
  // used for the matching, so both work from the same data.
  test::FilterEnv env;
  const auto hits = ReadFixtureHits(&env.spiders);
  // Stops the test early when a fixture log or the reader changes the number of hits, since the
  // totals below depend on it.
  ASSERT_EQ(hits.size(), 70u);
  struct MaskCase {
    int32_t field;
    const char* mask;
  };
  // No expected answers are listed, because the test only asks whether the three forms agree. A
  // field whose rule differs between the forms does not belong in this list.
  const std::vector<MaskCase> masks = {
      {kFilterHost, "127.0.0.*"},
      {kFilterHost, "10.* localhost"},
      {kFilterFile, "*.htm"},
      {kFilterFile, "features.htm /private/*"},
      {kFilterFile, "%PageFiles% %DownloadFiles%"},
      {kFilterFile, "/private/index.html"},
      {kFilterFile, "*?page=2"},
      {kFilterReferrer, "*google*"},
      {kFilterReferrer, "http://example.org/*"},
      {kFilterStatusCode, "200"},
      {kFilterStatusCode, "301 4*"},
      {kFilterDayOfWeek, "Thursday"},
      {kFilterHourOfDay, "03 14"},
      {kFilterVirtualDomain, "WWW.EXAMPLE.TEST"},
      {kFilterMethod, "POST HEAD"},
      {kFilterAuthenticatedUser, "\"John Smith\" bob"},
      {kFilterAuthenticatedUser, "alice"},
      {kFilterQuery, "page=*"},
      {kFilterQuery, "q=caf*"},
      {kFilterUserAgent, "*firefox*"},
      {kFilterUserAgent, "*\"inside\"*"},
      {kFilterPort, "0"},
      {kFilterTimeTaken, "-600"},
      {kFilterTimeTaken, "1000-"},
      {kFilterServer, "*"},
  };
  int trues = 0;
  int falses = 0;
  for (const MaskCase& m : masks) {
    // The two low bits of variant switch the options: bit 0 is CaseSensitive and bit 1 is
    // IncludeQuery. Variant 2, for example, includes the query and ignores case. With 25 masks, 4
    // variants and 70 hits this makes 7000 rounds.
    for (int variant = 0; variant < 4; ++variant) {
      CFilter filter;
      filter.Filter = m.field;
      filter.Mask = m.mask;
      filter.CaseSensitive = (variant & 1) != 0;
      filter.IncludeQuery = (variant & 2) != 0;
      for (const auto& hit : hits) {
        PackedHitPtr packed = PackHitRecord(*hit);
        // The stored hit is made from the packed copy and not from the parsed hit, so a value lost
        // in packing shows up in both comparisons.
        const StoredHitRecord stored =
            MakeStoredHit(*packed, env.NamesOf(packed->UserAgent()), env.Interner());
        // The client's host and address are handed to MatchStoredHit in a visitor record of their
        // own, filled here from the parsed hit.
        const StoredVisitorInfo visitor = env.VisitorOf(hit->clientHost, hit->clientAddress);
        // The parsed hit gives the reference answer. A mistake shared by all three forms would
        // pass here, so the tests with fixed expectations are needed as well.
        const bool parsed = filter.MatchHit(*hit, env.context);
        EXPECT_EQ(filter.MatchPackedHit(*packed, env.context), parsed)
            << m.mask << " on " << hit->uriStem;
        EXPECT_EQ(filter.MatchStoredHit(visitor, stored, env.context, false), parsed)
            << m.mask << " on " << hit->uriStem;
        (parsed ? trues : falses) += 1;
      }
    }
  }
  // The masks split the hits, so the comparison means something.
  EXPECT_GT(trues, 1000);
  // Trues and falses add up to 7000. If masks stopped matching, or matched everything, the three
  // forms would still agree, and only these two limits would notice.
  EXPECT_GT(falses, 1000);
}

// A Country filter answered by a hand-made .mmdb database through the locator, and the browser
// names of fixture hits with and without the version.
class FilterGeoTest : public test::TempDirTest {};

TEST_F(FilterGeoTest, CountryFromAnMmdbDatabaseAndBrowserVersions) {
  // The script writes the database to the path in its first argument. Each map key gets its type
  // from %types, so a key used in a record must be listed there too.
  const auto script = m_temp.WriteFile("make.pl", R"PL(
use strict; use warnings;
use MaxMind::DB::Writer::Tree;
my %types = (country => 'map', iso_code => 'utf8_string', city => 'map', names => 'map',
             en => 'utf8_string');
my $tree = MaxMind::DB::Writer::Tree->new(ip_version => 4, record_size => 24,
    database_type => 'Test-City', languages => ['en'], description => { en => 'test' },
    map_key_type_callback => sub { $types{ $_[0] } });
$tree->insert_network('81.2.69.0/24', { country => { iso_code => 'GB' },
    city => { names => { en => 'London' } } });
$tree->insert_network('89.160.20.0/24', { country => { iso_code => 'SE' } });
open my $fh, '>:raw', $ARGV[0] or die; $tree->write_tree($fh); close $fh;
)PL");
  const std::string db = m_temp.Str() + "City.mmdb";
  // Everything below needs the database, so the test stops here if Perl or the writer module is
  // not available.
  ASSERT_EQ(std::system(("perl '" + script.string() + "' '" + db + "'").c_str()), 0);
  test::FilterEnv env;
  CGeoIPLocator locator;
  locator.SetDomains(&env.domains);
  locator.OpenDatabases(db, "");
  ASSERT_TRUE(locator.IsCityDatabaseOpen());
  // The context keeps only a pointer, so the locator has to stay alive for as long as filters are
  // matched against this context.
  env.context.geo = &locator;

  auto hits = ReadFixtureHits(&env.spiders);
  // This reference is not const because the country cases overwrite the host and address of the
  // hit. The browser cases can still use it afterwards, as its user agent is left alone.
  HitRecord& firefox = *hits[0];  // Firefox 120 on Linux
  HitRecord& chrome = *hits[2];   // Chrome 120 on Windows
  const CountryCodeLookup codes = CountryCodesOf(env.domains);
  struct Case {
    const char* what;
    const char* host;
    const char* address;
    const char* mask;  // as stored; normalised on load
    bool expected;
  };
  const Case countries[] = {
      {"located in GB, mask of the primary code", "81.2.69.160", "81.2.69.160", "UK", true},
      {"located in GB, mask naming the alias", "81.2.69.160", "81.2.69.160", "gb de", true},
      {"located elsewhere", "89.160.20.1", "89.160.20.1", "UK DE", false},
      {"located in SE", "89.160.20.1", "89.160.20.1", "se", true},
      {"not in the database", "8.8.8.8", "8.8.8.8", "UK US", false},
      {"not located: the host's domain", "host.example.de", "8.8.8.8", "DE", true},
      {"not located: a generic domain", "host.example.com", "8.8.8.8", "US", true},
  };
  for (const Case& c : countries) {
    CIniFile ini;
    // The mask goes through Load instead of being assigned, because Load receives the country
    // codes and normalises the mask with them. That is how "gb de" can match an address whose
    // country is reported as UK.
    ini.ParseText(std::string("[F]\nFilter0=17\nMask0=") + c.mask + "\n");
    CFilter filter;
    filter.Load(ini, "F", "0", "", &codes);
    SetField(firefox.clientHost, c.host);
    firefox.clientAddress = ParseIPv4(c.address, false);
    EXPECT_EQ(filter.MatchHit(firefox, env.context), c.expected) << c.what;
    PackedHitPtr packed = PackHitRecord(firefox);
    // The same filter has just answered for the parsed hit. Its cache is emptied so that the
    // packed hit gets an answer worked out anew.
    filter.ResetMatchCache();
    EXPECT_EQ(filter.MatchPackedHit(*packed, env.context), c.expected) << c.what;
  }

  struct BrowserCase {
    const HitRecord& hit;
    const char* mask;
    bool includeVersion;
    bool expected;
  };
  // Without the version the name compared is plain "Firefox", so the mask "Firefox 120" fails.
  // With it the name is "Firefox 120", so the bare "Firefox" fails and "Firefox 1*" matches.
  const BrowserCase browsers[] = {
      {firefox, "Firefox", false, true},         {firefox, "Firefox 120", false, false},
      {firefox, "Firefox 120", true, true},      {firefox, "Firefox", true, false},
      {firefox, "Firefox 1*", true, true},       {chrome, "google chrome", false, true},
      {chrome, "Google Chrome 120", true, true}, {chrome, "Firefox*", false, false},
  };
  for (const BrowserCase& c : browsers) {
    CFilter filter;
    filter.Filter = kFilterBrowser;
    filter.Mask = c.mask;
    filter.IncludeVersion = c.includeVersion;
    EXPECT_EQ(filter.MatchHit(c.hit, env.context), c.expected)
        << c.mask << " version " << c.includeVersion;
  }
}

// Visit filters, landing pages and goals on a visit made of the hits of one fixture log.
using FixtureVisitTest = test::PackagedOptionsTest;

TEST_F(FixtureVisitTest, VisitFiltersLandingPagesAndGoals) {
  test::FilterEnv env;
  const auto hits = ReadFixtureHits(&env.spiders);
  // apache-combined.log from its second line: the visit arriving from a Google search.
  VisitRecord visit;
  // Takes 13 hits, indexes 1 to 13, and flags the first of them as the start of the visit.
  for (std::size_t i = 1; i < 14; ++i) AppendHitToVisit(*hits[i], visit, i == 1);
  visit.visitReferrer = hits[1]->referrer;
  ASSERT_EQ(visit.hitCount, 13);
  std::vector<StoredHitRecord> storedHits;
  // Walks the visit's own linked list, so the stored hits keep its order, on which the entry and
  // exit pages depend.
  for (const PackedHit* h = visit.hitList.head; h != nullptr; h = h->next) {
    storedHits.push_back(MakeStoredHit(*h, env.NamesOf(h->UserAgent()), env.Interner()));
  }

  CProfile profile(*m_options, nullptr);
  CLandingPage landing;
  landing.FileName = "features.htm";
  landing.SearchEngine = "google";
  // The list holds a copy of landing, so later changes must be made through profile.landingPages.
  // The same goes for the goals below.
  profile.landingPages = {landing};
  CConversionGoal manual;
  manual.Name = "Manual";
  manual.FileMask = "/docs/manual.pdf?download=1*";
  // The mask contains a query string, so the goal can only be reached while the query is part of
  // the compared text.
  manual.IncludeQuery = true;
  CConversionGoal contact;
  contact.Name = "Contact";
  contact.FileMask = "%PageFiles%";  // every page; the form's page is one
  contact.Enabled = false;
  profile.conversionGoals = {manual, contact};

  struct Case {
    const char* what;
    int32_t field;
    const char* mask;
    bool accepted;
    int32_t resultType = 0;
    bool paidSearch = false;
  };
  // The last three cases differ only in result type and in PaidSearchAndGoals. With it off, the
  // Google visit does not count as paid, so type 2 is refused. With it on, the landing page makes
  // the visit paid, so type 2 accepts it and type 1 refuses it.
  const std::vector<Case> cases = {
      {"entry page", kFilterVisitorEntryPage, "/features.htm", true},
      {"entry page is not the download", kFilterVisitorEntryPage, "*.pdf", false},
      {"exit page", kFilterVisitorExitPage, "/index.html", true},
      {"any file", kFilterVisitorFile, "/private/index.html", true},
      {"no such file", kFilterVisitorFile, "*.php", false},
      {"referrer", kFilterVisitorReferrer, "https://www.google.com/*", true},
      {"engine and phrase", kFilterVisitorSearchEngine, "Google;log analyzer", true},
      {"phrase", kFilterVisitorSearchPhrase, "log*", true},
      {"engine name", kFilterVisitorSearchEngineName, "Bing", false},
      {"paid wanted, paid search off", kFilterVisitorSearchEngine, "*", false, 2},
      {"paid wanted, landing page matched", kFilterVisitorSearchEngine, "*", true, 2, true},
      {"organic wanted, landing page matched", kFilterVisitorSearchEngine, "*", false, 1, true},
  };
  for (const Case& c : cases) {
    CFilter filter;
    filter.Filter = c.field;
    filter.Mask = c.mask;
    filter.SearchResultType = c.resultType;
    profile.filters = {filter};
    profile.PaidSearchAndGoals = c.paidSearch;
    EXPECT_EQ(profile.IsVisitAccepted(visit), c.accepted) << c.what;
    // The stored form of the visit gets the same answer.
    const int32_t paid = profile.MatchLandingPages(visit, "Google");
    // The stored engine text starts with one character that carries the landing page result,
    // counted from the space. A result of 0 gives " Google", and 2 gives a double quote before the
    // name.
    const StoredVisitRecord stored =
        MakeStoredVisit(visit, std::string(1, static_cast<char>(' ' + paid)) + "Google",
                        "log analyzer", env.Interner());
    EXPECT_EQ(filter.MatchStoredVisit(stored, storedHits, profile.GetFilterMatchContext(), false),
              c.accepted)
        << c.what << " (stored)";
  }

  profile.PaidSearchAndGoals = true;
  // The result is 2 when engine and entry page both match, 0 when no landing page names the
  // engine, and 1 when the engine matches but the page does not. The engine name is compared
  // without regard to case.
  EXPECT_EQ(profile.MatchLandingPages(visit, "Google"), 2);
  EXPECT_EQ(profile.MatchLandingPages(visit, "Bing"), 0);
  profile.landingPages[0].FileName = "/index.html";  // not the entry page
  EXPECT_EQ(profile.MatchLandingPages(visit, "GOOGLE"), 1);

  EXPECT_TRUE(profile.IsGoalReached(visit, "manual"));
  // An empty name asks for any goal. The disabled Contact does not count, so only Manual can make
  // this true, and the last two checks turn false once Manual stops matching.
  EXPECT_TRUE(profile.IsGoalReachedStored(storedHits, ""));
  EXPECT_FALSE(profile.IsGoalReached(visit, "Contact"));  // disabled
  profile.conversionGoals[0].IncludeQuery = false;        // the mask names the query
  EXPECT_FALSE(profile.IsGoalReached(visit, ""));
  EXPECT_FALSE(profile.IsGoalReachedStored(storedHits, ""));
}

}  // namespace
}  // namespace qvx
