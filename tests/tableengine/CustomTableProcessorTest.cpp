// The table processor around the counter: its configuration from the definition, the profile's
// report contents and a view-state table; the group that counts a visit for many tables with
// shared memos (it must give exactly what separate processors give), also for a long visit on
// several threads; the memory-limit path.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/common/LogVisits.h"
#include "../common/OptionsFixture.h"
#include "foundation/lists/AnalysisUtils.h"
#include "foundation/lists/CustomTableNode.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "tableengine/CustomTableGroup.h"
#include "tableengine/CustomTableProcessor.h"
#include "tableengine/LongVisitTurn.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

const std::string kLog = QVX_TEST_DATA_DIR "/logs/generated-2000.log.gz";

class CustomTableProcessorTest : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    const std::string config = QVX_SOURCE_DATA_DIR "/Config/";
    ASSERT_TRUE(m_options->browserTable.Load(config + "Browsers.cfg"));
    ASSERT_TRUE(m_options->osTable.Load(config + "OperatingSystems.cfg"));
    ASSERT_TRUE(m_options->deviceTable.Load(config + "DeviceTypes.cfg"));
    ASSERT_TRUE(m_options->spiderTable.Load(config + "Spiders.cfg"));
    ASSERT_TRUE(m_options->searchEngines.Load(config + "SearchEngines.cfg"));
    ASSERT_TRUE(m_options->domains.LoadDomainDefinitions(config + "Domains.cfg"));
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    m_table.Id = "{TEST-TABLE}";
    m_table.Title = "Pages";
    m_table.MainData = kDataFileName;
    m_table.Columns = kColHits | kColVisitors | kColBounceRate;
    m_table.DefaultSort = kColHits;
  }

  void Show(const CCustomReportTable& table, bool table_, bool chart, bool daily) {
    CReportContents& contents = m_profile->reportContents;
    contents.AddItem(table.Id, "Table", 0, table.Columns, table.Columns, 0, table_);
    contents.AddItem(table.Id, "Chart", 0, 0, 0, 0, chart);
    contents.AddItem(table.Id, "Daily Chart", 0, 0, 0, 0, daily);
  }

  std::unique_ptr<CCustomTableProcessor> Make(const CCustomReportTable& table, bool report = false,
                                              bool interactive = false, std::string item = "",
                                              const TableViewSettingsMap* view = nullptr) {
    auto p = std::make_unique<CCustomTableProcessor>(nullptr, report, interactive);
    p->SetOptions(m_options.get());
    p->SetProfile(m_profile.get());
    p->SetViewStateTable(view);
    p->SetTable(&table);
    p->SetItem(std::move(item));
    p->Configure();
    return p;
  }

  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CProfile> m_profile;
  CCustomReportTable m_table;
};

// Every item of every day as "day|group|main" -> values, for comparing two processors.
std::map<std::string, std::vector<int64_t>> Dump(const CCustomTableProcessor& p) {
  std::map<std::string, std::vector<int64_t>> out;
  const int32_t n = ValueCount(p.GetLayout());
  for (const auto& [day, list] : p.Counter().GetDayLists()) {
    for (CAnalyzerStrNode* node = list->Head(); node != nullptr; node = node->next) {
      const std::string prefix = std::to_string(day) + "|" + node->text;
      if (!p.Counter().IsGrouped()) {
        const int64_t* v = static_cast<CCustomTableNode*>(node)->values;
        out[prefix] = std::vector<int64_t>(v, v + n);
        continue;
      }
      auto* top = static_cast<CCustomTableGroupedNode*>(node);
      out[prefix] = std::vector<int64_t>(top->values, top->values + n);
      for (CAnalyzerStrNode* c = top->children.Head(); c != nullptr; c = c->next) {
        const int64_t* v = static_cast<CCustomTableNode*>(c)->values;
        out[prefix + "|" + c->text] = std::vector<int64_t>(v, v + n);
      }
    }
  }
  return out;
}

TEST_F(CustomTableProcessorTest, ConfigurationFromReportContentsAndViewState) {
  // Visits only; items shown by the report contents; sort by the definition.
  Show(m_table, true, true, true);
  m_table.Chart = true;
  m_table.DailyChart = true;
  auto p = Make(m_table);
  EXPECT_EQ(p->GetFlags(), kReceivesVisits);
  EXPECT_TRUE(p->ShowsTable() && p->ShowsChart() && p->ShowsDailyChart());
  EXPECT_EQ(p->GetWriteWeight(), 3);
  EXPECT_TRUE(p->HasItemLinks());
  EXPECT_FALSE(p->IsItemActivity());
  bool ascending = true;
  EXPECT_EQ(p->GetSortColumn(ascending), kSlotHits);
  EXPECT_FALSE(ascending);
  EXPECT_FALSE(p->IsRatioSort());
  EXPECT_EQ(p->GetColumnTitle(kColHits, false),
            GetCustomColumnTitle(kColHits, kDataFileName, false));

  // Chart period: day without replacement; the profile's replacement; a view-state "*" entry
  // wins, and a view-state table without one gives day.
  EXPECT_EQ(p->GetPeriodKind(), 1);
  m_profile->ReplaceDailyChart = true;
  m_profile->DailyChartReplacementType = 3;
  EXPECT_EQ(Make(m_table)->GetPeriodKind(), 3);
  TableViewSettingsMap view;
  view["{OTHER}"] = TableViewSettings{};
  EXPECT_EQ(Make(m_table, false, false, "", &view)->GetPeriodKind(), 1);
  view["*"].ActivityChartMode = 4;
  EXPECT_EQ(Make(m_table, false, false, "", &view)->GetPeriodKind(), 4);
  m_profile->ReplaceDailyChart = false;

  // A derived sort column.
  m_table.DefaultSort = kColBounceRate;
  m_table.SortOrder = 1;
  p = Make(m_table);
  EXPECT_EQ(p->GetSortColumn(ascending), kSlotBounceRate);
  EXPECT_TRUE(ascending);
  EXPECT_TRUE(p->IsRatioSort());
  m_table.DefaultSort = 1;  // no sort column
  EXPECT_EQ(Make(m_table)->GetSortColumn(ascending), -1);
}

TEST_F(CustomTableProcessorTest, ViewStateSortPositions) {
  // Shown columns in column-number order from position 3: Hits 3, Visitors 4, % of Total
  // Visitors 5 (sorts by Visitors), Bounce Rate 6; a hidden column takes no position.
  m_table.Columns = kColHits | kColVisitors | kColPercentOfVisitors | kColBounceRate | kColCountry;
  Show(m_table, true, false, false);
  TableViewSettingsMap view;
  struct Case {
    int32_t position;
    int32_t slot;
    bool ascending;
  };
  // Country (slot 0) comes first at 3 and cannot be chosen: the definition's sort stays.
  const Case cases[] = {{3, kSlotHits, false},       {-4, kSlotHits, true},
                        {5, kSlotVisitors, false},   {-6, kSlotVisitors, true},
                        {7, kSlotBounceRate, false}, {9, kSlotHits, false}};
  for (const Case& c : cases) {
    view[m_table.Id].SortColumn = c.position;
    bool ascending = false;
    EXPECT_EQ(Make(m_table, false, false, "", &view)->GetSortColumn(ascending), c.slot)
        << c.position;
    EXPECT_EQ(ascending, c.ascending) << c.position;
  }
  // A hidden column takes no position: with Visitors hidden, 6 is Bounce Rate.
  m_profile->reportContents.SetHideData(m_table.Id, "Table", kColVisitors);
  view[m_table.Id].SortColumn = 6;
  bool ascending = false;
  EXPECT_EQ(Make(m_table, false, false, "", &view)->GetSortColumn(ascending), kSlotBounceRate);
  // No override while a chart is shown.
  m_table.Chart = true;
  m_profile->reportContents.SetItemShown(m_table.Id, "Chart", true);
  EXPECT_EQ(Make(m_table, false, false, "", &view)->GetSortColumn(ascending), kSlotHits);
}

TEST_F(CustomTableProcessorTest, ItemActivityAndActivityReplacement) {
  // Report mode with an item of a table whose daily chart is shown: the item's activity.
  m_table.DailyChart = true;
  m_table.Section = "Pages > %TableName%";
  Show(m_table, true, false, true);
  auto p = Make(m_table, true, false, "/index.html");
  EXPECT_TRUE(p->IsItemActivity());
  EXPECT_FALSE(p->HasItemLinks());
  EXPECT_EQ(p->GetSavedMainData(), kDataFileName);
  EXPECT_EQ(p->GetTable()->MainData, kDataActivityByDate);
  EXPECT_EQ(p->GetTable()->Title, "Daily Activity for %Item%");
  EXPECT_EQ(p->GetTable()->Section, "Pages > Pages");
  EXPECT_EQ(m_table.MainData, kDataFileName);  // the creator's definition is untouched
  // Interactive mode keeps the definition.
  p = Make(m_table, true, true, "/index.html");
  EXPECT_TRUE(p->IsItemActivity());
  EXPECT_EQ(p->GetTable()->MainData, kDataFileName);

  // Activity replacement of a date table in interactive report mode, by the view's period.
  CCustomReportTable daily;
  daily.Id = "{DAILY}";
  daily.Title = "Hits";
  daily.MainData = kDataActivityByDate;
  daily.Columns = kColHits;
  daily.AllowActivityByDateReplacement = true;
  Show(daily, true, true, false);
  TableViewSettingsMap view;
  struct Case {
    int32_t kind;
    uint64_t mainData;
    const char* title;
    bool notDaily;
  };
  const Case cases[] = {{1, kDataActivityByDate, "Daily Hits", false},
                        {2, kDataActivityByWeek, "Weekly Hits", true},
                        {3, kDataActivityByMonth, "Monthly Hits", true},
                        {4, kDataActivityByYear, "Yearly Hits", true}};
  for (const Case& c : cases) {
    view["*"].ActivityChartMode = c.kind;
    p = Make(daily, true, true, "", &view);
    EXPECT_TRUE(p->IsPeriodReplaced()) << c.kind;
    EXPECT_EQ(p->IsNotDaily(), c.notDaily) << c.kind;
    EXPECT_EQ(p->GetTable()->MainData, c.mainData) << c.kind;
    EXPECT_EQ(p->GetTable()->Title, c.title) << c.kind;
    EXPECT_EQ(p->GetTable()->ChartTitle, c.title) << c.kind;
    EXPECT_FALSE(p->GetTable()->AllowActivityByDateReplacement);
  }
  // Not without the allowance, nor outside report mode.
  daily.AllowActivityByDateReplacement = false;
  EXPECT_FALSE(Make(daily, true, true, "", &view)->IsPeriodReplaced());
  daily.AllowActivityByDateReplacement = true;
  EXPECT_FALSE(Make(daily, false, true, "", &view)->IsPeriodReplaced());
}

TEST_F(CustomTableProcessorTest, SortValuesAndSortKeys) {
  m_table.MainData = kDataUserName;
  m_table.GroupData = kDataFileName;
  m_table.Columns = kColHits | kColVisitors | kColBounces | kColBounceRate;
  m_table.DefaultSort = kColBounceRate;
  auto p = Make(m_table);
  CAnalyzerMemoryManager pool;
  const ValueLayout& layout = p->GetLayout();
  CAnalyzerStrList list;
  auto* top = CCustomTableGroupedNode::Init(pool, ValueCount(layout), layout.data());
  top->text = "/a";
  top->values[layout[kSlotBounces].index] = 3;
  top->values[layout[kSlotVisitors].index] = 8;
  auto* child = CCustomTableNode::Init(pool, ValueCount(layout), layout.data());
  child->text = "u";
  child->values[layout[kSlotBounces].index] = 1;
  child->values[layout[kSlotVisitors].index] = 3;
  child->values[layout[kSlotHits].index] = 7;
  top->children.Insert(child);
  list.Insert(top);
  p->ComputeSortValues(list);
  EXPECT_EQ(top->values[layout[kSlotBounceRate].index], 3750);
  EXPECT_EQ(top->value, 3750);
  EXPECT_EQ(child->values[layout[kSlotBounceRate].index], 3333);
  EXPECT_EQ(child->value, 3333);
  p->SetSortKeysFromColumn(list, kSlotHits);
  EXPECT_EQ(child->value, 7);
  EXPECT_EQ(top->value, 0);
  p->SetSortKeysFromColumn(list, -1);  // no column: keys stay
  EXPECT_EQ(child->value, 7);
}

// The group makes a visit's key values once, with agent and search memos shared by all tables;
// every table must count exactly what its own processor counts alone.
TEST_F(CustomTableProcessorTest, GroupCountsWhatSeparateProcessorsCount) {
  TableDefinitionList tables;
  ASSERT_TRUE(LoadBuiltinTableDefinitions(tables, nullptr));
  // Beside the built-in tables: a grouped browser table filtered on the browser, spiders
  // counted, and a search phrase table with the ranking.
  CCustomReportTable extra;
  extra.Id = "{EXTRA-1}";
  extra.MainData = kDataOperatingSystem;
  extra.GroupData = kDataBrowser;
  extra.Columns = kColHits | kColVisitors | kColPageViews;
  CFilter filter;
  filter.Filter = kFilterBrowser;
  filter.Mask = "Firefox* Chrome*";
  extra.Filters.push_back(filter);
  tables.push_back(extra);
  CCustomReportTable phrases;
  phrases.Id = "{EXTRA-2}";
  phrases.MainData = kDataVisitorSearchPhrase;
  phrases.Columns = kColVisitors | kColAverageRanking | kColHits;
  tables.push_back(phrases);

  std::vector<std::unique_ptr<CCustomTableProcessor>> alone;
  std::vector<std::unique_ptr<CCustomTableProcessor>> grouped;
  CCustomTableGroup group;
  for (const CCustomReportTable& table : tables) {
    if (!table.Enabled || table.Hardcoded || table.iTableType != kTableOrdinary) continue;
    alone.push_back(Make(table));
    grouped.push_back(Make(table));
    group.Add(*grouped.back());
  }
  ASSERT_GT(alone.size(), 30u);
  const int64_t hits =
      tools::AnalyzeLogVisits({kLog}, *m_profile, *m_options, [&](const VisitRecord& visit) {
        for (auto& p : alone) p->ProcessVisit(visit);
        group.ProcessVisit(visit);
      });
  ASSERT_EQ(hits, 2000);
  std::size_t counted = 0;
  for (std::size_t i = 0; i < alone.size(); ++i) {
    const auto expected = Dump(*alone[i]);
    EXPECT_EQ(Dump(*grouped[i]), expected) << alone[i]->GetTable()->Title;
    if (!expected.empty()) ++counted;
  }
  EXPECT_GT(counted, 25u);
}

// Countries and cities by the address's first octet.
class FirstOctetGeo : public IGeoIPLookup {
 public:
  void Lookup(uint32_t address, IPGeoInfo& info) override {
    std::memset(&info, 0, sizeof info);
    if ((address & 0xFF) == 1) {
      std::strcpy(info.Country, "FR");
      std::strcpy(info.City, "Paris");
    } else if ((address & 0xFF) == 2) {
      std::strcpy(info.Country, "DE");
      std::strcpy(info.City, "Berlin");
    }
  }
};

// Inside one visit the hits change address under one host text (a name that resolves to
// several addresses), switch agents, fail, come from a spider, cross midnight and name more
// pages than a short list holds. The group keeps keys and filter answers per host, address,
// agent and file number and marks a visit's items on their keys: every built-in table must
// count what its processor counts alone, and the geolocation keys follow the address.
TEST_F(CustomTableProcessorTest, GroupCountsHitByHitInsideAVisit) {
  FirstOctetGeo geo;
  m_options->geoIPLookup = &geo;
  TableDefinitionList tables;
  ASSERT_TRUE(LoadBuiltinTableDefinitions(tables, nullptr));
  std::vector<std::unique_ptr<CCustomTableProcessor>> alone;
  std::vector<std::unique_ptr<CCustomTableProcessor>> grouped;
  CCustomTableGroup group;
  std::size_t countries = 0;
  for (const CCustomReportTable& table : tables) {
    if (!table.Enabled || table.Hardcoded || table.iTableType != kTableOrdinary) continue;
    if (table.MainData == kDataCountry && table.GroupData == 0) countries = alone.size();
    alone.push_back(Make(table));
    grouped.push_back(Make(table));
    group.Add(*grouped.back());
  }
  ASSERT_TRUE(grouped[countries]->Counter().NumberedTexts() != 0);
  const char* agents[] = {
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0"};
  const auto visit = [&](int32_t start, int hits, const char* host, int spiderAt) {
    auto v = std::make_unique<VisitRecord>();
    for (int i = 0; i < hits; ++i) {
      PackedHitValues h;
      h.time = start + i * 60;
      h.clientHost = host;
      h.numericAddress = (i % 2 == 0 ? 1u : 2u) | (7u << 24);
      const std::string path = "/p" + std::to_string(i % 20) + ".html";
      h.path = path;
      h.method = "GET";
      h.status = i % 7 == 3 ? 404 : 200;
      h.fileKind = 1;
      h.bytes = 100 + i;
      h.userAgent = agents[(i / 5) % 2];
      h.spider = i == spiderAt;
      AppendPackedHit(PackHitValues(h), *v, i == 0);
    }
    return v;
  };
  constexpr int32_t kMidnight = 19675 * 86400;
  for (const auto& v : {visit(kMidnight - 900, 30, "proxy.example.net", 7),
                        visit(kMidnight + 3600, 24, "proxy.example.net", -1),
                        visit(kMidnight + 7200, 3, "other.example.org", -1)}) {
    for (auto& p : alone) p->ProcessVisit(*v);
    group.ProcessVisit(*v);
  }
  for (std::size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(Dump(*grouped[i]), Dump(*alone[i])) << alone[i]->GetTable()->Title;
  }
  // Hits per country, all days: 29 of the first octet 1, 28 of 2.
  const ValueLayout& layout = grouped[countries]->GetLayout();
  std::map<std::string, int64_t> hits;
  for (const auto& [key, values] : Dump(*grouped[countries])) {
    hits[key.substr(key.find('|') + 1)] += values[layout[kSlotHits].index];
  }
  EXPECT_EQ(hits.size(), 2u);
  std::vector<int64_t> counts;
  for (const auto& [key, n] : hits) counts.push_back(n);
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<int64_t>{28, 29}));
  m_options->geoIPLookup = nullptr;
}

// Keys kept under one group's text numbers must not answer another group's numbers: processors
// fed by two groups in turn (visits alternating) count what they count alone.
TEST_F(CustomTableProcessorTest, ProcessorsFedByTwoGroupsCountWhatTheyCountAlone) {
  TableDefinitionList tables;
  ASSERT_TRUE(LoadBuiltinTableDefinitions(tables, nullptr));
  std::vector<std::unique_ptr<CCustomTableProcessor>> alone;
  std::vector<std::unique_ptr<CCustomTableProcessor>> shared;
  CCustomTableGroup first;
  CCustomTableGroup second;
  for (const CCustomReportTable& table : tables) {
    if (!table.Enabled || table.Hardcoded || table.iTableType != kTableOrdinary) continue;
    alone.push_back(Make(table));
    shared.push_back(Make(table));
    first.Add(*shared.back());
    second.Add(*shared.back());
  }
  int64_t visits = 0;
  tools::AnalyzeLogVisits({kLog}, *m_profile, *m_options, [&](const VisitRecord& visit) {
    for (auto& p : alone) p->ProcessVisit(visit);
    (visits++ % 3 == 0 ? second : first).ProcessVisit(visit);
  });
  for (std::size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(Dump(*shared[i]), Dump(*alone[i])) << alone[i]->GetTable()->Title;
  }
}

// A group that follows another counts each visit under the key values the leader made for it
// (texts numbered for both groups' tables), and under keys of its own for a visit the leader
// did not get: every table counts what its processor counts alone over the same visits.
TEST_F(CustomTableProcessorTest, FollowingGroupCountsUnderItsLeadersKeys) {
  TableDefinitionList tables;
  ASSERT_TRUE(LoadBuiltinTableDefinitions(tables, nullptr));
  std::erase_if(tables, [](const CCustomReportTable& t) {
    return !t.Enabled || t.Hardcoded || t.iTableType != kTableOrdinary;
  });
  // The even tables are the leader's, the odd ones the follower's.
  std::vector<std::unique_ptr<CCustomTableProcessor>> alone;
  std::vector<std::unique_ptr<CCustomTableProcessor>> grouped;
  CCustomTableGroup leader;
  CCustomTableGroup follower;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    alone.push_back(Make(tables[i]));
    grouped.push_back(Make(tables[i]));
    (i % 2 == 0 ? leader : follower).Add(*grouped[i]);
  }
  follower.FollowKeysOf(leader);
  int64_t visits = 0;
  tools::AnalyzeLogVisits({kLog}, *m_profile, *m_options, [&](const VisitRecord& visit) {
    const bool toLeader = visits++ % 5 != 2;
    for (std::size_t i = 0; i < alone.size(); ++i) {
      if (toLeader || i % 2 == 1) alone[i]->ProcessVisit(visit);
    }
    if (toLeader) leader.ProcessVisit(visit);
    follower.ProcessVisit(visit);
  });
  for (std::size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(Dump(*grouped[i]), Dump(*alone[i])) << alone[i]->GetTable()->Title;
  }
}

// A visit longer than CLongVisitTurn::kLongVisitHits reaches the groups of several threads at
// once, as the workers' table sets get it: the groups make its key values one at a time (never
// two holders of the turn; a leader too, which counts the long visit for its follower within
// its turn), and every table counts what its processor counts alone, also a follower's under
// the keys its leader made of the long visit, and over the visits after.
TEST_F(CustomTableProcessorTest, LongVisitIsCountedInTurnOnManyThreads) {
  TableDefinitionList tables;
  ASSERT_TRUE(LoadBuiltinTableDefinitions(tables, nullptr));
  std::erase_if(tables, [](const CCustomReportTable& t) {
    return !t.Enabled || t.Hardcoded || t.iTableType != kTableOrdinary;
  });
  tables.resize(std::min<std::size_t>(tables.size(), 12));
  const auto visit = [](int32_t start, int hits) {
    auto v = std::make_unique<VisitRecord>();
    for (int i = 0; i < hits; ++i) {
      PackedHitValues h;
      h.time = start + i * 10;
      h.clientHost = "10.0.0.1";
      const std::string path = "/p" + std::to_string(i % 300) + ".html";
      h.path = path;
      h.method = "GET";
      h.status = 200;
      h.fileKind = 1;
      h.bytes = 100 + i;
      h.userAgent = "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0";
      AppendPackedHit(PackHitValues(h), *v, i == 0);
    }
    return v;
  };
  const std::vector<std::unique_ptr<VisitRecord>> visits = [&] {
    std::vector<std::unique_ptr<VisitRecord>> list;
    list.push_back(visit(19675 * 86400, CLongVisitTurn::kLongVisitHits + 500));
    list.push_back(visit(19676 * 86400, 5));
    // A shorter long visit after a longer one: it gets the turn's array that the first one left.
    list.push_back(visit(19677 * 86400, CLongVisitTurn::kLongVisitHits + 100));
    return list;
  }();
  std::vector<std::unique_ptr<CCustomTableProcessor>> alone;
  for (const CCustomReportTable& table : tables) alone.push_back(Make(table));
  for (const auto& v : visits) {
    for (auto& p : alone) p->ProcessVisit(*v);
  }
  // Four threads with a group each; the fifth has a leader and a follower (half the tables each).
  constexpr int kThreads = 5;
  std::vector<std::vector<std::unique_ptr<CCustomTableProcessor>>> grouped(kThreads);
  std::vector<CCustomTableGroup> groups(kThreads + 1);
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < tables.size(); ++i) {
      grouped[t].push_back(Make(tables[i]));
      groups[t == kThreads - 1 && i % 2 == 1 ? kThreads : t].Add(*grouped[t].back());
    }
  }
  groups[kThreads].FollowKeysOf(groups[kThreads - 1]);
  const int64_t turnsBefore = CLongVisitTurn::TurnsTaken();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (const auto& v : visits) {
          groups[t].ProcessVisit(*v);
          if (t == kThreads - 1) groups[kThreads].ProcessVisit(*v);
        }
      });
    }
  }
  EXPECT_EQ(CLongVisitTurn::PeakHolders(), 1);
  EXPECT_EQ(CLongVisitTurn::TurnsTaken() - turnsBefore, 2 * kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(Dump(*grouped[t][i]), Dump(*alone[i])) << t << " " << alone[i]->GetTable()->Title;
    }
  }
}

// A pool that cannot grow: the visit is dropped, the processor reports the memory limit, the
// run gets the out-of-memory error and is cancelled, and later visits are ignored.
TEST_F(CustomTableProcessorTest, PoolThatCannotGrowTakesTheMemoryLimitPath) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not mix with sanitizer shadow memory";
#else
  auto visit = std::make_unique<VisitRecord>();
  PackedHitValues values;
  values.time = 19675 * 86400;
  values.clientHost = "h.example.com";
  values.path = "/a.html";
  values.status = 200;
  values.fileKind = 1;
  AppendPackedHit(PackHitValues(values), *visit, true);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Blocks of almost 4 GiB under an address-space limit 1 GiB above the current size.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{1} << 30);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(10);
    CAnalyzerMemoryManager pool(0xFFFFFF00u);
    CRunContext context;
    CCustomTableProcessor p(&pool, false, false);
    p.SetContext(&context);
    p.SetOptions(m_options.get());
    p.SetProfile(m_profile.get());
    p.SetTable(&m_table);
    p.Configure();
    p.ProcessVisit(*visit);
    if (!p.IsOutOfMemory() || !p.IsMemoryLimitExceeded()) _exit(11);
    if (!context.IsCancelled() || context.GetError().message != kOutOfMemoryText) _exit(12);
    p.ProcessVisit(*visit);  // ignored, no second attempt
    if (p.Counter().GetKeyTextCount() != 0) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace qvx
