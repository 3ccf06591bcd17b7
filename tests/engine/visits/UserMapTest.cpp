/*
 * Feeds short sequences of hits to a user map and compares the visits it hands over, written as
 * text lines in hand-over order. The map groups hits by visitor and closes a visit on a timeout, a
 * full visit, memory pressure or a flush, passing it to the receiver, which either takes it or
 * leaves it with the map. FlushAll closes what is still open, so tests call it before they expect
 * complete results. Times are plain seconds chosen around the 1,800 s timeout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/visits/UserMap.h"

namespace qvx {
namespace {

// The host is a borrowed pointer, so its text must outlive the step. The human mark matters only
// for tracking hits, since ordinary ones are added without it.
struct Step {
  int32_t time;
  const char* host;
  bool spider = false;
  bool tracking = false;
  bool human = false;
};

// Records every visit handed over as "host first-last hits[ spider][ agent]".
class RecordingReceiver : public IVisitReceiver {
 public:
  // Returning true means the visit was moved out and now belongs to the receiver; false leaves it
  // with the store. The line is composed first because the visit is gone from the reference after
  // the move. A human mark shows as a last word, as in "a 50-120 2 human".
  bool HandOverVisit(std::unique_ptr<VisitRecord>& visit, bool finish) override {
    EXPECT_TRUE(finish);
    std::string line = std::string(visit->visitorKey) + " " + std::to_string(visit->firstTime) +
                       "-" + std::to_string(visit->lastTime) + " " +
                       std::to_string(visit->hitCount);
    if (visit->spiderVisit) line += " spider";
    if (HasHumanMark(*visit)) line += " human";
    visits.push_back(line);
    if (keep) {
      kept.push_back(std::move(visit));
      return true;
    }
    return false;
  }
  bool IsCancelled() const override { return cancelled; }
  // -1 cannot be a percentage, so one vector shows both that the start was announced and that it
  // came before the first report.
  void BeginFlushProgress() override { progress.push_back(-1); }
  void ReportFlushProgress(int percent) override { progress.push_back(percent); }

  std::vector<std::string> visits;
  std::vector<std::unique_ptr<VisitRecord>> kept;
  std::vector<int> progress;
  bool keep = false;
  bool cancelled = false;
};

// Agent and status are the same for all hits, so visitors differ by host alone.
std::unique_ptr<HitRecord> MakeHit(const Step& s) {
  auto hit = std::make_unique<HitRecord>();
  hit->Clear();
  hit->time = s.time;
  SetField(hit->clientHost, s.host);
  SetField(hit->uriStem, s.tracking ? "/track.gif" : "/page.html");
  SetField(hit->userAgent, "Agent/1");
  hit->status = 200;
  hit->isSpider = s.spider ? 1 : 0;
  return hit;
}

// Feeds the steps, then flushes; returns the visits in hand-over order.
std::vector<std::string> VisitsOf(const std::vector<Step>& steps, UserMapSettings settings = {}) {
  RecordingReceiver receiver;
  CUserMap store(receiver, settings);
  for (const Step& s : steps) {
    auto hit = MakeHit(s);
    EXPECT_TRUE(s.tracking ? store.AddTrackingHit(*hit, s.human) : store.AddHit(*hit));
  }
  store.FlushAll();
  // Bytes and visitors are counted up and down as visits open and close; anything but zero after a
  // flush means the two sides disagree.
  EXPECT_EQ(store.OpenBytes(), 0);
  EXPECT_EQ(store.OpenVisitors(), 0);
  return receiver.visits;
}

using Lines = std::vector<std::string>;

// A hit at 3000 is 2,000 s older than the start of the visit 5000-5100 and closes it, while one at
// 4000 is only 1,000 s older than 5000 and moves the start back. In the silent case the hit at
// 4000 closes both others: b goes first, last active at 10, then a, last active at 20, although a
// arrived earlier.
TEST(UserMap, VisitsCloseOnTimeoutOlderHitsAndSpiders) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Tracking hits stretch the time range without being counted: hits at 100 and 120 with a
    // tracking hit at 50 give 50-120 and 2 hits.
    Lines visits;
    // When off, each spider hit is handed over at once as its own visit, ahead of visitors still
    // open, and does not interrupt them.
    bool countSpiders = false;
  } cases[] = {
      {"1,800 s is within the timeout", {{0, "a"}, {1800, "a"}}, {"a 0-1800 2"}},
      {"1,801 s starts a second visit", {{0, "a"}, {1801, "a"}}, {"a 0-0 1", "a 1801-1801 1"}},
      {"a much older hit closes the open visit",
       {{5000, "a"}, {5100, "a"}, {3000, "a"}},
       {"a 5000-5100 2", "a 3000-3000 1"}},
      {"a slightly older hit joins", {{5000, "a"}, {4000, "a"}}, {"a 4000-5000 2"}},
      {"silent visitors close least recently active first",
       {{0, "a"}, {10, "b"}, {20, "a"}, {4000, "c"}},
       {"b 10-10 1", "a 0-20 2", "c 4000-4000 1"}},
      {"spider hits are one-hit visits outside the index",
       {{0, "a"}, {1, "s", true}, {2, "s", true}, {3, "a"}},
       {"s 1-1 1 spider", "s 2-2 1 spider", "a 0-3 2"}},
      {"counted spiders make ordinary visits", {{0, "s", true}, {2, "s", true}}, {"s 0-2 2"}, true},
      {"a visit of tracking hits only is handed over without hits",
       {{0, "t", false, true, true}, {5, "t", false, true}},
       {"t 0-5 0 human"}},
      {"a tracking hit widens a stored visit",
       {{100, "a"}, {50, "a", false, true, true}, {120, "a"}},
       {"a 50-120 2 human"}},
      {"a spider's tracking hit is ignored", {{0, "s", true, true, true}}, {}},
  };
  for (const Case& c : cases) {
    UserMapSettings settings;
    settings.countSpidersAsVisitors = c.countSpiders;
    EXPECT_EQ(VisitsOf(c.steps, settings), c.visits) << c.name;
  }
}

// Thousands of visitors that come back after silences and close: the index finds every open
// visitor after entries were removed and the index grew, and never a closed one.
TEST(UserMap, ManyVisitorsComingAndGoingKeepTheirOwnVisits) {
  constexpr int kVisitors = 3000;
  // Filled completely before any step is built: the steps keep c_str() pointers, which a growing
  // vector could invalidate.
  std::vector<std::string> hosts;
  for (int v = 0; v < kVisitors; ++v)
    hosts.push_back("10.0." + std::to_string(v / 256) + "." + std::to_string(v % 256));
  std::vector<Step> steps;
  // Three rounds 4,000 s apart: every visitor makes a two-hit visit per round, the visitors
  // interleaved, so earlier rounds' entries are removed while later ones are added.
  for (int round = 0; round < 3; ++round) {
    const int32_t start = round * 4000;
    for (int v = 0; v < kVisitors; ++v) steps.push_back({start + v % 7, hosts[v].c_str()});
    // The second pass runs backwards, so the order of last activity differs from the order of
    // arrival. A visitor's two hits are at most 14 s apart, while at least 3,986 s pass before its
    // next round, well over the timeout.
    for (int v = kVisitors - 1; v >= 0; --v)
      steps.push_back({start + 10 + v % 5, hosts[v].c_str()});
  }
  Lines visits = VisitsOf(steps);
  Lines expected;
  for (int round = 0; round < 3; ++round) {
    const int32_t start = round * 4000;
    for (int v = 0; v < kVisitors; ++v) {
      expected.push_back(hosts[v] + " " + std::to_string(start + v % 7) + "-" +
                         std::to_string(start + 10 + v % 5) + " 2");
    }
  }
  // Only the content of the visits matters here, not the hand-over order, so both sides are
  // sorted.
  std::sort(visits.begin(), visits.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(visits, expected);
}

TEST(UserMap, The25001stHitStartsASecondVisit) {
  // All 25,001 hits share time 100 except the last, moved to 101 so that the lines show which
  // visit it landed in.
  std::vector<Step> steps(kMaxVisitHits + 1, Step{100, "busy"});
  steps.back().time = 101;
  EXPECT_EQ(VisitsOf(steps), (Lines{"busy 100-100 25000", "busy 101-101 1"}));
}

TEST(UserMap, FlushReportsProgressAndCancelFreesWithoutHandingOn) {
  RecordingReceiver receiver;
  CUserMap store(receiver, {});
  for (int i = 0; i < 4; ++i) {
    auto hit = MakeHit({i, i % 2 ? "odd" : "even"});
    ASSERT_TRUE(store.AddHit(*hit));
  }
  // The hit record dies at the end of the statement, so the store must not keep pointers into it.
  for (const char* host : {"x", "y"}) ASSERT_TRUE(store.AddHit(*MakeHit({10, host})));
  store.FlushAll();
  // Four open visitors give steps of 25%. They leave by last activity: even at 2, odd at 3, then x
  // and y, whose tie at 10 keeps the order of arrival.
  EXPECT_EQ(receiver.progress, (std::vector<int>{-1, 0, 25, 50, 75, 100}));
  EXPECT_EQ(receiver.visits, (Lines{"even 0-2 2", "odd 1-3 2", "x 10-10 1", "y 10-10 1"}));

  receiver.visits.clear();
  ASSERT_TRUE(store.AddHit(*MakeHit({20, "z"})));
  receiver.cancelled = true;
  store.FlushAll();
  EXPECT_TRUE(receiver.visits.empty());
  EXPECT_EQ(store.OpenVisitors(), 0);
  EXPECT_EQ(store.OpenBytes(), 0);
}

// Under a small limit: with the adaptive timeout the oldest visits close early and the store
// stays within the limit; without it the store reports that it is over the limit.
TEST(UserMap, MemoryLimitWithAndWithoutAdaptiveTimeout) {
  // Measured rather than written as a number, so the limit follows the record layout. The hosts h0
  // to h5 are equally long, which lets one visit stand for each of them.
  const int64_t oneVisit = [] {
    RecordingReceiver r;
    CUserMap probe(r, {});
    probe.AddHit(*MakeHit({0, "h0"}));
    return probe.OpenBytes();
  }();
  for (bool adaptive : {true, false}) {
    RecordingReceiver receiver;
    UserMapSettings settings;
    settings.adaptiveTimeout = adaptive;
    settings.openBytesLimit = oneVisit * 3;
    CUserMap store(receiver, settings);
    bool accepted = true;
    for (int i = 0; i < 6 && accepted; ++i) {
      accepted = store.AddHit(*MakeHit({i, ("h" + std::to_string(i)).c_str()}));
    }
    if (adaptive) {
      EXPECT_TRUE(accepted);
      EXPECT_LE(store.OpenBytes(), settings.openBytesLimit);
      // Six visits with room for three: the three oldest were closed, though all times lie within
      // 5 s and no timeout was due.
      EXPECT_EQ(receiver.visits, (Lines{"h0 0-0 1", "h1 1-1 1", "h2 2-2 1"}));
    } else {
      EXPECT_FALSE(accepted);
      // The fourth hit crosses the limit of three visits. It is stored all the same, and the false
      // result tells the caller to act.
      EXPECT_EQ(store.OpenVisitors(), 4);
      EXPECT_TRUE(receiver.visits.empty());
    }
  }
}

// A limit below a single visit evicts every entry, including the one just added, and stops
// when none is left.
TEST(UserMap, EvictionStopsWhenTheStoreIsEmpty) {
  RecordingReceiver receiver;
  UserMapSettings settings;
  settings.adaptiveTimeout = true;
  settings.openBytesLimit = 100;
  CUserMap store(receiver, settings);
  EXPECT_TRUE(store.AddHit(*MakeHit({0, "a"})));
  // The first visit was evicted as soon as it was added, so this hit, one second later, finds
  // nothing to join and starts another visit.
  EXPECT_TRUE(store.AddHit(*MakeHit({1, "a"})));
  EXPECT_EQ(store.OpenVisitors(), 0);
  EXPECT_EQ(receiver.visits, (Lines{"a 0-0 1", "a 1-1 1"}));
}

// A receiver that takes visits owns them: the store neither frees nor touches them again.
TEST(UserMap, TakenVisitsBelongToTheReceiver) {
  RecordingReceiver receiver;
  receiver.keep = true;
  {
    // The inner scope destroys the store before the kept visits are read, so a visit it had freed
    // as well would show up below.
    CUserMap store(receiver, {});
    store.AddHit(*MakeHit({0, "a"}));
    // 4,000 s of silence closes the first visit here; the other two are handed over by the flush,
    // b last.
    store.AddHit(*MakeHit({4000, "a"}));
    store.AddHit(*MakeHit({4001, "b"}));
    store.FlushAll();
  }
  ASSERT_EQ(receiver.kept.size(), 3u);
  EXPECT_EQ(receiver.kept[0]->firstTime, 0);
  EXPECT_STREQ(receiver.kept[2]->visitorKey, "b");
}

}  // namespace
}  // namespace qvx
