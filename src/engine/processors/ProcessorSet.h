// CProcessorSet: a processor that owns several processors and forwards every operation to
// them, so table processors share one thread and one pool during analysis and are built one
// after another in a report. A set and its children run on one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/processors/DataProcessor.h"

namespace qvx {

// The dispatch filter: whether a processor with these flags receives a hit (status compared
// unsigned, so only 0 to 399 pass the status filter) or a visit.
// Inline: they are asked for every hit and every processor.
inline bool WantsHit(uint32_t flags, int32_t status, bool spider) {
  if ((flags & kReceivesHits) == 0) return false;
  if ((flags & kOnlySuccessfulHits) != 0 && static_cast<uint32_t>(status) > 399) return false;
  return (flags & kNoSpiderHits) == 0 || !spider;
}
inline bool WantsVisit(uint32_t flags, bool spider) {
  if ((flags & kReceivesVisits) == 0) return false;
  return (flags & kNoSpiderVisits) == 0 || !spider;
}

// Feeds `count` visits (none null) to the processor in order, as a worker does: each visit's
// hits that the flags want, then the visit when wanted. Stops between hits once `stop` is set.
void FeedVisits(CDataProcessor& processor, uint32_t flags,
                const std::unique_ptr<VisitRecord>* visits, int32_t count,
                const std::atomic<bool>& stop);

// Feeds `count` visits (none null) in order to several processors (flags[i] those of
// processors[i]): each visit goes to every processor in turn, as FeedVisits would, before the
// next visit, so processors that share work for a visit on one thread find it made. Stops between
// hits once `stop` is set. With `nanos` (one per processor), adds to nanos[i] the time
// processors[i] took for every kFeedTimeSample-th visit.
void FeedVisitsInTurn(std::span<CDataProcessor* const> processors, std::span<const uint32_t> flags,
                      const std::unique_ptr<VisitRecord>* visits, int32_t count,
                      const std::atomic<bool>& stop, std::span<uint64_t> nanos = {});
inline constexpr int32_t kFeedTimeSample = 8;

class CProcessorSet;

// The sets are handed every visit one after another, in this order, on one thread: each set
// takes the work it shares with an earlier one (FollowOnOneThread) from the first earlier set
// that gives it.
void ShareWorkOnOneThread(std::span<CProcessorSet* const> sets);

// The dispatch flags a worker feeds the processor by (read once, after Configure): its own,
// without kReceivesHits for a set that takes no hits.
uint32_t FeedFlags(CDataProcessor& processor);

class CProcessorSet : public CDataProcessor {
 public:
  // Dispatch flags 0x03; the children keep their own.
  CProcessorSet(CAnalyzerMemoryManager* memoryManager, bool reportMode, bool interactiveMode);
  // Deletes the children before the base frees the pool they may use.
  ~CProcessorSet() override;

  void AddChild(std::unique_ptr<CDataProcessor> child);
  const std::vector<std::unique_ptr<CDataProcessor>>& Children() const { return m_children; }

  // Consumes the children: each is prepared, counted in the progress and deleted.
  bool PrepareReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                     StringMap& items, bool& damaged, std::string& message) override;
  void CollectItems(StringMap& items) override;
  bool SaveData(CAnalysisDatabase& db) override;
  // Consumes the children in four passes: those that exchange named values are all loaded,
  // then built, then deleted, before the others are built one by one with progress.
  bool BuildReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                   CReportBuilder& builder, bool& damaged, std::string& message) override;
  void WriteReportOnly(CReportBuilder& builder, int32_t periodStart, int32_t periodEnd) override;
  int32_t GetWriteWeight() override;
  int32_t GetSaveWeight() override;
  int32_t GetPrepareWeight(CAnalysisDatabase& db) override;

  // Pass each record to the children whose flags want it. A child whose pool cannot get
  // memory takes the memory-limit path (the run stops with an error).
  void ProcessVisit(const VisitRecord& visit) override;
  void ProcessHit(const PackedHit& hit) override;
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;
  void ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) override;

  // Gives each child the set's context, options, profile, view-state table and link, then
  // configures it, lets it publish its named values and applies the spider rule.
  void Configure() override;

  // Whether a hit may reach a child (the plain set: true). After Configure a worker walks the
  // hits of a visit only for the sets that say so.
  virtual bool TakesHits() const { return true; }

  // Told, after Configure, that every visit is handed to `first` and then to this set on one
  // thread: work both would do for one visit may be done once, by `first`, which outlives this
  // set's use of it. True when this set now takes that work from `first`: a set takes it from
  // one set at most, and a set that gives it takes it from none. The plain set shares nothing.
  virtual bool FollowOnOneThread(CProcessorSet& first) {
    (void)first;
    return false;
  }

 private:
  // Runs work for a child; a refused allocation sends the child and the set down the
  // memory-limit path. False when that happened.
  template <class Work>
  bool Guarded(CDataProcessor& child, Work&& work);
  void ShowProgress();
  bool SpidersAreVisitors() const;

  std::vector<std::unique_ptr<CDataProcessor>> m_children;
};

}  // namespace qvx
