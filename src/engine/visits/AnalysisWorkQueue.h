// CAnalysisWorkQueue: the bounded queue of closed visits from the analysis thread (the one
// producer) to the worker threads (one consumer per worker); every consumer reads every batch.
// Thread rule: Push, Finish and the destructor on the producer; NextBatch and WaitForData on
// the workers; the queue's mutex guards the batch list, the counters and the finished mark; threads
// sleep on atomic words, not on condition variables.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "records/VisitRecord.h"

namespace qvx {

// Visits are queued in batches so that the lock is taken once per batch, not per visit.
struct VisitBatch {
  static constexpr int32_t kMaxVisits = 1024;
  static constexpr int32_t kMaxPayload = 0x80000;  // bytes of the visits (their bytes fields)

  std::array<std::unique_ptr<VisitRecord>, kMaxVisits> visits;  // owned, in order
  int32_t count = 0;
  int32_t payload = 0;
  int32_t remaining = 0;  // consumers that have not moved past this batch
  VisitBatch* next = nullptr;
};

class CAnalysisWorkQueue {
 public:
  static constexpr int32_t kMaxPublished = 32;

  explicit CAnalysisWorkQueue(int32_t consumers);
  CAnalysisWorkQueue(const CAnalysisWorkQueue&) = delete;
  CAnalysisWorkQueue& operator=(const CAnalysisWorkQueue&) = delete;
  // Frees every batch left, published or being filled, with its visits.
  ~CAnalysisWorkQueue();

  // Producer. Adds the visit to the batch being filled, publishing that batch first when it holds
  // kMaxVisits visits or kMaxPayload bytes. True when the queue took the visit (moved out of
  // `visit`); false when kMaxPublished batches are out and the slowest consumer still holds the
  // oldest (the visit stays with the caller). Throws std::bad_alloc for a new batch.
  bool Push(std::unique_ptr<VisitRecord>& visit);
  // Producer. Push, waiting for space in steps of at most 100 ms; when `cancel` is set first, the
  // visit is freed and the result is false.
  bool PushWaiting(std::unique_ptr<VisitRecord>& visit, const std::atomic<bool>& cancel);
  // Producer, at the end of the run. Publishes the batch being filled, waiting for space as
  // PushWaiting does, and sets the finished mark in the same locked step, so no consumer sees
  // the end before the last batch. When cancelled the last batch is not published (the
  // destructor frees it) and the queue is finished at once.
  void Finish(const std::atomic<bool>& cancel);
  // Producer. Waits up to `timeout` until a publish can succeed.
  void WaitForSpace(std::chrono::milliseconds timeout);

  // Consumer. The batch after `current` (the oldest published one when current is null), or null
  // when there is none yet; `current` is released once a newer batch exists. end is set when the
  // queue is finished and nothing follows.
  VisitBatch* NextBatch(VisitBatch* current, bool& end);
  // Consumer. Waits up to `timeout` until a batch follows `current` or the queue is finished.
  void WaitForData(const VisitBatch* current, std::chrono::milliseconds timeout);

  // Observations for tests and benchmarks.
  int32_t PublishedCount() const;
  int32_t PeakPublished() const;

 private:
  // Under m_mutex. Links the batch (ownership passes to the queue) and changes m_dataWord; false
  // when the queue is full.
  bool Publish(std::unique_ptr<VisitBatch>& batch);
  // Under m_mutex. Unlinks the batches every consumer has moved past, from the oldest on, into
  // m_retired; the producer frees them after it has let go of the lock (FreeRetired), so the
  // consumers never wait for that work.
  void Purge();
  // Producer, without m_mutex. Frees the retired batches with their visits.
  void FreeRetired() noexcept;
  bool HasSpace() const;  // under m_mutex
  // Under m_mutex. True when a batch follows `current` (the first one when null) or the queue is
  // finished.
  bool HasDataAfter(const VisitBatch* current) const;
  // Without m_mutex. Wakes up to `count` consumers that sleep for data, when any does.
  void WakeConsumers(int32_t count);

  // Waking a sleeping consumer costs the producer a system call, and a consumer sleeps only when
  // it has read every batch; so sleeping consumers are woken once per this many batches (and
  // whenever the producer waits for space or ends the queue), not for every batch. A quarter of
  // kMaxPublished: woken consumers, faster than the producer, catch up long before the queue
  // fills.
  static constexpr int32_t kWakeEvery = 8;
  // Retired batches are freed this many batches late: the consumers have just read their memory,
  // and the producer, writing the next visits into it at once, would wait for every consumer's
  // copy of each line to be dropped; a few batches later those copies have left the consumers'
  // caches.
  static constexpr int32_t kCoolingBatches = 8;

  const int32_t m_consumers;
  std::unique_ptr<VisitBatch> m_filling;  // producer only, until published
  mutable std::mutex m_mutex;  // guards the fields below up to m_retired and the batches' links
  bool m_finished = false;
  VisitBatch* m_oldest = nullptr;  // owned chain through next
  VisitBatch* m_newest = nullptr;
  int32_t m_published = 0;
  int32_t m_peakPublished = 0;
  bool m_producerWaits = false;     // the producer sleeps (or is about to) on m_spaceWord
  int32_t m_unannounced = 0;        // producer's: batches published since a consumer was last woken
  VisitBatch* m_retired = nullptr;  // unlinked, not yet freed (chain through next); producer's
  VisitBatch* m_cooling = nullptr;  // producer's: retired, freed later (newest first)
  int32_t m_coolingCount = 0;
  // The words the threads sleep on (platform/WaitWord.h), each changed before its sleepers are
  // woken: m_dataWord on every publish and at the end, m_spaceWord when a batch is read by all.
  // A consumer counts itself in m_sleepers before it sleeps, so that the producer makes no
  // system call while every consumer is busy.
  std::atomic<uint32_t> m_dataWord{0};
  std::atomic<uint32_t> m_spaceWord{0};
  std::atomic<int32_t> m_sleepers{0};
};

}  // namespace qvx
