#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/processors/ProcessorSet.h"
#include "engine/visits/AnalysisWorkQueue.h"
#include "engine/visits/AnalysisWorkers.h"

namespace qvx {
namespace {

// A visit of `hits` hits from host "v<n>"; odd hits have status 404, spider visits spider hits.
std::unique_ptr<VisitRecord> MakeVisit(int n, int hits = 1, bool spider = false) {
  // One record for all visits: it is about 10 KB and tests make tens of thousands of visits.
  static const std::unique_ptr<HitRecord> record = std::make_unique<HitRecord>();
  HitRecord* hit = record.get();
  hit->Clear();
  SetField(hit->clientHost, "v" + std::to_string(n));
  hit->isSpider = spider ? 1 : 0;
  std::unique_ptr<VisitRecord> visit;
  for (int i = 0; i < hits; ++i) {
    hit->time = n * 10 + i;
    hit->status = i % 2 ? 404 : 200;
    if (!visit) {
      visit = NewVisitFromHit(*hit);
    } else {
      AppendHitToVisit(*hit, *visit, false);
    }
  }
  visit->spiderVisit = spider;
  return visit;
}

// Records what it receives: "v<n>" for a visit, "v<n>:<time>" for a hit.
class RecordingProcessor : public CDataProcessor {
 public:
  // gate, when given, holds every visit back until it is opened (a slow worker).
  // failAt: the visit at which it throws (std::bad_alloc when outOfMemory).
  explicit RecordingProcessor(uint32_t flags, const std::atomic<bool>* gate = nullptr,
                              int failAt = -1, bool outOfMemory = false)
      : CDataProcessor(nullptr, false, false),
        m_gate(gate),
        m_failAt(failAt),
        m_outOfMemory(outOfMemory) {
    SetFlags(flags);
  }
  void ProcessVisit(const VisitRecord& visit) override {
    if (static_cast<int>(seen.size()) == m_failAt) {
      if (m_outOfMemory) throw std::bad_alloc();
      throw std::runtime_error("processor failed");
    }
    while (m_gate != nullptr && !m_gate->load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    seen.push_back(visit.visitorKey);
  }
  void ProcessHit(const PackedHit& hit) override {
    seen.push_back(std::string(hit.ClientHost()) + ":" + std::to_string(hit.Time()));
  }
  std::vector<std::string> seen;

 private:
  const std::atomic<bool>* m_gate;
  int m_failAt;
  bool m_outOfMemory;
};

TEST(AnalysisWorkQueue, BatchesArePublishedAtTheirEdges) {
  {
    // 1,024 small visits fill a batch; the 1,025th publishes it and starts the next.
    CAnalysisWorkQueue queue(1);
    for (int i = 0; i < VisitBatch::kMaxVisits; ++i) {
      auto v = MakeVisit(i);
      v->bytes = 100;
      ASSERT_TRUE(queue.Push(v));
      EXPECT_EQ(v, nullptr);
    }
    EXPECT_EQ(queue.PublishedCount(), 0);
    auto v = MakeVisit(9999);
    ASSERT_TRUE(queue.Push(v));
    EXPECT_EQ(queue.PublishedCount(), 1);
    bool end = true;
    VisitBatch* first = queue.NextBatch(nullptr, end);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(end);
    EXPECT_EQ(first->count, VisitBatch::kMaxVisits);
  }
  {
    // A payload of 0x80000 bytes is full; a single larger visit still fills an empty batch.
    CAnalysisWorkQueue queue(1);
    std::vector<int32_t> sizes = {0x40000, 0x40000, 0x90000, 1};
    for (int32_t size : sizes) {
      auto v = MakeVisit(1);
      v->bytes = size;
      ASSERT_TRUE(queue.Push(v));
    }
    EXPECT_EQ(queue.PublishedCount(), 2);
    bool end = false;
    VisitBatch* b1 = queue.NextBatch(nullptr, end);
    VisitBatch* b2 = queue.NextBatch(b1, end);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b1->count, 2);
    EXPECT_EQ(b1->payload, 0x80000);
    EXPECT_EQ(b2->count, 1);
    EXPECT_EQ(b2->payload, 0x90000);
  }
  {
    // With no consumers every batch is freed as soon as it is published.
    CAnalysisWorkQueue queue(0);
    for (int i = 0; i < 3 * VisitBatch::kMaxVisits + 1; ++i) {
      auto v = MakeVisit(i);
      ASSERT_TRUE(queue.Push(v));
    }
    EXPECT_EQ(queue.PublishedCount(), 0);
    EXPECT_EQ(queue.PeakPublished(), 1);
  }
}

TEST(AnalysisWorkQueue, FullQueueRefusesUntilTheSlowestConsumerMovesOn) {
  CAnalysisWorkQueue queue(2);
  int pushed = 0;
  for (;; ++pushed) {
    auto v = MakeVisit(pushed);
    v->bytes = 100;
    if (!queue.Push(v)) {
      EXPECT_NE(v, nullptr);  // still the caller's
      break;
    }
  }
  EXPECT_EQ(pushed, (CAnalysisWorkQueue::kMaxPublished + 1) * VisitBatch::kMaxVisits);
  EXPECT_EQ(queue.PublishedCount(), CAnalysisWorkQueue::kMaxPublished);

  bool end = false;
  VisitBatch* a = queue.NextBatch(nullptr, end);
  VisitBatch* b = queue.NextBatch(nullptr, end);
  ASSERT_EQ(queue.NextBatch(a, end), a->next);  // one consumer moves on, the other does not
  auto v = MakeVisit(-1);
  EXPECT_FALSE(queue.Push(v));
  ASSERT_NE(queue.NextBatch(b, end), nullptr);  // now both have left the oldest
  EXPECT_TRUE(queue.Push(v));
  EXPECT_EQ(queue.PublishedCount(), CAnalysisWorkQueue::kMaxPublished);
}

const std::vector<uint32_t> kEightFlags = {kReceivesVisits,
                                           kReceivesVisits | kNoSpiderVisits,
                                           kReceivesHits,
                                           kReceivesHits | kOnlySuccessfulHits | kNoSpiderHits,
                                           kReceivesHits | kReceivesVisits,
                                           kReceivesVisits,
                                           kReceivesVisits,
                                           kReceivesVisits};

// What a processor with these flags receives when called directly for the visits in order.
std::vector<std::string> DirectSequence(uint32_t flags, int visits) {
  RecordingProcessor p(flags);
  for (int n = 0; n < visits; ++n) {
    auto visit = MakeVisit(n, 1 + n % 3, n % 7 == 0);
    for (const PackedHit* h = visit->hitList.head; h != nullptr; h = h->next) {
      if (WantsHit(flags, h->Status(), h->IsSpider())) p.ProcessHit(*h);
    }
    if (WantsVisit(flags, visit->spiderVisit)) p.ProcessVisit(*visit);
  }
  return p.seen;
}

struct EightWorkers {
  std::atomic<bool> cancel{false};
  std::atomic<bool> gate{false};
  std::vector<std::unique_ptr<RecordingProcessor>> processors;
  CAnalysisWorkQueue queue{static_cast<int32_t>(kEightFlags.size())};
  CAnalysisWorkers workers{cancel};

  // Processor 5 is held back by the gate.
  EightWorkers() {
    std::vector<CDataProcessor*> list;
    for (std::size_t i = 0; i < kEightFlags.size(); ++i) {
      processors.push_back(
          std::make_unique<RecordingProcessor>(kEightFlags[i], i == 5 ? &gate : nullptr));
      list.push_back(processors.back().get());
    }
    workers.Start(list, queue);
  }
  void Check(int visits) {
    EXPECT_FALSE(workers.Running());
    EXPECT_FALSE(cancel.load());
    for (std::size_t i = 0; i < kEightFlags.size(); ++i) {
      EXPECT_EQ(processors[i]->seen, DirectSequence(kEightFlags[i], visits)) << "processor " << i;
    }
  }
};

// Every processor receives exactly what direct calls in hand-over order give, also while the
// slow worker keeps the queue full: the producer waits and goes on once that worker moves.
TEST(AnalysisWorkers, EveryWorkerReceivesTheSingleThreadedSequence) {
  // Batches close on their payload (about 177 such visits), so 32 of them fill before this.
  constexpr int kVisits = 12000;
  EightWorkers run;
  for (int n = 0; n < kVisits; ++n) {
    auto visit = MakeVisit(n, 1 + n % 3, n % 7 == 0);
    if (!run.queue.Push(visit)) {
      EXPECT_EQ(run.queue.PublishedCount(), CAnalysisWorkQueue::kMaxPublished);
      run.gate.store(true);
      ASSERT_TRUE(run.queue.PushWaiting(visit, run.cancel));
    }
  }
  EXPECT_TRUE(run.gate.load());
  run.workers.Stop(run.queue);
  run.Check(kVisits);
}

// A processor set on one worker hands each of its children what that child's own flags accept,
// as direct calls would; a plain processor on a second worker reads the same batches.
TEST(AnalysisWorkers, ASetPassesEachChildWhatItsFlagsAccept) {
  constexpr int kVisits = 3000;
  std::atomic<bool> cancel{false};
  CProcessorSet set(nullptr, false, false);
  std::vector<RecordingProcessor*> children;
  for (std::size_t i = 0; i < 5; ++i) {
    auto child = std::make_unique<RecordingProcessor>(kEightFlags[i]);
    children.push_back(child.get());
    set.AddChild(std::move(child));
  }
  RecordingProcessor plain(kReceivesHits | kReceivesVisits);
  CAnalysisWorkQueue queue(2);
  CAnalysisWorkers workers(cancel);
  workers.Start({&set, &plain}, queue);
  for (int n = 0; n < kVisits; ++n) {
    auto visit = MakeVisit(n, 1 + n % 3, n % 7 == 0);
    ASSERT_TRUE(queue.PushWaiting(visit, cancel));
  }
  workers.Stop(queue);
  EXPECT_FALSE(cancel.load());
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i]->seen, DirectSequence(kEightFlags[i], kVisits)) << "child " << i;
  }
  EXPECT_EQ(plain.seen, DirectSequence(kReceivesHits | kReceivesVisits, kVisits));
}

// Workers of lanes: each processor of a lane receives what direct calls give, and a lane hands
// each visit to its processors in turn (the first has the visit's hits and the visit before the
// next one has any of them); the one empty lane makes no worker.
TEST(AnalysisWorkers, ALaneHandsEachVisitToItsProcessorsInTurn) {
  constexpr int kVisits = 3000;
  // Records into its own list and into the lane's common one.
  class TurnProcessor : public RecordingProcessor {
   public:
    TurnProcessor(uint32_t flags, std::string name, std::vector<std::string>& turns)
        : RecordingProcessor(flags), m_name(std::move(name)), m_turns(turns) {}
    void ProcessVisit(const VisitRecord& visit) override {
      RecordingProcessor::ProcessVisit(visit);
      m_turns.push_back(m_name + " " + visit.visitorKey);
    }
    void ProcessHit(const PackedHit& hit) override {
      RecordingProcessor::ProcessHit(hit);
      m_turns.push_back(m_name + " " + seen.back());
    }

   private:
    std::string m_name;
    std::vector<std::string>& m_turns;
  };
  std::atomic<bool> cancel{false};
  std::vector<std::vector<std::string>> turns(2);
  std::vector<std::unique_ptr<TurnProcessor>> processors;
  const std::vector<std::pair<std::size_t, uint32_t>> laneAndFlags = {
      {0, kReceivesHits | kReceivesVisits},
      {0, kReceivesVisits | kNoSpiderVisits},
      {0, kReceivesHits | kOnlySuccessfulHits},
      {1, kReceivesVisits},
      {1, kReceivesHits}};
  std::vector<WorkerLane> lanes(3);
  for (const auto& [lane, flags] : laneAndFlags) {
    processors.push_back(std::make_unique<TurnProcessor>(
        flags, "p" + std::to_string(processors.size()), turns[lane]));
    lanes[lane].push_back(processors.back().get());
  }
  CAnalysisWorkQueue queue(2);
  CAnalysisWorkers workers(cancel);
  workers.StartLanes(lanes, queue);
  for (int n = 0; n < kVisits; ++n) {
    auto visit = MakeVisit(n, 1 + n % 3, n % 7 == 0);
    ASSERT_TRUE(queue.PushWaiting(visit, cancel));
  }
  workers.Stop(queue);
  EXPECT_FALSE(cancel.load());
  std::vector<std::vector<std::string>> expected(2);
  for (std::size_t i = 0; i < processors.size(); ++i) {
    EXPECT_EQ(processors[i]->seen, DirectSequence(laneAndFlags[i].second, kVisits))
        << "processor " << i;
  }
  for (int n = 0; n < kVisits; ++n) {
    auto visit = MakeVisit(n, 1 + n % 3, n % 7 == 0);
    for (std::size_t i = 0; i < processors.size(); ++i) {
      const auto [lane, flags] = laneAndFlags[i];
      const std::string name = "p" + std::to_string(i) + " ";
      for (const PackedHit* h = visit->hitList.head; h != nullptr; h = h->next) {
        if (WantsHit(flags, h->Status(), h->IsSpider())) {
          expected[lane].push_back(name + std::string(h->ClientHost()) + ":" +
                                   std::to_string(h->Time()));
        }
      }
      if (WantsVisit(flags, visit->spiderVisit)) expected[lane].push_back(name + visit->visitorKey);
    }
  }
  EXPECT_EQ(turns, expected);
}

// The end of a run (or a memory flush) while 32 batches are out still publishes the last
// batch once there is room, so no visit is lost.
TEST(AnalysisWorkers, StoppingWithAFullQueueLosesNoVisit) {
  EightWorkers run;
  int n = 0;
  for (;; ++n) {
    auto visit = MakeVisit(n, 1 + n % 3, n % 7 == 0);
    if (!run.queue.Push(visit)) break;
  }
  EXPECT_EQ(run.queue.PublishedCount(), CAnalysisWorkQueue::kMaxPublished);
  std::jthread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    run.gate.store(true);
  });
  run.workers.Stop(run.queue);
  run.Check(n);
}

// A failing processor cancels the run: the producer stops waiting, Stop returns and the error
// is kept.
TEST(AnalysisWorkers, AFailingWorkerCancelsTheRun) {
  for (bool outOfMemory : {false, true}) {
    std::atomic<bool> cancel{false};
    std::atomic<bool> closed{false};
    RecordingProcessor failing(kReceivesVisits, nullptr, 5, outOfMemory);
    RecordingProcessor held(kReceivesVisits, &closed);
    CAnalysisWorkQueue queue(2);
    CAnalysisWorkers workers(cancel);
    workers.Start({&failing, &held}, queue);
    int n = 0;
    while (n < 200000) {
      auto visit = MakeVisit(n++);
      if (!queue.PushWaiting(visit, cancel)) break;
    }
    EXPECT_TRUE(cancel.load());
    EXPECT_LT(n, 200000);
    closed.store(true);
    workers.Stop(queue);
    EXPECT_EQ(workers.Error(), outOfMemory ? "Out of memory" : "processor failed");
  }
}

// A cancel in mid-run stops the workers between visits; the visits still queued are freed
// with the queue (the address sanitizer checks that none is lost).
TEST(AnalysisWorkers, CancelStopsWorkersAndFreesQueuedVisits) {
  std::atomic<bool> cancel{false};
  std::atomic<bool> gate{false};
  RecordingProcessor held(kReceivesVisits | kReceivesHits, &gate);
  auto queue = std::make_unique<CAnalysisWorkQueue>(1);
  CAnalysisWorkers workers(cancel);
  workers.Start({&held}, *queue);
  for (int n = 0; n < 5000; ++n) {
    auto visit = MakeVisit(n, 3);
    ASSERT_TRUE(queue->Push(visit));
  }
  cancel.store(true);
  workers.Cancel();
  gate.store(true);
  auto refused = MakeVisit(-1);
  EXPECT_FALSE(queue->PushWaiting(refused, cancel));
  EXPECT_EQ(refused, nullptr);
  workers.Stop(*queue);
  queue.reset();
  EXPECT_LT(held.seen.size(), 5000u * 4);
}

}  // namespace
}  // namespace qvx
