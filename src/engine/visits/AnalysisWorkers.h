// CAnalysisWorkers: worker threads that each read every batch of the work queue and call their
// processors (one, or a lane of several in turn) for the hits and visits each processor's dispatch
// flags accept.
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

#include "engine/processors/DataProcessor.h"
#include "engine/visits/AnalysisWorkQueue.h"

namespace qvx {

// The processors one worker thread calls, each visit handed to them in this order.
using WorkerLane = std::vector<CDataProcessor*>;

// One worker: its stop flag, processors (not owned), queue (not owned), their flags read at start
// and thread. The worker is the only thread that calls its processors (a set calls its children),
// so a processor needs no lock for its own data; the batches it reads are shared and stay
// read-only.
struct WorkerRecord {
  std::atomic<bool> stop{false};
  WorkerLane processors;
  CAnalysisWorkQueue* queue = nullptr;
  std::atomic<bool> exited{false};
  std::vector<uint32_t> flags;
  // Per processor: the sampled time it took (FeedVisitsInTurn).
  std::vector<uint64_t> nanos;
  std::jthread thread;
};

// The sampled time a processor of a lane took for its visits, and whether it came first in its
// lane (it then also did the work it shares with the later ones).
struct LaneFeedTime {
  const CDataProcessor* processor = nullptr;
  uint64_t nanos = 0;
  bool first = false;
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
  void Start(const std::vector<CDataProcessor*>& processors, CAnalysisWorkQueue& queue);
  // As Start, one worker per lane (one consumer per lane): each visit goes to the lane's
  // processors in lane order, each taking the visit's hits and then the visit as its flags
  // accept. Empty lanes are skipped; the queue must count the others.
  void StartLanes(const std::vector<WorkerLane>& lanes, CAnalysisWorkQueue& queue);
  // Finishes the queue (its last batch is published even when the queue is full, unless the run
  // is cancelled) and waits until every worker has ended. The caller then deletes the queue.
  void Stop(CAnalysisWorkQueue& queue);
  // The feed times of the processors, as the last Stop left them.
  const std::vector<LaneFeedTime>& FeedTimes() const { return m_feedTimes; }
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
  std::vector<LaneFeedTime> m_feedTimes;  // analysis thread only
};

}  // namespace qvx
