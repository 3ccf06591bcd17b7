#include "engine/analyzer/Analyzer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/processors/ProcessorSet.h"
#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/options/Options.h"
#include "foundation/run/TextException.h"
#include "loginput/ProfileReaderSettings.h"
#include "platform/HeapUsage.h"
#include "profile/filters/Filter.h"
#include "profile/reports/ReportContents.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"

namespace qvx {

namespace {

std::string Framed(const std::string& list) { return " " + list + " "; }

UserMapSettings UserMapSettingsOf(const CProfile& profile, const COptions& options) {
  UserMapSettings settings;
  settings.timeoutSeconds = options.UserExpireMinutes * 60;
  settings.adaptiveTimeout = options.AdaptiveSessionTimeout;
  settings.countSpidersAsVisitors = profile.GetEffectiveAnalysisSettings().spidersAreVisitors;
  return settings;
}

bool IsAgentFilterType(int32_t type) {
  return type == kFilterOs || type == kFilterBrowser || type == kFilterSpider;
}

// The first character of the tracking image's "v" parameter, or 0 when there is none.
char TrackingMark(const char* query) {
  const std::string_view q(query);
  std::size_t at = std::string_view::npos;
  if (q.starts_with("v=")) {
    at = 2;
  } else if (const std::size_t found = q.find("&v="); found != std::string_view::npos) {
    at = found + 3;
  }
  return at != std::string_view::npos && at < q.size() ? q[at] : '\0';
}

}  // namespace

CAnalyzer::CAnalyzer(CProfile& profile, COptions& options, IProgressSink* sink,
                     const AnalysisServices* services)
    : m_context(sink),
      m_profile(profile),
      m_options(options),
      m_downloadList(Framed(options.DownloadExts)),
      m_preparer(profile, options),
      m_userMap(*this, UserMapSettingsOf(profile, options)),
      m_workers(m_context.CancelFlag()) {
  m_context.SetFileKinds(options.ImageExts, options.PageExts);
  DetectDeferredHitFiltering();
  m_multithreaded = options.MultithreadedAnalysis && options.processorCount > 1;
  m_runSettings.memoryInUse = [] { return CAnalyzerMemoryManager::GetProcessAllocatedBytes(); };
  m_runSettings.heapInUse = [] { return platform::HeapBytesInUse(); };
  if (services != nullptr) m_services = *services;
  // Without the analysis cache the database lives only for the run, unless the web server
  // publishes it.
  m_deleteDatabaseAtEnd = !m_profile.bUseAnalysisCache && m_profile.GetServerDest() == nullptr;
  if (m_services.defaultContents != nullptr) {
    CompleteReportContents(m_profile.reportContents, m_profile.CustomReportContents,
                           *m_services.defaultContents);
  }
  // The time range as it is now; RunAnalysis works it out again when the run starts.
  const LogReaderRange range = GetLogReaderRange(m_profile);
  m_allTime = range.allTime;
  m_rangeStart = range.start;
  m_rangeEnd = range.end;
  m_profile.ResetFilterCaches();
}

CAnalyzer::~CAnalyzer() { m_workers.Cancel(); }

void CAnalyzer::SetRunSettings(const RunSettings& settings) {
  m_runSettings = settings;
  if (!m_runSettings.memoryInUse) {
    m_runSettings.memoryInUse = [] { return CAnalyzerMemoryManager::GetProcessAllocatedBytes(); };
  }
  if (!m_runSettings.heapInUse) m_runSettings.heapInUse = [] { return platform::HeapBytesInUse(); };
  UserMapSettings store = m_userMap.Settings();
  store.openBytesLimit = settings.openBytesLimit;
  m_userMap.SetSettings(store);
}

void CAnalyzer::DetectDeferredHitFiltering() {
  m_deferredHitFiltering = false;
  if (!m_profile.UseTrackingCode) return;
  for (const CFilter& filter : m_profile.filters) {
    if (!filter.Enabled) continue;
    if (filter.FilterCriteria == kFilterSingle && IsAgentFilterType(filter.Filter)) {
      m_deferredHitFiltering = true;
    } else if (filter.FilterCriteria == kFilterHitGroup) {
      for (const CFilter& criterion : filter.Criteria) {
        if (criterion.Enabled && IsAgentFilterType(criterion.Filter)) m_deferredHitFiltering = true;
      }
    }
  }
}

void CAnalyzer::Cancel() {
  m_cancelRequested.store(true);
  m_context.Cancel();
  SetError("Cancel", "", "");
  m_workers.Cancel();
}

void CAnalyzer::SetProgress(const std::string& text, int percent, bool force) {
  m_context.SetProgress(text, percent, force);
}

void CAnalyzer::SetStage(const std::string& text) { m_context.SetStage(text); }

void CAnalyzer::SetError(const std::string& message, const std::string& caption,
                         const std::string& helpTopic) {
  // The first error is what the run failed of; what follows (a "Cancel", a failure the
  // cancellation caused) would only hide it.
  if (m_context.HasError()) return;
  m_context.SetError(message, caption, helpTopic);
}

std::string CAnalyzer::GetErrorMessage() const { return m_context.GetError().message; }

void CAnalyzer::BuildProcessors() {
  m_processors.clear();
  if (m_hooks.buildProcessors) m_processors = m_hooks.buildProcessors(*this);
  m_heapAfterBuild = m_runSettings.heapInUse();
}

void CAnalyzer::StartProcessing() {
  m_heapAtStart = m_runSettings.heapInUse();
  BuildProcessors();
  if (m_multithreaded) StartWorkers();
}

void CAnalyzer::FinishProcessing() {
  m_userMap.FlushAll();
  if (m_queue) {
    StopWorkers();
    m_queue.reset();
  }
}

void CAnalyzer::CloseOpenVisits() {
  if (!IsCancelled()) m_userMap.FlushAll();
  m_lastHitRead = 0;
}

std::size_t TableSetLanes(int32_t processorCount) {
  // Every lane reads each visit's hits and makes its key values again, memory another core has
  // just written, so lanes cost processor time; but the sets differ in work, and with too few
  // lanes the busiest one holds up the analysis thread. Three lanes per four processors keep
  // every lane ahead of the analysis thread at a fraction of the reading and key building of a
  // lane per set.
  return static_cast<std::size_t>(std::max(1, (3 * processorCount + 3) / 4));
}

std::vector<std::vector<std::size_t>> SplitTableSets(std::size_t count, std::size_t laneCount,
                                                     std::span<const uint64_t> times,
                                                     uint64_t shared) {
  laneCount = std::min(count, laneCount);
  std::vector<std::vector<std::size_t>> lanes(laneCount);
  if (times.size() != count) {
    for (std::size_t lane = 0; lane < laneCount; ++lane) {
      for (std::size_t i = lane * count / laneCount; i < (lane + 1) * count / laneCount; ++i) {
        lanes[lane].push_back(i);
      }
    }
    return lanes;
  }
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
  std::vector<uint64_t> load(laneCount, 0);
  for (const std::size_t set : order) {
    // An empty lane first: every lane does the shared work once.
    std::size_t best = 0;
    for (std::size_t lane = 1; lane < laneCount; ++lane) {
      const bool emptier = lanes[lane].empty() && !lanes[best].empty();
      const bool lighter = lanes[lane].empty() == lanes[best].empty() && load[lane] < load[best];
      if (emptier || lighter) best = lane;
    }
    if (lanes[best].empty()) load[best] = shared;
    lanes[best].push_back(set);
    load[best] += times[set];
  }
  for (auto& lane : lanes) std::sort(lane.begin(), lane.end());
  return lanes;
}

std::vector<WorkerLane> CAnalyzer::PlanWorkerLanes() {
  std::vector<CProcessorSet*> sets;
  std::vector<WorkerLane> others;
  for (const auto& processor : m_processors) {
    if (auto* set = dynamic_cast<CProcessorSet*>(processor.get())) {
      sets.push_back(set);
    } else {
      others.push_back({processor.get()});
    }
  }
  const auto split = SplitTableSets(sets.size(), TableSetLanes(m_options.processorCount),
                                    m_setTimes, m_sharedSetTime);
  std::vector<WorkerLane> lanes;
  lanes.reserve(split.size() + others.size());
  for (const std::vector<std::size_t>& members : split) {
    std::vector<CProcessorSet*> laneSets;
    for (const std::size_t i : members) laneSets.push_back(sets[i]);
    lanes.emplace_back(laneSets.begin(), laneSets.end());
    ShareWorkOnOneThread(laneSets);
  }
  for (WorkerLane& lane : others) lanes.push_back(std::move(lane));
  return lanes;
}

void CAnalyzer::StartWorkers() {
  const std::vector<WorkerLane> lanes = PlanWorkerLanes();
  m_queue = std::make_unique<CAnalysisWorkQueue>(static_cast<int32_t>(lanes.size()));
  m_workers.StartLanes(lanes, *m_queue);
}

void CAnalyzer::StopWorkers() {
  if (!m_queue) return;
  m_workers.Stop(*m_queue);
  KeepSetTimes();
  const std::string error = m_workers.Error();
  if (!error.empty()) {
    SetError(error, "Analysis", "");
    m_context.Cancel();
  }
}

void CAnalyzer::KeepSetTimes() {
  std::vector<const CDataProcessor*> sets;
  for (const auto& processor : m_processors) {
    if (dynamic_cast<const CProcessorSet*>(processor.get()) != nullptr) {
      sets.push_back(processor.get());
    }
  }
  std::vector<uint64_t> times(sets.size(), 0);
  std::vector<bool> first(sets.size(), false);
  std::size_t known = 0;
  for (const LaneFeedTime& fed : m_workers.FeedTimes()) {
    const auto at = std::find(sets.begin(), sets.end(), fed.processor);
    if (at == sets.end()) continue;
    const auto i = static_cast<std::size_t>(at - sets.begin());
    times[i] = fed.nanos;
    first[i] = fed.first;
    ++known;
  }
  m_setTimes.clear();
  m_sharedSetTime = 0;
  if (known != sets.size() || sets.empty()) return;
  // The first set of each lane made the key values its lane shares; the least of them is taken
  // for that shared work (the set's own tables then counting little).
  uint64_t shared = UINT64_MAX;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (first[i]) shared = std::min(shared, times[i]);
  }
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (first[i]) times[i] -= shared;
  }
  m_setTimes = std::move(times);
  m_sharedSetTime = shared;
}

CLogReadAhead::HitPreparer CAnalyzer::MakeHitPreparer() {
  auto preparer = std::make_shared<CHitPreparer>(m_profile, m_options);
  return [preparer](HitRecord& hit) { preparer->Prepare(hit); };
}

bool CAnalyzer::ProcessLogHit(HitRecord& hit, bool prepared) {
  if (!prepared) m_preparer.Prepare(hit);

  if (m_profile.UseTrackingCode && !hit.isSpider && m_profile.IsTrackingImage(hit.uriStem)) {
    const char mark = TrackingMark(hit.query);
    if (mark == '0' || mark == '1') {
      if (!m_userMap.AddTrackingHit(hit, mark == '1')) {
        throw CTextException(TextErrorKind::Other, kTooManyVisitorsMessage);
      }
    }
  }
  if (!m_deferredHitFiltering && !m_profile.IsHitAccepted(hit)) return false;
  if (!m_userMap.AddHit(hit)) throw CTextException(TextErrorKind::Other, kTooManyVisitorsMessage);
  return true;
}

bool CAnalyzer::ProcessLogHit(const PackedHit& hit) {
  if (m_profile.UseTrackingCode && m_profile.IsTrackingImage(hit.Path())) {
    // Tracking-image hits are few: they go the record's way.
    if (!m_unpacked) m_unpacked = std::make_unique<HitRecord>();
    UnpackHitRecord(hit, *m_unpacked);
    return ProcessLogHit(*m_unpacked, true);
  }
  if (!m_deferredHitFiltering && !m_profile.IsPackedHitAccepted(hit)) return false;
  if (!m_userMap.AddHit(hit)) throw CTextException(TextErrorKind::Other, kTooManyVisitorsMessage);
  return true;
}

bool CAnalyzer::HandOverVisit(std::unique_ptr<VisitRecord>& visit, bool finish) {
  if (finish) FinishVisit(*visit);
  if (visit->hitCount == 0 || !m_profile.IsVisitAccepted(*visit)) return false;
  ++m_statistics.visits;
  if (m_multithreaded && m_queue) {
    QueueVisit(visit);
    return true;
  }
  for (const PackedHit* hit = visit->hitList.head; hit != nullptr; hit = hit->next) {
    DispatchHit(*hit);
  }
  for (const auto& processor : m_processors) {
    if (WantsVisit(processor->GetFlags(), visit->spiderVisit)) processor->ProcessVisit(*visit);
  }
  return false;
}

void CAnalyzer::WidenHitTimes(int32_t time) {
  if (m_firstHitTime == 0 || time < m_firstHitTime) m_firstHitTime = time;
  if (time > m_lastHitTime) m_lastHitTime = time;
}

void CAnalyzer::DispatchHit(const PackedHit& hit) {
  WidenHitTimes(hit.Time());
  m_newData = true;
  for (const auto& processor : m_processors) {
    if (WantsHit(processor->GetFlags(), hit.Status(), hit.IsSpider())) processor->ProcessHit(hit);
  }
}

void CAnalyzer::QueueVisit(std::unique_ptr<VisitRecord>& visit) {
  m_newData = true;
  for (const PackedHit* hit = visit->hitList.head; hit != nullptr && !IsCancelled();
       hit = hit->next) {
    WidenHitTimes(hit->Time());
  }
  if (m_queue->Push(visit)) return;
  // The queue is full: wait (timed) for the slowest worker. Frees the visit when the run is
  // cancelled before the queue has room.
  const auto start = std::chrono::steady_clock::now();
  m_queue->PushWaiting(visit, m_context.CancelFlag());
  m_statistics.queueWaitSeconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void CAnalyzer::FinishVisit(VisitRecord& visit) {
  if (m_profile.UseTrackingCode) {
    bool changed = false;
    // A real agent recorded by the tracking image belongs to a robot that fetched the image
    // (a browser's prefetcher or a crawler that runs scripts): its hits are robot hits.
    std::vector<PackedHit*> marked;
    if (visit.visitAgent[0] != '\0' && !HasHumanMark(visit)) {
      for (PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
        if (std::strcmp(hit->UserAgent(), visit.visitAgent) == 0) {
          hit->SetSpider(true);
          hit->SetRobotByTracking(true);
          marked.push_back(hit);
        }
      }
    }
    const bool spidersCount = m_profile.GetEffectiveAnalysisSettings().spidersAreVisitors;
    const bool moveMarked = !marked.empty() && !spidersCount;
    if (m_deferredHitFiltering || moveMarked) {
      // One pass over the list: hits the filter rejects leave it, marked hits (when spiders do
      // not count) are moved out into visits of their own. Their blocks stay in the visit's
      // chunks until the visit goes.
      std::vector<const PackedHit*> moved;
      PackedHit* previous = nullptr;
      PackedHit* hit = visit.hitList.head;
      while (hit != nullptr) {
        PackedHit* next = hit->next;
        const bool reject = m_deferredHitFiltering && !m_profile.IsPackedHitAccepted(*hit);
        const bool move =
            !reject && moveMarked && std::find(marked.begin(), marked.end(), hit) != marked.end();
        if (reject || move) {
          if (previous != nullptr) {
            previous->next = next;
          } else {
            visit.hitList.head = next;
          }
          if (visit.hitList.tail == hit) visit.hitList.tail = previous;
          --visit.hitCount;
          visit.bytes -= static_cast<int32_t>(hit->Size()) + kPackedHitLinkBytes;
          hit->next = nullptr;
          if (move) moved.push_back(hit);
          changed = true;
        } else {
          previous = hit;
        }
        hit = next;
      }
      for (const PackedHit* block : moved) {
        auto single = std::make_unique<VisitRecord>();
        AppendPackedHit(*block, *single, true);
        single->spiderVisit = true;
        HandOverVisit(single, false);
      }
    }
    if (changed && visit.hitList.head != nullptr) {
      visit.firstTime = visit.lastTime = visit.hitList.head->Time();
      for (const PackedHit* h = visit.hitList.head; h != nullptr; h = h->next) {
        visit.firstTime = std::min(visit.firstTime, h->Time());
        visit.lastTime = std::max(visit.lastTime, h->Time());
      }
    }
  }

  // The visit referrer: that of the first hit, or of the first page when the first hit is not a
  // page. Each page before another page is viewed until that page is requested.
  const PackedHit* first = visit.hitList.head;
  if (first == nullptr) return;
  SetVisitReferrer(visit, first->Referrer());
  PackedHit* previousPage = nullptr;
  for (PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
    FetchHitsAhead(hit);
    if (hit->FileKind() != 1) continue;
    if (previousPage == nullptr) {
      if (hit != first) SetVisitReferrer(visit, hit->Referrer());
    } else if (previousPage->Status() < 400) {
      const int64_t duration = int64_t{hit->Time()} - previousPage->Time();
      if (duration > 0) previousPage->SetViewDuration(static_cast<int32_t>(duration));
    }
    previousPage = hit;
  }
}

bool CAnalyzer::MemoryHigh() const {
  if (m_runSettings.memoryInUse() > m_runSettings.memoryFlushThreshold) return true;
  const uint64_t heap = m_runSettings.heapInUse();
  if (heap == 0) return false;
  const uint64_t held = heap > m_heapAtStart ? heap - m_heapAtStart : 0;
  const uint64_t grown = heap > m_heapAfterBuild ? heap - m_heapAfterBuild : 0;
  return held > m_runSettings.heapFlushThreshold && grown > m_runSettings.heapFlushThreshold / 4;
}

void CAnalyzer::FlushIfMemoryHigh(bool& flushed) {
  if (!MemoryHigh()) return;
  flushed = true;
  ++m_statistics.flushes;
  if (m_multithreaded) {
    SetStage("Analysis");
    m_phase.kind = 1;
    m_phase.actionText = "Saving intermediate data";
    SetProgress(m_phase.actionText, 0, true);
    StopWorkers();
    m_queue.reset();
  }
  // The hit chunks the freed visits left for the next ones would sit under the save's memory
  // and, counted as held, shorten the next stretch before a flush (at times by a fifth of the
  // threshold): the heap serves the next visits as well.
  ReleaseKeptHitChunks();
  if (m_hooks.saveIntermediateData) {
    m_hooks.saveIntermediateData(*this);
  } else if (m_running) {
    SaveIntermediateData(SaveKind::kIntermediate);
  }
  m_processors.clear();
  // The freed pools lie in the heaps of the threads that grew them, where the new processors'
  // pools, grown by other threads, would not find them: the run's memory would grow by them at
  // every save.
  platform::ReturnFreeHeapMemory();
  BuildProcessors();
  if (m_multithreaded) StartWorkers();
}

void CAnalyzer::BeginFlushProgress() {
  m_phase.kind = 3;
  m_phase.totalWeight = 0;
  m_phase.doneWeight = 0;
  m_phase.detail.clear();
}

void CAnalyzer::ReportFlushProgress(int percent) {
  char text[64];
  std::snprintf(text, sizeof text, "Processing advanced statistics: %d%%", percent);
  SetProgress(text, percent, false);
}

}  // namespace qvx
