/*
 * Runs one thread per lane of processors, each reading the whole queue for itself. A thread takes
 * batch after batch and feeds it to its lane until the queue ends or its stop flag is set. A
 * failure in one worker stops them all and cancels the run. Feed times are gathered only after the
 * threads are joined.
 */
#include "engine/visits/AnalysisWorkers.h"

#include <chrono>
#include <exception>
#include <new>

#include "engine/processors/ProcessorSet.h"
#include "platform/Processors.h"
#include "records/VisitRecord.h"

namespace qvx {

// The threads must end inside this body: m_error is destroyed before m_workers, and a worker still
// running could write to it through Fail.
CAnalysisWorkers::~CAnalysisWorkers() {
  Cancel();
  for (auto& worker : m_workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

void CAnalysisWorkers::Start(const std::vector<CDataProcessor*>& processors,
                             CAnalysisWorkQueue& queue) {
  std::vector<WorkerLane> lanes;
  lanes.reserve(processors.size());
  for (CDataProcessor* processor : processors) lanes.push_back({processor});
  StartLanes(lanes, queue);
}

void CAnalysisWorkers::StartLanes(const std::vector<WorkerLane>& lanes, CAnalysisWorkQueue& queue) {
  for (const WorkerLane& lane : lanes) {
    if (lane.empty()) continue;
    auto worker = std::make_unique<WorkerRecord>();
    worker->processors = lane;
    worker->queue = &queue;
    // flags and nanos match processors index by index and are filled before the thread exists, so
    // the worker reads them without a lock.
    for (CDataProcessor* processor : lane) worker->flags.push_back(FeedFlags(*processor));
    worker->nanos.assign(lane.size(), 0);
    WorkerRecord* record = worker.get();
    {
      // Listed before it runs, so a Cancel from now on reaches it.
      std::lock_guard lock(m_mutex);
      m_workers.push_back(std::move(worker));
    }
    record->thread = std::jthread([this, record] { RunWorker(*record); });
  }
}

void CAnalysisWorkers::Stop(CAnalysisWorkQueue& queue) {
  queue.Finish(m_cancel);
  // Joined without the lock: a failing worker takes it to store its error. Only this thread
  // changes the list, so reading it unlocked here is safe.
  for (auto& worker : m_workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  std::vector<std::unique_ptr<WorkerRecord>> workers;
  {
    std::lock_guard lock(m_mutex);
    workers.swap(m_workers);
  }
  m_feedTimes.clear();
  // The threads have ended, so nanos needs no lock. Lanes {A, B} and {C} give three entries, with
  // first true, false, true.
  for (const auto& worker : workers) {
    for (std::size_t i = 0; i < worker->nanos.size(); ++i) {
      m_feedTimes.push_back({worker->processors[i], worker->nanos[i], i == 0});
    }
  }
}

void CAnalysisWorkers::Cancel() {
  std::lock_guard lock(m_mutex);
  for (auto& worker : m_workers) worker->stop.store(true);
}

bool CAnalysisWorkers::Running() const {
  std::lock_guard lock(m_mutex);
  return !m_workers.empty();
}

std::string CAnalysisWorkers::Error() const {
  std::lock_guard lock(m_mutex);
  return m_error;
}

void CAnalysisWorkers::RunWorker(WorkerRecord& worker) {
  worker.exited = false;
  platform::MakeThisThreadHelper();
  // An exception that left the thread's function would end the process, so each one becomes a
  // stored error.
  try {
    CAnalysisWorkQueue& queue = *worker.queue;
    VisitBatch* current = nullptr;
    while (!worker.stop.load()) {
      bool end = false;
      VisitBatch* next = queue.NextBatch(current, end);
      if (end) break;
      if (next == nullptr) {
        // Cancel does not wake sleepers, so this timeout limits how long a waiting worker can miss
        // its stop flag.
        queue.WaitForData(current, std::chrono::milliseconds(100));
        continue;
      }
      // The batch counts as in use until the following NextBatch call, so its visits stay alive
      // while they are fed.
      current = next;
      FeedVisitsInTurn(worker.processors, worker.flags, current->visits.data(), current->count,
                       worker.stop, worker.nanos);
    }
  } catch (const std::bad_alloc&) {
    Fail("Out of memory");
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("Unknown error in a worker thread");
  }
  worker.exited = true;
}

void CAnalysisWorkers::Fail(const std::string& message) {
  // The run cannot be complete without this processor: stop it, so the analysis thread never
  // waits for space that this worker would have made.
  std::lock_guard lock(m_mutex);
  if (m_error.empty()) m_error = message;
  m_cancel.store(true);
  for (auto& worker : m_workers) worker->stop.store(true);
}

}  // namespace qvx
