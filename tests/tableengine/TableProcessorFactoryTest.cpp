// The table processor factory: which class a definition gets, and the factory's processor set,
// whose custom tables count through one group, giving what a plain set gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../common/OptionsFixture.h"
#include "../common/RecordingReportBuilder.h"
#include "common/LogVisits.h"
#include "engine/builtin/HostProcessor.h"
#include "engine/builtin/SummaryProcessor.h"
#include "engine/builtin/TrackedFileSummaryProcessor.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "tableengine/CustomTableProcessor.h"
#include "tableengine/TableProcessorFactory.h"
#include "tables/CustomReportTable.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

TEST(TableProcessorFactory, HardcodedIdsChooseTheClassExactly) {
  CTableProcessorFactory factory;
  auto make = [&](const std::string& id, bool hardcoded) {
    CCustomReportTable table;
    table.Id = id;
    table.Hardcoded = hardcoded;
    static std::vector<std::unique_ptr<CCustomReportTable>> keep;
    keep.push_back(std::make_unique<CCustomReportTable>(table));
    return factory.CreateTableProcessor(false, "/f.zip", nullptr, *keep.back(), false);
  };
  EXPECT_NE(dynamic_cast<CSummaryProcessor*>(make(kSummaryTableId, true).get()), nullptr);
  EXPECT_NE(dynamic_cast<CHostProcessor*>(make(kHostsTableId, true).get()), nullptr);
  EXPECT_NE(
      dynamic_cast<CTrackedFileSummaryProcessor*>(make(kTrackedFileSummaryTableId, true).get()),
      nullptr);
  // A hard-coded id without a class, or one differing in letter case: nothing.
  EXPECT_EQ(make("5FE6AD85-D0CC-49ED-9088-8D8E95741321", true), nullptr);
  EXPECT_EQ(make("9c75da2b-e31e-4e20-b2c8-14f1d11ef36c", true), nullptr);
  // The hosts id on a custom definition: the generic processor, with its item.
  auto custom = make(kHostsTableId, false);
  auto* table = dynamic_cast<CCustomTableProcessor*>(custom.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetItem(), "/f.zip");
}

class TableProcessorSetTest : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    ASSERT_TRUE(m_options->searchEngines.ParseLine("Google=google;q"));
    ASSERT_TRUE(LoadBuiltinTableDefinitions(m_definitions, nullptr));
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    for (const CCustomReportTable& t : m_definitions) {
      if (t.VisibleByDefault && !t.Hardcoded && t.Enabled && t.iTableType == kTableOrdinary) {
        t.GetDefaultContentsItems(m_profile->reportContents);
        m_tables.push_back(&t);
      }
    }
    // A dozen tables of different kinds keep the test short.
    if (m_tables.size() > 12) m_tables.resize(12);
  }
  // The report dump of every table after the log went through the set.
  std::vector<std::string> Dump(std::unique_ptr<CProcessorSet> set, const std::string& db) {
    CTableProcessorFactory factory;
    for (const CCustomReportTable* t : m_tables) {
      set->AddChild(factory.CreateTableProcessor(false, "", set->GetMemoryManager(), *t, false));
    }
    set->SetOptions(m_options.get());
    set->SetProfile(m_profile.get());
    set->Configure();
    if (const auto* grouped = dynamic_cast<const CTableProcessorSet*>(set.get())) {
      EXPECT_EQ(grouped->GroupedCount(), m_tables.size());
    }
    tools::AnalyzeLogVisits({QVX_TEST_DATA_DIR "/logs/generated-2000.log.gz"}, *m_profile,
                            *m_options,
                            [&](const VisitRecord& visit) { set->ProcessVisit(visit); });
    {
      CAnalysisDatabase out;
      EXPECT_TRUE(out.Open(db, CAnalysisDatabase::kModeCreate, nullptr));
      EXPECT_TRUE(set->SaveData(out));
      EXPECT_TRUE(out.Close());
    }
    set.reset();
    std::unique_ptr<CProcessorSet> report = factory.CreateProcessorSet(nullptr, true);
    for (const CCustomReportTable* t : m_tables) {
      report->AddChild(factory.CreateTableProcessor(true, "", nullptr, *t, false));
    }
    report->SetOptions(m_options.get());
    report->SetProfile(m_profile.get());
    report->Configure();
    CAnalysisDatabase in;
    EXPECT_TRUE(in.Open(db, CAnalysisDatabase::kModeReadOnly, nullptr));
    tools::CRecordingReportBuilder builder;
    bool damaged = false;
    std::string message;
    EXPECT_TRUE(report->BuildReport(in, 1, 0x7FFFFFFF, builder, damaged, message)) << message;
    in.Close();
    return builder.dump;
  }

  std::unique_ptr<COptions> m_options;
  TableDefinitionList m_definitions;
  std::vector<const CCustomReportTable*> m_tables;
  std::unique_ptr<CProfile> m_profile;
};

TEST_F(TableProcessorSetTest, GroupedCountingEqualsThePlainSet) {
  ASSERT_EQ(m_tables.size(), 12u);
  CTableProcessorFactory factory;
  const std::vector<std::string> grouped =
      Dump(factory.CreateProcessorSet(nullptr, false), m_temp.Str() + "g.db");
  const std::vector<std::string> plain =
      Dump(std::make_unique<CProcessorSet>(nullptr, false, false), m_temp.Str() + "p.db");
  EXPECT_GT(grouped.size(), 200u);
  EXPECT_EQ(grouped, plain);
}

// A worker walks a set's hits only when a child may take one: a set of tables that take visits
// alone is fed visits only once configured; a Summary child, or a plain set, takes hits.
TEST_F(TableProcessorSetTest, OnlySetsWithAChildThatTakesHitsAreFedHits) {
  CTableProcessorFactory factory;
  CCustomReportTable summary;
  summary.Id = kSummaryTableId;
  summary.Hardcoded = true;
  for (bool withSummary : {false, true}) {
    std::unique_ptr<CProcessorSet> set = factory.CreateProcessorSet(nullptr, false);
    for (const CCustomReportTable* t : m_tables) {
      set->AddChild(factory.CreateTableProcessor(false, "", set->GetMemoryManager(), *t, false));
    }
    if (withSummary) {
      set->AddChild(
          factory.CreateTableProcessor(false, "", set->GetMemoryManager(), summary, false));
    }
    EXPECT_TRUE(set->TakesHits()) << "not configured";
    set->SetOptions(m_options.get());
    set->SetProfile(m_profile.get());
    set->Configure();
    EXPECT_EQ(set->TakesHits(), withSummary);
    EXPECT_EQ(FeedFlags(*set), withSummary ? set->GetFlags() : set->GetFlags() & ~kReceivesHits);
  }
  CProcessorSet plain(nullptr, false, false);
  plain.Configure();
  EXPECT_EQ(FeedFlags(plain), plain.GetFlags());
}

// A set counts under the keys of an earlier set only when both count through a group and the
// earlier one makes its own keys; ShareWorkOnOneThread lets each set follow the first such set.
TEST_F(TableProcessorSetTest, ASetFollowsTheFirstEarlierSetThatMakesItsKeys) {
  CTableProcessorFactory factory;
  auto make = [&](std::size_t tables) {
    std::unique_ptr<CProcessorSet> set = factory.CreateProcessorSet(nullptr, false);
    for (std::size_t i = 0; i < tables; ++i) {
      set->AddChild(
          factory.CreateTableProcessor(false, "", set->GetMemoryManager(), *m_tables[i], false));
    }
    set->SetOptions(m_options.get());
    set->SetProfile(m_profile.get());
    set->Configure();
    return set;
  };
  // A single table counts without a group.
  auto single = make(1);
  auto first = make(3);
  auto second = make(3);
  auto third = make(3);
  EXPECT_FALSE(first->FollowOnOneThread(*single));
  EXPECT_FALSE(single->FollowOnOneThread(*first));
  EXPECT_FALSE(first->FollowOnOneThread(*first));
  EXPECT_TRUE(second->FollowOnOneThread(*first));
  EXPECT_FALSE(second->FollowOnOneThread(*first)) << "follows already";
  EXPECT_FALSE(third->FollowOnOneThread(*second)) << "second takes its keys from first";
  EXPECT_FALSE(first->FollowOnOneThread(*third)) << "first gives its keys to second";
  // Through ShareWorkOnOneThread: the set after the single one leads, the next follows it.
  auto a = make(1);
  auto b = make(2);
  auto c = make(3);
  const std::vector<CProcessorSet*> sets = {a.get(), b.get(), c.get()};
  ShareWorkOnOneThread(sets);
  EXPECT_FALSE(c->FollowOnOneThread(*b)) << "follows already";
  EXPECT_FALSE(b->FollowOnOneThread(*a));
}

}  // namespace
}  // namespace qvx
