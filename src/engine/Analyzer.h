// CAnalyzer: one analysis of one profile: hits in, visits built, visits handed to the processors
// on the analysis thread or through the work queue to one worker thread per processor.
// Thread rule: the analysis thread calls everything except Cancel, which any thread may call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/AnalysisWorkQueue.h"
#include "engine/AnalysisWorkers.h"
#include "engine/UserMap.h"
#include "foundation/RunContext.h"
#include "records/HitClassifier.h"
#include "records/HitRecord.h"
#include "records/VisitRecord.h"

namespace qvx {

class COptions;
class CProfile;

// The text thrown when the visit store cannot hold the simultaneous visitors.
inline constexpr char kTooManyVisitorsMessage[] =
    "Too much memory is required to analyze the log files because of a very large number of "
    "simultaneous visitors.\n\nYou can fix the issue by reducing the visitor session timeout or "
    "enabling the \"Use adaptive session timeout for very high traffic sites\" setting in Program "
    "Options > Analysis > General.";

// What the progress line shows while the analysis is in a phase of its own.
struct ProgressPhase {
  int32_t kind = 0;  // 1 the action text with a percent, 3 "Processing advanced statistics"
  int32_t totalWeight = 0;
  int32_t doneWeight = 0;
  std::string detail;
  std::string actionText;
};

class CAnalyzer : public IVisitReceiver {
 public:
  using ProcessorList = std::vector<std::unique_ptr<CDataProcessor>>;

  // The steps of a run that later stages provide: making the processor list and saving what the
  // processors gathered so far (a memory flush). Either may be empty (no processors, no saving).
  struct Hooks {
    std::function<ProcessorList(CAnalyzer&)> buildProcessors;
    std::function<void(CAnalyzer&)> saveIntermediateData;
  };

  // Settings of the run that tools and tests may change before the first hit.
  struct RunSettings {
    int64_t openBytesLimit = 0x10000000;         // open-visit bytes of the visit store
    uint64_t memoryFlushThreshold = 0x18000000;  // analysis-pool bytes that make a flush
    // The bytes the analysis pools have taken from the heap; the process-wide count by default.
    std::function<uint64_t()> memoryInUse;
  };

  // profile and options must outlive the analyzer; sink (may be null) receives progress, stage
  // and errors. Resets the profile's filter caches.
  CAnalyzer(CProfile& profile, COptions& options, IProgressSink* sink = nullptr);
  // Stops any worker, then frees the processors, the queue and the open visits.
  ~CAnalyzer() override;
  CAnalyzer(const CAnalyzer&) = delete;
  CAnalyzer& operator=(const CAnalyzer&) = delete;

  CRunContext& Context() { return m_context; }
  CProfile& Profile() { return m_profile; }
  const COptions& Options() const { return m_options; }

  // Sets the cancel flag, stores the error "Cancel" and stops every worker between hits and
  // visits. Any thread.
  void Cancel();
  bool IsCancelled() const override { return m_context.IsCancelled(); }
  void SetProgress(const std::string& text, int percent, bool force);
  void SetStage(const std::string& text);
  void SetError(const std::string& message, const std::string& caption,
                const std::string& helpTopic);
  std::string GetErrorMessage() const;

  // Multithreaded when the option is on and the process may run on more than one processor;
  // tools and tests may force either way before processors are built.
  bool IsMultithreaded() const { return m_multithreaded; }
  void SetMultithreaded(bool on) { m_multithreaded = on; }
  bool IsDeferredHitFiltering() const { return m_deferredHitFiltering; }
  void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
  void SetRunSettings(const RunSettings& settings);

  // Builds the processors (hook) and, when multithreaded, the queue and the workers.
  void StartProcessing();
  // Closes every open visit and, when multithreaded, waits until the workers have received all.
  // A worker's failure becomes the run's error (caption "Analysis") and cancels it.
  void FinishProcessing();

  // One hit of a log (after the time checks). False when the hit filter dropped it. Throws
  // CTextException with kTooManyVisitorsMessage when the visit store is full, std::bad_alloc
  // when memory runs out.
  bool ProcessLogHit(HitRecord& hit);
  // Saves, frees and rebuilds the processors when the analysis pools hold more than the
  // threshold; the open visits stay. flushed is set when that happened.
  void FlushIfMemoryHigh(bool& flushed);

  // IVisitReceiver: every visit the store closes. True when the work queue took it.
  bool HandOverVisit(std::unique_ptr<VisitRecord>& visit, bool finish) override;
  void BeginFlushProgress() override;
  void ReportFlushProgress(int percent) override;

  // Close-time work on a visit: tracking-code robot marks, deferred filtering, the visit
  // referrer and page view durations.
  void FinishVisit(VisitRecord& visit);

  void StartWorkers();
  void StopWorkers();

  CUserMap& UserMap() { return m_userMap; }
  const ProcessorList& Processors() const { return m_processors; }
  CAnalysisWorkQueue* WorkQueue() { return m_queue.get(); }
  const ProgressPhase& Phase() const { return m_phase; }
  int32_t FirstHitTime() const { return m_firstHitTime; }
  int32_t LastHitTime() const { return m_lastHitTime; }
  bool HasNewData() const { return m_newData; }
  // The image, page and download lists framed by blanks (" gif jpg "); the run context keeps
  // the image and page lists.
  const std::string& ImageList() const { return m_context.ImageList(); }
  const std::string& PageList() const { return m_context.PageList(); }
  const std::string& DownloadList() const { return m_downloadList; }

 private:
  void DetectDeferredHitFiltering();
  void DispatchHit(const PackedHit& hit);
  void QueueVisit(std::unique_ptr<VisitRecord>& visit);
  void WidenHitTimes(int32_t time);
  void BuildProcessors();

  CRunContext m_context;
  CProfile& m_profile;
  COptions& m_options;
  ProgressPhase m_phase;
  std::string m_downloadList;
  CHitClassifier m_classifier;
  bool m_deferredHitFiltering = false;
  bool m_multithreaded = false;
  bool m_newData = false;
  int32_t m_firstHitTime = 0;
  int32_t m_lastHitTime = 0;
  Hooks m_hooks;
  RunSettings m_runSettings;
  ProcessorList m_processors;
  CUserMap m_userMap;
  // Declared after the processors and the store: destroyed first, so workers stop before
  // what they read goes.
  std::unique_ptr<CAnalysisWorkQueue> m_queue;
  CAnalysisWorkers m_workers;
};

}  // namespace qvx
