/*
 * Feeds visits and their hits to processors, and runs a group of child processors as if it were
 * one. The feed functions filter by dispatch flags and poll a stop flag; a set then filters again
 * by each child's own flags. Configure must come before feeding, since it hands the children their
 * context and settles their flags. Work on a child that may allocate runs under a guard that turns
 * a failed allocation into a cancelled run. Preparing and building a report consume the children,
 * while saving and WriteReportOnly keep them.
 */
#include "engine/processors/ProcessorSet.h"

#include <chrono>
#include <new>

#include "engine/database/AnalysisDatabase.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "foundation/run/RunProgress.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"

namespace qvx {

// For each visit the hits go first, in list order, and the visit itself last, so a processor has
// seen its hits by the time ProcessVisit runs. Relaxed loads are enough because the flag only ends
// the loops and no other data is read on the strength of it.
void FeedVisits(CDataProcessor& processor, uint32_t flags,
                const std::unique_ptr<VisitRecord>* visits, int32_t count,
                const std::atomic<bool>& stop) {
  const bool hits = (flags & kReceivesHits) != 0;
  for (int32_t i = 0; i < count && !stop.load(std::memory_order_relaxed); ++i) {
    // The list of the visit after next, and the first hits of the next one, are fetched now.
    if (i + 2 < count) __builtin_prefetch(&visits[i + 2]->hitList);
    if (i + 1 < count && hits && visits[i + 1]->hitList.head != nullptr) {
      FetchHitBlock(visits[i + 1]->hitList.head);
    }
    const VisitRecord& visit = *visits[i];
    if (hits) {
      for (const PackedHit* hit = visit.hitList.head;
           hit != nullptr && !stop.load(std::memory_order_relaxed); hit = hit->next) {
        FetchHitsAhead(hit);
        if (WantsHit(flags, hit->Status(), hit->IsSpider())) processor.ProcessHit(*hit);
      }
    }
    // A stop raised among the hits also withholds the visit, whose hits may have been delivered
    // only in part.
    if (!stop.load(std::memory_order_relaxed) && WantsVisit(flags, visit.spiderVisit)) {
      processor.ProcessVisit(visit);
    }
  }
}

// Hands each visit to all processors before moving to the next visit, so its hits are still in the
// cache when the later processors walk them. The order within one processor is the same as in
// FeedVisits.
void FeedVisitsInTurn(std::span<CDataProcessor* const> processors, std::span<const uint32_t> flags,
                      const std::unique_ptr<VisitRecord>* visits, int32_t count,
                      const std::atomic<bool>& stop, std::span<uint64_t> nanos) {
  using Clock = std::chrono::steady_clock;
  // A nanos span of another size than processors, such as an empty one, turns timing off.
  const bool timed = nanos.size() == processors.size();
  for (int32_t i = 0; i < count && !stop.load(std::memory_order_relaxed); ++i) {
    // As FeedVisits, and the next visit's times and referrer (its start and its end mark), which
    // a lane of table sets reads for every visit.
    if (i + 2 < count) __builtin_prefetch(&visits[i + 2]->hitList);
    if (i + 1 < count) {
      const VisitRecord& next = *visits[i + 1];
      __builtin_prefetch(&next.firstTime);
      __builtin_prefetch(next.visitReferrer);
      if (next.hitList.head != nullptr) FetchHitBlock(next.hitList.head);
    }
    const VisitRecord& visit = *visits[i];
    // Timed on a few visits only: reading the clock costs about as much as a small table's work
    // for a visit.
    const bool timeThis = timed && i % kFeedTimeSample == 0;
    Clock::time_point start = timeThis ? Clock::now() : Clock::time_point{};
    for (std::size_t p = 0; p < processors.size(); ++p) {
      const uint32_t wanted = flags[p];
      CDataProcessor& processor = *processors[p];
      if ((wanted & kReceivesHits) != 0) {
        for (const PackedHit* hit = visit.hitList.head;
             hit != nullptr && !stop.load(std::memory_order_relaxed); hit = hit->next) {
          // Only the first processor's walk fetches ahead; the later ones go over the same hits.
          if (p == 0) FetchHitsAhead(hit);
          if (WantsHit(wanted, hit->Status(), hit->IsSpider())) processor.ProcessHit(*hit);
        }
      }
      if (stop.load(std::memory_order_relaxed)) return;
      if (WantsVisit(wanted, visit.spiderVisit)) processor.ProcessVisit(visit);
      if (timeThis) {
        const Clock::time_point end = Clock::now();
        // Adds to what the caller put in nanos, and covers only the sampled visits, so the sums
        // compare processors with each other and are not total run times.
        nanos[p] += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        // One processor's end is the next one's start, so three processors need four clock
        // readings instead of six.
        start = end;
      }
    }
  }
}

// Each set tries the earlier sets in order and stops at the first that accepts it: set 2 asks set
// 0, then set 1. Set 0 never follows another.
void ShareWorkOnOneThread(std::span<CProcessorSet* const> sets) {
  for (std::size_t i = 1; i < sets.size(); ++i) {
    for (std::size_t first = 0; first < i; ++first) {
      if (sets[i]->FollowOnOneThread(*sets[first])) break;
    }
  }
}

// A set's own flags ask for hits even when no hits are to be taken, so the bit is cleared here:
// 0x03 becomes 0x02 and the feed skips the hit walk. Processors that are not sets keep their
// flags.
uint32_t FeedFlags(CDataProcessor& processor) {
  const uint32_t flags = processor.GetFlags();
  const auto* set = dynamic_cast<const CProcessorSet*>(&processor);
  return set != nullptr && !set->TakesHits() ? flags & ~kReceivesHits : flags;
}

CProcessorSet::CProcessorSet(CAnalyzerMemoryManager* memoryManager, bool reportMode,
                             bool interactiveMode)
    : CDataProcessor(memoryManager, reportMode, interactiveMode) {
  // No spider or status filter at this level (0x03, not the default 0x13); otherwise hits that
  // some child wants would be dropped before its own flags are consulted.
  m_flags = kReceivesHits | kReceivesVisits;
}

// The children are destroyed while the set's other members and the base's pool still exist.
CProcessorSet::~CProcessorSet() { m_children.clear(); }

void CProcessorSet::AddChild(std::unique_ptr<CDataProcessor> child) {
  m_children.push_back(std::move(child));
}

// Returns true when work ran to its end, not when it succeeded; callers keep the child's own
// result in a separate variable. Both child and set are marked, so either reports the memory limit
// as exceeded. Exceptions other than bad_alloc pass through.
template <class Work>
bool CProcessorSet::Guarded(CDataProcessor& child, Work&& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    child.HandleOutOfMemory();
    HandleOutOfMemory();
    return false;
  }
}

void CProcessorSet::ShowProgress() {
  if (m_context != nullptr) ReportProgressText(*m_context, m_progress);
}

bool CProcessorSet::SpidersAreVisitors() const {
  if (m_profile != nullptr) return m_profile->GetEffectiveAnalysisSettings().spidersAreVisitors;
  return m_options != nullptr && m_options->CountSpidersAsVisitors;
}

// Each child is deleted once prepared, so its memory can go before the next one loads. A cancelled
// run leaves the remaining children in place and still returns true.
bool CProcessorSet::PrepareReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                                  StringMap& items, bool& damaged, std::string& message) {
  SetPeriod(periodStart, periodEnd);
  m_progress = 0;
  while (!m_children.empty() && !IsCancelled()) {
    CDataProcessor& child = *m_children.front();
    bool ok = false;
    if (!Guarded(child, [&] {
          ok = child.PrepareReport(db, periodStart, periodEnd, items, damaged, message);
        })) {
      // Running out of memory is not damage to the database, so a mark the child may have set is
      // taken back.
      damaged = false;
      message = kOutOfMemoryText;
      return false;
    }
    if (!ok) return false;
    // The weight is read before the erase below, which leaves child dangling.
    m_progress += child.GetPrepareWeight(db);
    ShowProgress();
    m_children.erase(m_children.begin());
  }
  return true;
}

void CProcessorSet::CollectItems(StringMap& items) {
  for (const auto& child : m_children) {
    if (IsCancelled()) break;
    child->CollectItems(items);
  }
}

// Does not look at cancellation: saving goes on until a child fails.
bool CProcessorSet::SaveData(CAnalysisDatabase& db) {
  m_progress = 0;
  for (const auto& child : m_children) {
    bool ok = false;
    if (!Guarded(*child, [&] { ok = child->SaveData(db); }) || !ok) return false;
    m_progress += child->GetSaveWeight();
    ShowProgress();
  }
  return true;
}

bool CProcessorSet::BuildReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                                CReportBuilder& builder, bool& damaged, std::string& message) {
  SetPeriod(periodStart, periodEnd);
  m_progress = 0;
  const auto outOfMemory = [&] {
    damaged = false;
    message = kOutOfMemoryText;
    return false;
  };
  // Without a link there is nothing to exchange through, so such children are handled in pass 4
  // like the others.
  const auto exchanges = [this](const std::unique_ptr<CDataProcessor>& child) {
    return child->ExchangesNamedValues() && m_link != nullptr;
  };
  // Pass 1: every publisher and reader of named values holds its period before any writes.
  for (const auto& child : m_children) {
    if (IsCancelled()) break;
    if (!exchanges(child)) continue;
    bool ok = false;
    if (!Guarded(*child,
                 [&] { ok = child->LoadData(db, periodStart, periodEnd, damaged, message); })) {
      return outOfMemory();
    }
    if (!ok) return false;
  }
  // Pass 2: they write first, without progress.
  for (const auto& child : m_children) {
    if (IsCancelled()) break;
    if (!exchanges(child)) continue;
    bool ok = false;
    if (!Guarded(*child, [&] {
          ok = child->BuildReport(db, periodStart, periodEnd, builder, damaged, message);
        })) {
      return outOfMemory();
    }
    if (!ok) return false;
  }
  // Pass 3: and go.
  if (!IsCancelled()) std::erase_if(m_children, exchanges);
  // Pass 4: the others one by one, each deleted once written.
  while (!m_children.empty() && !IsCancelled()) {
    CDataProcessor& child = *m_children.front();
    bool ok = false;
    if (!Guarded(child, [&] {
          ok = child.BuildReport(db, periodStart, periodEnd, builder, damaged, message);
        })) {
      return outOfMemory();
    }
    if (!ok) return false;
    // Taken after the child has written and before it is deleted.
    m_progress += child.GetWriteWeight();
    ShowProgress();
    m_children.erase(m_children.begin());
  }
  return true;
}

void CProcessorSet::WriteReportOnly(CReportBuilder& builder, int32_t periodStart,
                                    int32_t periodEnd) {
  SetPeriod(periodStart, periodEnd);
  m_progress = 0;
  for (const auto& child : m_children) {
    if (IsCancelled()) break;
    if (!Guarded(*child, [&] { child->WriteReportOnly(builder, periodStart, periodEnd); })) {
      return;
    }
    m_progress += child->GetWriteWeight();
    ShowProgress();
  }
}

// Sums the children still held. BuildReport removes them as it goes, so a total for progress has
// to be taken beforehand.
int32_t CProcessorSet::GetWriteWeight() {
  int32_t sum = 0;
  for (const auto& child : m_children) sum += child->GetWriteWeight();
  return sum;
}

int32_t CProcessorSet::GetSaveWeight() {
  int32_t sum = 0;
  for (const auto& child : m_children) sum += child->GetSaveWeight();
  return sum;
}

int32_t CProcessorSet::GetPrepareWeight(CAnalysisDatabase& db) {
  int32_t sum = 0;
  for (const auto& child : m_children) sum += child->GetPrepareWeight(db);
  return sum;
}

// When a child runs out of memory, the children after it do not get this visit; the run is
// cancelled by then if there is a context.
void CProcessorSet::ProcessVisit(const VisitRecord& visit) {
  for (const auto& child : m_children) {
    if (!WantsVisit(child->GetFlags(), visit.spiderVisit)) continue;
    if (!Guarded(*child, [&] { child->ProcessVisit(visit); })) return;
  }
}

void CProcessorSet::ProcessHit(const PackedHit& hit) {
  for (const auto& child : m_children) {
    if (!WantsHit(child->GetFlags(), hit.Status(), hit.IsSpider())) continue;
    if (!Guarded(*child, [&] { child->ProcessHit(hit); })) return;
  }
}

void CProcessorSet::ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) {
  for (const auto& child : m_children) {
    if (!WantsVisit(child->GetFlags(), visit.spiderVisit != 0)) continue;
    if (!Guarded(*child, [&] { child->ProcessStoredVisit(visit, hits); })) return;
  }
}

void CProcessorSet::ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) {
  for (const auto& child : m_children) {
    if (!WantsHit(child->GetFlags(), hit.status, hit.spiderHit != 0)) continue;
    if (!Guarded(*child, [&] { child->ProcessStoredHit(visit, hit); })) return;
  }
}

// The order matters: a child's Configure may rely on the context, options, profile and link, and
// decides whether it exchanges named values, so publishing comes after it.
void CProcessorSet::Configure() {
  const bool spidersAreVisitors = SpidersAreVisitors();
  for (const auto& child : m_children) {
    child->SetContext(m_context);
    child->SetOptions(m_options);
    child->SetProfile(m_profile);
    child->SetViewStateTable(m_viewState);
    child->SetLink(m_link);
    child->Configure();
    child->PublishNamedValues();
    // Done last so that flags chosen in the child's Configure are covered too: 0x13 becomes 0x03,
    // while a success-only bit stays.
    if (spidersAreVisitors) child->SetFlags(child->GetFlags() & ~(kNoSpiderHits | kNoSpiderVisits));
  }
}

}  // namespace qvx
