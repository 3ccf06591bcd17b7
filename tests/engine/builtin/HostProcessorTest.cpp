// The Hosts processor: per-host counting with countries, spider-only hosts, its stored day
// records (country as c1 x 256 + c2), loading with the memory limit, "Unique IPs", stored visits
// and the Top Hosts and dashboard tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../../common/RecordingReportBuilder.h"
#include "../../common/TempDir.h"
#include "../BuiltinProcessorSupport.h"
#include "../DbTestUtil.h"
#include "engine/builtin/HostProcessor.h"
#include "engine/builtin/SummaryProcessor.h"
#include "engine/processors/DataProcLink.h"
#include "foundation/lists/AnalyzerStrListSorter.h"
#include "foundation/options/Options.h"
#include "foundation/rules/CountryCodes.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

using test::HitSpec;
using test::kDay;
using test::kOneDay;
using test::Le64;
using test::MakeVisit;

struct HostCounts {
  int64_t sort;
  uint64_t hits, visits, bytes;
  std::string country;
  bool operator==(const HostCounts&) const = default;
};

std::map<std::string, HostCounts> Hosts(const CAnalyzerStrList& list) {
  std::map<std::string, HostCounts> hosts;
  for (const CAnalyzerStrNode* n = list.Head(); n != nullptr; n = n->next) {
    const auto* h = static_cast<const CHostNode*>(n);
    hosts[h->text] = {h->value, h->nHits, h->nVisits, h->nBytes,
                      std::string(h->szCountry, h->szCountry[0] != '\0' ? 2 : 0)};
  }
  return hosts;
}

class HostsTest : public test::ProcessorTest {
 protected:
  HostsTest() {
    m_geo.countries = {{1, "FR"}, {2, "DE"}};
    m_profile.reportContents.AddItem(kHostsTableId, "Table", 0, 0x11A, 0x1A, kColHits, true);
  }
};

// Hits, visits, bytes and countries per host and day; a host seen only in spider visits stays
// unlisted (-1) until a counted hit or visit lists it; geolocation runs only when the address
// changes and only for hosts without a country.
TEST_F(HostsTest, CountsHostsPerDay) {
  CHostProcessor hosts(nullptr, false);
  Setup(hosts);
  // Live hits come with their visit; stored hits one by one.
  EXPECT_EQ(hosts.GetFlags(), 0x0Au);
  EXPECT_EQ(CHostProcessor(nullptr, true).GetFlags(), 0x0Bu);
  test::Feed(hosts, *MakeVisit("a.example", 1, {{.bytes = 10}, {.bytes = 20}}));
  test::Feed(hosts, *MakeVisit("a.example", 1, {{.time = kDay + 7200, .bytes = 5}}));
  test::Feed(hosts, *MakeVisit("crawler.de", 3, {{.bytes = 7, .spider = true}}, "", true));
  test::Feed(hosts, *MakeVisit("10.0.0.9", 9, {{.time = kDay + kOneDay}}));
  test::Feed(hosts, *MakeVisit("late.de", 4, {{.time = kDay + 9000, .spider = true}}, "", true));
  test::Feed(hosts, *MakeVisit("late.de", 4, {{.time = kDay + 9100, .bytes = 1}}));
  test::Feed(hosts, *MakeVisit("zero", 2, {{.time = 0}}));
  // Addresses 1, 9 and 4: the uncounted spider visit (3) and the visit without a day (2) need
  // no country.
  EXPECT_EQ(m_geo.lookups, 3);

  const auto& days = hosts.GetDayLists();
  ASSERT_EQ(days.size(), 2u);
  std::map<int32_t, std::map<std::string, HostCounts>> byDay;
  for (const auto& [day, list] : days) byDay[day] = Hosts(*list);
  const std::map<std::string, HostCounts> first = {
      {"a.example", {0, 3, 2, 35, "fr"}},
      {"crawler.de", {-1, 0, 0, 0, ""}},
      {"late.de", {0, 1, 1, 1, "de"}},
  };
  EXPECT_EQ(byDay[kDay], first);
  EXPECT_EQ(byDay[kDay + kOneDay],
            (std::map<std::string, HostCounts>{{"10.0.0.9", {0, 1, 1, 1000, ""}}}));

  // Spiders counted as visitors: the spider's visit counts, and its hits arrive.
  m_profile.CustomAnalysisSettings = true;
  m_profile.analysisSettings.iCountSpidersAsVisitors = 1;
  CHostProcessor counted(nullptr, false);
  Setup(counted);
  counted.SetFlags(counted.GetFlags() & ~(kNoSpiderHits | kNoSpiderVisits));
  test::Feed(counted, *MakeVisit("crawler.de", 3, {{.bytes = 7, .spider = true}}, "", true));
  EXPECT_EQ(Hosts(*counted.GetDayLists().begin()->second).at("crawler.de"),
            (HostCounts{0, 1, 1, 7, "de"}));
}

// Hosts met in any order, days coming back, are listed and stored in text order per day, each
// host once a day; hosts met after the lists were read are listed too.
TEST_F(HostsTest, ListsAndStoresHostsInTextOrderPerDay) {
  CHostProcessor hosts(nullptr, false);
  Setup(hosts);
  const int32_t second = kDay + kOneDay;
  for (const auto& [host, time] :
       std::vector<std::pair<std::string, int32_t>>{{"c.example", kDay},
                                                    {"a.example", kDay},
                                                    {"b.example", second},
                                                    {"a.example", second},
                                                    {"b.example", kDay + 60},
                                                    {"a.example", kDay + 120},
                                                    {"ab.example", kDay + 180}}) {
    test::Feed(hosts, *MakeVisit(host, 1, {{.time = time + 3600}}));
  }
  auto listed = [&hosts] {
    std::map<int32_t, std::vector<std::string>> days;
    for (const auto& [day, list] : hosts.GetDayLists()) {
      for (const CAnalyzerStrNode* n = list->Head(); n != nullptr; n = n->next) {
        days[day].push_back(n->text);
      }
    }
    return days;
  };
  using Days = std::map<int32_t, std::vector<std::string>>;
  EXPECT_EQ(listed(), (Days{{kDay, {"a.example", "ab.example", "b.example", "c.example"}},
                            {second, {"a.example", "b.example"}}}));
  test::Feed(hosts, *MakeVisit("0.example", 1, {{.time = second + 3600}}));
  test::Feed(hosts, *MakeVisit("a.example", 1, {{.time = second + 7200}}));
  EXPECT_EQ(listed().at(second), (std::vector<std::string>{"0.example", "a.example", "b.example"}));

  ASSERT_TRUE(test::SaveInto(hosts, Db()));
  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeReadOnly, nullptr));
  std::vector<std::string> streams;
  db.ListStreams({kHostsFolder}, streams, 0, 0);
  Days stored;
  for (const std::string& stream : streams) {
    for (const std::string& r : test::ReadRecords(db, stream)) {
      if (r.substr(4, 4) != test::Le32(3)) continue;
      int32_t day = 0;
      std::memcpy(&day, r.data(), 4);
      stored[day].push_back(r.substr(8, r.find('\0', 8) - 8));
    }
  }
  db.Close();
  EXPECT_EQ(stored, listed());
}

// The stored form of a day, loading a period into the totals with the sort values of the sort
// column, "Unique IPs" counting spider-only hosts, and the hosts report off.
TEST_F(HostsTest, StoresAndLoads) {
  CHostProcessor hosts(nullptr, false);
  Setup(hosts);
  test::Feed(hosts, *MakeVisit("a.example", 1, {{.bytes = 10}, {.bytes = 20}}));
  test::Feed(hosts, *MakeVisit("crawler", 3, {{.spider = true}}, "", true));
  test::Feed(hosts, *MakeVisit("a.example", 1, {{.time = kDay + kOneDay, .bytes = 1}}));
  test::Feed(hosts, *MakeVisit("b", 2, {{.time = kDay + kOneDay, .bytes = 2048}}));
  ASSERT_TRUE(test::SaveInto(hosts, Db()));

  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeReadOnly, nullptr));
  std::vector<std::string> streams;
  db.ListStreams({kHostsFolder}, streams, 0, 0);
  std::vector<std::string> records;
  for (const std::string& stream : streams) {
    for (const std::string& r : test::ReadRecords(db, stream)) records.push_back(r);
  }
  db.Close();
  const std::string day = test::Le32(kDay);
  const std::string a = day + test::Le32(3) + "a.example" + std::string(1, '\0') + Le64(0) +
                        Le64(2) + Le64(1) + Le64(30) + Le64('f' * 256 + 'r');
  const std::string crawler = day + test::Le32(3) + "crawler" + std::string(1, '\0') +
                              Le64(static_cast<uint64_t>(-1)) + Le64(0) + Le64(0) + Le64(0) +
                              Le64(0);
  const auto at = std::find(records.begin(), records.end(), day + test::Le32(1));
  ASSERT_TRUE(at != records.end() && records.end() - at >= 4);
  EXPECT_EQ(std::vector<std::string>(at, at + 4),
            (std::vector<std::string>{day + test::Le32(1), a, crawler, day + test::Le32(2)}));

  CHostProcessor report(nullptr, true);
  Setup(report);
  bool damaged = false;
  std::string message;
  ASSERT_TRUE(test::LoadFrom(report, Db(), kDay, kDay + kOneDay, damaged, message));
  EXPECT_EQ(Hosts(report.GetTotals()),
            (std::map<std::string, HostCounts>{{"a.example", {3, 3, 2, 31, "fr"}},
                                               {"b", {1, 1, 1, 2048, "de"}},
                                               {"crawler", {-1, 0, 0, 0, ""}}}));
  EXPECT_EQ(report.GetNamedValue(kUniqueIPsName), "3");
  int64_t unique = 0;
  EXPECT_TRUE(m_link.GetValue(kUniqueIPsName, unique));
  EXPECT_EQ(unique, 3);

  m_profile.CustomAnalysisSettings = true;
  m_profile.analysisSettings.iHostsReport = 2;
  CHostProcessor off(nullptr, true);
  Setup(off);
  EXPECT_EQ(off.GetWriteWeight(), 0);
  EXPECT_TRUE(test::LoadFrom(off, Db(), kDay, kDay + kOneDay, damaged, message));
  EXPECT_EQ(off.GetTotals().count, 0);
  EXPECT_EQ(off.GetNamedValue(kUniqueIPsName), "");
  test::CRecordingReportBuilder builder;
  off.WriteReport(builder);
  EXPECT_TRUE(builder.log.empty());
}

// The memory limit is asked after every 10,000 taken records: 10,000 load into the totals list;
// at the 10,001st the list is given up and the period merged again in bounded passes, which
// count every host. A cut stream sets the damaged flag.
TEST_F(HostsTest, MemoryLimitWhileLoadingAndDamage) {
  for (const int32_t count : {10000, 10001}) {
    CHostProcessor hosts(nullptr, false);
    Setup(hosts);
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeCreate, nullptr));
    ASSERT_TRUE(db.OpenDayWriteStream({kHostsFolder}, kDay));
    const int64_t values[5] = {0, 1, 1, 1, 0};
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_TRUE(hosts.WriteRecord(db, 3, ("h" + std::to_string(i)).c_str(), values, 5, kDay));
    }
    ASSERT_TRUE(db.CloseStreams());
    ASSERT_TRUE(db.Close());

    CHostProcessor report(nullptr, true);
    Setup(report);
    m_run.limits.memoryLimit = 0;
    bool damaged = true;
    std::string message;
    const bool loaded = test::LoadFrom(report, Db(), kDay, kDay, damaged, message);
    m_run.limits = RunLimits{};
    EXPECT_TRUE(loaded) << count;
    EXPECT_TRUE(damaged) << "left as it was";
    EXPECT_EQ(message, "");
    EXPECT_EQ(report.IsBoundedLoad(), count == 10001) << count;
    EXPECT_EQ(report.GetNamedValue(kUniqueIPsName), std::to_string(count));
  }

  // A record whose value area is cut.
  {
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeCreate, nullptr));
    ASSERT_TRUE(db.OpenDayWriteStream({kHostsFolder}, kDay));
    const std::string cut = test::Le32(3) + "h" + std::string(1, '\0') + "1234";
    ASSERT_TRUE(db.WriteDayRecord(kDay, cut.data(), static_cast<uint32_t>(cut.size())));
    ASSERT_TRUE(db.WriteDayRecord(kDay, cut.data(), 4));
    ASSERT_TRUE(db.CloseStreams());
    ASSERT_TRUE(db.Close());
  }
  CHostProcessor report(nullptr, true);
  Setup(report);
  bool damaged = false;
  std::string message;
  EXPECT_FALSE(test::LoadFrom(report, Db(), kDay, kDay, damaged, message));
  EXPECT_TRUE(damaged);
}

// With a memory limit too small for the period's hosts the Top Hosts and dashboard tables and
// "Unique IPs" equal those of a load without limit, whose rows are those of the full sort of its
// totals list: 50,000 hosts over two days with many equal values, spider-only hosts and hosts of
// both days; sorted by each column both ways, first and later pages.
TEST_F(HostsTest, BoundedLoadWritesTheTablesOfAnUnlimitedLoad) {
  {
    CHostProcessor hosts(nullptr, false);
    Setup(hosts);
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeCreate, nullptr));
    for (const int32_t day : {kDay, kDay + kOneDay}) {
      ASSERT_TRUE(db.OpenDayWriteStream({kHostsFolder}, day));
      for (int64_t i = 0; i < 50000; ++i) {
        if (day != kDay && i % 3 != 0) continue;
        const bool spider = i % 11 == 0 && day == kDay;
        const int64_t values[5] = {spider ? -1 : 0, spider ? 0 : i % 7, spider ? 0 : i % 3,
                                   spider ? 0 : (i % 5) * 1000 + (day == kDay ? 0 : 512),
                                   i % 4 == 0 ? 'f' * 256 + 'r' : 0};
        const std::string host = std::to_string((i * 7919) % 50000) + ".example";
        ASSERT_TRUE(hosts.WriteRecord(db, 3, host.c_str(), values, 5, day));
      }
      ASSERT_TRUE(db.CloseStreams());
    }
    ASSERT_TRUE(db.Close());
  }
  struct Case {
    int32_t sortPosition;  // 4 Hits, 5 Visitors, 6 Bandwidth; negative: ascending
    int32_t page;
    int32_t rowsPerPage;
  };
  const std::vector<Case> cases = {{4, 1, 10}, {-4, 3, 25}, {5, 2, 100}, {-6, 1, 5}, {6, 400, 5}};
  for (const Case& c : cases) {
    TableViewSettingsMap view;
    view[kHostsTableId] = TableViewSettings{c.page, c.rowsPerPage, c.sortPosition};
    std::vector<std::string> logs[2];
    std::string unique[2];
    for (const bool limited : {false, true}) {
      CHostProcessor report(nullptr, true);
      report.SetViewStateTable(&view);
      Setup(report);
      if (limited) m_run.limits.memoryLimit = 0;
      bool damaged = false;
      std::string message;
      const bool loaded = test::LoadFrom(report, Db(), kDay, kDay + kOneDay, damaged, message);
      m_run.limits = RunLimits{};
      ASSERT_TRUE(loaded) << message;
      EXPECT_EQ(report.IsBoundedLoad(), limited);
      test::CRecordingReportBuilder table;
      report.WriteReport(table);
      test::CRecordingReportBuilder dashboard;
      dashboard.SetDashboard(true);
      report.WriteReport(dashboard);
      logs[limited] = table.log;
      logs[limited].insert(logs[limited].end(), dashboard.log.begin(), dashboard.log.end());
      unique[limited] = report.GetNamedValue(kUniqueIPsName);
      if (limited) continue;
      // The unlimited tables list the page and the first twelve of the full sort of the totals.
      const CAnalyzerStrListSorter sorter(report.GetTotals(), false, c.sortPosition > 0, true);
      std::vector<std::string> listed;
      for (const CAnalyzerStrNode* n : sorter.Nodes()) {
        if (n->value != -1) listed.emplace_back(n->text);
      }
      auto hostsOf = [](const std::vector<std::string>& log) {
        std::vector<std::string> hosts;
        for (const std::string& line : log) {
          if (line.rfind("Row|3|", 0) != 0 && line.rfind("Row|4|", 0) != 0) continue;
          const std::size_t from = line.find('|', 6) + 1;
          hosts.push_back(line.substr(from, line.find('|', from) - from));
        }
        return hosts;
      };
      const auto first = static_cast<std::size_t>((c.page - 1) * c.rowsPerPage);
      EXPECT_EQ(hostsOf(table.log),
                std::vector<std::string>(
                    listed.begin() + static_cast<std::ptrdiff_t>(first),
                    listed.begin() + static_cast<std::ptrdiff_t>(first + c.rowsPerPage)));
      EXPECT_EQ(hostsOf(dashboard.log),
                std::vector<std::string>(listed.begin(), listed.begin() + 12));
    }
    EXPECT_EQ(unique[0], "50000");
    EXPECT_EQ(unique[1], unique[0]);
    EXPECT_GT(logs[0].size(), 20u);
    EXPECT_EQ(logs[1], logs[0]) << "sort " << c.sortPosition << " page " << c.page;
  }
}

// Stored visits and hits (report mode): continuation copies ignored, spider-only hosts, sort
// values of the sort column, countries lower-cased.
TEST_F(HostsTest, CountsStoredVisitsAndHits) {
  CHostProcessor report(nullptr, true);
  Setup(report);
  StoredVisitRecord visit;
  visit.visitorKey = "a";
  visit.country = "FR";
  StoredVisitRecord copy = visit;
  copy.continuation = 1;
  StoredVisitRecord spider;
  spider.visitorKey = "bot";
  spider.spiderVisit = 1;
  spider.country = "US";
  StoredHitRecord hit;
  hit.bytes = 100;
  report.ProcessStoredVisit(visit, {});
  report.ProcessStoredHit(visit, hit);
  report.ProcessStoredVisit(copy, {});
  report.ProcessStoredHit(copy, hit);
  report.ProcessStoredVisit(spider, {});
  EXPECT_EQ(
      Hosts(report.GetTotals()),
      (std::map<std::string, HostCounts>{{"a", {2, 2, 1, 200, "fr"}}, {"bot", {-1, 0, 0, 0, ""}}}));
  CHostProcessor live(nullptr, false);
  Setup(live);
  live.ProcessStoredVisit(visit, {});
  EXPECT_EQ(live.GetTotals().count, 0);
}

// The Top Hosts table: header, the rows of the limit, Subtotal and Total; countries by name or
// "Unknown"; bandwidth in whole KB. No hosts: header and a zero Total. The dashboard form.
TEST_F(HostsTest, WritesTopHostsTables) {
  m_profile.reportContents.SetItemCount(kHostsTableId, "Table", 2);
  CHostProcessor empty(nullptr, true);
  Setup(empty);
  test::CRecordingReportBuilder none;
  empty.WriteReport(none);
  ASSERT_EQ(none.log.size(), 6u);
  EXPECT_EQ(none.log[4], "Row|2||Total\x05||0|0|0");

  CHostProcessor report(nullptr, true);
  Setup(report);
  const std::vector<std::pair<std::string, int>> hosts = {{"big", 3}, {"mid", 2}, {"small", 1}};
  for (const auto& [name, hits] : hosts) {
    StoredVisitRecord visit;
    visit.visitorKey = name.c_str();
    visit.country = name == "big" ? "DE" : nullptr;
    StoredHitRecord hit;
    hit.bytes = 1023;
    report.ProcessStoredVisit(visit, {});
    for (int i = 0; i < hits; ++i) report.ProcessStoredHit(visit, hit);
  }
  test::CRecordingReportBuilder builder;
  report.WriteReport(builder);
  std::vector<std::string> rows;
  for (const std::string& line : builder.log) {
    if (line.rfind("Row|", 0) == 0 || line.rfind("PagingInfo", 0) == 0) rows.push_back(line);
  }
  const std::string germany = GetCountryName("de", nullptr, m_options.domains);
  ASSERT_FALSE(germany.empty());
  auto nbsp = [](std::string text) {
    for (std::size_t at; (at = text.find(' ')) != std::string::npos;) text.replace(at, 1, "&nbsp;");
    return text;
  };
  const std::vector<std::string> expected = {
      "Row|1||Host\x05|Country\x05|Hits\x05|Visitors\x05|Bandwidth&nbsp;(KB)\x05|widths:0%|100%|0%|"
      "0%|0%|0%",
      "PagingInfo|2|1|3|2|2",
      "Row|3|1|big|" + nbsp(germany + " ") + "|3|1|2",
      "Row|4|2|mid|Unknown&nbsp;|2|1|1",
      "Row|2||Subtotal\x05||5|2|4" /* 5,115 bytes */,
      "Row|2||Total\x05||6|3|5",
  };
  EXPECT_EQ(rows, expected);

  // The dashboard lists at most 12 hosts by the sort column's value.
  CHostProcessor many(nullptr, true);
  Setup(many);
  std::vector<std::string> names;
  for (int i = 0; i < 15; ++i) names.push_back("host" + std::to_string(100 + i));
  for (int i = 0; i < 15; ++i) {
    StoredVisitRecord visit;
    visit.visitorKey = names[static_cast<std::size_t>(i)].c_str();
    StoredHitRecord hit;
    for (int n = 0; n <= i; ++n) many.ProcessStoredHit(visit, hit);
  }
  test::CRecordingReportBuilder dashboard;
  dashboard.SetDashboard(true);
  many.WriteReport(dashboard);
  ASSERT_EQ(dashboard.log.size(), 15u);  // begin, header, 12 rows, end
  EXPECT_EQ(dashboard.log[1], "Row|1||Host\x05|Hits\x05|widths:0%|100%|0%");
  EXPECT_EQ(dashboard.log[2], "Row|3|1|host114|15");
  EXPECT_EQ(dashboard.log[13], "Row|4|12|host103|4");
}

}  // namespace
}  // namespace qvx
