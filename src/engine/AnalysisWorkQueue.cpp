#include "engine/AnalysisWorkQueue.h"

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
  FreeRetired();
  FreeBatches(m_oldest);
}

void CAnalysisWorkQueue::FreeRetired() noexcept {
  VisitBatch* retired = m_retired;
  m_retired = nullptr;
  FreeBatches(retired);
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
    if (m_announceDue) {
      m_announceDue = false;
      m_unannounced = 0;
      // One consumer is woken here and each passes the wake on (WaitForData): waking them all
      // at once would cost this thread one thread switch of the kernel's per consumer.
      m_data.notify_one();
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
  std::unique_lock lock(m_mutex);
  while (m_filling && m_filling->count > 0 && !cancel.load()) {
    if (Publish(m_filling)) break;
    Announce();
    m_space.wait_for(lock, kWaitStep, [this] { return HasSpace(); });
  }
  m_finished = true;
  Announce();
  m_space.notify_all();
  lock.unlock();
  FreeRetired();
}

void CAnalysisWorkQueue::WaitForSpace(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  Announce();  // space comes from consumers that read on
  m_space.wait_for(lock, timeout, [this] { return HasSpace(); });
}

bool CAnalysisWorkQueue::HasSpace() const {
  return m_finished || m_published < kMaxPublished ||
         (m_oldest != nullptr && m_oldest->remaining == 0);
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
  // The producer wakes the consumers after it lets go of the lock (Push), so they do not wake
  // only to wait for it.
  if (++m_unannounced >= kWakeEvery) m_announceDue = true;
  return true;
}

void CAnalysisWorkQueue::Announce() {
  m_announceDue = false;
  m_unannounced = 0;
  m_data.notify_all();
}

void CAnalysisWorkQueue::Purge() {
  bool freed = false;
  while (m_oldest != nullptr && m_oldest->remaining == 0) {
    VisitBatch* batch = m_oldest;
    m_oldest = batch->next;
    batch->next = m_retired;
    m_retired = batch;
    --m_published;
    freed = true;
  }
  if (m_oldest == nullptr) m_newest = nullptr;
  if (freed) m_space.notify_all();
}

VisitBatch* CAnalysisWorkQueue::NextBatch(VisitBatch* current, bool& end) {
  std::lock_guard lock(m_mutex);
  end = false;
  VisitBatch* next = nullptr;
  if (current != nullptr) {
    next = current->next;
    // A consumer keeps its batch until a newer one exists, so the chain never breaks under it.
    if (next != nullptr && current->remaining > 0 && --current->remaining == 0) {
      m_space.notify_all();
    }
  } else {
    next = m_oldest;
  }
  if (next == nullptr && m_finished) end = true;
  return next;
}

void CAnalysisWorkQueue::WaitForData(const VisitBatch* current, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  const bool ready = m_data.wait_for(lock, timeout, [&] {
    return m_finished || (current != nullptr ? current->next != nullptr : m_oldest != nullptr);
  });
  lock.unlock();
  // The producer wakes one sleeping consumer per publish; that one wakes the next. Every consumer
  // asleep after a publish has read all earlier batches, so each of them has data and passes the
  // wake on in turn (waking nobody costs no system call).
  if (ready) m_data.notify_one();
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
