/*
 * Drives a processor set through reports, single hits, and visits, and checks the order in which
 * its children are called, when they are deleted and what stops the pass. The children of a rig
 * append to one shared log, deletions included, so comparing a single vector proves the order
 * across children. Children are added through the rig, which keeps only references to them, and a
 * link or options are handed over before Configure is called. Progress texts, cancellation and
 * errors are read from the run that the rig gives to the set.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "../../common/RecordingReportBuilder.h"
#include "../ProcessorTestSupport.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcLink.h"
#include "engine/processors/ProcessorSet.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"

namespace qvx {
namespace {

using test::CLoggingProcessor;
using test::CProgressLog;
using test::CRecordingReportBuilder;

using Log = std::vector<std::string>;

// A set of logging children on one run, with progress of kind 1 ("Building: N%").
struct SetRig {
  // Declared before the set because members are destroyed in reverse order: children still in the
  // set log their deletion here when the rig goes away.
  Log log;
  CProgressLog progress;
  CRunContext run{&progress};
  CDataProcLink link;
  std::unique_ptr<CProcessorSet> setOwner = std::make_unique<CProcessorSet>(nullptr, true, false);
  // Shorthand for the owned set; it dangles once a test resets setOwner.
  CProcessorSet& set = *setOwner;
  CAnalysisDatabase db;
  CRecordingReportBuilder builder;

  SetRig() {
    run.progress.kind = kProgressOwnPrefix;
    run.progress.prefix = "Building";
    set.SetContext(&run);
  }
  // The returned reference is good only until the set deletes the child, which a successful build
  // does, so tests configure the child through it beforehand.
  CLoggingProcessor& Add(const std::string& name) {
    auto child = std::make_unique<CLoggingProcessor>(name, log, set.GetMemoryManager());
    CLoggingProcessor& ref = *child;
    set.AddChild(std::move(child));
    return ref;
  }
  bool Build(std::string* message = nullptr) {
    bool damaged = false;
    std::string text;
    const bool ok = set.BuildReport(db, 0, 86400, builder, damaged, text);
    if (message != nullptr) *message = text;
    return ok;
  }
};

// With a link, both exchangers load before either is built, and neither is deleted until both are
// written. That is how Summary can read the 42 of Hosts, which stands before it in the list. A and
// B follow one at a time, each deleted before the next begins.
TEST(ProcessorSet, NamedValueExchangersAreLoadedAndWrittenFirst) {
  struct Case {
    bool withLink;
    Log expected;
    std::vector<std::string> progress;
  } cases[] = {
      {true,
       {"Hosts:LoadData", "Summary:LoadData", "Hosts:BuildReport", "Hosts:WriteReport",
        "Summary:BuildReport", "Summary:WriteReport Unique IPs=42", "Hosts:deleted",
        "Summary:deleted", "A:BuildReport", "A:LoadData", "A:WriteReport", "A:deleted",
        "B:BuildReport", "B:LoadData", "B:WriteReport", "B:deleted"},
       {"Building: 50%", "Building: 100%"}},
      // Without a link nobody exchanges: strictly list order, progress after each.
      {false,
       {"A:BuildReport", "A:LoadData", "A:WriteReport", "A:deleted", "Hosts:BuildReport",
        "Hosts:LoadData", "Hosts:WriteReport", "Hosts:deleted", "B:BuildReport", "B:LoadData",
        "B:WriteReport", "B:deleted", "Summary:BuildReport", "Summary:LoadData",
        "Summary:WriteReport Unique IPs missing", "Summary:deleted"},
       {"Building: 25%", "Building: 50%", "Building: 75%", "Building: 100%"}},
  };
  for (const Case& c : cases) {
    SetRig rig;
    if (c.withLink) rig.set.SetLink(&rig.link);
    // Only A and B advance the progress when a link is set, so a total of 2 gives 50% and 100%;
    // without one all four children count, 25% each.
    rig.run.progress.total = c.withLink ? 2 : 4;
    rig.Add("A");
    CLoggingProcessor& hosts = rig.Add("Hosts");
    hosts.exchanges = true;
    hosts.publishes = "Unique IPs";
    hosts.value = "42";
    rig.Add("B");
    CLoggingProcessor& summary = rig.Add("Summary");
    summary.exchanges = true;
    summary.reads = "Unique IPs";
    rig.set.Configure();
    ASSERT_TRUE(rig.Build());
    EXPECT_EQ(rig.log, c.expected);
    EXPECT_EQ(rig.progress.texts, c.progress);
    EXPECT_TRUE(rig.set.Children().empty());
    int64_t value = -1;
    EXPECT_FALSE(rig.link.GetValue("Unique IPs", value));  // its publisher is gone
  }
}

// F fails in BuildReport, so it is neither loaded nor written. It stays in the set together with
// C, which makes two children, while A was already finished and deleted.
TEST(ProcessorSet, FailingChildStopsTheSetAndKeepsTheRest) {
  SetRig rig;
  rig.Add("A");
  rig.Add("F").failBuild = true;
  rig.Add("C");
  std::string message;
  EXPECT_FALSE(rig.Build(&message));
  EXPECT_EQ(message, "F failed");
  EXPECT_EQ(rig.log,
            (Log{"A:BuildReport", "A:LoadData", "A:WriteReport", "A:deleted", "F:BuildReport"}));
  EXPECT_EQ(rig.set.Children().size(), 2u);
}

// A cancel is not a failure: the build returns true, A is still deleted after its write, and B and
// C are never started.
TEST(ProcessorSet, CancelInTheLastPassLeavesTheRestToTheSet) {
  SetRig rig;
  rig.Add("A").onWrite = [&] { rig.run.Cancel(); };
  rig.Add("B");
  rig.Add("C");
  EXPECT_TRUE(rig.Build());
  EXPECT_EQ(rig.log, (Log{"A:BuildReport", "A:LoadData", "A:WriteReport", "A:deleted"}));
  EXPECT_EQ(rig.set.Children().size(), 2u);
  rig.log.clear();
  rig.setOwner.reset();  // the remaining children go with the set
  EXPECT_EQ(rig.log, (Log{"B:deleted", "C:deleted"}));
}

TEST(ProcessorSet, PrepareReportConsumesTheChildren) {
  SetRig rig;
  rig.run.progress.total = 2;
  rig.Add("A");
  rig.Add("B");
  StringMap items;
  bool damaged = false;
  std::string message;
  EXPECT_TRUE(rig.set.PrepareReport(rig.db, 0, 10, items, damaged, message));
  EXPECT_TRUE(rig.set.Children().empty());
  EXPECT_EQ(rig.progress.texts, (std::vector<std::string>{"Building: 50%", "Building: 100%"}));
}

class ProcessorSetDispatch : public test::OptionsFixture {};

// X takes hits with status 0 to 399, spider hits among them, but no visits. Y takes hits of every
// status tried here and both kinds of visit, but spider hits only when spiders count as visitors.
TEST_F(ProcessorSetDispatch, FlagsChooseHitsAndVisitsAndTheSpiderRuleClearsItsBits) {
  const auto hit = [](int32_t status, bool spider) {
    PackedHitValues v;
    v.status = status;
    v.spider = spider ? 1 : 0;
    return PackHitValues(v);
  };
  for (const bool spidersAreVisitors : {false, true}) {
    COptions options(Prog());
    options.CountSpidersAsVisitors = spidersAreVisitors;
    SetRig rig;
    rig.set.SetOptions(&options);
    rig.Add("X").SetFlags(0x05);
    rig.Add("Y").SetFlags(0x0B);
    rig.set.Configure();
    // 0 and 399 are the edges of what X accepts; 400 and -1 lie just outside, so only Y logs them.
    for (const auto& [status, spider] :
         {std::pair{0, false}, {399, false}, {400, false}, {-1, false}, {200, true}}) {
      rig.set.ProcessHit(*hit(status, spider));
    }
    VisitRecord visit;
    rig.set.ProcessVisit(visit);
    visit.spiderVisit = true;
    rig.set.ProcessVisit(visit);
    Log expected = {"X:hit 0",   "Y:hit 0",  "X:hit 399",       "Y:hit 399",
                    "Y:hit 400", "Y:hit -1", "X:hit 200 spider"};
    if (spidersAreVisitors) expected.push_back("Y:hit 200 spider");
    expected.insert(expected.end(), {"Y:visit", "Y:visit spider"});
    EXPECT_EQ(rig.log, expected) << spidersAreVisitors;

    // Stored hits and visits pass the same filter.
    rig.log.clear();
    StoredVisitRecord storedVisit;
    std::vector<StoredHitRecord> storedHits(2);
    storedHits[0].status = 400;
    storedHits[1].status = 200;
    storedHits[1].spiderHit = 1;
    for (const StoredHitRecord& h : storedHits) rig.set.ProcessStoredHit(storedVisit, h);
    // The visit arrives with both stored hits, hence the 2 in the expected line, even in the round
    // where Y was refused the spider hit.
    rig.set.ProcessStoredVisit(storedVisit, storedHits);
    expected = {"Y:stored hit 400", "X:stored hit 200 spider"};
    if (spidersAreVisitors) expected.push_back("Y:stored hit 200 spider");
    expected.push_back("Y:stored visit 2");
    EXPECT_EQ(rig.log, expected) << spidersAreVisitors;
  }
}

TEST(ProcessorSet, RefusedMemoryStopsTheRunWithAnError) {
  SetRig rig;
  CLoggingProcessor& greedy = rig.Add("Greedy");
  // Asks for 8 GiB. The shift starts from size_t because shifting a plain int by 33 is undefined.
  greedy.onHit = [&] { greedy.GetMemoryManager()->Alloc(size_t{1} << 33); };
  rig.Add("Next");
  PackedHitValues v;
  v.status = 200;
  rig.set.ProcessHit(*PackHitValues(v));
  // The refusal ends the pass inside the first child, so Next never sees the hit.
  EXPECT_EQ(rig.log, (Log{"Greedy:hit 200"}));
  EXPECT_TRUE(rig.run.IsCancelled());
  ASSERT_TRUE(rig.run.HasError());
  EXPECT_EQ(rig.run.GetError().message, kOutOfMemoryText);
  EXPECT_TRUE(greedy.IsMemoryLimitExceeded());
  EXPECT_TRUE(rig.set.IsMemoryLimitExceeded());
}

TEST(ProcessorSet, LinkKeepsTheLaterPublisher) {
  Log log;
  CDataProcLink link;
  CLoggingProcessor first("first", log), second("second", log);
  first.value = "7";
  second.value = "x12";
  int64_t value = -1;
  EXPECT_FALSE(link.GetValue("Unique IPs", value));
  // A failed lookup leaves the caller's variable untouched.
  EXPECT_EQ(value, -1);
  link.Register("Unique IPs", &first);
  link.Register("Unique IPs", &second);
  ASSERT_TRUE(link.GetValue("Unique IPs", value));
  EXPECT_EQ(value, 0);  // a text that is not a number reads as 0
  // The second registration took over the name, so the first processor has nothing left to
  // unregister. Removing the second does not bring the first one back.
  EXPECT_FALSE(link.Unregister(&first));
  EXPECT_TRUE(link.Unregister(&second));
  EXPECT_FALSE(link.GetValue("Unique IPs", value));
}

}  // namespace
}  // namespace qvx
