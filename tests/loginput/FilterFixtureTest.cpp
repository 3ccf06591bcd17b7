// Filter matching on the hits of the real-server fixture logs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../profile/FilterTestEnv.h"
#include "LogTestUtil.h"
#include "loginput/LogReader.h"
#include "profile/Filter.h"
#include "records/HitClassifier.h"
#include "records/PackedHit.h"
#include "records/StoredRecords.h"

namespace qvx {
namespace {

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
    auto rec = std::make_unique<HitRecord>();
    while (!end) {
      if (!reader.ReadNextHit(percent, lines, *rec, end)) continue;
      classifier.ClassifyHit(*rec);
      hits.push_back(std::move(rec));
      rec = std::make_unique<HitRecord>();
    }
  }
  return hits;
}

// For every field type whose rule is the same for all three forms, a parsed hit, its packed copy
// and its stored record get the same answer from every mask.
TEST(FilterFixtures, ParsedPackedAndStoredHitsAgree) {
  test::FilterEnv env;
  const auto hits = ReadFixtureHits(&env.spiders);
  ASSERT_EQ(hits.size(), 70u);
  struct MaskCase {
    int32_t field;
    const char* mask;
  };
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
    for (int variant = 0; variant < 4; ++variant) {
      CFilter filter;
      filter.Filter = m.field;
      filter.Mask = m.mask;
      filter.CaseSensitive = (variant & 1) != 0;
      filter.IncludeQuery = (variant & 2) != 0;
      for (const auto& hit : hits) {
        PackedHitPtr packed = PackHitRecord(*hit);
        const StoredHitRecord stored =
            MakeStoredHit(*packed, env.NamesOf(packed->UserAgent()), env.Interner());
        const StoredVisitorInfo visitor = env.VisitorOf(hit->clientHost, hit->clientAddress);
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
  EXPECT_GT(falses, 1000);
}

}  // namespace
}  // namespace qvx
