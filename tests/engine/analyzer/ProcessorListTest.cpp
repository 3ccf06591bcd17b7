// The processor list: set sizes, the Summary's Hosts table, idle processors, the spider rule, and
// the tracking and goal containers over a factory of logging processors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../common/RecordingReportBuilder.h"
#include "../BuiltinProcessorSupport.h"
#include "../ProcessorTestSupport.h"
#include "engine/analyzer/ProcessorList.h"
#include "engine/builtin/GoalProcessor.h"
#include "engine/builtin/TrackingProcessor.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "tables/CustomReportTable.h"

namespace qvx {
namespace {

using test::CLoggingProcessor;
using test::HitSpec;
using test::MakeVisit;
using Log = std::vector<std::string>;

// The status defaults to success, so tests only spell it out for hits that have to fail.
HitSpec Hit(const std::string& path, int32_t status = 200) {
  HitSpec hit;
  hit.path = path;
  hit.status = status;
  return hit;
}

// Makes a logging processor named "id@parameter" (flags 0x1F) for every table but a hard-coded
// one whose id is "none".
class CLoggingFactory : public ITableProcessorFactory {
 public:
  explicit CLoggingFactory(Log& log) : m_log(log) {}
  std::unique_ptr<CDataProcessor> CreateTableProcessor(bool, const std::string& parameter,
                                                       CAnalyzerMemoryManager* pool,
                                                       const CCustomReportTable& table,
                                                       bool) override {
    // Returning null stands for a hard-coded table that has no processor class; the list has to
    // cope with the set this leaves empty.
    if (table.Hardcoded && table.Id == "none") return nullptr;
    auto p = std::make_unique<CLoggingProcessor>(
        table.Id + (parameter.empty() ? "" : "@" + parameter), m_log, pool);
    // The low five flag bits all start set, so a bit that the list clears can be told from one
    // that was never there.
    p->SetFlags(0x1F);
    // A write weight of 0 marks a processor with nothing to write, which gets it dropped from the
    // list.
    p->writeWeight = table.Id == "idle" ? 0 : 1;
    return p;
  }

 private:
  Log& m_log;
};

class ProcessorList : public test::ProcessorTest {
 protected:
  // The returned reference points into m_tables and stays valid only while the vector does not
  // grow past the capacity reserved in SetUp.
  CCustomReportTable& AddTable(const std::string& id, int32_t type = kTableOrdinary,
                               bool shown = true, bool hardcoded = false) {
    CCustomReportTable& table = m_tables.emplace_back();
    table.Id = id;
    table.Title = id;
    table.iTableType = type;
    table.Hardcoded = hardcoded;
    table.VisibleByDefault = shown;
    return table;
  }
  // Report contents of every table as its default says, then the list.
  ProcessorListEntries Build(int32_t c, bool forReport = false) {
    // Adds to the profile's report contents without clearing them first, so a test that builds
    // more than once has to reset reportContents along with the tables.
    for (const CCustomReportTable& table : m_tables) {
      table.GetDefaultContentsItems(m_profile.reportContents);
    }
    ProcessorListInputs inputs;
    inputs.profile = &m_profile;
    inputs.options = &m_options;
    inputs.tables = &m_tables;
    inputs.context = &m_run;
    inputs.link = &m_link;
    inputs.factory = &m_factory;
    inputs.processorCount = c;
    return BuildProcessorList(inputs, forReport);
  }
  // The sizes of the processor sets at the head of the list.
  static std::vector<std::size_t> SetSizes(const ProcessorListEntries& list) {
    std::vector<std::size_t> sizes;
    for (const auto& entry : list) {
      // Goal and tracking processors stand in the same list but are not sets; the cast gives null
      // for them and they are passed over.
      if (const auto* set = dynamic_cast<const CProcessorSet*>(entry.get())) {
        sizes.push_back(set->Children().size());
      }
    }
    return sizes;
  }

  std::vector<CCustomReportTable> m_tables;  // reserved: processors keep pointers
  Log m_log;
  CLoggingFactory m_factory{m_log};

  void SetUp() override {
    test::ProcessorTest::SetUp();
    m_tables.reserve(32);
  }
};

TEST_F(ProcessorList, SetsAreMinOfTablesAndTwiceTheProcessors) {
  struct Case {
    int32_t tables;
    int32_t c;
    std::vector<std::size_t> sizes;
  };
  // The number of sets is the smaller of the shown tables and twice c, and the earlier sets take
  // what is left over. Ten tables with c=2 give min(10, 4) = 4 sets of 3, 3, 2 and 2; three tables
  // with c=1 give two sets of 2 and 1.
  for (const Case& k : std::vector<Case>{{3, 1, {2, 1}},
                                         {5, 4, {1, 1, 1, 1, 1}},
                                         {10, 2, {3, 3, 2, 2}},
                                         {1, 8, {1}},
                                         {0, 8, {}}}) {
    m_tables.clear();
    m_profile.reportContents = CReportContents();
    for (int i = 0; i < k.tables; ++i) AddTable("T" + std::to_string(i));
    // Neither this table nor the per-file one below may change the sizes: one is not shown, and
    // the other belongs to the tracking processor.
    AddTable("hidden", kTableOrdinary, false);
    AddTable("per-file", kTablePerTrackedFile);
    const ProcessorListEntries list = Build(k.c);
    EXPECT_EQ(SetSizes(list), k.sizes) << k.tables << " tables, c=" << k.c;
  }
}

TEST_F(ProcessorList, SummaryTakesTheHostsTableIntoItsSetUnlessHostsAreOff) {
  for (const bool hostsOff : {false, true}) {
    m_tables.clear();
    m_profile.reportContents = CReportContents();
    AddTable("A");
    AddTable(kSummaryTableId, kTableOrdinary, true, true);
    AddTable("B");
    AddTable(kHostsTableId, kTableOrdinary, false, true);  // not shown
    AddTable("C");
    m_profile.CustomAnalysisSettings = true;
    // 2 turns the hosts off and 1 leaves them on. With c=8 there is room for 16 sets, so each of
    // the four shown tables gets one of its own, and the hidden Hosts table can only show up as a
    // second child beside Summary.
    m_profile.analysisSettings.iHostsReport = hostsOff ? 2 : 1;
    const ProcessorListEntries list = Build(8);
    std::vector<std::size_t> expected =
        hostsOff ? std::vector<std::size_t>{1, 1, 1, 1} : std::vector<std::size_t>{1, 2, 1, 1};
    EXPECT_EQ(SetSizes(list), expected) << hostsOff;
    // Summary is the second table added, so its set is the second entry. The cast to a reference
    // throws if the entry is not a set, which fails the test rather than reading a wrong object.
    const auto& summarySet = dynamic_cast<const CProcessorSet&>(*list[1]);
    EXPECT_EQ(summarySet.Children().size(), hostsOff ? 1u : 2u);
  }
}

TEST_F(ProcessorList, IdleAndClasslessTablesAreLeftOutAndSpiderBitsGo) {
  AddTable("idle");
  AddTable("none", kTableOrdinary, true, true);
  AddTable("A");
  AddTable("per-file", kTablePerTrackedFile);
  m_profile.trackedFiles.push_back({true, "/file.zip"});
  m_profile.CustomAnalysisSettings = true;
  // With spiders counted as visitors, the two flags that keep spider hits and visits away from a
  // processor have to go.
  m_profile.analysisSettings.iCountSpidersAsVisitors = 1;
  const ProcessorListEntries list = Build(8);
  // Sets "idle" (dropped: weight 0), "none" (empty: dropped) and "A"; the goal processor has no
  // goals (weight 0); the tracking processor waits for files (-1).
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(SetSizes(list), std::vector<std::size_t>{1});
  EXPECT_NE(dynamic_cast<CTrackingProcessor*>(list[1].get()), nullptr);
  // The weight is -1 rather than 0 because files may still turn up during the run; 0 would have it
  // dropped like the goal processor.
  EXPECT_EQ(list[1]->GetWriteWeight(), -1);
  for (const auto& entry : list) {
    EXPECT_EQ(entry->GetFlags() & (kNoSpiderHits | kNoSpiderVisits), 0u);
    if (const auto* set = dynamic_cast<const CProcessorSet*>(entry.get())) {
      // A set has flags of its own besides those of its children, so both levels are checked: a
      // bit left on either could still hold spiders back.
      for (const auto& child : set->Children()) {
        EXPECT_EQ(child->GetFlags() & (kNoSpiderHits | kNoSpiderVisits), 0u);
      }
    }
  }
}

TEST_F(ProcessorList, TrackedFilesCountOncePerVisitOnlyWhenSuccessful) {
  AddTable("F", kTablePerTrackedFile);
  AddTable("G", kTablePerTrackedFile);
  // The mask matches a.zip and b.zip alike, so only the 404 status can keep b.zip from getting a
  // node.
  m_profile.trackedFiles.push_back({true, "/get/*.zip"});
  for (const CCustomReportTable& table : m_tables) {
    table.GetDefaultContentsItems(m_profile.reportContents);
  }
  CTrackingProcessor tracking(false, m_factory, &m_tables);
  Setup(tracking);
  const HitSpec zip = Hit("/get/a.zip");
  const HitSpec failed = Hit("/get/b.zip", 404);
  const HitSpec page = Hit("/index.html");
  // Three good downloads of one file, with a page between them and a failed download at the end:
  // the hits count three times, the visit once.
  auto visit = MakeVisit("h", 1, {zip, page, zip, zip, failed});
  test::Feed(tracking, *visit);
  // A visit whose only matching hit failed must add nothing at all, neither a hit nor a visit
  // line.
  auto onlyFailed = MakeVisit("g", 2, {failed, page});
  test::Feed(tracking, *onlyFailed);
  // Each of a.zip's processors: three hits and one visit; nothing for b.zip.
  Log expected;
  // Each hit goes to the processors of all tables before the next hit follows, hence F and G in
  // turn; the visit lines come after the last hit.
  for (int i = 0; i < 3; ++i) {
    expected.push_back("F@/get/a.zip:hit 200");
    expected.push_back("G@/get/a.zip:hit 200");
  }
  expected.push_back("F@/get/a.zip:visit");
  expected.push_back("G@/get/a.zip:visit");
  EXPECT_EQ(m_log, expected);
  ASSERT_EQ(tracking.Nodes().size(), 1u);
  EXPECT_EQ(tracking.GetWriteWeight(), 2);  // one file, two shown items
  EXPECT_EQ(tracking.GetSaveWeight(), 2);
}

// A first processor collects paths and saves them; a second one, made for a report, starts without
// nodes and has to find the paths in the database.
TEST_F(ProcessorList, ReportRunsListTrackedFilesInByteOrder) {
  AddTable("F", kTablePerTrackedFile);
  m_profile.trackedFiles.push_back({true, "*"});
  for (const CCustomReportTable& table : m_tables) {
    table.GetDefaultContentsItems(m_profile.reportContents);
  }
  {
    // The block closes the database and destroys the collecting processor before the report run
    // begins, so nothing can pass between the two except through the file.
    CTrackingProcessor tracking(false, m_factory, &m_tables);
    Setup(tracking);
    // The paths are fed out of order, and /z twice, to show that the report sorts them and lists a
    // repeated path once.
    for (const char* path : {"/z", "/\xC3\xA9", "/B", "/a", "/z"}) {
      test::Feed(tracking, *MakeVisit("h", 1, {Hit(path)}));
    }
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeCreate, nullptr));
    ASSERT_TRUE(tracking.SaveData(db));
    ASSERT_TRUE(db.Close());
  }
  // Drops what the collecting run logged, so that only the report run's calls are compared.
  m_log.clear();
  CTrackingProcessor report(true, m_factory, &m_tables);
  Setup(report);
  EXPECT_EQ(report.GetWriteWeight(), -1);  // nothing seen yet: kept in the list
  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeReadOnly, nullptr));
  test::CRecordingReportBuilder builder;
  bool damaged = false;
  std::string message;
  // The range takes in both ends: kDay + 86399 is the last second of a day of 86400 seconds.
  ASSERT_TRUE(report.BuildReport(db, test::kDay, test::kDay + 86399, builder, damaged, message));
  // Four distinct paths times one table give 4.
  EXPECT_EQ(report.GetBuildWeight(db, test::kDay, test::kDay + 86399), 4);
  db.Close();
  Log built;
  for (const std::string& line : m_log) {
    if (line.find(":BuildReport") != std::string::npos) built.push_back(line);
  }
  // The order is by unsigned bytes: B is 0x42, a is 0x61, z is 0x7A and the accented letter starts
  // with 0xC3. Compared as signed chars, that last path would come first.
  EXPECT_EQ(built, (Log{"F@/B:BuildReport", "F@/a:BuildReport", "F@/z:BuildReport",
                        "F@/\xC3\xA9:BuildReport"}));
  EXPECT_TRUE(report.Nodes().empty());  // each node destroyed after its pass
}

TEST_F(ProcessorList, GoalsDifferingOnlyInCaseShareOneNode) {
  AddTable("G", kTablePerGoal);
  AddTable("H", kTablePerGoal);
  for (const CCustomReportTable& table : m_tables) {
    table.GetDefaultContentsItems(m_profile.reportContents);
  }
  // All goals share one mask, so a single hit on /buy reaches every enabled goal and only the
  // names and the enabled flag tell them apart.
  auto goal = [](const char* name, bool enabled) {
    CConversionGoal g;
    g.Name = name;
    g.Enabled = enabled;
    g.FileMask = "/buy*";
    return g;
  };
  // The first two names differ only in case and share a node that keeps the first spelling, the
  // disabled goal gets none, and the last name must come through with its control character,
  // backslash and brackets unchanged.
  m_profile.conversionGoals = {goal("Buy", true), goal("bUY", true), goal("Off", false),
                               goal("Sign\x01up\\<x>", true)};
  // With PaidSearchAndGoals off, the same goals and the same hit must leave no nodes and zero
  // weights, so the processor has nothing to write or save.
  for (const bool on : {false, true}) {
    m_profile.PaidSearchAndGoals = on;
    m_log.clear();
    CGoalProcessor goals(false, m_factory, &m_tables);
    Setup(goals);
    test::Feed(goals, *MakeVisit("h", 1, {Hit("/buy")}));
    if (!on) {
      EXPECT_TRUE(goals.Nodes().empty());
      EXPECT_EQ(goals.GetWriteWeight(), 0);
      EXPECT_EQ(goals.GetSaveWeight(), 0);
      continue;
    }
    ASSERT_EQ(goals.Nodes().size(), 2u);
    EXPECT_EQ(goals.Nodes()[0]->Text(), "Buy");
    EXPECT_EQ(goals.Nodes()[1]->Text(), "Sign\x01up\\<x>");
    // Two nodes times the two per-goal tables give 4, for writing and for saving.
    EXPECT_EQ(goals.GetWriteWeight(), 4);
    EXPECT_EQ(goals.GetSaveWeight(), 4);
    EXPECT_EQ(m_log.front(), "G@Buy:hit 200");
  }
}

}  // namespace
}  // namespace qvx
