// A custom table's report side from stored day records: records are written straight into an
// analysis database, a report-mode processor loads a period and writes into the recording
// writer, and its dump is compared with a golden file (tests/data/goldens/tables/<name>.txt;
// QVX_UPDATE_GOLDENS=1 rewrites them). Damaged streams and the memory limit are checked too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../common/OptionsFixture.h"
#include "../common/RecordingReportBuilder.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcessor.h"
#include "foundation/lists/AnalysisUtils.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"
#include "tableengine/CustomTableProcessor.h"
#include "tableengine/CustomTableText.h"
#include "tableengine/ItemKey.h"
#include "tableengine/ValueLayout.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

constexpr int32_t kDay1 = 19723 * 86400;  // 2024-01-01, a Monday
constexpr int32_t kDays = 30;
constexpr char kGuid[] = "0A11CE00-0000-4000-8000-000000000022";

// One stored item: its key, its values by column number, and (grouped tables) its children.
struct Item {
  std::string key;
  std::map<int32_t, int64_t> values;
  std::vector<Item> children;
};

std::string DayKey(int32_t day) {
  CItemKey key;
  EncodeSortableNumber(day / 86400, 5, key);
  return key.CStr();
}

std::string SmallKey(int64_t value, int32_t length) {
  CItemKey key;
  EncodeSortableNumber(value, length, key);
  return key.CStr();
}

class CustomTableOutput : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    ASSERT_TRUE(
        m_options->domains.LoadDomainDefinitions(QVX_SOURCE_DATA_DIR "/Config/Domains.cfg"));
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    m_profile->reportContents.SetRowLimitSource([this] { return m_limits; });
    m_table.Id = kGuid;
    m_table.Title = "Test Table";
    m_table.Category = "Tests";
    m_table.MainData = kDataFileName;
    m_table.Columns = kColHits | kColVisitors;
    m_table.DefaultSort = kColHits;
    m_limits.MaxReportItems = 10;
    m_limits.MaxDailyItems = 10;
  }

  std::string DbPath() const { return m_temp.Str() + "t.db"; }

  // Writes the items as the records of each day (same items every day).
  void Store(const std::vector<Item>& items, const std::vector<int32_t>& days = {kDay1}) {
    ValueLayout layout{};
    BuildValueLayout(m_table.Columns, layout);
    std::vector<int32_t> stored;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
      if (layout[slot].present && !IsDerivedSlot(slot)) stored.push_back(slot);
    }
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeCreate, nullptr));
    CDataProcessor writer(nullptr, false, false);
    std::function<void(const Item&, int32_t, bool)> write = [&](const Item& item, int32_t day,
                                                                bool top) {
      std::vector<int64_t> values;
      for (const int32_t slot : stored) {
        const auto it = item.values.find(slot);
        values.push_back(it == item.values.end() ? 0 : it->second);
      }
      ASSERT_TRUE(writer.WriteRecord(db, 3, item.key.c_str(), values.data(),
                                     static_cast<int32_t>(values.size()), day));
      if (m_table.GroupData == 0 || !top) return;
      ASSERT_TRUE(writer.WriteRecord(db, 1, nullptr, nullptr, 0, day));
      for (const Item& child : item.children) write(child, day, false);
      ASSERT_TRUE(writer.WriteRecord(db, 2, nullptr, nullptr, 0, day));
    };
    for (const int32_t day : days) {
      ASSERT_TRUE(db.OpenDayWriteStream({kGuid}, day));
      ASSERT_TRUE(writer.WriteRecord(db, 1, nullptr, nullptr, 0, day));
      for (const Item& item : items) write(item, day, true);
      ASSERT_TRUE(writer.WriteRecord(db, 2, nullptr, nullptr, 0, day));
      ASSERT_TRUE(db.CloseWriteStream());
    }
    ASSERT_TRUE(db.Close()) << db.GetLastError();
  }

  // Loads the period and writes the table; the dump, or the failure's message.
  // The report of the table from the database at DbPath, or from open when given.
  // bounded, when given, tells whether the load went bounded (held only the rows shown).
  std::string Report(int32_t days = 1, bool dashboard = false, CAnalysisDatabase* open = nullptr,
                     bool* bounded = nullptr) {
    CCustomReportTable shown = m_table;
    shown.VisibleByDefault = true;
    shown.GetDefaultContentsItems(m_profile->reportContents);
    CAnalysisDatabase own;
    CAnalysisDatabase& db = open != nullptr ? *open : own;
    if (open == nullptr) {
      EXPECT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr));
    }
    CCustomTableProcessor p(nullptr, true, false);
    p.SetContext(&m_run);
    p.SetOptions(m_options.get());
    p.SetProfile(m_profile.get());
    p.SetTable(&m_table);
    if (!m_view.empty()) p.SetViewStateTable(&m_view);
    p.Configure();
    test::CRecordingReportBuilder builder(m_escape);
    builder.SetDashboard(dashboard);
    builder.options = m_builderOptions;
    builder.maps = m_maps;
    bool damaged = false;
    std::string message;
    const bool ok = p.BuildReport(db, kDay1, kDay1 + days * 86400 - 1, builder, damaged, message);
    if (bounded != nullptr) *bounded = p.IsBounded();
    if (open == nullptr) db.Close();
    if (!ok) return std::string(damaged ? "damaged" : "failed") + "|" + message;
    std::string out;
    for (const std::string& line : builder.dump) out += line + "\n";
    return out;
  }

  void ExpectGolden(const std::string& name, const std::string& text) {
    const std::filesystem::path file =
        std::filesystem::path(QVX_TEST_DATA_DIR) / "goldens" / "tables" / (name + ".txt");
    const char* update = std::getenv("QVX_UPDATE_GOLDENS");
    if (update != nullptr && std::string(update) == "1") {
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << text;
      return;
    }
    EXPECT_EQ(text, test::TempDir::ReadFile(file)) << name;
  }

  static std::vector<Item> Pages(int n) {
    std::vector<Item> items;
    for (int i = 1; i <= n; ++i) {
      items.push_back({"/p" + std::to_string(i) + ".html", {{1, 1000 - i}, {9, 100 - i}}, {}});
    }
    return items;
  }

  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CProfile> m_profile;
  CCustomReportTable m_table;
  ReportRowLimits m_limits;
  TableViewSettingsMap m_view;
  std::map<std::string, std::string> m_builderOptions;
  tools::EscapeMode m_escape = tools::EscapeMode::kTsv;
  bool m_maps = false;
  CRunContext m_run;
};

TEST_F(CustomTableOutput, PagesDashboardAndInlineBars) {
  Store(Pages(25));
  m_view[kGuid].Page = 2;
  ExpectGolden("page2of25", Report());  // rows 11 to 20, Subtotal, Total
  m_view[kGuid].Page = 4;
  ExpectGolden("pagePastLast", Report());  // page 1
  m_view.clear();
  ExpectGolden("dashboard", Report(1, true));
  m_builderOptions["InlineTableBarCharts"] = "1";
  m_table.Chart = true;
  ExpectGolden("inlineBars", Report());
}

TEST_F(CustomTableOutput, EmptyTable) {
  Store({});
  m_table.Columns = kColHits | kColVisitors | kColBounceRate | kColPercentOfVisitors | kColCountry;
  ExpectGolden("empty", Report());
}

TEST_F(CustomTableOutput, DateAndHourWindows) {
  m_table.MainData = kDataActivityByDate;
  m_table.Columns = kColHits | kColVisitors | kColBandwidth;
  std::vector<Item> days;
  for (int d = 0; d < kDays; d += 3) {
    days.push_back({DayKey(kDay1 + d * 86400), {{1, 10 + d}, {9, 1 + d}, {20, 2048 * d}}, {}});
  }
  Store(days);
  m_limits.MaxReportItems = m_limits.MaxDailyItems = 7;
  ExpectGolden("dateWindow", Report(kDays));  // the last 7 days, "-" for days without data

  m_table.MainData = kDataActivityByHour;
  m_table.Chart = true;
  std::vector<Item> hours;
  for (int h = 0; h < 24; h += 5) hours.push_back({SmallKey(h, 1), {{1, 100 + h}, {9, h}}, {}});
  Store(hours);
  m_limits.MaxReportItems = m_limits.MaxDailyItems = 10;
  m_view[kGuid].Page = 3;
  ExpectGolden("hourWindow", Report());  // hours 20 to 23, "0" for hours without data, 24 points
}

TEST_F(CustomTableOutput, RequestReferrerStatusTable) {
  m_table.MainData = kDataStatusCode;
  m_table.MainShowRequestReferrerColumn = true;
  const char notFound = static_cast<char>(104 + 1);  // index of 404, plus 1
  Store({{std::string(1, notFound) + "/gone.html\nhttp://ref.example/a", {{1, 5}, {9, 2}}, {}},
         {std::string(1, notFound) + "/x<y>.html\n", {{1, 3}, {9, 1}}, {}}});
  ExpectGolden("requestReferrer", Report());
}

TEST_F(CustomTableOutput, GroupedTableWithMissingGroupNode) {
  m_table.MainData = kDataFileName;
  m_table.GroupData = kDataActivityByDate;
  Store({{DayKey(kDay1),
          {{1, 9}, {9, 3}},
          {{"/a.html", {{1, 6}, {9, 2}}, {}}, {"/b.html", {{1, 3}, {9, 1}}, {}}}},
         {DayKey(kDay1 + 2 * 86400), {{1, 4}, {9, 1}}, {{"/c.html", {{1, 4}, {9, 1}}, {}}}}});
  ExpectGolden("groupedMissingNode", Report(3));  // the middle day is a solid row alone
}

TEST_F(CustomTableOutput, RatioTables) {
  m_table.MainData = kDataGoal;
  m_table.GroupData = kDataVisitorSearchEngine;
  m_table.GroupedInColumns = true;
  m_table.Columns = kColVisitors | kColConversions | kColConversionRate;
  m_table.DefaultSort = kColVisitors;
  m_profile->PaidSearchAndGoals = true;
  for (const char* goal : {"Buy", "Call", "Join", "Read", "Save"}) {
    CConversionGoal g;
    g.Name = goal;
    m_profile->conversionGoals.push_back(g);
  }
  auto engine = [](const char* name, int64_t visitors, std::vector<int64_t> conversions) {
    Item item{name, {{9, visitors}}, {}};
    const char* goals[] = {"Buy", "Call", "Join", "Read", "Save"};
    for (std::size_t g = 0; g < conversions.size(); ++g) {
      item.children.push_back({goals[g], {{9, visitors}, {15, conversions[g]}}, {}});
    }
    return item;
  };
  Store({engine("!Google", 100, {1, 9, 4, 0, 7}), engine("\"Bing", 40, {2, 1, 3, 5}),
         engine("!Yahoo", 10, {0, 2})});
  ExpectGolden("ratio5goals3columns", Report());  // Call, Save, Join by total conversions
  m_table.Columns = kColVisitors | kColConversionRate;
  ExpectGolden("ratioRateAlone", Report());  // summary rates from the conversion sums
}

TEST_F(CustomTableOutput, PiesAndBars) {
  m_table.MainData = kDataBrowser;
  m_table.Chart = true;
  m_table.ChartType = 1;
  m_limits.MaxPieSectorsCount = 5;
  std::vector<Item> browsers;
  for (const char* b : {"Firefox", "Chrome", "Safari", "Edge", "Opera", "Lynx"}) {
    browsers.push_back({b, {{1, 100 - static_cast<int64_t>(browsers.size()) * 10}, {9, 1}}, {}});
  }
  std::vector<Item> five(browsers.begin(), browsers.begin() + 5);
  Store(five);
  ExpectGolden("pie5", Report());  // five slices, no "Others"
  Store(browsers);
  ExpectGolden("pie6", Report());  // four slices and "Others"
  m_table.ChartType = 0;
  browsers.insert(browsers.begin() + 1, Item{"\x04", {{1, 95}, {9, 1}}, {}});
  Store(browsers);
  m_limits.MaxHorizBarCount = 3;
  ExpectGolden("barEmptyLabel", Report());  // the unrecognised item takes no bar of the 5
}

TEST_F(CustomTableOutput, Timelines) {
  m_table.Chart = true;
  m_table.MainData = kDataActivityByWeek;
  Store({{SmallKey(2818, 5), {{1, 7}, {9, 2}}, {}}, {SmallKey(2820, 5), {{1, 3}, {9, 1}}, {}}});
  ExpectGolden("weeklyTimeline", Report(kDays));
  m_table.MainData = kDataActivityByMonth;
  Store({{SmallKey(2024 * 12, 3), {{1, 7}, {9, 2}}, {}}});
  ExpectGolden("monthlyTimeline", Report(kDays));
}

TEST_F(CustomTableOutput, Maps) {
  m_table.Chart = true;
  m_table.MainData = kDataState;
  m_table.Columns = kColVisitors;
  m_table.DefaultSort = kColVisitors;
  Store({{"Texas", {{9, 5}}, {}}, {"Puerto Rico", {{9, 2}}, {}}, {"Atlantis", {{9, 1}}, {}}});
  const auto mapLines = [](const std::string& dump) {
    std::string out;
    bool inMap = false;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("chart\t")) inMap = line.find("\tMap\t") != std::string::npos;
      if (inMap) out += line + "\n";
    }
    return out;
  };
  m_maps = true;
  ExpectGolden("stateMapByName", mapLines(Report()));
  m_table.MainData = kDataCountry;
  Store({{"de", {{9, 5}}, {}}, {"\x04", {{9, 3}}, {}}});
  ExpectGolden("countryMapMissingKey", mapLines(Report()));
}

// The payload of one stored record: day, tag, key and values, as the processors write them.
std::string Payload(int32_t day, int32_t tag, const std::string* key, std::vector<int64_t> values) {
  std::string out(8, '\0');
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>(static_cast<uint32_t>(day) >> (8 * i));
    out[4 + i] = static_cast<char>(static_cast<uint32_t>(tag) >> (8 * i));
  }
  if (key != nullptr) out += *key + std::string(1, '\0');
  for (const int64_t v : values) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
  }
  return out;
}

// Records with too few values or no key fail with the damaged flag; extra values are ignored;
// every flipped byte and every cut of an item record loads or is refused, never crashes.
TEST_F(CustomTableOutput, DamagedRecordsAreRefused) {
  m_table.MainData = kDataFileName;
  m_table.GroupData = kDataBrowser;
  const std::string top = "Firefox";
  const std::string child = "/a.html";
  const std::vector<std::string> good = {
      Payload(kDay1, 1, nullptr, {}), Payload(kDay1, 3, &top, {7, 3}),
      Payload(kDay1, 1, nullptr, {}), Payload(kDay1, 3, &child, {7, 3}),
      Payload(kDay1, 2, nullptr, {}), Payload(kDay1, 2, nullptr, {})};
  // Every variant is stored as a table of its own in one database, then each is loaded.
  struct Variant {
    std::vector<std::string> records;
    const char* expected;  // start of the result; null: loaded or refused as damaged
  };
  std::vector<Variant> variants = {{good, "table\t"}};
  const std::string empty;
  const struct {
    std::size_t record;
    std::string replacement;
    const char* expected;
  } cases[] = {
      {1, Payload(kDay1, 3, &top, {7}), "damaged|"},            // too few values
      {3, Payload(kDay1, 3, &child, {7}), "damaged|"},          // a child with too few values
      {1, Payload(kDay1, 3, &empty, {7, 3}), "damaged|"},       // no key
      {3, Payload(kDay1, 3, nullptr, {}), "damaged|"},          // a child without key
      {1, Payload(kDay1, 3, &top, {7, 3, 99, 98}), "table\t"},  // extra values ignored
  };
  for (const auto& c : cases) {
    variants.push_back({good, c.expected});
    variants.back().records[c.record] = c.replacement;
  }
  for (const std::size_t r : {std::size_t{1}, std::size_t{3}}) {
    for (std::size_t at = 0; at < good[r].size(); ++at) {
      variants.push_back({good, nullptr});
      variants.back().records[r][at] = static_cast<char>(good[r][at] ^ 0xA5);
      variants.push_back({good, nullptr});
      variants.back().records[r].resize(at);
    }
  }
  const auto idOf = [](std::size_t i) {
    return "0A11CE00-0000-4000-8000-" + std::to_string(100000000000 + i);
  };
  {
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeCreate, nullptr));
    for (std::size_t i = 0; i < variants.size(); ++i) {
      ASSERT_TRUE(db.OpenDayWriteStream({idOf(i)}, kDay1));
      for (const std::string& r : variants[i].records) {
        ASSERT_TRUE(db.WriteRawRecord(r.data(), static_cast<uint32_t>(r.size())));
      }
      ASSERT_TRUE(db.CloseWriteStream());
    }
    ASSERT_TRUE(db.Close());
  }
  int32_t refused = 0;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    m_table.Id = idOf(i);
    const std::string result = Report();
    if (i == 0) {
      EXPECT_NE(result.find("row\t1\t/a.html\t7\t3"), std::string::npos) << result;
    }
    if (variants[i].expected != nullptr) {
      EXPECT_TRUE(result.starts_with(variants[i].expected)) << i << " " << result;
    } else {
      EXPECT_TRUE(result.starts_with("table\t") || result.starts_with("damaged|")) << result;
      if (result.starts_with("damaged|")) ++refused;
    }
  }
  EXPECT_GT(refused, 20);  // cut keys and counts, changed tags and lengths
}

// Over the memory limit an ungrouped table merges its period in bounded passes and holds only the
// rows its items show: table, page, Subtotal, Total, charts and shares are those of the load
// without a limit, rows of equal value in the same order, for either sort order and derived and
// ratio sort columns.
TEST_F(CustomTableOutput, MemoryLimitGivesTheRowsOfTheWholeLoad) {
  std::vector<Item> items;
  for (int i = 0; i < 6000; ++i) {
    items.push_back({"/p" + std::to_string(i * 7919 % 6000),
                     {{1, 1 + i % 7}, {9, 1 + i % 3}, {11, i % 5 * 60}, {13, i % 2}, {20, i}},
                     {}});
  }
  items.push_back({"\x04", {{1, 900}, {9, 90}}, {}});  // shown as nothing in charts
  m_table.Columns = kColHits | kColVisitors | kColPercentOfVisitors | kColAverageVisitLength |
                    kColBounceRate | kColBandwidth;
  Store(items, {kDay1, kDay1 + 86400});
  m_limits.MaxPieSectorsCount = 5;
  struct Case {
    const char* name;
    std::function<void()> set;
    bool dashboard = false;
  };
  const Case cases[] = {
      {"hits, page 2", [&] { m_view[kGuid].Page = 2; }},
      {"ascending", [&] { m_table.SortOrder = 1; }},
      {"visitors with bar chart",
       [&] {
         m_table.DefaultSort = kColVisitors;
         m_table.Chart = true;
       }},
      {"pie",
       [&] {
         m_table.Chart = true;
         m_table.ChartType = 1;
       }},
      {"bounce rate with daily chart",
       [&] {
         m_table.DefaultSort = kColBounceRate;
         m_table.DailyChart = true;
       }},
      {"hits with daily chart", [&] { m_table.DailyChart = true; }},
      {"inline bars",
       [&] {
         m_builderOptions["InlineTableBarCharts"] = "1";
         m_table.Chart = true;
         m_table.SortOrder = 1;
       }},
      {"dashboard", [] {}, true},
  };
  for (const Case& c : cases) {
    const CCustomReportTable saved = m_table;
    c.set();
    m_run.limits.memoryLimit = kAnalyzerMemoryLimit;
    const std::string whole = Report(2, c.dashboard);
    m_run.limits.memoryLimit = 1;
    const std::string bounded = Report(2, c.dashboard);
    m_run.limits.memoryLimit = kAnalyzerMemoryLimit;
    EXPECT_TRUE(whole.starts_with("table\t") || whole.starts_with("chart\t")) << c.name << whole;
    EXPECT_EQ(bounded, whole) << c.name;
    m_table = saved;
    m_view.clear();
    m_builderOptions.clear();
  }

  // A grouped table holds the groups shown, each with all its children.
  m_table.GroupData = kDataBrowser;
  m_table.Columns = kColHits | kColVisitors | kColPercentOfVisitors;
  std::vector<Item> groups;
  for (int i = 0; i < 6000; ++i) {
    Item group{"B" + std::to_string(i * 7919 % 6000), {{1, 2 + i % 5}, {9, 1 + i % 4}}, {}};
    for (int c = 0; c < 3; ++c) {
      group.children.push_back({"/c" + std::to_string((i + c) % 9), {{1, 1 + c % 2}, {9, 1}}, {}});
    }
    groups.push_back(group);
  }
  Store(groups, {kDay1, kDay1 + 86400});
  m_view[kGuid].Page = 3;
  const std::string whole = Report(2);
  m_run.limits.memoryLimit = 1;
  const std::string bounded = Report(2);
  m_run.limits.memoryLimit = kAnalyzerMemoryLimit;
  EXPECT_NE(whole.find("/c"), std::string::npos) << whole;
  EXPECT_EQ(bounded, whole);
}

// Far under the memory limit, a table whose rows outgrow its load's budget (a sixteenth of the
// limit) merges in bounded passes with the rows of the whole load; a small one loads whole.
TEST_F(CustomTableOutput, LoadBudgetBoundsLargeTablesOnly) {
  std::vector<Item> many;
  for (int i = 0; i < 6000; ++i) {
    many.push_back({"/p" + std::to_string(i * 7919 % 6000), {{1, 1 + i % 7}, {9, 1 + i % 3}}, {}});
  }
  // Both over 10,000 records, where a load first looks at its memory.
  for (const auto& [items, period, large] :
       {std::tuple{many, 2, true}, std::tuple{Pages(40), 300, false}}) {
    std::vector<int32_t> days;
    for (int d = 0; d < period; ++d) days.push_back(kDay1 + d * 86400);
    Store(items, days);
    bool bounded = true;
    const std::string whole = Report(period, false, nullptr, &bounded);
    EXPECT_FALSE(bounded);
    m_run.limits.memoryLimit = 4 << 20;  // a budget of 256 KiB
    EXPECT_EQ(Report(period, false, nullptr, &bounded), whole);
    m_run.limits.memoryLimit = kAnalyzerMemoryLimit;
    EXPECT_EQ(bounded, large) << items.size();
  }
}

// Tables of hours and of countries hold a row per hour or country at most: more than 10,001
// records over the memory limit load as without it.
TEST_F(CustomTableOutput, MemoryLimitLeavesTablesOfFewRowsAlone) {
  std::vector<int32_t> days;
  for (int d = 0; d < 420; ++d) days.push_back(kDay1 + d * 86400);
  std::vector<Item> hours;
  for (int h = 0; h < 24; ++h) hours.push_back({SmallKey(h, 1), {{1, 100 + h}, {9, h}}, {}});
  std::vector<Item> countries;
  for (int c = 0; c < 250; ++c) {
    countries.push_back(
        {std::string{static_cast<char>('a' + c / 26), static_cast<char>('a' + c % 26)},
         {{1, 1 + c % 9}, {9, 1}},
         {}});
  }
  for (const auto& [main, items, period] :
       {std::tuple{kDataActivityByHour, hours, 420}, std::tuple{kDataCountry, countries, 41}}) {
    m_table.MainData = main;
    Store(items, std::vector<int32_t>(days.begin(), days.begin() + period));
    const std::string whole = Report(period);
    m_run.limits.memoryLimit = 1;
    const std::string limited = Report(period);
    m_run.limits.memoryLimit = kAnalyzerMemoryLimit;
    EXPECT_TRUE(whole.starts_with("table\t")) << whole;
    EXPECT_EQ(limited, whole);
  }
}

// A grouped table over the memory limit still stops after 10,001 records with the table's
// message.
TEST_F(CustomTableOutput, MemoryLimitMessage) {
  m_table.GroupData = kDataActivityByDate;
  Item day{DayKey(kDay1), {{1, 10002}, {9, 1}}, {}};
  for (int i = 0; i < 10002; ++i)
    day.children.push_back({"/p" + std::to_string(i), {{1, 1}, {9, 1}}, {}});
  Store({day});
  m_run.limits.memoryLimit = 1;
  EXPECT_EQ(Report(),
            "failed|Too much memory is required to load report table \"Tests > Test Table > Test "
            "Table\".\n\nYou can disable this table and associated charts in Options > Report > "
            "Contents or in\nProfile Properties > Report > Custom report contents.");
  m_run.limits.memoryLimit = kAnalyzerMemoryLimit;
  EXPECT_TRUE(Report().starts_with("table\t"));
}

// A table the memory limit stops closes its read stream: the next table loads from the same open
// database.
TEST_F(CustomTableOutput, MemoryLimitLeavesTheDatabaseReadable) {
  m_table.GroupData = kDataActivityByDate;
  Item day{DayKey(kDay1), {{1, 10002}, {9, 1}}, {}};
  for (int i = 0; i < 10002; ++i)
    day.children.push_back({"/p" + std::to_string(i), {{1, 1}, {9, 1}}, {}});
  Store({day});
  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr));
  m_run.limits.memoryLimit = 1;
  EXPECT_TRUE(Report(1, false, &db).starts_with("failed|"));
  m_run.limits.memoryLimit = kAnalyzerMemoryLimit;
  EXPECT_TRUE(Report(1, false, &db).starts_with("table\t"));
  db.Close();
}

// Display texts of item keys and cell values, and item filter texts (plain writer, no links).
TEST_F(CustomTableOutput, ItemTextsCellsAndFilters) {
  CCustomTableProcessor p(nullptr, true, false);
  p.SetOptions(m_options.get());
  p.SetProfile(m_profile.get());
  p.SetTable(&m_table);
  p.Configure();
  test::CRecordingReportBuilder builder;
  const struct {
    uint64_t type;
    std::string key;
    bool link;
    const char* text;
  } items[] = {
      {kDataCountry, "\x04", false, "Unknown"},
      {kDataCountry, "DE", false, "Germany"},
      {kDataCountry, "de", false, "Germany"},
      {kDataTopLevelDomain, "FR", false, "France (.fr)"},
      {kDataTopLevelDomain, "zz", false, ".zz"},
      {kDataCity, "Austin, TX, us", false, "Austin, Texas, United States"},
      {kDataCity, "Nowhere", false, "Nowhere"},
      {kDataCity, "Paris, xx", false, "Paris, xx"},
      {kDataOrganization, "Acme Inc, us", false, "Acme Inc"},
      {kDataOrganization, "Acme", false, ""},
      {kDataPageViewsPerVisitor, "1", false, "1 page view"},
      {kDataPageViewsPerVisitor, "2", false, "2 page views"},
      {kDataVisitorSearchEngine, "!Google", false, "Google Organic"},
      {kDataVisitorSearchEngine, " Google", false, "Google"},
      {kDataVisitorPath, "/a\n/b\n", false, "/a -> /b"},
      {kDataVisitorPath, "/a\n/b\x01", false, "/a -> /b -> ..."},
      {kDataActivityByHour, "7", true, "07:00 - 07:59"},
      {kDataActivityByHour, "7", false, "7"},
      {kDataBrowser, "\x04", false, ""},
      {kDataBrowser, "\x04", true, "Others"},
      {kDataState, "TX", false, "Texas"},
      {kDataState, "Texas", false, "Texas"},
  };
  for (const auto& c : items) {
    bool plain = false;
    EXPECT_EQ(FormatItemText(plain, builder, p, c.type, c.key, c.link, true, 0, false), c.text)
        << c.key;
  }
  const struct {
    int32_t slot;
    int64_t value;
    const char* text;
  } cells[] = {{kSlotAverageRanking, 0, "-"},
               {kSlotAverageRanking, 35, "3.5"},
               {kSlotBounceRate, 2550, "25.50%"},
               {kSlotBandwidth, 2047, "1"},
               {kSlotTotalTimeTaken, 61000, "01:01"},
               {kSlotCountry, 1, "Unknown"},
               {kSlotCountry, 'U' | ('K' << 8), "United&nbsp;Kingdom"}};
  for (const auto& c : cells) {
    EXPECT_EQ(FormatCellValue(p, builder, c.value, c.slot), c.text) << c.slot;
  }
  EXPECT_EQ(MakeItemFilterText(p, kDataReferringSite, "a.example"), "2;http*://a.example/*");
  EXPECT_EQ(MakeItemFilterText(p, kDataReferringSite, "a.example/"), "2;http*://a.example/*");
  EXPECT_EQ(MakeItemFilterText(p, kDataReferringSite, "\x04"), "");
  EXPECT_EQ(MakeItemFilterText(p, kDataCity, "Austin, TX, us"), "20;Austin");
  EXPECT_EQ(MakeItemFilterText(p, kDataCountry, "\x04"), "17;%Empty%");
  EXPECT_EQ(MakeItemFilterText(p, kDataActivityByDate, "19723"), "");
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// A load past the run's time limit stops with "Timeout" at its next test (every 10,000 items);
// one without a limit or within its time loads the whole table.
TEST_F(CustomTableOutput, TimeLimitStopsTheLoad) {
  Store(Pages(10005));
  const std::string whole = Report();
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  struct Case {
    int64_t started;
    int32_t limit;
    uint64_t memory;
    std::string want;
  } cases[] = {
      {now - 1000, 60, kAnalyzerMemoryLimit, "failed|Timeout"},
      {now - 1000, 0, kAnalyzerMemoryLimit, whole},
      {now, 3600, kAnalyzerMemoryLimit, whole},
  };
  for (const Case& c : cases) {
    m_run.limits = RunLimits{c.memory, c.limit, c.started};
    EXPECT_EQ(Report(), c.want) << c.started << " " << c.limit;
  }
  m_run.limits = RunLimits{};
}

}  // namespace
}  // namespace qvx
