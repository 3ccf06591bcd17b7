// CAnalysisWorkers: one worker thread per processor, each reading every batch of the work queue
// and calling its processor for the hits and visits the processor's dispatch flags accept.
// Thread rule: Start and Stop on the analysis thread; Cancel from any thread; the mutex guards the
// worker list and the first error.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/AnalysisWorkQueue.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"

namespace qvx {

// Dispatch flags of a processor: what it receives.
enum DispatchFlag : uint32_t {
  kWantsHits = 0x01,
  kWantsVisits = 0x02,
  kOnlyHitsBelow400 = 0x04,
  kNoSpiderHits = 0x08,
  kNoSpiderVisits = 0x10,
};

// What the analysis calls on a processor for each hit and visit. A processor is called by one
// thread only (its worker, or the analysis thread), so it needs no lock for its own data.
class IVisitProcessor {
 public:
  virtual ~IVisitProcessor() = default;
  virtual uint32_t GetFlags() const = 0;
  virtual void ProcessVisit(const VisitRecord& visit) = 0;
  virtual void ProcessHit(const PackedHit& hit) = 0;
};

// Whether a processor with these flags receives the hit / the visit.
inline bool AcceptsHit(uint32_t flags, const PackedHit& hit) {
  return (flags & kWantsHits) != 0 && !((flags & kOnlyHitsBelow400) != 0 && hit.Status() > 399) &&
         !((flags & kNoSpiderHits) != 0 && hit.IsSpider());
}
inline bool AcceptsVisit(uint32_t flags, const VisitRecord& visit) {
  return (flags & kWantsVisits) != 0 && !((flags & kNoSpiderVisits) != 0 && visit.spiderVisit);
}

// One worker: its stop flag, processor (not owned), queue (not owned), flags read at start and
// thread.
struct WorkerRecord {
  std::atomic<bool> stop{false};
  IVisitProcessor* processor = nullptr;
  CAnalysisWorkQueue* queue = nullptr;
  std::atomic<bool> exited{false};
  uint32_t flags = 0;
  std::jthread thread;
};

class CAnalysisWorkers {
 public:
  // cancel is the run's cancel flag, set when a worker fails; it must outlive the workers.
  explicit CAnalysisWorkers(std::atomic<bool>& cancel) : m_cancel(cancel) {}
  CAnalysisWorkers(const CAnalysisWorkers&) = delete;
  CAnalysisWorkers& operator=(const CAnalysisWorkers&) = delete;
  // Stops and joins any worker still running (without finishing the queue's last batch).
  ~CAnalysisWorkers();

  // Starts one worker per processor, in list order, on the queue (one consumer per processor).
  // Processors and queue must outlive Stop. Throws std::system_error when a thread cannot start
  // (the workers started so far keep running until Stop).
  void Start(const std::vector<IVisitProcessor*>& processors, CAnalysisWorkQueue& queue);
  // Finishes the queue (its last batch is published even when the queue is full, unless the run
  // is cancelled) and waits until every worker has ended. The caller then deletes the queue.
  void Stop(CAnalysisWorkQueue& queue);
  // Sets every worker's stop flag; the workers end between hits and visits.
  void Cancel();

  bool Running() const;
  // The first error a worker failed with (empty when none); the run was cancelled then.
  std::string Error() const;

 private:
  void RunWorker(WorkerRecord& worker);
  // Stores the first error, sets the cancel flag and stops every worker.
  void Fail(const std::string& message);

  std::atomic<bool>& m_cancel;
  mutable std::mutex m_mutex;  // guards m_workers (the list, not the running records) and m_error
  std::vector<std::unique_ptr<WorkerRecord>> m_workers;
  std::string m_error;
};

}  // namespace qvx
