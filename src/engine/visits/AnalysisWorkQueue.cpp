#include "engine/visits/AnalysisWorkQueue.h"

#include <limits>

#include "platform/WaitWord.h"

namespace qvx {

namespace {
constexpr std::chrono::milliseconds kWaitStep{100};

void FreeBatches(VisitBatch* batch) noexcept {
  while (batch != nullptr) {
    VisitBatch* next = batch->next;
    FreeVisits(batch->visits.data(), static_cast<std::size_t>(batch->count));
    delete batch;
    batch = next;
  }
}
}  // namespace

CAnalysisWorkQueue::CAnalysisWorkQueue(int32_t consumers) : m_consumers(consumers) {}

CAnalysisWorkQueue::~CAnalysisWorkQueue() {
  FreeBatches(m_retired);
  FreeBatches(m_cooling);
  FreeBatches(m_oldest);
}

void CAnalysisWorkQueue::FreeRetired() noexcept {
  // The retired batches join the cooling ones, newest first; all but the newest kCoolingBatches
  // are freed.
  while (m_retired != nullptr) {
    VisitBatch* batch = m_retired;
    m_retired = batch->next;
    batch->next = m_cooling;
    m_cooling = batch;
    ++m_coolingCount;
  }
  if (m_coolingCount <= kCoolingBatches) return;
  VisitBatch* last = m_cooling;
  for (int32_t i = 1; i < kCoolingBatches; ++i) last = last->next;
  FreeBatches(last->next);
  last->next = nullptr;
  m_coolingCount = kCoolingBatches;
}

bool CAnalysisWorkQueue::Push(std::unique_ptr<VisitRecord>& visit) {
  if (!m_filling) m_filling = std::make_unique<VisitBatch>();
  if (m_filling->count >= VisitBatch::kMaxVisits || m_filling->payload >= VisitBatch::kMaxPayload) {
    // A new batch is made before publishing, so running out of memory loses nothing.
    auto fresh = std::make_unique<VisitBatch>();
    bool published = false;
    {
      std::lock_guard lock(m_mutex);
      published = Publish(m_filling);
    }
    // Consumers are woken after the lock is let go, so they do not wake only to wait for it.
    if (published && ++m_unannounced >= kWakeEvery) {
      m_unannounced = 0;
      // One consumer is woken here and each passes the wake on (WaitForData): waking them all
      // at once would cost this thread one thread switch of the kernel's per consumer.
      WakeConsumers(1);
    }
    FreeRetired();
    if (!published) return false;
    m_filling = std::move(fresh);
  }
  m_filling->payload += visit->bytes;
  m_filling->visits[static_cast<std::size_t>(m_filling->count++)] = std::move(visit);
  return true;
}

bool CAnalysisWorkQueue::PushWaiting(std::unique_ptr<VisitRecord>& visit,
                                     const std::atomic<bool>& cancel) {
  while (!cancel.load()) {
    if (Push(visit)) return true;
    WaitForSpace(kWaitStep);
  }
  visit.reset();
  return false;
}

void CAnalysisWorkQueue::Finish(const std::atomic<bool>& cancel) {
  for (;;) {
    const uint32_t seen = m_spaceWord.load();
    {
      std::lock_guard lock(m_mutex);
      // The last batch and the finished mark in one locked step: no consumer sees the end first.
      if (!m_filling || m_filling->count == 0 || cancel.load() || Publish(m_filling)) {
        m_finished = true;
        m_producerWaits = false;
        break;
      }
      m_producerWaits = true;
    }
    WakeConsumers(1);  // space comes from consumers that read on
    platform::WaitWhileEqual(m_spaceWord, seen, kWaitStep);
  }
  m_dataWord.fetch_add(1);
  WakeConsumers(std::numeric_limits<int32_t>::max());
  FreeRetired();
}

void CAnalysisWorkQueue::WaitForSpace(std::chrono::milliseconds timeout) {
  const uint32_t seen = m_spaceWord.load();
  {
    std::lock_guard lock(m_mutex);
    if (HasSpace()) return;
    m_producerWaits = true;
  }
  WakeConsumers(1);  // space comes from consumers that read on
  platform::WaitWhileEqual(m_spaceWord, seen, timeout);
  std::lock_guard lock(m_mutex);
  m_producerWaits = false;
}

bool CAnalysisWorkQueue::HasSpace() const {
  return m_finished || m_published < kMaxPublished ||
         (m_oldest != nullptr && m_oldest->remaining == 0);
}

bool CAnalysisWorkQueue::HasDataAfter(const VisitBatch* current) const {
  return m_finished || (current != nullptr ? current->next != nullptr : m_oldest != nullptr);
}

bool CAnalysisWorkQueue::Publish(std::unique_ptr<VisitBatch>& batch) {
  if (m_published >= kMaxPublished && !m_finished) {
    if (m_oldest != nullptr && m_oldest->remaining > 0) return false;
    Purge();
  }
  VisitBatch* linked = batch.release();
  linked->remaining = m_consumers;
  linked->next = nullptr;
  if (m_newest != nullptr) {
    m_newest->next = linked;
  } else {
    m_oldest = linked;
  }
  m_newest = linked;
  ++m_published;
  if (m_published > m_peakPublished) m_peakPublished = m_published;
  if (m_oldest->remaining == 0) Purge();
  // A consumer about to sleep on the old value returns at once.
  m_dataWord.fetch_add(1);
  return true;
}

void CAnalysisWorkQueue::WakeConsumers(int32_t count) {
  // Ordered after the change of m_dataWord (both sequentially consistent): a consumer that counted
  // itself after this read sees the changed word and does not sleep.
  if (m_sleepers.load() > 0) platform::WakeWaiters(m_dataWord, count);
}

void CAnalysisWorkQueue::Purge() {
  while (m_oldest != nullptr && m_oldest->remaining == 0) {
    VisitBatch* batch = m_oldest;
    m_oldest = batch->next;
    batch->next = m_retired;
    m_retired = batch;
    --m_published;
  }
  if (m_oldest == nullptr) m_newest = nullptr;
}

VisitBatch* CAnalysisWorkQueue::NextBatch(VisitBatch* current, bool& end) {
  bool wakeProducer = false;
  VisitBatch* next = nullptr;
  {
    std::lock_guard lock(m_mutex);
    end = false;
    if (current != nullptr) {
      next = current->next;
      // A consumer keeps its batch until a newer one exists, so the chain never breaks under it.
      if (next != nullptr && current->remaining > 0 && --current->remaining == 0) {
        wakeProducer = m_producerWaits;
      }
    } else {
      next = m_oldest;
    }
    if (next == nullptr && m_finished) end = true;
  }
  if (wakeProducer) {
    m_spaceWord.fetch_add(1);
    platform::WakeWaiters(m_spaceWord, 1);
  }
  return next;
}

void CAnalysisWorkQueue::WaitForData(const VisitBatch* current, std::chrono::milliseconds timeout) {
  const uint32_t seen = m_dataWord.load();
  bool ready = false;
  {
    std::lock_guard lock(m_mutex);
    ready = HasDataAfter(current);
  }
  if (!ready) {
    m_sleepers.fetch_add(1);
    // Returns at once when a publish changed the word since it was read above.
    platform::WaitWhileEqual(m_dataWord, seen, timeout);
    m_sleepers.fetch_sub(1);
    std::lock_guard lock(m_mutex);
    ready = HasDataAfter(current);
  }
  // The producer wakes one sleeping consumer per wake-up; that one wakes the next. Every consumer
  // asleep after a publish has read all earlier batches, so each of them has data and passes the
  // wake on in turn (nobody asleep costs no system call).
  if (ready) WakeConsumers(1);
}

int32_t CAnalysisWorkQueue::PublishedCount() const {
  std::lock_guard lock(m_mutex);
  return m_published;
}

int32_t CAnalysisWorkQueue::PeakPublished() const {
  std::lock_guard lock(m_mutex);
  return m_peakPublished;
}

}  // namespace qvx
