// The raw per-user data processor: the stored day (golden fixture), a visit over midnight, the
// per-day string tables, reading the store back and computing tables from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "../../common/TempDir.h"
#include "../BuiltinProcessorSupport.h"
#include "../DbTestUtil.h"
#include "engine/builtin/HostProcessor.h"
#include "engine/builtin/RawDataProcessor.h"
#include "engine/builtin/RawDataReader.h"
#include "engine/builtin/SummaryProcessor.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

using test::HitSpec;
using test::kDay;
using test::kOneDay;
using test::MakeVisit;

// The records of a hex fixture: hex digits outside comments, records split at blank lines.
std::vector<std::string> ReadRecordFixture(const std::string& name) {
  const std::string text = test::TempDir::ReadFile(test::TestDataPath("records/" + name));
  std::vector<std::string> records;
  std::string digits;
  auto flush = [&] {
    if (digits.empty()) return;
    std::string bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    records.push_back(bytes);
    digits.clear();
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      if (text.substr(start, end - start).find('#') == std::string::npos) flush();
    } else {
      for (const char c : line) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
      }
    }
    start = end + 1;
  }
  flush();
  return records;
}

class RawDataTest : public test::ProcessorTest {
 protected:
  RawDataTest() {
    m_geo.countries = {{0x097100CB, "FR"}};
    m_options.browserTable.ParseLine("Firefox=Firefox");
    m_options.osTable.ParseLine("Linux=Linux");
    m_options.deviceTable.ParseLine("Mozilla=Computer");
    m_options.spiderTable.ParseLine("Googlebot=Googlebot");
    m_options.searchEngines.ParseLine("Google=google;q");
  }
  // The payloads of the raw-data streams, and the days read back from them.
  std::vector<std::string> Payloads() {
    CAnalysisDatabase db;
    EXPECT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeReadOnly, nullptr));
    std::vector<std::string> streams;
    db.ListStreams({kRawDataFolder}, streams, 0, 0);
    std::sort(streams.begin(), streams.end());
    std::vector<std::string> all;
    for (const std::string& s : streams) {
      for (std::string& r : test::ReadRecords(db, s)) all.push_back(std::move(r));
    }
    db.Close();
    return all;
  }
  std::map<int32_t, RawDataDay> ReadBack() {
    CAnalysisDatabase db;
    EXPECT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeReadOnly, nullptr));
    std::vector<std::string> streams;
    db.ListStreams({kRawDataFolder}, streams, 0, 0);
    std::map<int32_t, RawDataDay> days;
    std::string error;
    for (const std::string& s : streams)
      EXPECT_TRUE(ReadRawDataStream(db, s, days, error)) << error;
    db.Close();
    return days;
  }
};

const std::string kGoogle = "http://www.google.com/search?q=blue+shoes";

// One stored day, byte for byte: the string table in text order numbered in field order, a
// visitor's visit with its hits, and a spider's visit (spider name, no browser, operating
// system or device type; no entry page, since its only hit failed).
TEST_F(RawDataTest, StoresADayByteForByte) {
  CRawDataProcessor raw(nullptr, false, &m_options);
  Setup(raw);
  EXPECT_EQ(raw.GetFlags(), 0x02u);
  EXPECT_EQ(raw.GetWriteWeight(), -1);
  const std::string agent = "Mozilla Firefox Linux";
  raw.ProcessVisit(*MakeVisit(
      "203.0.113.9", 0x097100CB,
      {{.time = kDay + 3600, .path = "/a.html", .agent = agent, .referrer = kGoogle},
       {.time = kDay + 3660, .path = "/b.png", .bytes = 50, .fileKind = 3, .agent = agent}},
      kGoogle));
  raw.ProcessVisit(*MakeVisit("crawler.example", 0,
                              {{.time = kDay + 7200,
                                .path = "/robots.txt",
                                .status = 404,
                                .bytes = 0,
                                .fileKind = 0,
                                .spider = true,
                                .agent = "Googlebot/2.1"}},
                              "", true));
  raw.ProcessVisit(*MakeVisit("nowhen", 0, {{.time = 0}}));
  EXPECT_EQ(raw.GetVisitCount(), 2u);
  ASSERT_TRUE(test::SaveInto(raw, Db()));
  const std::vector<std::string> expected = ReadRecordFixture("raw-data-day.hex");
  ASSERT_EQ(expected.size(), 23u);
  EXPECT_EQ(Payloads(), expected);

  // Read back: texts resolved, visits in order with their hits.
  const auto days = ReadBack();
  ASSERT_EQ(days.size(), 1u);
  const RawDataDay& day = days.at(kDay);
  ASSERT_EQ(day.visits.size(), 2u);
  const StoredVisitRecord& v = day.visits[0].visit;
  EXPECT_EQ(StoredText(v.searchEngine), " Google");
  EXPECT_EQ(StoredText(v.searchPhrase), "blue shoes");
  EXPECT_EQ(StoredText(v.country), "FR");
  EXPECT_EQ(StoredText(v.entryPage), "/a.html");
  ASSERT_EQ(day.visits[0].hits.size(), 2u);
  EXPECT_EQ(StoredText(day.visits[0].hits[1].browser), "Firefox");
  const StoredHitRecord& spider = day.visits[1].hits.at(0);
  EXPECT_EQ(StoredText(spider.spider), "Googlebot");
  EXPECT_EQ(spider.browser, nullptr);
  EXPECT_EQ(day.visits[1].visit.entryPage, nullptr);
  EXPECT_EQ(StoredText(day.visits[1].visit.country), "US");

  CRawDataProcessor report(nullptr, true, &m_options);
  EXPECT_EQ(report.GetWriteWeight(), 0);
}

// A visit from 23:50 to 00:10 is stored on both days, the second copy with continuation 1 and
// the times of its first hit there, both with all hits and mirrored other-day flags; each day
// numbers its texts itself. Computed from the store, the visit counts once and every hit once.
TEST_F(RawDataTest, AVisitOverMidnightIsStoredOnEachDay) {
  const int32_t t1 = kDay + kOneDay - 600;
  const int32_t t2 = kDay + kOneDay + 300;
  const int32_t t3 = kDay + kOneDay + 600;
  const auto visit = MakeVisit("203.0.113.9", 0x097100CB,
                               {{.time = t1, .path = "/x"}, {.time = t2}, {.time = t3}});
  CRawDataProcessor raw(nullptr, false, &m_options);
  Setup(raw);
  raw.ProcessVisit(*visit);
  ASSERT_TRUE(test::SaveInto(raw, Db()));
  const auto days = ReadBack();
  ASSERT_EQ(days.size(), 2u);
  const RawDataVisit& own = days.at(kDay).visits.at(0);
  const RawDataVisit& copy = days.at(kDay + kOneDay).visits.at(0);
  EXPECT_EQ(own.visit.continuation, 0);
  EXPECT_EQ(own.visit.firstTime, t1);
  EXPECT_EQ(own.visit.lastTime, t3);
  EXPECT_EQ(copy.visit.continuation, 1);
  EXPECT_EQ(copy.visit.firstTime, t2);
  EXPECT_EQ(copy.visit.lastTime, t2);
  ASSERT_EQ(own.hits.size(), 3u);
  ASSERT_EQ(copy.hits.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(own.hits[i].otherDay, i == 0 ? 0 : 1) << i;
    EXPECT_EQ(copy.hits[i].otherDay, i == 0 ? 1 : 0) << i;
    EXPECT_EQ(own.hits[i].time, copy.hits[i].time);
  }
  EXPECT_EQ(StoredText(copy.visit.visitorKey), "203.0.113.9");

  // Each day's table holds its texts once, numbered from 1.
  std::map<int32_t, std::vector<std::string>> tables;
  for (const std::string& r : Payloads()) {
    if (test::Le32(3) != r.substr(4, 4)) continue;
    int32_t day = 0;
    std::memcpy(&day, r.data(), 4);
    tables[day].push_back(r.substr(8, r.size() - 8 - 5));
  }
  for (const auto& [day, table] : tables) {
    EXPECT_EQ(std::count(table.begin(), table.end(), "/index.html"), 1) << day;
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end())) << day;
  }
  EXPECT_EQ(tables.size(), 2u);

  // Tables from the store equal the live ones.
  CSummaryProcessor live(nullptr, false);
  Setup(live);
  test::Feed(live, *visit);
  CSummaryProcessor fromRaw(nullptr, true);
  Setup(fromRaw);
  for (const auto& [day, data] : days) FeedRawDataDay(data, fromRaw);
  SummaryCounts liveTotal;
  for (const auto& [day, counts] : live.GetDays().Days()) liveTotal.Add(*counts);
  EXPECT_EQ(fromRaw.GetTotals().counts, liveTotal.counts);
  EXPECT_EQ(fromRaw.GetTotals().counts[SummaryStats::kVisits], 1u);
  EXPECT_EQ(fromRaw.GetTotals().counts[SummaryStats::kHits], 3u);
}

// Each hit keeps its own texts and agent names whether its neighbour's texts repeat, extend,
// shorten or change (within a visit and across visits, the agent flipping between a browser
// and a spider and back).
TEST_F(RawDataTest, EachHitKeepsItsOwnTexts) {
  struct Case {
    std::string path, agent, referrer, browser, spider;
  };
  const std::vector<Case> cases = {
      {"/a", "Mozilla Firefox", "", "Firefox", ""},
      {"/a", "Mozilla Firefox", "/a", "Firefox", ""},
      {"/ab", "Googlebot/2.1", "/a", "", "Googlebot"},
      {"/a", "Mozilla Firefox", "/ab", "Firefox", ""},
      {"/", "Mozilla Firefox Linux", "", "Firefox", ""},
      {"/a", "Mozilla Firefox", "/", "Firefox", ""},
  };
  std::vector<HitSpec> forward, backward;
  for (const Case& c : cases) {
    forward.push_back({.path = c.path, .agent = c.agent, .referrer = c.referrer});
  }
  backward.assign(forward.rbegin(), forward.rend());
  CRawDataProcessor raw(nullptr, false, &m_options);
  Setup(raw);
  raw.ProcessVisit(*MakeVisit("203.0.113.9", 0x097100CB, forward));
  raw.ProcessVisit(*MakeVisit("203.0.113.9", 0x097100CB, backward));
  ASSERT_TRUE(test::SaveInto(raw, Db()));
  const auto days = ReadBack();
  ASSERT_EQ(days.size(), 1u);
  const auto& visits = days.at(kDay).visits;
  ASSERT_EQ(visits.size(), 2u);
  for (std::size_t v = 0; v < 2; ++v) {
    ASSERT_EQ(visits[v].hits.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[v == 0 ? i : cases.size() - 1 - i];
      const StoredHitRecord& h = visits[v].hits[i];
      EXPECT_EQ(StoredText(h.path), c.path) << v << " " << i;
      EXPECT_EQ(StoredText(h.userAgent), c.agent) << v << " " << i;
      EXPECT_EQ(StoredText(h.referrer), c.referrer) << v << " " << i;
      EXPECT_EQ(StoredText(h.browser), c.browser) << v << " " << i;
      EXPECT_EQ(StoredText(h.spider), c.spider) << v << " " << i;
      EXPECT_EQ(StoredText(h.method), "GET") << v << " " << i;
    }
  }
}

}  // namespace
}  // namespace qvx
