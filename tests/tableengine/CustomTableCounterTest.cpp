/*
 * Builds visits from short hit lists, feeds them to a custom table counter and compares the
 * gathered columns with expected counts. The table, options and profile are settings a test
 * changes first; the counter is built on first use and configured from them then, so a later
 * change needs the counter dropped and built again. Visits go in either as live records or as
 * stored copies, one per day, and results are read by walking the day lists and summing the days.
 * The tests run from configuration flags through counting rules, filters and grouping to hostile
 * texts and the agreement of live and stored counting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/OptionsFixture.h"
#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/options/Options.h"
#include "profile/filters/Filter.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "tableengine/CustomTableCounter.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

// A whole number of days, so kDay + n is n seconds after midnight and dividing a time by 86400
// gives its day number.
constexpr int32_t kDay = 19675 * 86400;  // 2023-11-14
// Matches the one browser rule loaded in SetUp and is counted under the key "Firefox". Agents
// without a rule, such as "Tool/1", appear under their own text.
constexpr char kFirefox[] =
    "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0";

// The defaults describe a successful page request of 10 bytes, so {"/a"} is a complete hit. Tests
// fill the fields by position, so a field inserted in the middle would shift the meaning of every
// longer list. The texts are borrowed pointers and must outlive the visit's construction.
struct HitSpec {
  const char* path = "/a";
  int32_t status = 200;
  int32_t fileKind = 1;
  const char* user = "";
  const char* agent = kFirefox;
  int32_t offset = 0;  // seconds after the visit's start
  int64_t bytes = 10;
  uint8_t spider = 0;
};

// Each test gets its own options, profile and table. The counter itself is left unbuilt so that a
// test can still adjust them.
class CustomTableCounterTest : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    ASSERT_TRUE(m_options->browserTable.ParseText("firefox = Firefox%VersionSep%120"));
    // Makes a google referrer a search whose words are taken from the q parameter; the keyword
    // tests depend on it.
    ASSERT_TRUE(m_options->searchEngines.ParseLine("Google=google;q"));
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    m_table.MainData = kDataFileName;
    m_table.Columns = kColHits | kColVisitors;
  }

  // Builds the counter on the first call and returns the same one afterwards. The item is used at
  // that first call alone and ignored later. After changing the table, options or profile, call
  // m_counter.reset(): the next call then configures a fresh counter, which also starts with empty
  // counts.
  CCustomTableCounter& Counter(const std::string& item = "") {
    if (!m_counter) {
      m_counter = std::make_unique<CCustomTableCounter>(*m_options, m_pool, false);
      m_counter->Configure(m_table, m_profile.get(), item);
    }
    return *m_counter;
  }

  std::unique_ptr<VisitRecord> Visit(const std::vector<HitSpec>& hits, int32_t start = kDay + 3600,
                                     const char* referrer = "", bool spiderVisit = false) {
    auto visit = std::make_unique<VisitRecord>();
    bool first = true;
    for (const HitSpec& h : hits) {
      PackedHitValues v;
      v.time = start + h.offset;
      v.clientHost = "h.example.com";
      v.path = h.path;
      v.status = h.status;
      v.fileKind = h.fileKind;
      v.user = h.user;
      v.userAgent = h.agent;
      v.bytes = h.bytes;
      v.spider = h.spider;
      // The flag is true for the first hit alone, which opens the visit; the later hits are
      // appended to it.
      AppendPackedHit(PackHitValues(v), *visit, first);
      first = false;
    }
    // The referrer is copied into the visit's own chunks, so the record does not depend on the
    // caller's text.
    visit->visitReferrer = CopyTextInto(referrer, visit->hitList.chunks);
    visit->spiderVisit = spiderVisit;
    return visit;
  }

  void Process(const std::vector<HitSpec>& hits, int32_t start = kDay + 3600,
               const char* referrer = "", bool spiderVisit = false) {
    // The visit is a temporary that dies at the end of this statement, while the tests read the
    // counts afterwards. Whatever the counter keeps must therefore not point into the visit.
    Counter().ProcessVisit(*Visit(hits, start, referrer, spiderVisit));
  }

  // Column values of every item as "group|main" -> value of the column, all days summed.
  std::map<std::string, int64_t> Column(int32_t slot) {
    std::map<std::string, int64_t> out;
    const ValueLayout& layout = Counter().GetLayout();
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // The presence check also shows that a table asking for a derived column, such as a bounce
    // rate, carries the stored columns it is computed from.
    EXPECT_TRUE(layout[slot].present);
    for (const auto& [day, list] : Counter().GetDayLists()) {
      for (CAnalyzerStrNode* node = list->Head(); node != nullptr; node = node->next) {
        // Ungrouped tables hold plain nodes, grouped ones hold nodes with a child list, so the
        // cast has to follow IsGrouped. An item whose value is 0 still gets an entry, which lets
        // the expected maps tell "listed with zero" from "not listed".
        if (!Counter().IsGrouped()) {
          out[node->text] += static_cast<CCustomTableNode*>(node)->values[layout[slot].index];
          continue;
        }
        // A group's own totals go under "group|" with nothing after the bar, and its children
        // under "group|main".
        auto* top = static_cast<CCustomTableGroupedNode*>(node);
        out[std::string(node->text) + "|"] += top->values[layout[slot].index];
        for (CAnalyzerStrNode* c = top->children.Head(); c != nullptr; c = c->next) {
          out[std::string(node->text) + "|" + c->text] +=
              static_cast<CCustomTableNode*>(c)->values[layout[slot].index];
        }
      }
    }
    return out;
  }

  using Counts = std::map<std::string, int64_t>;

  // Members are destroyed in reverse order, so the counter goes first, before the table, profile,
  // options and pool it was given.
  CAnalyzerMemoryManager m_pool;
  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CProfile> m_profile;
  CCustomReportTable m_table;
  std::unique_ptr<CCustomTableCounter> m_counter;
};

TEST_F(CustomTableCounterTest, ConfigurationFlags) {
  struct Case {
    uint64_t main;
    uint64_t group;
    bool mainPerVisit;
    bool groupPerVisit;
    bool mainByTime;
    bool groupByTime;
    bool outerLastHit;
    bool innerLastHit;
  };
  const Case cases[] = {
      {kDataFileName, 0, false, false, false, false, false, false},
      {kDataHost, 0, false, false, false, false, true, false},
      {kDataVisitorEntryPage, 0, true, false, false, false, false, false},
      {kDataGoal, 0, true, false, false, false, false, false},
      {kDataActivityByHour, 0, false, false, true, false, true, false},
      // A time main beside a per-visit group is taken per visit: the visit is counted whole.
      {kDataActivityByDate, kDataVisitorSearchEngine, true, true, true, false, false, true},
      {kDataVisitorReferringSite, kDataActivityByMonth, true, true, false, true, true, false},
      {kDataFileName, kDataBrowser, false, false, false, false, true, false},
  };
  // The outer flag speaks of the group when there is one and otherwise of the main data; the inner
  // flag speaks of the main data of a grouped table. Host alone sets the outer flag, for instance,
  // while date under a search engine group sets the inner one.
  for (const Case& c : cases) {
    m_table.MainData = c.main;
    m_table.GroupData = c.group;
    // Without the reset the counter of the previous row would be returned, still configured for
    // that row's data types.
    m_counter.reset();
    const CCustomTableCounter& counter = Counter();
    const std::string name = GetDataTypeName(c.main) + " / " + GetDataTypeName(c.group);
    EXPECT_EQ(counter.IsMainPerVisit(), c.mainPerVisit) << name;
    EXPECT_EQ(counter.IsGroupPerVisit(), c.groupPerVisit) << name;
    EXPECT_EQ(counter.IsMainByTime(), c.mainByTime) << name;
    EXPECT_EQ(counter.IsGroupByTime(), c.groupByTime) << name;
    EXPECT_EQ(counter.OuterLastHit(), c.outerLastHit) << name;
    EXPECT_EQ(counter.InnerLastHit(), c.innerLastHit) << name;
    EXPECT_EQ(counter.IsGrouped(), c.group != 0) << name;
  }
}

TEST_F(CustomTableCounterTest, SpiderCountingAndTrackedFilesOnly) {
  EXPECT_FALSE(Counter().SpidersCount());
  // The setting is looked up in two steps: the program option applies until the profile turns on
  // its own analysis settings, whose value then decides.
  m_options->CountSpidersAsVisitors = true;
  m_counter.reset();
  EXPECT_TRUE(Counter().SpidersCount());
  m_profile->CustomAnalysisSettings = true;
  m_profile->analysisSettings.iCountSpidersAsVisitors = 2;  // the profile's "no" wins
  m_counter.reset();
  EXPECT_FALSE(Counter().SpidersCount());

  CFilter tracked;
  tracked.Filter = kFilterFile;
  // The mixed case is deliberate: the placeholder must be recognised whatever its letter case.
  tracked.Mask = "%TrackedFILES%";
  m_table.Filters = {tracked};
  m_counter.reset();
  EXPECT_TRUE(Counter().IsTrackedFilesOnly());
  m_table.GroupData = kDataHost;  // grouped: no
  m_counter.reset();
  EXPECT_FALSE(Counter().IsTrackedFilesOnly());
  m_table.GroupData = 0;
  // The table holds its own copy of the filter, so the copy is changed here, not the local
  // variable.
  m_table.Filters[0].FilterType = 1;  // an exclude filter: no
  m_counter.reset();
  EXPECT_FALSE(Counter().IsTrackedFilesOnly());
}

TEST_F(CustomTableCounterTest, VisitorsOncePerItemHitsEveryHit) {
  m_table.Columns = kColHits | kColVisitors | kColBandwidth | kColPageViews;
  // The first visit asks for /a twice. With the next visit that makes 3 hits and 30 bytes for /a
  // but 2 visitors, since a visit counts once per item. File kind 3 brings hits and bytes but no
  // page views.
  Process({{"/a"}, {"/a"}, {"/b"}, {"/i.gif", 200, 3}});
  Process({{"/a"}});
  EXPECT_EQ(Column(kSlotHits), (Counts{{"/a", 3}, {"/b", 1}, {"/i.gif", 1}}));
  EXPECT_EQ(Column(kSlotVisitors), (Counts{{"/a", 2}, {"/b", 1}, {"/i.gif", 1}}));
  EXPECT_EQ(Column(kSlotPageViews), (Counts{{"/a", 3}, {"/b", 1}, {"/i.gif", 0}}));
  EXPECT_EQ(Column(kSlotBandwidth), (Counts{{"/a", 30}, {"/b", 10}, {"/i.gif", 10}}));
  // Equal keys share one pooled text on every day.
  Process({{"/a"}}, kDay + 86400 + 5);
  EXPECT_EQ(Counter().GetDayLists().size(), 2u);
  // Three texts for /a, /b and /i.gif: the /a of the second day reuses the text of the first.
  EXPECT_EQ(Counter().GetKeyTextCount(), 3u);
}

TEST_F(CustomTableCounterTest, OneValuePerVisitor) {
  m_table.MainData = kDataUserName;
  m_table.MainOneHitValuePerVisitor = true;
  // Hits stay with the user of their own request, but the visit is credited to the first user
  // alone. Bob is therefore listed with one hit and no visitor.
  Process({{"/a", 200, 1, "ann"}, {"/b", 200, 1, "bob"}, {"/c", 200, 1, "ann"}});
  EXPECT_EQ(Column(kSlotHits), (Counts{{"ann", 2}, {"bob", 1}}));
  EXPECT_EQ(Column(kSlotVisitors), (Counts{{"ann", 1}, {"bob", 0}}));

  m_table.MainData = kDataBrowser;
  m_counter.reset();
  Process({{"/a", 200, 1, "", "Tool/1"}, {"/b", 200, 1, "", kFirefox}});
  EXPECT_EQ(Column(kSlotHits), (Counts{{"Tool/1", 2}}));  // hits follow the first browser
  EXPECT_EQ(Column(kSlotVisitors), (Counts{{"Tool/1", 1}}));
  m_table.MainOneHitValuePerVisitor = false;
  m_counter.reset();
  // Same visit with the switch off: each browser gets its own hit, and the one visit counts as a
  // visitor for both.
  Process({{"/a", 200, 1, "", "Tool/1"}, {"/b", 200, 1, "", kFirefox}});
  EXPECT_EQ(Column(kSlotHits), (Counts{{"Firefox", 1}, {"Tool/1", 1}}));
  EXPECT_EQ(Column(kSlotVisitors), (Counts{{"Firefox", 1}, {"Tool/1", 1}}));
}

TEST_F(CustomTableCounterTest, SpiderVisits) {
  m_table.Columns = kColHits | kColVisitors | kColPageViews;
  // When spiders do not count as visitors, the hit itself is still counted, but it yields neither
  // a page view nor a visitor. The item is listed with zeros in those columns.
  Process({{"/a", 200, 1, "", "bot", 0, 10, 1}}, kDay + 60, "", true);
  EXPECT_EQ(Column(kSlotHits), (Counts{{"/a", 1}}));
  EXPECT_EQ(Column(kSlotPageViews), (Counts{{"/a", 0}}));
  EXPECT_EQ(Column(kSlotVisitors), (Counts{{"/a", 0}}));
  m_table.MainData = kDataVisitorEntryPage;
  m_counter.reset();
  Process({{"/a", 200, 1, "", "bot", 0, 10, 1}}, kDay + 60, "", true);
  // An entry page table counts per visit, so the skipped visit must leave no item at all. Both
  // outcomes are accepted: no day list, or a day list that is empty.
  EXPECT_TRUE(Counter().GetDayLists().begin() == Counter().GetDayLists().end() ||
              Counter().GetDayLists().begin()->second->Head() == nullptr);
  m_options->CountSpidersAsVisitors = true;
  m_counter.reset();
  Process({{"/a", 200, 1, "", "bot", 0, 10, 1}}, kDay + 60, "", true);
  EXPECT_EQ(Column(kSlotVisitors), (Counts{{"/a", 1}}));
}

TEST_F(CustomTableCounterTest, BouncesConversionsAndStayLength) {
  m_table.MainData = kDataActivityByDate;
  m_table.Columns = kColBounceRate | kColConversionRate | kColAverageVisitLength;
  // The callback belongs to this counter object, so a reset further down would lose it. Of the
  // visits below, the one with /a, /b and /c has three hits and converts.
  Counter().goalReached = [](const KeyVisit& visit, std::string_view goal) {
    return goal.empty() && visit.hits.size() == 3;
  };
  // 3 bounces of 8 visits; one converting visit (three hits).
  Process({{"/a"}, {"/i.gif", 200, 3, "", kFirefox, 30}});  // bounce
  Process({{"/a"}});                                        // bounce
  // The failed request is no page view, so the visit still has a single page and is a bounce. Its
  // 100 seconds count towards the stay length all the same.
  Process({{"/a"}, {"/b", 404, 1, "", kFirefox, 100}});     // bounce
  Process({{"/a"}, {"/b", 200, 1, "", kFirefox, 50}, {"/c", 200, 1, "", kFirefox, 70}});
  Process({{"/a", 404}});  // no page view: no bounce
  Process({{"/a"}, {"/b"}});
  Process({{"/a"}, {"/b"}});
  Process({{"/i.gif", 200, 3}});
  const std::string day(1, '\0');
  std::map<std::string, int64_t> bounces = Column(kSlotBounces);
  ASSERT_EQ(bounces.size(), 1u);
  // All visits fall on one day, so there is one key. It is read from the result instead of being
  // spelled out as date bytes.
  const std::string key = bounces.begin()->first;
  EXPECT_EQ(bounces[key], 3);
  EXPECT_EQ(Column(kSlotVisitors)[key], 8);
  EXPECT_EQ(Column(kSlotConversions)[key], 1);
  EXPECT_EQ(Column(kSlotTotalStayLength)[key], 30 + 100 + 70);
  // Derived values from the stored ones.
  const CAnalyzerStrList& list = *Counter().GetDayLists().begin()->second;
  int64_t* values = static_cast<CCustomTableNode*>(list.Head())->values;
  // Writes the derived values into the node's own array, so this has to run before the slots are
  // read. Rates are in hundredths of a percent: 3 of 8 is 37.5 %, stored as 3750, and 1 of 8 is
  // 1250. The average is 200 seconds over 8 visits, 25.
  ComputeDerivedValues(values, Counter().GetLayout());
  EXPECT_EQ(*GetValueSlot(kSlotBounceRate, values, Counter().GetLayout()), 3750);
  EXPECT_EQ(*GetValueSlot(kSlotConversionRate, values, Counter().GetLayout()), 1250);
  EXPECT_EQ(*GetValueSlot(kSlotAverageVisitLength, values, Counter().GetLayout()), 25);
}

TEST_F(CustomTableCounterTest, HitAcceptanceByTableKindAndSettings) {
  m_table.Columns = kColHits;
  m_table.iTableType = kTablePerTrackedFile;
  // Builds the counter with the tracked file as its item; the Counter() calls inside Process and
  // Column then find it already made.
  Counter("/t");
  // Status 399 passes and 400 counts as failed. The request for another path and the spider's
  // request are refused too, which leaves one hit.
  Process({{"/t", 399}, {"/t", 400}, {"/other"}, {"/t", 200, 1, "", "bot", 0, 10, 1}});
  EXPECT_EQ(Column(kSlotHits), (Counts{{"/t", 1}}));

  m_table.iTableType = kTableOrdinary;
  m_table.bExcludeFailedRequests = true;  // without custom settings: no effect
  m_counter.reset();
  Process({{"/a", 404}, {"/a", 200}});
  EXPECT_EQ(Column(kSlotHits), (Counts{{"/a", 2}}));
  // The failed-request switch set above takes effect now as well, so the 404 and the spider hit
  // both drop out.
  m_table.bCustomAnalysisSettings = true;
  m_table.bExcludeRequestsFromSpiders = true;
  m_counter.reset();
  Process({{"/a", 404}, {"/a", 200}, {"/a", 200, 1, "", "bot", 0, 10, 1}});
  EXPECT_EQ(Column(kSlotHits), (Counts{{"/a", 1}}));

  // Both exclude switches are still set but lose their effect with this one off, so the callbacks
  // below decide alone. The hit filter removes single hits from a visit, the visit filter drops
  // the visit whole.
  m_table.bCustomAnalysisSettings = false;
  m_counter.reset();
  Counter().hitFilter = [](const KeyHit& hit) { return hit.status != 302; };
  Counter().visitFilter = [](const KeyVisit& visit) { return visit.hits.size() < 3; };
  Process({{"/a", 302}, {"/a", 200}});
  Process({{"/x"}, {"/x"}, {"/x"}});
  EXPECT_EQ(Column(kSlotHits), (Counts{{"/a", 1}}));
}

TEST_F(CustomTableCounterTest, GroupedTablesAndShares) {
  m_table.MainData = kDataFileName;
  m_table.GroupData = kDataUserName;
  m_table.Columns = kColHits | kColPercentOfVisitors;
  Process({{"/a", 200, 1, "ann"}, {"/b", 200, 1, "ann"}});
  Process({{"/a", 200, 1, "ann"}});
  Process({{"/a", 200, 1, "ann"}, {"/a", 200, 1, "bob"}});
  Process({{"/c", 200, 1, ""}});  // no user: no group key
  EXPECT_EQ(Column(kSlotHits),
            (Counts{{"ann|", 4}, {"ann|/a", 3}, {"ann|/b", 1}, {"bob|", 1}, {"bob|/a", 1}}));
  // A group's visitors are the sum over its items, not the number of visits. Ann appears in 3
  // visits, but the first one counts for both /a and /b, which gives 4.
  EXPECT_EQ(Column(kSlotVisitors),
            (Counts{{"ann|", 4}, {"ann|/a", 3}, {"ann|/b", 1}, {"bob|", 1}, {"bob|/a", 1}}));
  CAnalyzerStrList& list = *Counter().GetDayLists().begin()->second;
  // Fills the share slots in place, so it must run before that column is read. A group is measured
  // against all groups: 4 of 4 + 1 is 80 %, stored as 8000. An item is measured against its group:
  // 3 of 4 is 7500.
  Counter().ComputeVisitorShares(list);
  EXPECT_EQ(
      Column(kSlotPercentOfVisitors),
      (Counts{
          {"ann|", 8000}, {"ann|/a", 7500}, {"ann|/b", 2500}, {"bob|", 2000}, {"bob|/a", 10000}}));
}

TEST_F(CustomTableCounterTest, PerVisitAndMultiValueKeys) {
  m_table.MainData = kDataVisitorSearchKeyword;
  m_table.Columns = kColVisitors;
  // Every word of the search becomes a key, and a repeated word counts again: this visit alone
  // gives red 2 and shoes 1. The last referrer is no search and adds nothing.
  Process({{"/a"}, {"/b"}}, kDay + 10, "http://www.google.com/search?q=red+shoes+red");
  Process({{"/a"}}, kDay + 20, "http://www.google.com/search?q=shoes");
  Process({{"/a"}}, kDay + 30, "http://blog.example.org/");
  EXPECT_EQ(Column(kSlotVisitors), (Counts{{"red", 2}, {"shoes", 2}}));

  // Activity by hour grouped by entry page: counted whole per visit, at its first hit.
  m_table.MainData = kDataActivityByHour;
  m_table.GroupData = kDataVisitorEntryPage;
  m_table.Columns = kColVisitors | kColHits;
  m_counter.reset();
  Process({{"/a"}, {"/b", 200, 1, "", kFirefox, 7200}}, kDay + 3600);
  // The hour key is one byte, the hour plus ten: hour 1 gives 11 (0x0b), and hour 3 further down
  // gives 13 (0x0d).
  const std::string hour1 = std::string(1, '\x0b');
  EXPECT_EQ(Column(kSlotVisitors), (Counts{{"/a|", 1}, {"/a|" + hour1, 1}}));
  // A table counted per visit has no single hits to add, so the Hits column stays at zero although
  // it was asked for.
  EXPECT_EQ(Column(kSlotHits), (Counts{{"/a|", 0}, {"/a|" + hour1, 0}}));

  // An hourly table per hit: hits by their own hour, the visit by its first hit's hour.
  m_table.GroupData = 0;
  m_counter.reset();
  Process({{"/a"}, {"/b", 200, 1, "", kFirefox, 7200}}, kDay + 3600);
  const std::string hour3 = std::string(1, '\x0d');
  EXPECT_EQ(Column(kSlotHits), (Counts{{hour1, 1}, {hour3, 1}}));
  // The visit began in hour 1, so hour 3 is listed for its hit but gets no visitor.
  EXPECT_EQ(Column(kSlotVisitors), (Counts{{hour1, 1}, {hour3, 0}}));
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// Every data type, alone and grouped, over visits of hostile texts: nothing breaks, and every
// key keeps the byte rules (byte 1 or 2 only as the last byte, byte 2 inside multi-value keys).
TEST_F(CustomTableCounterTest, HostileTextsGiveKeysByTheByteRules) {
  // The long texts are named variables because HitSpec keeps bare pointers to them. They have to
  // live until the last visit has been built.
  const std::string longPath = "/" + std::string(10000, 'p') + "\x01\x02";
  const std::string longAgent = "Mozilla/5.0 " + std::string(10000, 'A') + " Firefox/1";
  const std::string control = "/c\x01\x02\x03\x04\x05\x1f\x7f\\";
  const std::vector<HitSpec> hits = {
      {longPath.c_str(), 200, 1, "\x01u\x02", longAgent.c_str()},
      {control.c_str(), 404, 1, "\x04", "\x01\x02\x04", 5},
      {"", 206, 0, "", "", 9},
      {"/\x04", 200, 1, "", kFirefox, 11},
  };
  // The control bytes are percent-encoded here, so they would come up only once the query text is
  // decoded.
  const char* referrer = "http://www.google.com/search?q=%01a+%02b+%22%04%22";
  int checked = 0;
  for (const auto& row : DataTypeTable()) {
    if (row.code == 0) continue;
    // Group 0 means an ungrouped table. It is written as uint64_t because all values of a braced
    // list in a range loop must have one type.
    for (const uint64_t group : {uint64_t{0}, kDataHost, kDataVisitorSearchKeyword}) {
      if (group == row.code) continue;
      m_table.MainData = row.code;
      m_table.GroupData = group;
      m_table.Columns = kColHits | kColVisitors | kColCountry | kColBounces | kColAverageRanking;
      m_table.MainParameterName = "\x01";
      m_table.MainShowRequestReferrerColumn = true;
      m_counter.reset();
      Process(hits, kDay + 100, referrer);
      Process({{control.c_str()}}, kDay + 200, longPath.c_str());
      // Asked for main and group separately, since the two keys of a grouped table may follow
      // different rules.
      const bool multiMain = Counter().Keys().IsMultiValue(true);
      const bool multiGroup = Counter().Keys().IsMultiValue(false);
      // A failing ASSERT leaves just this lambda, so the remaining keys are still checked. The
      // loop stops before the last byte, where 1 and 2 are allowed as an ending.
      auto check = [&](const char* text, bool multi) {
        const std::string_view key(text);
        ASSERT_FALSE(key.empty()) << row.name;
        ++checked;
        for (std::size_t i = 0; i + 1 < key.size(); ++i) {
          EXPECT_NE(key[i], '\x01') << row.name;
          if (!multi) {
            EXPECT_NE(key[i], '\x02') << row.name;
          }
        }
      };
      for (const auto& [day, list] : Counter().GetDayLists()) {
        for (CAnalyzerStrNode* node = list->Head(); node != nullptr; node = node->next) {
          // In an ungrouped table the top nodes carry main keys; in a grouped one they carry group
          // keys and the main keys sit in the children. Mixing up the two flags would apply the
          // wrong rule for byte 2.
          if (group == 0) {
            check(node->text, multiMain);
            continue;
          }
          check(node->text, multiGroup);
          auto* top = static_cast<CCustomTableGroupedNode*>(node);
          for (CAnalyzerStrNode* c = top->children.Head(); c != nullptr; c = c->next) {
            check(c->text, multiMain);
          }
        }
      }
    }
  }
  // Keeps the test from passing without having looked at anything: if the visits made no keys,
  // none of the checks above would run.
  EXPECT_GT(checked, 200);
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// The stored copies of one visit: one per day it touches, each with all its hits, those of
// other days flagged; copies after the first are continuations.
std::vector<std::vector<KeyHit>> StoredCopies(const VisitRecord& visit) {
  // KeyVisitOf fills this vector as it goes. The visit it returns is not needed, just the hits.
  std::vector<KeyHit> hits;
  const KeyVisit live = KeyVisitOf(visit, hits);
  std::vector<int32_t> days;
  for (const KeyHit& hit : hits) {
    // Days are collected in the order the hits reach them, so the first copy belongs to the day of
    // the first hit.
    if (std::find(days.begin(), days.end(), hit.time / 86400) == days.end()) {
      days.push_back(hit.time / 86400);
    }
  }
  (void)live;
  std::vector<std::vector<KeyHit>> copies;
  for (const int32_t day : days) {
    std::vector<KeyHit> copy = hits;
    for (KeyHit& hit : copy) {
      hit.stored = true;
      // A stored hit has no packed record behind it, so the counter has to work from the hit's own
      // fields. The browser is therefore given here as the value that the table in SetUp assigns.
      hit.packed = nullptr;
      hit.browser = "Firefox%VersionSep%120";
      hit.otherDay = hit.time / 86400 != day;
    }
    copies.push_back(copy);
  }
  return copies;
}

// Counts the visit's stored copies (the first one whole, the later ones as continuations);
// how many there were.
std::size_t CountStoredCopies(CCustomTableCounter& counter, const VisitRecord& visit) {
  const auto copies = StoredCopies(visit);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    KeyVisit stored;
    stored.stored = true;
    // Both times are those of the whole visit, also in a copy that stands for one day, so each
    // copy knows the full stay length. The host repeats the one that Visit uses.
    stored.firstTime = visit.firstTime;
    stored.lastTime = visit.lastTime;
    stored.host = "h.example.com";
    stored.continuation = i > 0;
    stored.hits = copies[i];
    counter.ProcessStoredVisit(stored);
  }
  return copies.size();
}

TEST_F(CustomTableCounterTest, StoredVisitsCountAsLiveOnesAcrossMidnight) {
  // Ten minutes before midnight. The offsets 0 and 300 fall on the first day, 900 and 1000 on the
  // second, at 00:05:00 and 00:06:40.
  const int32_t lateEvening = kDay + 86400 - 600;
  const std::vector<HitSpec> hits = {{"/a"},
                                     {"/b", 200, 1, "", kFirefox, 300},
                                     {"/a", 200, 1, "", kFirefox, 900},
                                     {"/c", 200, 1, "", kFirefox, 1000}};
  struct Case {
    uint64_t main;
    uint64_t group;
  };
  for (const Case c :
       {Case{kDataFileName, 0}, Case{kDataVisitorEntryPage, 0}, Case{kDataActivityByDate, 0},
        Case{kDataFileName, kDataBrowser}, Case{kDataBrowser, kDataVisitorExitPage}}) {
    m_table.MainData = c.main;
    m_table.GroupData = c.group;
    m_table.Columns = kColHits | kColVisitors | kColBounces | kColTotalStayLength;
    auto visit = Visit(hits, lateEvening);
    m_counter.reset();
    Counter().ProcessVisit(*visit);
    const auto liveHits = Column(kSlotHits);
    const auto liveVisitors = Column(kSlotVisitors);
    const auto liveStay = Column(kSlotTotalStayLength);
    // Guards the comparison below, which two empty results would also pass.
    EXPECT_FALSE(liveVisitors.empty()) << GetDataTypeName(c.main);

    m_counter.reset();
    // Two days give two copies holding all four hits each. If the hits flagged as another day's
    // were counted too, the hits would double.
    ASSERT_EQ(CountStoredCopies(Counter(), *visit), 2u);
    const std::string name = GetDataTypeName(c.main) + " / " + GetDataTypeName(c.group);
    EXPECT_EQ(Column(kSlotHits), liveHits) << name;
    EXPECT_EQ(Column(kSlotVisitors), liveVisitors) << name;
    EXPECT_EQ(Column(kSlotTotalStayLength), liveStay) << name;
  }
}

// A live visit's hits that share their key and day are counted as one run (their hits, page
// views and bytes summed first); the stored copies of the visit are counted hit by hit. Both
// must agree for every column, also when the bytes of one hour pass the largest value, and the
// visit keys kept by hour or by page count must be those the visit makes.
TEST_F(CustomTableCounterTest, RunsOfHitsCountAsStoredHitsDo) {
  const int32_t lateEvening = kDay + 86400 - 600;
  // The first day's bytes are 10 + huge + 20, which is 25 more than an int64_t can hold.
  const int64_t huge = INT64_MAX - 5;
  const std::vector<HitSpec> hits = {{"/a"},
                                     {"/b", 200, 1, "", kFirefox, 60, huge},
                                     {"/i.gif", 200, 3, "", kFirefox, 120, 20},
                                     {"/c", 404, 1, "", kFirefox, 700, 7},
                                     {"/d", 200, 1, "", kFirefox, 800, 3, 1},
                                     {"/e", 200, 1, "", kFirefox, 4500, 1}};
  struct Case {
    uint64_t main;
    uint64_t columns;
    std::vector<int32_t> slots;
  };
  const uint64_t all = kColHits | kColVisitors | kColPageViews | kColBandwidth;
  const std::vector<int32_t> allSlots = {kSlotHits, kSlotVisitors, kSlotPageViews, kSlotBandwidth};
  // Besides the full set, two cases ask for a single column, so the counts must also agree when
  // the other columns are missing from the layout.
  for (const Case& c : {Case{kDataActivityByHour, all, allSlots},
                        Case{kDataActivityByDate, all, allSlots},
                        Case{kDataActivityByDate, kColVisitors, {kSlotVisitors}},
                        Case{kDataActivityByHour, kColBandwidth, {kSlotBandwidth}},
                        Case{kDataPageViewsPerVisitor, all, allSlots},
                        Case{kDataVisitorExitPage, all, allSlots}}) {
    const uint64_t main = c.main;
    m_table.MainData = main;
    m_table.Columns = c.columns;
    const auto visit = Visit(hits, lateEvening);
    // A second visit in the same hours: keys kept from the first one answer it.
    const auto again = Visit({{"/e"}, {"/f", 200, 1, "", kFirefox, 30}}, lateEvening + 100);
    m_counter.reset();
    Counter().ProcessVisit(*visit);
    Counter().ProcessVisit(*again);
    // The live results are copied out before the reset, which destroys the counter they were read
    // from.
    std::map<int32_t, Counts> live;
    for (const int32_t slot : c.slots) live[slot] = Column(slot);

    m_counter.reset();
    CountStoredCopies(Counter(), *visit);
    CountStoredCopies(Counter(), *again);
    for (const int32_t slot : c.slots) {
      EXPECT_EQ(Column(slot), live[slot]) << GetDataTypeName(main) << " slot " << slot;
    }
    if (main == kDataActivityByDate && c.columns == all) {
      // The first day's bytes are held at the largest value; the second day's are summed.
      std::vector<int64_t> bytes;
      // Sorted by amount so that the check does not depend on how date keys order. The second
      // visit lies wholly on the first day, whose sum is already at the limit, so it changes
      // neither number.
      for (const auto& [key, value] : live[kSlotBandwidth]) bytes.push_back(value);
      std::sort(bytes.begin(), bytes.end());
      EXPECT_EQ(bytes, (std::vector<int64_t>{7 + 3 + 1, INT64_MAX}));
    }
  }
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// Type 0 includes and type 1 excludes. The field decides whether a filter is tested on single hits
// or on the visit.
CFilter MakeFilter(int32_t field, int32_t type, const char* mask, bool enabled = true) {
  CFilter filter;
  filter.Filter = field;
  filter.FilterType = type;
  filter.Mask = mask;
  filter.Enabled = enabled;
  return filter;
}

TEST_F(CustomTableCounterTest, TableFiltersAtEachLevel) {
  m_table.Columns = kColHits;
  struct Case {
    std::vector<CFilter> filters;
    Counts hits;
  };
  // Visits: h.example.com with /a, /b, /x.gif; and other.net with /a.
  const Case cases[] = {
      {{}, {{"/a", 2}, {"/b", 1}, {"/x.gif", 1}}},
      // Exclude filters only: everything they do not match.
      {{MakeFilter(kFilterFile, 1, "*.gif")}, {{"/a", 2}, {"/b", 1}}},
      // A first-hit include on the host and a hit-level include on the file: the visit from
      // another host is dropped, the other visit's hits must still name /a.
      {{MakeFilter(kFilterHost, 0, "h.example.com"), MakeFilter(kFilterFile, 0, "/a")},
       {{"/a", 1}}},
      // Two hit-level includes: one match is enough.
      {{MakeFilter(kFilterFile, 0, "/a"), MakeFilter(kFilterFile, 0, "/b")},
       {{"/a", 2}, {"/b", 1}}},
      // A disabled filter changes nothing, even as the only include.
      {{MakeFilter(kFilterFile, 0, "/b", false)}, {{"/a", 2}, {"/b", 1}, {"/x.gif", 1}}},
      // A visit-level include on the entry page.
      {{MakeFilter(kFilterVisitorEntryPage, 0, "/a")}, {{"/a", 2}, {"/b", 1}, {"/x.gif", 1}}},
      {{MakeFilter(kFilterVisitorFile, 0, "/b")}, {{"/a", 1}, {"/b", 1}, {"/x.gif", 1}}},
  };
  // Without filters /a has 2 hits, one from each host. A visit-level include keeps or drops a
  // visit whole: with the visitor file /b, the first visit keeps all three hits, /x.gif included,
  // and the second is dropped, so /a falls to 1.
  for (const Case& c : cases) {
    m_table.Filters = c.filters;
    m_counter.reset();
    Process({{"/a"}, {"/b"}, {"/x.gif", 200, 3}});
    // The second visit comes from another host.
    PackedHitValues v;
    // Written out by hand because the Visit helper gives every hit the same host.
    v.time = kDay + 7200;
    v.clientHost = "other.net";
    v.path = "/a";
    v.status = 200;
    v.fileKind = 1;
    auto second = std::make_unique<VisitRecord>();
    AppendPackedHit(PackHitValues(v), *second, true);
    Counter().ProcessVisit(*second);
    EXPECT_EQ(Column(kSlotHits), c.hits) << (c.filters.empty() ? "" : c.filters[0].Mask);
  }
}

}  // namespace
}  // namespace qvx
