// The click-overlay data: pages, entry referrers, previous and next pages and search engines of
// the visits; its stored form, saving twice and loading the sum, engines ordered by visits after
// a load, the memory limit and damage, and the "VisualReport" tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../../common/RecordingReportBuilder.h"
#include "../../common/TempDir.h"
#include "../BuiltinProcessorSupport.h"
#include "../DbTestUtil.h"
#include "engine/builtin/VisualPageProcessor.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

using test::HitSpec;
using test::Le64;
using test::MakeVisit;

// "text=count" of a list in list (text) order.
std::string Entries(const CAnalyzerStrList& list) {
  std::string out;
  for (const CAnalyzerStrNode* n = list.Head(); n != nullptr; n = n->next) {
    if (!out.empty()) out += ",";
    out += std::string(n->text) + "=" + std::to_string(n->value);
  }
  return out;
}

class VisualPageTest : public test::ProcessorTest {
 protected:
  VisualPageTest() {
    m_options.searchEngines.ParseLine("Google=google;q");
    m_options.searchEngines.ParseLine("Bing=bing;q");
    m_profile.Domain = "https://www.Site.example";
  }
  const CVisualPageNode& Page(const CVisualPageProcessor& p, const std::string& path) {
    for (const CAnalyzerStrNode* n = p.GetPages().Head(); n != nullptr; n = n->next) {
      if (path == n->text) return *static_cast<const CVisualPageNode*>(n);
    }
    throw std::runtime_error("no page " + path);
  }
};

// A, B, A: A's previous page B and next pages B and "" (the visit ended there), B's previous and
// next page A; A one visitor, two hits. A failed first page hit leaves the entry to the next
// page; a referrer from the site itself counts as no referrer; pictures do not break the chain.
TEST_F(VisualPageTest, CollectsPagesOfVisits) {
  CVisualPageProcessor overlay(nullptr, false);
  Setup(overlay);
  EXPECT_EQ(overlay.GetFlags(), 0x1Fu);
  EXPECT_EQ(overlay.GetWriteWeight(), -1);
  test::Feed(
      overlay,
      *MakeVisit(
          "h", 1,
          {{.path = "/A"}, {.path = "/pic.png", .fileKind = 3}, {.path = "/B"}, {.path = "/A"}},
          "http://other.example/links.html?x=1"));
  test::Feed(overlay, *MakeVisit("h", 1, {{.path = "/A", .status = 404}, {.path = "/B"}},
                                 "http://WWW.SITE.example/home"));
  test::Feed(overlay, *MakeVisit("h", 1, {{.path = "/B"}}, "http://www.google.com/search?q=x+y"));
  test::Feed(overlay, *MakeVisit("h", 1, {{.path = "/B"}}, "http://www.google.com/search?q=x+y"));
  test::Feed(overlay, *MakeVisit("h", 1, {{.path = "/B"}}, "http://www.bing.com/search?q=z"));

  const CVisualPageNode& a = Page(overlay, "/A");
  EXPECT_EQ(a.hits, 2u);
  EXPECT_EQ(a.visitors, 1u);
  EXPECT_EQ(Entries(a.previousPages), "/B=1");
  EXPECT_EQ(Entries(a.nextPages), "=1,/B=1");
  EXPECT_EQ(Entries(a.referrers), "http://other.example/links.html?x=1=1");
  const CVisualPageNode& b = Page(overlay, "/B");
  EXPECT_EQ(b.hits, 5u);
  EXPECT_EQ(b.visitors, 5u);
  EXPECT_EQ(b.value, 5);
  EXPECT_EQ(Entries(b.previousPages), "/A=1");
  EXPECT_EQ(Entries(b.nextPages), "=4,/A=1");
  EXPECT_EQ(Entries(b.referrers), "=1");
  EXPECT_EQ(Entries(b.searchEngines), "Bing=1,Google=2");
  EXPECT_EQ(overlay.GetPages().count, 2);
  EXPECT_EQ(overlay.GetWriteWeight(), 1);
}

// The stored form of one page: the page index stream and the page-data stream.
TEST_F(VisualPageTest, StoresPagesAndTheirIndex) {
  CVisualPageProcessor overlay(nullptr, false);
  Setup(overlay);
  test::Feed(overlay, *MakeVisit("h", 1, {{.path = "/P"}}, "http://www.google.com/search?q=q1"));
  ASSERT_TRUE(test::SaveInto(overlay, Db()));
  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeReadOnly, nullptr));
  std::vector<std::string> index;
  db.ListStreams({kVisualPageFolder, kVisualPageIndexFolder}, index, 0, 0);
  std::vector<std::string> data;
  db.ListStreams({kVisualPageFolder}, data, 0, 0);
  ASSERT_EQ(index.size(), 1u);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].substr(data[0].rfind('\\') + 1), "1.dat");
  const std::string nul(1, '\0');
  EXPECT_EQ(test::ReadRecords(db, index[0]),
            (std::vector<std::string>{test::Le32(1), test::Le32(3) + "/P" + nul, test::Le32(2)}));
  const std::string t1 = test::Le32(1), t2 = test::Le32(2), t3 = test::Le32(3);
  EXPECT_EQ(test::ReadRecords(db, data[0]),
            (std::vector<std::string>{
                t1 + "/P" + nul, t1 + "Summary" + nul, t3 + nul + Le64(1) + Le64(1), t2,
                t1 + "Referrers" + nul, t2, t1 + "PrevPages" + nul, t2, t1 + "NextPages" + nul,
                t3 + nul + Le64(1), t2, t1 + "SearchEngines" + nul, t3 + "Google" + nul, t1,
                t3 + "q1" + nul + Le64(1), t2, t2, t2}));
  db.Close();

  // Nothing held: nothing written, not even an index.
  CVisualPageProcessor empty(nullptr, false);
  Setup(empty);
  ASSERT_TRUE(test::SaveInto(empty, Db()));
  ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeReadOnly, nullptr));
  std::vector<std::string> none;
  db.ListStreams({kVisualPageFolder}, none, 0, 0);
  EXPECT_TRUE(none.empty());
  db.Close();
}

// Two saves load as their sum whatever the period; every engine's count is restored as the sum
// of its phrases' visits, so the written tables order engines by visits.
TEST_F(VisualPageTest, LoadsTheSumOfEverySaveWithEnginesByVisits) {
  for (int run = 0; run < 2; ++run) {
    CVisualPageProcessor overlay(nullptr, false);
    Setup(overlay);
    test::Feed(overlay, *MakeVisit("h", 1, {{.path = "/A"}, {.path = "/B"}}, ""));
    for (int i = 0; i < 3; ++i) {
      test::Feed(overlay, *MakeVisit("h", 1, {{.path = "/B"}},
                                     "http://www.google.com/search?q=p" + std::to_string(i)));
    }
    test::Feed(overlay, *MakeVisit("h", 1, {{.path = "/B"}}, "http://www.bing.com/search?q=b"));
    ASSERT_TRUE(test::SaveInto(overlay, Db(), run == 0));
  }
  CVisualPageProcessor report(nullptr, true);
  Setup(report);
  {
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeReadOnly, nullptr));
    EXPECT_EQ(report.GetLoadWeight(db), 2);
    EXPECT_EQ(report.GetBuildWeight(db, 5, 6), 1);
    db.Close();
  }
  bool damaged = false;
  std::string message;
  ASSERT_TRUE(test::LoadFrom(report, Db(), 5, 6, damaged, message));
  const CVisualPageNode& b = Page(report, "/B");
  EXPECT_EQ(b.hits, 10u);
  EXPECT_EQ(b.visitors, 10u);
  EXPECT_EQ(b.value, 10);
  EXPECT_EQ(Entries(b.previousPages), "/A=2");
  EXPECT_EQ(Entries(b.nextPages), "=10");
  EXPECT_EQ(Entries(b.searchEngines), "Bing=2,Google=6");
  EXPECT_EQ(Entries(Page(report, "/A").referrers), "=2");

  test::CRecordingReportBuilder builder;
  builder.rawValues = true;
  ASSERT_TRUE(report.GetReportKind());
  report.WriteReport(builder);
  std::vector<std::string> engines;
  bool inEngines = false;
  for (const std::string& line : builder.log) {
    if (line.rfind("TableBegin|VisualReport|/B|SearchEngines", 0) == 0) inEngines = true;
    if (inEngines && line.rfind("SolidRow|", 0) == 0) engines.push_back(line);
    if (line == "EndTable") inEngines = false;
  }
  EXPECT_EQ(engines, (std::vector<std::string>{"SolidRow|Google|0", "SolidRow|Bing|0"}));
  EXPECT_EQ(builder.log[0], "TableBegin|VisualReport|/B|Summary||");
  EXPECT_EQ(builder.log[1], "Row|3|Hits|10");
  EXPECT_EQ(builder.log[2], "Row|4|Visitors|10");
}

// More than 100 pages with the memory limit reached: the message, damaged clear. A stream cut
// inside a page: damaged.
TEST_F(VisualPageTest, MemoryLimitAndDamage) {
  CVisualPageProcessor overlay(nullptr, false);
  Setup(overlay);
  for (int i = 0; i < 101; ++i) {
    test::Feed(overlay, *MakeVisit("h", 1, {{.path = "/p" + std::to_string(i)}}));
  }
  ASSERT_TRUE(test::SaveInto(overlay, Db()));
  for (const int pages : {101, 100}) {
    CVisualPageProcessor report(nullptr, true);
    Setup(report);
    m_run.limits.memoryLimit = 0;
    bool damaged = true;
    std::string message;
    if (pages == 100) {
      // Only 100 pages stored: the limit is never asked.
      CVisualPageProcessor fewer(nullptr, false);
      Setup(fewer);
      for (int i = 0; i < 100; ++i) {
        test::Feed(fewer, *MakeVisit("h", 1, {{.path = "/p" + std::to_string(i)}}));
      }
      ASSERT_TRUE(test::SaveInto(fewer, Db()));
    }
    const bool loaded = test::LoadFrom(report, Db(), 0, 0, damaged, message);
    m_run.limits = RunLimits{};
    EXPECT_EQ(loaded, pages == 100);
    if (pages == 101) {
      EXPECT_FALSE(damaged);
      EXPECT_EQ(message,
                "Too much memory is required to load the click overlay report. You can disable "
                "it in Profile Properties > Report.");
    }
  }

  {
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeCreate, nullptr));
    ASSERT_TRUE(db.OpenNewWriteStream({kVisualPageFolder}, false));
    ASSERT_TRUE(overlay.WriteRecord(db, 1, "/A", nullptr, 0, 0));
    ASSERT_TRUE(overlay.WriteRecord(db, 1, "Summary", nullptr, 0, 0));
    ASSERT_TRUE(db.CloseStreams());
    ASSERT_TRUE(db.Close());
  }
  CVisualPageProcessor report(nullptr, true);
  Setup(report);
  bool damaged = false;
  std::string message;
  EXPECT_FALSE(test::LoadFrom(report, Db(), 0, 0, damaged, message));
  EXPECT_TRUE(damaged);
}

}  // namespace
}  // namespace qvx
