#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "engine/analyzer/Analyzer.h"
#include "foundation/options/Options.h"
#include "foundation/run/TextException.h"
#include "platform/HeapUsage.h"
#include "profile/filters/Filter.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

// Records "key hits [spider]" per visit and "path:status:spider:robot:duration" per hit.
class Recorder : public CDataProcessor {
 public:
  explicit Recorder(uint32_t flags) : CDataProcessor(nullptr, false, false) { SetFlags(flags); }
  void ProcessVisit(const VisitRecord& visit) override {
    visits.push_back(std::string(visit.visitorKey) + " " + std::to_string(visit.hitCount) +
                     (visit.spiderVisit ? " spider" : "") + " ref=" + visit.visitReferrer);
  }
  void ProcessHit(const PackedHit& hit) override {
    hits.push_back(std::string(hit.Path()) + ":" + std::to_string(hit.Status()) + ":" +
                   std::to_string(hit.IsSpider()) + ":" + std::to_string(hit.IsRobotByTracking()) +
                   ":" + std::to_string(hit.ViewDuration()));
  }
  std::vector<std::string> visits;
  std::vector<std::string> hits;
};

struct HitSpec {
  int32_t time;
  const char* host;
  const char* path;
  const char* query = "";
  const char* agent = "Browser/1";
  int32_t status = 200;
  const char* referrer = "";
};

class AnalyzerTest : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    m_options->PageExts = "htm html php";
    m_options->ImageExts = "gif jpg png";
    m_options->DownloadExts = "zip";
    m_options->UserExpireMinutes = 30;
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
  }

  // An analyzer with one recording processor of these flags, single-threaded unless asked.
  std::unique_ptr<CAnalyzer> Make(uint32_t flags = kReceivesHits | kReceivesVisits,
                                  bool threaded = false, int processors = 1) {
    auto analyzer = std::make_unique<CAnalyzer>(*m_profile, *m_options);
    analyzer->SetMultithreaded(threaded);
    recorders.clear();
    analyzer->SetHooks({[this, flags, processors](CAnalyzer&) {
                          CAnalyzer::ProcessorList list;
                          for (int i = 0; i < processors; ++i) {
                            auto r = std::make_unique<Recorder>(flags);
                            recorders.push_back(r.get());
                            list.push_back(std::move(r));
                          }
                          return list;
                        },
                        {}});
    return analyzer;
  }

  static std::unique_ptr<HitRecord> MakeHit(const HitSpec& s) {
    auto hit = std::make_unique<HitRecord>();
    hit->Clear();
    hit->time = s.time;
    SetField(hit->clientHost, s.host);
    SetField(hit->uriStem, s.path);
    SetField(hit->query, s.query);
    SetField(hit->userAgent, s.agent);
    SetField(hit->referrer, s.referrer);
    hit->status = s.status;
    return hit;
  }

  // An enabled single exclude filter.
  static CFilter Exclude(int32_t filter, const char* mask) {
    CFilter f;
    f.Filter = filter;
    f.FilterType = 1;
    f.Mask = mask;
    return f;
  }

  static bool Feed(CAnalyzer& analyzer, const HitSpec& s) {
    return analyzer.ProcessLogHit(*MakeHit(s));
  }

  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CProfile> m_profile;
  std::vector<Recorder*> recorders;
};

// Tracking-image hits: v=0 makes the hits with the recorded agent robot hits (moved out as
// spider visits while spiders do not count), v=1 marks the visitor as human, other values and
// a missing parameter change nothing; a visit of tracking hits alone never reaches a processor.
TEST_F(AnalyzerTest, TrackingMarks) {
  m_profile->UseTrackingCode = true;
  struct Case {
    const char* name;
    std::vector<HitSpec> hits;
    std::vector<std::string> visits;
  } cases[] = {
      {"v=0 marks the agent's hits as robot hits",
       {{0, "a", "/home.html", "", "Prefetch/1"},
        {1, "a", "/qvx_tracker.gif", "v=0", "Prefetch/1"},
        {2, "a", "/about.html", "", "Real/2"}},
       {"a 1 spider ref=", "a 1 spider ref=", "a 1 ref="}},
      {"v=1 marks the visitor as human",
       {{0, "b", "/home.html", "", "Prefetch/1"},
        {1, "b", "/qvx_tracker.gif", "x=2&v=1", "Prefetch/1"}},
       {"b 2 ref="}},
      {"other values change nothing",
       {{0, "c", "/home.html", "", "Prefetch/1"},
        {1, "c", "/qvx_tracker.gif", "v=7", "Prefetch/1"},
        {2, "c", "/qvx_tracker.gif", "vv=0", "Prefetch/1"}},
       {"c 3 ref="}},
  };
  for (const Case& c : cases) {
    auto analyzer = Make(kReceivesVisits);
    analyzer->StartProcessing();
    for (const HitSpec& h : c.hits) Feed(*analyzer, h);
    analyzer->FinishProcessing();
    EXPECT_EQ(recorders[0]->visits, c.visits) << c.name;
  }

  // Tracking hits alone make a visit without hits, which no processor receives.
  auto analyzer = Make(kReceivesVisits);
  analyzer->StartProcessing();
  auto hit = std::make_unique<HitRecord>();
  hit->Clear();
  SetField(hit->clientHost, "t");
  SetField(hit->uriStem, "/qvx_tracker.gif");
  SetField(hit->query, "v=1");
  EXPECT_TRUE(analyzer->UserMap().AddTrackingHit(*hit, true));
  analyzer->FinishProcessing();
  EXPECT_TRUE(recorders[0]->visits.empty());
}

// Paths seen again are answered from the analyzer's path memo: the same stripped path and file
// kind as the first time, and a changed index file takes effect at once.
TEST_F(AnalyzerTest, RepeatedPathsKeepTheirStrippingAndKind) {
  class PathRecorder : public CDataProcessor {
   public:
    PathRecorder() : CDataProcessor(nullptr, false, false) { SetFlags(kReceivesHits); }
    void ProcessHit(const PackedHit& hit) override {
      paths.push_back(std::string(hit.Path()) + " " + std::to_string(hit.FileKind()));
    }
    std::vector<std::string> paths;
  };
  PathRecorder* recorder = nullptr;
  auto analyzer = std::make_unique<CAnalyzer>(*m_profile, *m_options);
  analyzer->SetMultithreaded(false);
  analyzer->SetHooks({[&recorder](CAnalyzer&) {
                        auto r = std::make_unique<PathRecorder>();
                        recorder = r.get();
                        CAnalyzer::ProcessorList list;
                        list.push_back(std::move(r));
                        return list;
                      },
                      {}});
  m_profile->IndexFile = "index.html";
  analyzer->StartProcessing();
  // Short paths, longer ones (61 bytes growing to 62, and 100), and one too long to be
  // remembered (300), which is handled each time.
  const std::string folder61 = "/" + std::string(60, 'f');
  const std::string long100 = "/" + std::string(88, 'l') + "/index.html";
  const std::string long300 = "/" + std::string(288, 'm') + "/index.html";
  const std::string paths[] = {"/docs/index.html", "/docs",  "/Photo.JPG", "/a.html",
                               "/get.zip",         folder61, long100,      long300};
  int32_t time = 0;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& path : paths) Feed(*analyzer, {time++, "h", path.c_str()});
  }
  m_profile->IndexFile = "default.htm";
  Feed(*analyzer, {time++, "h", "/docs/index.html"});
  Feed(*analyzer, {time++, "h", "/docs/default.htm"});
  const std::vector<std::string> once = {"/docs/ 1",
                                         "/docs/ 1",
                                         "/Photo.JPG 3",
                                         "/a.html 1",
                                         "/get.zip 2",
                                         folder61 + "/ 1",
                                         "/" + std::string(88, 'l') + "/ 1",
                                         "/" + std::string(288, 'm') + "/ 1"};
  std::vector<std::string> expected;
  for (int round = 0; round < 3; ++round) expected.insert(expected.end(), once.begin(), once.end());
  expected.insert(expected.end(), {"/docs/index.html 1", "/docs/ 1"});
  // Thousands of long paths, each stripped, fill the memo's text room several times over; what
  // it answers after starting afresh is still right.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const std::string folder = "/" + std::string(240, 'x') + "/" + std::to_string(i) + "/";
      Feed(*analyzer, {time++, "h", (folder + "default.htm").c_str()});
      expected.push_back(folder + " 1");
    }
  }
  analyzer->FinishProcessing();
  EXPECT_EQ(recorder->paths, expected);
}

// With spiders counted, robot hits found by the tracking code stay in the visit, marked.
TEST_F(AnalyzerTest, RobotHitsStayMarkedWhenSpidersCount) {
  m_profile->UseTrackingCode = true;
  m_profile->CustomAnalysisSettings = true;
  m_profile->analysisSettings.iCountSpidersAsVisitors = 1;
  auto analyzer = Make();
  analyzer->StartProcessing();
  Feed(*analyzer, {0, "a", "/home.html", "", "Prefetch/1"});
  Feed(*analyzer, {1, "a", "/qvx_tracker.gif", "v=0", "Prefetch/1"});
  analyzer->FinishProcessing();
  EXPECT_EQ(recorders[0]->visits, (std::vector<std::string>{"a 2 ref="}));
  EXPECT_EQ(recorders[0]->hits,
            (std::vector<std::string>{"/home.html:200:1:1:0", "/qvx_tracker.gif:200:1:1:0"}));
}

// Filters on agent-derived fields wait for the visit's end when the tracking code may still
// mark its hits; other filters drop hits at once.
TEST_F(AnalyzerTest, DeferredHitFiltering) {
  const CFilter agentFilter = Exclude(kFilterSpider, "NoSuchSpider");
  const CFilter fileFilter = Exclude(kFilterFile, "/private*");
  CFilter group;
  group.FilterType = 1;
  group.FilterCriteria = kFilterHitGroup;
  group.Criteria = {agentFilter};
  CFilter disabled = agentFilter;
  disabled.Enabled = false;

  struct Case {
    bool tracking;
    std::vector<CFilter> filters;
    bool deferred;
  } cases[] = {
      {true, {fileFilter, agentFilter}, true},
      {true, {fileFilter, group}, true},
      {true, {fileFilter, disabled}, false},
      {false, {fileFilter, agentFilter}, false},
  };
  for (const Case& c : cases) {
    m_profile->UseTrackingCode = c.tracking;
    m_profile->filters = c.filters;
    auto analyzer = Make();
    EXPECT_EQ(analyzer->IsDeferredHitFiltering(), c.deferred);
    analyzer->StartProcessing();
    EXPECT_TRUE(Feed(*analyzer, {0, "a", "/home.html"}));
    // Dropped at once, or kept in the store until the visit closes.
    EXPECT_EQ(Feed(*analyzer, {1, "a", "/private/x.html"}), c.deferred);
    analyzer->FinishProcessing();
    EXPECT_EQ(recorders[0]->visits, (std::vector<std::string>{"a 1 ref="}));
    EXPECT_EQ(recorders[0]->hits, (std::vector<std::string>{"/home.html:200:0:0:0"}));
  }
}

// A hit prepared and packed ahead (as a log read ahead gives it) makes the visits and hits its
// record makes: tracking-image hits, filters applied at once or at the visit's end.
TEST_F(AnalyzerTest, PackedHitsMakeTheVisitsOfTheirRecords) {
  const CFilter fileFilter = Exclude(kFilterFile, "/private*");
  const CFilter agentFilter = Exclude(kFilterSpider, "NoSuchSpider");
  const std::vector<HitSpec> hits = {
      {0, "a", "/home.html", "", "Prefetch/1"},
      {1, "a", "/qvx_tracker.gif", "v=0", "Prefetch/1"},
      {2, "b", "/docs/", "", "Real/2", 200, "http://search.example/"},
      {3, "a", "/private/x.html", "", "Real/2"},
      {4, "b", "/qvx_tracker.gif", "x=2&v=1", "Real/2"},
      {5, "b", "/docs/index.html", "", "Real/2"},
      {4000, "a", "/about.html", "", "Real/2", 404},
  };
  struct Case {
    const char* name;
    bool tracking;
    std::vector<CFilter> filters;
  } cases[] = {
      {"tracking code", true, {}},
      {"a filter at once", false, {fileFilter}},
      {"filters at the visit's end", true, {fileFilter, agentFilter}},
  };
  for (const Case& c : cases) {
    m_profile->UseTrackingCode = c.tracking;
    m_profile->filters = c.filters;
    std::vector<std::string> visits[2];
    std::vector<std::string> hitLines[2];
    for (const bool packed : {false, true}) {
      auto analyzer = Make();
      const CLogReadAhead::HitPreparer prepare = analyzer->MakeHitPreparer();
      analyzer->StartProcessing();
      for (const HitSpec& h : hits) {
        if (!packed) {
          Feed(*analyzer, h);
          continue;
        }
        auto record = MakeHit(h);
        prepare(*record);
        std::vector<unsigned char> block;
        const std::size_t at = AppendPackedHitRecord(*record, block);
        analyzer->ProcessLogHit(PackedHit{nullptr, block.data() + at});
      }
      analyzer->FinishProcessing();
      visits[packed] = recorders[0]->visits;
      hitLines[packed] = recorders[0]->hits;
    }
    EXPECT_EQ(visits[1], visits[0]) << c.name;
    EXPECT_EQ(hitLines[1], hitLines[0]) << c.name;
    EXPECT_GE(visits[0].size(), 3u) << c.name;
  }
}

// At close a visit gets its referrer (the first page's when the first hit is not a page) and
// each page viewed before another page its view time, unless it failed.
TEST_F(AnalyzerTest, VisitReferrerAndViewDurations) {
  auto analyzer = Make();
  analyzer->StartProcessing();
  const std::vector<HitSpec> hits = {
      {100, "a", "/logo.gif", "", "B", 200, "http://img.example/"},
      {100, "a", "/", "", "B", 200, "http://search.example/?q=x"},
      {130, "a", "/style.gif", "", "B", 200, ""},
      {160, "a", "/missing.html", "", "B", 404, ""},
      {200, "a", "/next.html", "", "B", 200, ""},
      {200, "a", "/same-second.html", "", "B", 200, ""},
      {260, "a", "/last.html", "", "B", 200, ""},
  };
  for (const HitSpec& h : hits) Feed(*analyzer, h);
  analyzer->FinishProcessing();
  EXPECT_EQ(recorders[0]->visits, (std::vector<std::string>{"a 7 ref=http://search.example/?q=x"}));
  EXPECT_EQ(recorders[0]->hits,
            (std::vector<std::string>{"/logo.gif:200:0:0:0", "/:200:0:0:60", "/style.gif:200:0:0:0",
                                      "/missing.html:404:0:0:0", "/next.html:200:0:0:0",
                                      "/same-second.html:200:0:0:60", "/last.html:200:0:0:0"}));
  EXPECT_EQ(analyzer->FirstHitTime(), 100);
  EXPECT_EQ(analyzer->LastHitTime(), 260);
}

// Under a small open-visit limit the adaptive timeout cuts visits early; without it the run
// stops with the memory message.
TEST_F(AnalyzerTest, AdaptiveTimeoutAgainstTheMemoryMessage) {
  for (bool adaptive : {true, false}) {
    m_options->AdaptiveSessionTimeout = adaptive;
    auto analyzer = Make(kReceivesVisits);
    CAnalyzer::RunSettings settings;
    settings.openBytesLimit = 5 * 3000;
    analyzer->SetRunSettings(settings);
    analyzer->StartProcessing();
    std::string error;
    try {
      for (int i = 0; i < 20; ++i) Feed(*analyzer, {i, ("h" + std::to_string(i)).c_str(), "/"});
    } catch (const CTextException& e) {
      error = e.what();
    }
    analyzer->FinishProcessing();
    if (adaptive) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(recorders[0]->visits.size(), 20u);
    } else {
      EXPECT_EQ(error, kTooManyVisitorsMessage);
    }
  }
  EXPECT_NE(std::string(kTooManyVisitorsMessage).find("Program Options > Analysis > General."),
            std::string::npos);
}

// Direct hand-over honours every processor's dispatch flags; with no processor nothing breaks.
TEST_F(AnalyzerTest, DispatchFlagsAndZeroProcessors) {
  auto analyzer = Make(kReceivesHits | kOnlySuccessfulHits, false, 1);
  analyzer->StartProcessing();
  Feed(*analyzer, {0, "a", "/home.html"});
  Feed(*analyzer, {1, "a", "/gone.html", "", "B", 404});
  analyzer->FinishProcessing();
  // The page was viewed for the one second before the failed request.
  EXPECT_EQ(recorders[0]->hits, (std::vector<std::string>{"/home.html:200:0:0:1"}));
  EXPECT_TRUE(recorders[0]->visits.empty());

  for (bool threaded : {false, true}) {
    auto none = Make(kReceivesVisits, threaded, 0);
    none->StartProcessing();
    for (int i = 0; i < 3000; ++i) Feed(*none, {i * 4000, "a", "/"});
    none->FinishProcessing();
    EXPECT_TRUE(none->HasNewData());
  }
}

// A memory flush saves, rebuilds the processors and keeps the open visits; with workers every
// visit handed over before the flush reaches the old processors.
TEST_F(AnalyzerTest, MemoryFlushRebuildsProcessorsAndKeepsOpenVisits) {
  for (bool threaded : {false, true}) {
    auto analyzer = Make(kReceivesVisits, threaded, 2);
    uint64_t inUse = 0;
    int saves = 0;
    std::vector<std::vector<std::string>> saved;
    CAnalyzer::RunSettings settings;
    settings.memoryFlushThreshold = 1000;
    settings.memoryInUse = [&inUse] { return inUse; };
    analyzer->SetRunSettings(settings);
    auto build = [this](CAnalyzer&) {
      CAnalyzer::ProcessorList list;
      for (int i = 0; i < 2; ++i) {
        auto r = std::make_unique<Recorder>(kReceivesVisits);
        recorders.push_back(r.get());
        list.push_back(std::move(r));
      }
      return list;
    };
    analyzer->SetHooks({build, [&](CAnalyzer& a) {
                          ++saves;
                          for (const auto& p : a.Processors()) {
                            saved.push_back(static_cast<Recorder*>(p.get())->visits);
                          }
                        }});
    analyzer->StartProcessing();
    for (int i = 0; i < 2000; ++i) Feed(*analyzer, {i, ("h" + std::to_string(i)).c_str(), "/"});
    Feed(*analyzer, {5000, "open", "/"});
    bool flushed = false;
    analyzer->FlushIfMemoryHigh(flushed);
    EXPECT_FALSE(flushed);
    inUse = 1001;
    analyzer->FlushIfMemoryHigh(flushed);
    EXPECT_TRUE(flushed);
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].size(), 2000u);
    EXPECT_EQ(saved[1], saved[0]);
    EXPECT_EQ(analyzer->UserMap().OpenVisitors(), 1);
    analyzer->FinishProcessing();
    ASSERT_EQ(analyzer->Processors().size(), 2u);
    EXPECT_EQ(static_cast<Recorder*>(analyzer->Processors()[0].get())->visits,
              (std::vector<std::string>{"open 1 ref="}));
  }
}

// The heap the run holds makes a save too, with the pools far below their threshold: when it is
// above the heap threshold and grew by more than a quarter of it since the processors were
// built. Memory a save does not free (the heap staying high after the rebuild) makes no second
// save until the new processors grow by that quarter again.
TEST_F(AnalyzerTest, HeapTheRunHoldsMakesAnIntermediateSave) {
  struct Step {
    uint64_t heap;  // the heap's bytes at the check
    bool flushed;
  };
  struct Case {
    const char* what;
    uint64_t atStart;  // the heap's bytes as the processing begins
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"below the threshold", 5000, {{5000, false}, {6000, false}}},
      {"the threshold counts from the start", 5000, {{5999, false}, {6001, true}}},
      {"held by what a save does not free",
       0,
       {{1001, true}, {1100, false}, {1251, false}, {1252, true}}},
      {"the test off (no heap figure)", 0, {{0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool threaded : {false, true}) {
      auto analyzer = Make(kReceivesVisits, threaded, 2);
      uint64_t heap = c.atStart;
      int saves = 0;
      CAnalyzer::RunSettings settings;
      settings.memoryInUse = [] { return uint64_t{0}; };
      settings.heapFlushThreshold = 1000;
      settings.heapInUse = [&heap] { return heap; };
      analyzer->SetRunSettings(settings);
      analyzer->SetHooks({[](CAnalyzer&) {
                            CAnalyzer::ProcessorList list;
                            list.push_back(std::make_unique<Recorder>(kReceivesVisits));
                            return list;
                          },
                          [&saves](CAnalyzer&) { ++saves; }});
      analyzer->StartProcessing();
      int expectedSaves = 0;
      for (const Step& step : c.steps) {
        heap = step.heap;
        bool flushed = false;
        analyzer->FlushIfMemoryHigh(flushed);
        EXPECT_EQ(flushed, step.flushed) << step.heap;
        if (step.flushed) ++expectedSaves;
      }
      EXPECT_EQ(saves, expectedSaves);
      EXPECT_EQ(analyzer->Statistics().flushes, expectedSaves);
      analyzer->FinishProcessing();
    }
  }
}

// The hit chunks that finished visits leave for the next ones are given back at a flush: kept,
// they would count as held by the run after the rebuild and bring the next flush closer.
TEST_F(AnalyzerTest, AFlushGivesBackTheChunksOfFinishedVisits) {
  if (platform::HeapBytesInUse() == 0) GTEST_SKIP() << "no heap figure (sanitizer build)";
  auto analyzer = Make(kReceivesVisits);
  bool full = false;
  std::vector<uint64_t> seen;  // the real heap at every check
  CAnalyzer::RunSettings settings;
  settings.memoryInUse = [] { return uint64_t{0}; };
  settings.heapFlushThreshold = uint64_t{1} << 40;
  settings.heapInUse = [&] {
    seen.push_back(platform::HeapBytesInUse());
    return seen.back() + (full ? uint64_t{1} << 42 : 0);
  };
  analyzer->SetRunSettings(settings);
  analyzer->StartProcessing();
  const std::string path = "/" + std::string(200, 'p');
  constexpr int kVisitors = 2000;
  for (int hit = 0; hit < 20; ++hit) {
    for (int v = 0; v < kVisitors; ++v) {
      Feed(*analyzer, {hit, ("host" + std::to_string(v)).c_str(), path.c_str()});
    }
  }
  // A hit an hour later closes every visit; each is counted and freed at once.
  Feed(*analyzer, {3600, "late", "/"});
  ASSERT_EQ(recorders.at(0)->visits.size(), std::size_t{kVisitors});
  full = true;
  seen.clear();
  bool flushed = false;
  analyzer->FlushIfMemoryHigh(flushed);
  ASSERT_TRUE(flushed);
  ASSERT_EQ(seen.size(), 2u);  // the check, and the rebuild
  // Each visit held over 4 KB of hits.
  EXPECT_GT(seen[0], seen[1] + uint64_t{kVisitors} * 4096 / 2);
  analyzer->FinishProcessing();
}

// A cancel from another thread in mid-run stops the workers and frees every visit (the address
// sanitizer checks the freeing); the error is "Cancel".
TEST_F(AnalyzerTest, CancelInMidRun) {
  auto analyzer = Make(kReceivesHits | kReceivesVisits, true, 4);
  analyzer->StartProcessing();
  std::atomic<bool> go{false};
  std::thread canceller([&] {
    while (!go.load()) std::this_thread::yield();
    analyzer->Cancel();
  });
  for (int i = 0; i < 20000 && !analyzer->IsCancelled(); ++i) {
    Feed(*analyzer, {i * 2000, ("h" + std::to_string(i % 50)).c_str(), "/"});
    if (i == 5000) go.store(true);
  }
  canceller.join();
  analyzer->FinishProcessing();
  EXPECT_TRUE(analyzer->IsCancelled());
  EXPECT_EQ(analyzer->GetErrorMessage(), "Cancel");
}

// The table sets of a multithreaded run share three worker lanes per four processors (one at
// least, also for a count below one).
TEST(TableSetLanes, ThreeLanesForEveryFourProcessors) {
  const std::vector<std::pair<int32_t, std::size_t>> cases = {
      {-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {8, 6}, {16, 12}, {64, 48}};
  for (const auto& [processors, lanes] : cases) {
    EXPECT_EQ(TableSetLanes(processors), lanes) << processors << " processors";
  }
}

// Without times the lanes take neighbouring sets; with the times of an earlier run the long sets
// get lanes of their own and the short ones fill the others, each lane's sets in their order.
TEST(SplitTableSets, NeighboursFirstThenByTheTimesTheSetsTook) {
  using Lanes = std::vector<std::vector<std::size_t>>;
  EXPECT_EQ(SplitTableSets(7, 3, {}, 0), (Lanes{{0, 1}, {2, 3}, {4, 5, 6}}));
  EXPECT_EQ(SplitTableSets(2, 3, {}, 0), (Lanes{{0}, {1}}));

  const std::vector<uint64_t> times = {1, 50, 2, 40, 3, 4, 30};
  EXPECT_EQ(SplitTableSets(7, 3, times, 10), (Lanes{{1}, {3}, {0, 2, 4, 5, 6}}));
  // Every lane does the shared work once: a set that took no measurable time still goes to an
  // empty lane before it joins another.
  EXPECT_EQ(SplitTableSets(3, 3, std::vector<uint64_t>{5, 0, 0}, 10), (Lanes{{0}, {1}, {2}}));
}

}  // namespace
}  // namespace qvx
